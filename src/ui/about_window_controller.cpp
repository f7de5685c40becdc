/*
 * Builds and shows the About window and the full-size icon windows. At most one About window is
 * tracked, through a QPointer that becomes null when the window is deleted; a visible one is
 * reused, a closed one is replaced. Presses on the icon and the link come back to the controller
 * through callbacks that first check that it still exists. Icon windows are not tracked and delete
 * themselves on closing, so several can be open together.
 */
#include "ui/about_window_controller.h"

#include "presentation/about_panel.h"
#include "ui/about_window.h"
#include "ui/system_font.h"
#include "ui/theme_color.h"

#include <QDesktopServices>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

namespace driftwell::ui {

namespace {

using Layout = presentation::AboutLayout;

QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Aligned to the top so that the gaps set in the column, not spare label height, decide where the
// text starts.
QLabel* centredLabel(const QString& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setFont(font);
    return label;
}

// A text the packager chose may be longer than the column: it ends in an ellipsis then, and
// the whole text is the tooltip.
void fitToColumn(QLabel* label) {
    // The same width the column layout leaves between its side margins. The label's font must be
    // set before this call, since the text is measured with it.
    const int width = Layout::kContentWidth - 2 * Layout::kSideMargin;
    const QString text = label->text();
    const QString elided = label->fontMetrics().elidedText(text, Qt::ElideRight, width);
    if (elided != text) {
        label->setText(elided);
        label->setToolTip(text);
    }
}

void setTextColor(QLabel* label, SystemColor color) {
    QPalette colours = label->palette();
    // The system colour is resolved against the label's own palette and stored as a fixed colour
    // in the role QLabel draws with.
    colours.setColor(QPalette::WindowText, ThemeColor(color).resolve(colours));
    label->setPalette(colours);
}

} // namespace

AboutWindowController::AboutWindowController(Info info, QObject* parent)
    : QObject(parent), info_(std::move(info)) {}

AboutWindowController::~AboutWindowController() {
    // The About window has no parent, so nothing else would delete it. If none exists the pointer
    // is null and delete does nothing. Icon windows still open are left alone.
    delete aboutWindow_.data();
}

void AboutWindowController::showAboutPanel() {
    AboutWindow* window = aboutWindow_.data();
    // A closed window still exists but is hidden, so the null test alone would bring back the old
    // one instead of building a new one.
    if (window == nullptr || !window->isVisible()) {
        window = buildAboutWindow();
        // Shown before centring, so that the frame geometry used there can include the title bar.
        window->show();
        centreOnScreen(window);
    }
    window->raise();
    window->activateWindow();
}

AboutWindow* AboutWindowController::buildAboutWindow() {
    if (AboutWindow* closed = aboutWindow_.data()) {
        // Deletion waits for the event loop, so events still under way for the old window can
        // finish. aboutWindow_ moves on to the new window at once.
        closed->deleteLater();
    }
    auto* window = new AboutWindow();
    aboutWindow_ = window;
    window->setFixedSize(Layout::kContentWidth, Layout::kContentHeight);

    auto* column = new QVBoxLayout(window);
    // With no automatic spacing, the addSpacing calls below are the only gaps between rows.
    column->setSpacing(0);
    column->setContentsMargins(Layout::kSideMargin, Layout::kIconTop, Layout::kSideMargin,
                               Layout::kBottomMargin);

    auto* icon = new ClickableImageView(info_.icon, window);
    icon->setObjectName(QStringLiteral("aboutIcon"));
    icon->setFixedSize(Layout::kIconSide, Layout::kIconSide);
    icon->setToolTip(qText(presentation::kAboutIconToolTip));
    // A replaced window waiting for its deferred deletion can outlive the controller, so the
    // callbacks hold a guarded pointer instead of a bare this.
    QPointer<AboutWindowController> self(this);
    icon->setOnClick([self] {
        if (self != nullptr) {
            self->showFullSizeIcon();
        }
    });
    column->addWidget(icon, 0, Qt::AlignHCenter);

    QLabel* name =
        centredLabel(qText(presentation::kAboutName), boldSystemFont(Layout::kNamePoints), window);
    name->setObjectName(QStringLiteral("aboutName"));
    column->addSpacing(Layout::kNameGap);
    column->addWidget(name);

    // The version is passed on even when empty; the fallback text is left to aboutVersionLine.
    const std::string versionLine =
        presentation::aboutVersionLine(info_.version.toStdString(), info_.buildDate.toStdString());
    QLabel* version = centredLabel(QString::fromStdString(versionLine),
                                   systemFont(Layout::kVersionPoints), window);
    version->setObjectName(QStringLiteral("aboutVersion"));
    setTextColor(version, SystemColor::SecondaryLabel);
    column->addSpacing(Layout::kVersionGap);
    column->addWidget(version);

    QLabel* description = centredLabel(qText(presentation::kAboutDescription),
                                       systemFont(Layout::kDescriptionPoints), window);
    description->setObjectName(QStringLiteral("aboutDescription"));
    column->addSpacing(Layout::kDescriptionGap);
    column->addWidget(description);

    auto* link = new LinkLabel(info_.homepageAddress, window);
    link->setObjectName(QStringLiteral("aboutLink"));
    link->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    link->setOnClick([self] {
        if (self != nullptr) {
            self->openHomepage();
        }
    });
    // Shortens only what is displayed. LinkLabel has set its font in its constructor, so the
    // measurement is already right.
    fitToColumn(link);
    column->addSpacing(Layout::kLinkGap);
    column->addWidget(link);

    QLabel* copyright =
        centredLabel(info_.copyrightLine, systemFont(Layout::kCopyrightPoints), window);
    copyright->setObjectName(QStringLiteral("aboutCopyright"));
    setTextColor(copyright, SystemColor::TertiaryLabel);
    fitToColumn(copyright);
    column->addSpacing(Layout::kCopyrightGap);
    column->addWidget(copyright);
    // Takes up the height left over in the fixed-size window, so the rows stay together at the
    // top.
    column->addStretch(1);
    return window;
}

void AboutWindowController::openHomepage() {
    // Uses the full address from info_, as the label's text may end in an ellipsis.
    QDesktopServices::openUrl(QUrl(info_.homepageAddress));
}

// The returned pointer is valid only until the user closes the window, so callers should not keep
// it.
IconWindow* AboutWindowController::showFullSizeIcon() {
    // The window's side is derived from the widths of all renderings the icon offers, in pixels.
    const int side = presentation::fullSizeIconWindowSide(pixelWidths(info_.icon));
    auto* window = new IconWindow(info_.icon, side);
    // Nothing keeps track of these windows, so each one goes when the user closes it.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    centreOnScreen(window);
    window->raise();
    window->activateWindow();
    return window;
}

// Widths come in the order the icon reports them, with repeats kept; an icon without sizes gives
// an empty list.
std::vector<int> AboutWindowController::pixelWidths(const QIcon& icon) {
    std::vector<int> widths;
    for (const QSize& size : icon.availableSizes()) {
        widths.push_back(size.width());
    }
    return widths;
}

} // namespace driftwell::ui
