/*
 * Builds a dialog for one log record and fills it once, in the constructor, with text copied from
 * the record. The fields go into a two-column grid, with the message and the note in two text
 * views made by one helper below it. The views and labels are children of the dialog, so Qt frees
 * them with it. The geometry comes last, because the least size is computed from the finished
 * layout and the centring from the final size.
 */
#include "ui/log_detail_panel.h"

#include "ui/system_font.h"

#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace driftwell::ui {

namespace {

constexpr int kContentWidth = 650;
constexpr int kContentHeight = 520;
constexpr int kMinimumWidth = 400;
constexpr int kMinimumHeight = 280;
constexpr int kSide = 16;
constexpr int kLabelWidth = 50;

// Takes the system's fixed-pitch font and resets weight and slant, so that a bold or italic system
// choice does not carry over into the field values and the message.
QFont monospacedFont(double points) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    setFontPoints(font, points);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

// Passes the length because a string_view need not end in a zero byte. The QString is a copy and
// does not depend on the record afterwards.
QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A text view with separate horizontal and vertical text insets: the document margin gives the
// smaller one on every side, viewport margins in the view's own base colour add the rest.
class InsetTextView : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    // Insets (6, 4) give a document margin of 4 on every side and viewport margins of 2 left and
    // right, 0 above and below. Equal insets such as (8, 8) leave no viewport margin at all.
    void setTextInset(int x, int y) {
        const int common = std::min(x, y);
        document()->setDocumentMargin(common);
        setViewportMargins(x - common, y - common, x - common, y - common);
        QPalette p = palette();
        // The strip outside the viewport is painted with the Window colour of the view itself.
        // Setting it to Base and filling the background hides the seam between the strip and the
        // text area.
        p.setColor(QPalette::Window, p.color(QPalette::Base));
        setPalette(p);
        setAutoFillBackground(true);
    }
};

QPlainTextEdit* textView(QWidget* parent, const QFont& font, int insetX, int insetY) {
    auto* view = new InsetTextView(parent);
    view->setFont(font);
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Breaks inside a word when the word alone is wider than the view. With the horizontal scroll
    // bar off, a long unbroken token would otherwise run out of sight.
    view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setFrameShape(QFrame::StyledPanel);
    view->setFrameShadow(QFrame::Sunken);
    view->setTextInset(insetX, insetY);
    return view;
}

} // namespace

// entry is moved into entry_ before the body runs, so the body has to read the record through
// entry_.
LogDetailPanel::LogDetailPanel(model::LogEntryPtr entry, const QColor& levelColor, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMaximizeButtonHint),
      entry_(std::move(entry)) {
    // The panel deletes itself when closed, so it must be created with new, and a pointer kept
    // elsewhere dangles after the close unless it is a guarded one.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Log Detail"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    setSizeGripEnabled(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kSide, 12, kSide, 12);
    layout->setSpacing(0);

    const QFont labelFont = boldSystemFont(12);
    const QFont valueFont = monospacedFont(12);
    auto* fields = new QGridLayout();
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setHorizontalSpacing(4);
    fields->setVerticalSpacing(2);
    // 50 wide, or wider where the label font needs it, so no label is cut.
    int labelWidth = kLabelWidth;
    // These titles repeat those of the rows below and must change together with them. A widest
    // title of 40 pixels keeps the width at 50, while one of 57 raises it to 58.
    for (const char* title : {"Time:", "App:", "PID:", "TID:", "Tag:", "Level:"}) {
        labelWidth = std::max(
            labelWidth, QFontMetrics(labelFont).horizontalAdvance(QString::fromLatin1(title)) + 1);
    }
    fields->setColumnMinimumWidth(0, labelWidth);
    fields->setColumnStretch(1, 1);
    const model::LogEntry& e = *entry_;
    const std::pair<const char*, std::string_view> rows[kFieldRows] = {
        {"Time:", e.timestamp()}, {"App:", e.app()}, {"PID:", e.pid()},
        {"TID:", e.tid()},        {"Tag:", e.tag()}, {"Level:", e.level()},
    };
    for (int row = 0; row < kFieldRows; ++row) {
        auto* label = new QLabel(QString::fromLatin1(rows[row].first), this);
        label->setFont(labelFont);
        label->setFixedWidth(labelWidth);
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        auto* value = new QLabel(qtext(rows[row].second), this);
        value->setFont(valueFont);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        value->setTextFormat(Qt::PlainText);
        // Ignoring the width hint keeps a long app name or tag from forcing the whole panel wider;
        // the value takes whatever the stretched column offers.
        value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // The level colour goes to the last row by position, so Level has to stay at the end of
        // the table.
        if (row == kFieldRows - 1) {
            QPalette palette = value->palette();
            palette.setColor(QPalette::WindowText, levelColor);
            value->setPalette(palette);
        }
        values_[row] = value;
        fields->addWidget(label, row, 0, Qt::AlignVCenter);
        fields->addWidget(value, row, 1, Qt::AlignVCenter);
    }
    layout->addLayout(fields);

    layout->addSpacing(8);
    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    layout->addWidget(separator);
    layout->addSpacing(8);

    messageView_ = textView(this, valueFont, 8, 8);
    messageView_->setReadOnly(true);
    // Has to follow setReadOnly, which replaces the interaction flags; in the other order the
    // keyboard selection would be lost.
    messageView_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    messageView_->setPlainText(qtext(e.message()));
    messageView_->setMinimumHeight(40);
    layout->addWidget(messageView_, 1);
    layout->addSpacing(8);

    auto* noteLabel = new QLabel(QStringLiteral("Note:"), this);
    noteLabel->setFont(labelFont);
    layout->addWidget(noteLabel);
    layout->addSpacing(2);

    noteEditor_ = textView(this, systemFont(12), 6, 4);
    noteEditor_->setObjectName(QString::fromLatin1(kNoteEditorIdentifier));
    noteEditor_->setPlainText(qtext(e.note()));
    noteEditor_->setFixedHeight(60);
    // Tab moves the focus on instead of inserting a tab character, so the keyboard can leave the
    // note.
    noteEditor_->setTabChangesFocus(true);
    layout->addWidget(noteEditor_);
    layout->addSpacing(10);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    copyMessageButton_ = new QPushButton(QStringLiteral("Copy Message"), this);
    copyAllButton_ = new QPushButton(QStringLiteral("Copy All"), this);
    closeButton_ = new QPushButton(QStringLiteral("Close"), this);
    closeButton_->setShortcut(QKeySequence(Qt::Key_Escape));
    for (QPushButton* button : {copyMessageButton_, copyAllButton_, closeButton_}) {
        // Buttons in a dialog are auto-default otherwise, and Enter could then press one of them.
        button->setAutoDefault(false);
    }
    buttons->addWidget(copyMessageButton_);
    buttons->addWidget(copyAllButton_);
    buttons->addStretch(1);
    buttons->addWidget(closeButton_);
    layout->addLayout(buttons);

    // Only the message view gives way when the panel shrinks; where the fonts make the fixed
    // parts taller than the least size allows, the least size grows instead of cutting them.
    setMinimumSize(QSize(kMinimumWidth, kMinimumHeight).expandedTo(layout->minimumSize()));
    resize(kContentWidth, kContentHeight);
    if (const QScreen* screen =
            parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen()) {
        // Uses the size set by resize just above. On an available area of 1920 by 1040 at the
        // origin, a panel of 650 by 520 lands at (635, 260). Without a screen the position is left
        // to the window system.
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

} // namespace driftwell::ui
