/*
 * Holds the widgets that the About window and the full-size icon window are made of, and two
 * helpers that place windows and bring them forward. Both windows are top-level without a parent
 * and do not keep the program running, so their lifetime is up to whoever creates them. ImageView
 * does all the picture drawing; its clickable form and LinkLabel only add a press handler, which
 * the owner sets after construction.
 */
#include "ui/about_window.h"

#include "presentation/about_panel.h"
#include "ui/system_font.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace driftwell::ui {

namespace {

using presentation::kIconWindowMargin;

// CustomizeWindowHint switches off the default set of title bar controls, so only the title and
// the close button are asked for.
constexpr Qt::WindowFlags kTitledClosable =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

// The length is passed along because a string_view need not end in a null character.
QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

AboutWindow::AboutWindow() : QWidget(nullptr, kTitledClosable) {
    setWindowTitle(qText(presentation::kAboutWindowTitle));
    // Closing the main window ends the program even while this one is open.
    setAttribute(Qt::WA_QuitOnClose, false);
}

void AboutWindow::keyPressEvent(QKeyEvent* event) {
    // Escape together with a modifier, like every other key, goes to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

ImageView::ImageView(QIcon icon, QWidget* parent) : QWidget(parent), icon_(std::move(icon)) {}

void ImageView::paintEvent(QPaintEvent*) {
    const QSize available = size();
    if (icon_.isNull() || available.isEmpty()) {
        return;
    }
    // The largest rendering, scaled to fit: QIcon itself never scales a picture up.
    const qreal ratio = devicePixelRatioF();
    // The request is in device pixels: a view 100 wide at a ratio of 2 asks for 200, which keeps
    // the picture sharp on dense screens.
    QPixmap pixmap = icon_.pixmap(available * ratio);
    if (pixmap.isNull()) {
        return;
    }
    // Only the pixmap's proportions matter here. A 300 by 200 pixmap in a 100 by 100 view becomes
    // 100 by 66 and is drawn from (0, 17).
    const QSize fitted = pixmap.size().scaled(available, Qt::KeepAspectRatio);
    const QRect target(QPoint((available.width() - fitted.width()) / 2,
                              (available.height() - fitted.height()) / 2),
                       fitted);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, pixmap);
}

ClickableImageView::ClickableImageView(QIcon icon, QWidget* parent)
    : ImageView(std::move(icon), parent) {
    setCursor(Qt::PointingHandCursor);
}

void ClickableImageView::mousePressEvent(QMouseEvent* event) {
    // Accepting the event keeps the press from travelling on to the parent widget. The handler
    // runs on the press itself, for whichever button, and may be unset.
    event->accept();
    if (onClick_) {
        onClick_();
    }
}

LinkLabel::LinkLabel(const QString& address, QWidget* parent) : QLabel(address, parent) {
    // Plain text keeps the address from being interpreted as markup, and without text interaction
    // the label does not handle selection or links itself.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setCursor(Qt::PointingHandCursor);
    QFont font = systemFont(presentation::AboutLayout::kLinkPoints);
    font.setUnderline(true);
    setFont(font);
    QPalette colours = palette();
    // QLabel draws its text in the WindowText role, so the link colour is copied into that role.
    colours.setColor(QPalette::WindowText, colours.color(QPalette::Link));
    setPalette(colours);
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (onClick_) {
        onClick_();
    }
}

IconWindow::IconWindow(const QIcon& icon, int side) : QWidget(nullptr, kTitledClosable) {
    setWindowTitle(qText(presentation::kIconWindowTitle));
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(side, side);
    imageView_ = new ImageView(icon, this);
    // The margin comes off twice, once for each side: with a margin of 20, a side of 552 leaves a
    // view of 512.
    imageView_->setGeometry(kIconWindowMargin, kIconWindowMargin, side - 2 * kIconWindowMargin,
                            side - 2 * kIconWindowMargin);
}

void centreOnScreen(QWidget* window) {
    QScreen* screen =
        window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    // The frame includes the title bar where it is known, and move() also positions the frame, so
    // its top left corner can be passed on directly.
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

void presentWindow(QWidget* window, bool justBuilt) {
    // A window that already existed keeps the position the user gave it and is only raised and
    // activated.
    if (justBuilt) {
        centreOnScreen(window);
        window->show();
    }
    window->raise();
    window->activateWindow();
}

} // namespace driftwell::ui
