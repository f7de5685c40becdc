#pragma once
// The application icon, from the PNG renderings built into the program (16 to 1024 pixels).

#include <QIcon>

namespace driftwell::ui {

QIcon applicationIcon();

} // namespace driftwell::ui
