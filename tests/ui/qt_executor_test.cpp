#include "ui/qt_executor.h"

#include <gtest/gtest.h>

TEST(QtExecutor, Placeholder) {
    SUCCEED();
}
