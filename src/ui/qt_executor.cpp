#include "ui/qt_executor.h"
