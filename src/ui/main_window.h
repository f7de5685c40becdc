#pragma once
// The main window: the two toolbar rows, the split view of the filter list and the log table,
// and the status line. It lays them out and reports each move and resize, so its frame can be
// stored, and a local file dropped on it from a file manager; the controllers drive the parts.

#include <QMainWindow>

class QLabel;
class QSplitter;

namespace driftwell::ui {

class FilterPanel;
class LogTableView;
class ToolbarRow1;
class ToolbarRow2;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kInitialWidth = 1200;
    static constexpr int kInitialHeight = 700;
    static constexpr int kMinimumWidth = 900;
    static constexpr int kMinimumHeight = 500;

    explicit MainWindow(QWidget* parent = nullptr);

    // The parts, for the controllers that drive them.
    ToolbarRow1& toolbarRow1() const { return *toolbarRow1_; }
    ToolbarRow2& toolbarRow2() const { return *toolbarRow2_; }
    FilterPanel& filterPanel() const { return *filterPanel_; }
    LogTableView& logTableView() const { return *logTableView_; }

    void setStatusText(const QString& text);

signals:
    void frameChanged();
    // One local file was dropped on the window.
    void fileDropped(const QString& path);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Each part carries its field name as its object name ("statusLabel").
    ToolbarRow1* toolbarRow1_ = nullptr;
    ToolbarRow2* toolbarRow2_ = nullptr;
    QSplitter* splitView_ = nullptr;
    FilterPanel* filterPanel_ = nullptr;
    LogTableView* logTableView_ = nullptr;
    QLabel* statusLabel_ = nullptr;
};

} // namespace driftwell::ui
