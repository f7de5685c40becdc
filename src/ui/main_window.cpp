#include "ui/main_window.h"

namespace driftwell::ui {

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    emit frameChanged();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    emit frameChanged();
}

} // namespace driftwell::ui
