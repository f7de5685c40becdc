#include "ui/main_window.h"

#include "ui/filter_panel.h"
#include "ui/log_table_view.h"
#include "ui/main_toolbar.h"
#include "ui/system_font.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace driftwell::ui {

namespace {

constexpr int kInitialDivider = 200;
constexpr int kSmallestDivider = 120;
constexpr int kLargestDivider = 400;

// The path of the one local file the drag carries, or "".
QString droppedFile(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) {
        return {};
    }
    const QUrl url = data->urls().front();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

// The row of the status line: its label laid out by hand, inside the margins, so that a new
// status text (every batch of records) only repaints the label. In a layout, the label's new
// size hint would lay the whole window out again, and the log table with it.
class StatusRow : public QWidget {
public:
    static constexpr QMargins kMargins{8, 2, 8, 4};

    StatusRow(QWidget* parent, QLabel* label) : QWidget(parent), label_(label) {
        label_->setParent(this);
        setFixedHeight(kMargins.top() + label_->height() + kMargins.bottom());
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        label_->setGeometry(rect().marginsRemoved(kMargins));
    }

private:
    QLabel* label_;
};

} // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setAcceptDrops(true);
    resize(kInitialWidth, kInitialHeight);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    toolbarRow1_ = new ToolbarRow1(this);
    toolbarRow1_->setObjectName(QStringLiteral("toolbarRow1"));
    layout->addWidget(toolbarRow1_);
    toolbarRow2_ = new ToolbarRow2(this);
    toolbarRow2_->setObjectName(QStringLiteral("toolbarRow2"));
    layout->addWidget(toolbarRow2_);

    splitView_ = new QSplitter(Qt::Horizontal, content);
    splitView_->setObjectName(QStringLiteral("splitView"));
    splitView_->setHandleWidth(1);
    splitView_->setChildrenCollapsible(false);
    filterPanel_ = new FilterPanel(this);
    filterPanel_->setObjectName(QStringLiteral("filterPanel"));
    // The divider stays between 120 and 400 points from the left.
    filterPanel_->setMinimumWidth(kSmallestDivider);
    filterPanel_->setMaximumWidth(kLargestDivider);
    splitView_->addWidget(filterPanel_);
    logTableView_ = new LogTableView(this);
    logTableView_->setObjectName(QStringLiteral("logTableView"));
    splitView_->addWidget(logTableView_);
    splitView_->setStretchFactor(0, 1);
    splitView_->setStretchFactor(1, 4);
    layout->addWidget(splitView_, 1);

    // The status line: 2 below the split view, 8 from the sides, 4 from the bottom.
    statusLabel_ = new QLabel(QStringLiteral("Disconnected | 0 entries"));
    statusLabel_->setObjectName(QStringLiteral("statusLabel"));
    statusLabel_->setFont(systemFont(11));
    statusLabel_->setFixedHeight(18);
    QPalette secondary = statusLabel_->palette();
    secondary.setColor(QPalette::WindowText, secondaryLabelColor(secondary));
    statusLabel_->setPalette(secondary);
    // Its own background (the window's): a new text repaints the label alone.
    statusLabel_->setAutoFillBackground(true);
    layout->addWidget(new StatusRow(content, statusLabel_));

    setCentralWidget(content);

    QTimer::singleShot(0, this, [this] {
        const int total = splitView_->width() - splitView_->handleWidth();
        splitView_->setSizes({kInitialDivider, std::max(0, total - kInitialDivider)});
    });
}

void MainWindow::setStatusText(const QString& text) {
    statusLabel_->setText(text);
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    emit frameChanged();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    emit frameChanged();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedFile(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QString path = droppedFile(event->mimeData());
    if (path.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    emit fileDropped(path);
}

} // namespace driftwell::ui
