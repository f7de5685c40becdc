#pragma once
// The main window: a QMainWindow that reports each move and resize, so its frame can be stored.

#include <QMainWindow>

namespace driftwell::ui {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    using QMainWindow::QMainWindow;

signals:
    void frameChanged();

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

} // namespace driftwell::ui
