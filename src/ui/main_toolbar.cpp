/*
 * Builds the two toolbar rows above the log and turns clicks and typing in their controls into
 * signals; the rows keep no application state beyond what the controls show. ToolbarRow1 uses a
 * box layout and is updated through its show and set methods, which change the controls without
 * raising the click signals. ToolbarRow2 places its children by arithmetic, so its size hints and
 * layoutControls must agree on the same measures, and it lays them out again when its size or a
 * child's size hint changes.
 */
#include "ui/main_toolbar.h"

#include "ui/placeholder_line_edit.h"
#include "ui/system_font.h"
#include "ui/theme_color.h"
#include "ui/toolbar_button_style.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

namespace driftwell::ui {

namespace {

// Stands in the pop-up as an ordinary item while there are no devices, so selectedDeviceName
// returns this text then, not an empty string.
constexpr const char* kNoDevice = "No device";

// Passes the length along because a string_view need not end in a null character.
QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The layout measures the widget itself, not the style's visual rectangle, so the gaps below
// are the gaps between the controls' frames on every style.
void addCentred(QHBoxLayout* layout, QWidget* widget, int stretch = 0) {
    widget->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    layout->addWidget(widget, stretch, Qt::AlignVCenter);
}

QPushButton* makePushButton(const QString& text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFont(systemFont(12));
    return button;
}

} // namespace

// The result is a plain colour resolved against the given palette, so it has to be asked for again
// after the palette changes.
QColor secondaryLabelColor(const QPalette& palette) {
    return ThemeColor(SystemColor::SecondaryLabel).resolve(palette);
}

QColor tertiaryLabelColor(const QPalette& palette) {
    return ThemeColor(SystemColor::TertiaryLabel).resolve(palette);
}

ToolbarRow1::ToolbarRow1(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeight);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    // The layout adds no gaps of its own; the addSpacing calls below set them one by one.
    layout->setSpacing(0);

    devicePopup_ = new QComboBox(this);
    devicePopup_->setObjectName(QStringLiteral("devicePopup"));
    devicePopup_->addItem(QString::fromLatin1(kNoDevice));
    devicePopup_->setToolTip(QStringLiteral("Android device"));
    devicePopup_->setFont(systemFont(12));
    // One width whatever the device names: a pop-up that followed its title would shift every
    // control after it whenever the list or the choice changed. A longer title is cut short
    // with an ellipsis; the open list is as wide as its longest item.
    devicePopup_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    devicePopup_->setFixedWidth(kDevicePopupWidth);
    // The open list is at least as wide as the pop-up and otherwise 24 pixels wider than its
    // widest item asks for: an item needing 300 gives a minimum of 324, if the pop-up is narrower
    // than that. The model signals below run it again whenever items come, go or change, so
    // setDeviceNames need not call it.
    const auto fitListToItems = [this] {
        QAbstractItemView* list = devicePopup_->view();
        list->setMinimumWidth(std::max(kDevicePopupWidth, list->sizeHintForColumn(0) + 24));
    };
    connect(devicePopup_->model(), &QAbstractItemModel::rowsInserted, this, fitListToItems);
    connect(devicePopup_->model(), &QAbstractItemModel::rowsRemoved, this, fitListToItems);
    connect(devicePopup_->model(), &QAbstractItemModel::modelReset, this, fitListToItems);
    connect(devicePopup_->model(), &QAbstractItemModel::dataChanged, this, fitListToItems);
    addCentred(layout, devicePopup_);

    layout->addSpacing(4);
    refreshButton_ = makePushButton(QStringLiteral("Refresh"), "refreshButton", this);
    addCentred(layout, refreshButton_);

    layout->addSpacing(8);
    connectButton_ = makePushButton(QStringLiteral("Connect"), "connectButton", this);
    addCentred(layout, connectButton_);

    layout->addSpacing(8);
    clearButton_ = makePushButton(QStringLiteral("Clear"), "clearButton", this);
    addCentred(layout, clearButton_);

    layout->addSpacing(12);
    bufferModeButton_ = makePushButton(QStringLiteral("Tail"), "bufferModeButton", this);
    addCentred(layout, bufferModeButton_);

    layout->addSpacing(12);
    autoScrollButton_ = new QCheckBox(QStringLiteral("Auto-scroll"), this);
    autoScrollButton_->setObjectName(QStringLiteral("autoScrollButton"));
    autoScrollButton_->setChecked(true);
    autoScrollButton_->setFont(systemFont(12));
    addCentred(layout, autoScrollButton_);

    layout->addSpacing(12);
    bool first = true;
    for (const std::string_view level : kToggleLevels) {
        // The gap of 2 goes between toggles only; the first one already has the 12 above before
        // it.
        if (!first) {
            layout->addSpacing(2);
        }
        first = false;
        const QString letter = toQString(level);
        auto* toggle = new QToolButton(this);
        toggle->setObjectName(QStringLiteral("levelToggle") + letter);
        toggle->setText(letter);
        toggle->setToolButtonStyle(Qt::ToolButtonTextOnly);
        toggle->setCheckable(true);
        toggle->setChecked(true);
        toggle->setFixedSize(28, 22);
        toggle->setFont(boldSystemFont(11));
        toggle->setToolTip(QStringLiteral("Show/hide %1 entries").arg(letter));
        toggle->setProperty("levelLetter", letter);
        addCentred(layout, toggle);
        // The level is the key by which setLevelToggleStates and refreshLevelToggleAppearance find
        // the button's state and colour.
        levelToggleButtons_.emplace(std::string(level), toggle);
    }

    // Takes up the spare width, which pushes Settings to the right end of the row.
    layout->addStretch(1);
    settingsButton_ = makePushButton(QStringLiteral("Settings"), "settingsButton", this);
    addCentred(layout, settingsButton_);

    connect(refreshButton_, &QPushButton::clicked, this, &ToolbarRow1::refreshClicked);
    connect(connectButton_, &QPushButton::clicked, this, &ToolbarRow1::connectClicked);
    connect(clearButton_, &QPushButton::clicked, this, &ToolbarRow1::clearClicked);
    connect(bufferModeButton_, &QPushButton::clicked, this, &ToolbarRow1::bufferModeClicked);
    // Uses clicked rather than toggled, because setChecked does not emit clicked: showAutoScroll
    // can then update the box from code without it coming back as a user's action.
    connect(autoScrollButton_, &QCheckBox::clicked, this, &ToolbarRow1::autoScrollClicked);
    for (const auto& [level, toggle] : levelToggleButtons_) {
        // The lambda holds its own copy of the letter, so it does not depend on the loop variables
        // after the loop ends.
        connect(toggle, &QToolButton::clicked, this, [this, letter = toQString(level)](bool on) {
            emit levelToggleClicked(letter, on);
        });
    }
    connect(settingsButton_, &QPushButton::clicked, this, &ToolbarRow1::settingsClicked);
}

// Clearing drops the current choice, and the first item added to the empty pop-up becomes current.
// To keep an earlier device chosen, read selectedDeviceName before this call and pass it to
// selectDeviceName afterwards.
void ToolbarRow1::setDeviceNames(const std::vector<std::string>& names) {
    devicePopup_->clear();
    for (const auto& name : names) {
        devicePopup_->addItem(QString::fromStdString(name));
    }
    if (names.empty()) {
        devicePopup_->addItem(QString::fromLatin1(kNoDevice));
    }
}

std::string ToolbarRow1::selectedDeviceName() const {
    return devicePopup_->currentText().toStdString();
}

// A name that is not in the list leaves the current choice as it is.
void ToolbarRow1::selectDeviceName(const std::string& name) {
    const int index = devicePopup_->findText(QString::fromStdString(name));
    if (index >= 0) {
        devicePopup_->setCurrentIndex(index);
    }
}

// Starts from the row's own palette each time, not from the pop-up's, so disconnecting brings back
// the normal colours without having to remember them.
void ToolbarRow1::setConnectedLook(bool connected) {
    // Light green (0.7, 0.92, 0.7) behind the pop-up's text while connected.
    QPalette look = palette();
    if (connected) {
        const QColor green = QColor::fromRgbF(0.7f, 0.92f, 0.7f);
        look.setColor(QPalette::Button, green);
        look.setColor(QPalette::Base, green);
        look.setColor(QPalette::Window, green);
    }
    devicePopup_->setPalette(look);
}

// The button names what a click will do, not the present state: while connected it reads
// Disconnect.
void ToolbarRow1::showConnectButtonState(bool connected, bool iconMode) {
    if (connected) {
        configureToolbarButton(connectButton_, QStringLiteral("Disconnect"), "stop.fill",
                               QStringLiteral("Disconnect from device"), iconMode);
    } else {
        configureToolbarButton(connectButton_, QStringLiteral("Connect"), "play.fill",
                               QStringLiteral("Connect to device"), iconMode);
    }
}

// The button names the mode in force, and the tool tip says what a click switches to. Icon mode
// shortens the text to one letter, A or T, instead of using a picture, hence the icon being
// cleared.
void ToolbarRow1::showBufferMode(bool all, bool iconMode) {
    bufferModeButton_->setIcon(QIcon());
    if (iconMode) {
        bufferModeButton_->setText(all ? QStringLiteral("A") : QStringLiteral("T"));
    } else {
        bufferModeButton_->setText(all ? QStringLiteral("All") : QStringLiteral("Tail"));
    }
    bufferModeButton_->setToolTip(
        all ? QStringLiteral("All (full device log history). Click to switch to Tail.")
            : QStringLiteral("Tail (recent tail only). Click to switch to All."));
}

// Covers only the buttons whose look depends on nothing but iconMode. A change of style also needs
// showConnectButtonState and showBufferMode, which need the connection state and the buffer mode
// as well.
void ToolbarRow1::applyButtonStyle(bool iconMode) {
    configureToolbarButton(refreshButton_, QStringLiteral("Refresh"), "arrow.clockwise",
                           QStringLiteral("Refresh device list"), iconMode);
    configureToolbarButton(clearButton_, QStringLiteral("Clear"), "trash",
                           QStringLiteral("Clear log view"), iconMode);
    configureToolbarButton(settingsButton_, QStringLiteral("Settings"), "gearshape",
                           QStringLiteral("Open settings"), iconMode);
}

void ToolbarRow1::showAutoScroll(bool on) {
    autoScrollButton_->setChecked(on);
}

// The set names the levels that are off, so an empty set checks every toggle, and a name without a
// toggle has no effect. Signals are blocked so that restoring states notifies no one. The text
// colours do not follow by themselves; call refreshLevelToggleAppearance afterwards.
void ToolbarRow1::setLevelToggleStates(const std::set<std::string>& disabledLevels) {
    for (const auto& [level, toggle] : levelToggleButtons_) {
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(disabledLevels.count(level) == 0);
    }
}

void ToolbarRow1::refreshLevelToggleAppearance(
    const std::function<QColor(std::string_view level)>& colorForLevel) {
    const QColor dim = tertiaryLabelColor(palette());
    for (const auto& [level, toggle] : levelToggleButtons_) {
        toggle->setText(toQString(level));
        toggle->setFont(boldSystemFont(11));
        QColor color = dim;
        if (toggle->isChecked()) {
            // A missing callback, or an invalid colour from it, falls back to the normal button
            // text colour. Unchecked toggles never reach the callback and stay dim.
            color = colorForLevel ? colorForLevel(level) : QColor();
            if (!color.isValid()) {
                color = palette().color(QPalette::ButtonText);
            }
        }
        // Editing a copy of the toggle's own palette changes the text colour and leaves its other
        // roles alone.
        QPalette togglePalette = toggle->palette();
        togglePalette.setColor(QPalette::ButtonText, color);
        toggle->setPalette(togglePalette);
    }
}

QColor ToolbarRow2::placeholderAccentColor() {
    return QColor::fromRgbF(1.0f, 0.7f, 0.35f);
}

namespace {

// The row's horizontal measures, left to right.
constexpr int kRow2Margin = 10;
// These measures are used both by fixedControlsWidth and by layoutControls. A new control or gap
// has to go into both, or the fields get the wrong width and the row no longer ends at its right
// margin.
constexpr int kFieldGap = 16;
constexpr int kArrowGapBefore = 2;
constexpr int kArrowGapBetween = 1;
constexpr int kStatusGap = 4;
constexpr int kArrowWidth = 22;
constexpr int kStatusMinWidth = 60;

} // namespace

ToolbarRow2::ToolbarRow2(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeight);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    globalFilterField_ = new PlaceholderLineEdit(this);
    globalFilterField_->setObjectName(QStringLiteral("globalFilterField"));
    globalFilterField_->setFont(systemFont(12));
    globalFilterField_->setPlaceholderRuns(
        QStringLiteral("FILTER "), placeholderAccentColor(),
        QStringLiteral("app:xxx tag:yyy level:EWI text || (group)"));

    searchField_ = new PlaceholderLineEdit(this);
    searchField_->setObjectName(QStringLiteral("searchField"));
    searchField_->setFont(systemFont(12));
    searchField_->setPlaceholderRuns(QStringLiteral("Find"), placeholderAccentColor(),
                                     QStringLiteral(" in logs... (Enter=next)"));

    const auto makeArrow = [this](const QString& text) {
        auto* button = new QToolButton(this);
        button->setText(text);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setFixedWidth(kArrowWidth);
        button->setFont(systemFont(9));
        return button;
    };
    searchPrevBtn_ = makeArrow(QStringLiteral("\u25B2"));
    searchPrevBtn_->setObjectName(QStringLiteral("searchPrevBtn"));
    searchNextBtn_ = makeArrow(QStringLiteral("\u25BC"));
    searchNextBtn_->setObjectName(QStringLiteral("searchNextBtn"));

    searchStatusLabel_ = new QLabel(this);
    searchStatusLabel_->setObjectName(QStringLiteral("searchStatusLabel"));
    searchStatusLabel_->setFont(systemFont(10));
    searchStatusLabel_->setMinimumWidth(kStatusMinWidth);
    searchStatusLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette labelPalette = searchStatusLabel_->palette();
    labelPalette.setColor(QPalette::WindowText, secondaryLabelColor(labelPalette));
    searchStatusLabel_->setPalette(labelPalette);

    // Runs after all the children exist, because it reads their size hints and sets their
    // geometry.
    layoutControls();

    // textEdited fires for the user's typing but not for setText, so filling a field from code
    // does not start a filter or a search.
    connect(globalFilterField_, &QLineEdit::textEdited, this, &ToolbarRow2::globalFilterEdited);
    connect(searchField_, &QLineEdit::textEdited, this, &ToolbarRow2::searchEdited);
    connect(searchField_, &QLineEdit::returnPressed, this, &ToolbarRow2::searchSubmitted);
    connect(searchPrevBtn_, &QToolButton::clicked, this, &ToolbarRow2::searchPreviousClicked);
    connect(searchNextBtn_, &QToolButton::clicked, this, &ToolbarRow2::searchNextClicked);
}

void ToolbarRow2::setSearchStatus(const QString& status) {
    searchStatusLabel_->setText(status);
}

void ToolbarRow2::focusSearchField() {
    searchField_->setFocus(Qt::ShortcutFocusReason);
    // With the old text selected, typing replaces it.
    searchField_->selectAll();
}

// Everything in the row except the two fields. The margins, gaps and arrows come to 87, so a
// status label at its least width of 60 makes 147; a longer status text adds its extra width.
int ToolbarRow2::fixedControlsWidth() const {
    const int status = std::max(kStatusMinWidth, searchStatusLabel_->sizeHint().width());
    return kRow2Margin + kFieldGap + kArrowGapBefore + kArrowWidth + kArrowGapBetween +
           kArrowWidth + kStatusGap + status + kRow2Margin;
}

// Counts the filter field's hint twice, because layoutControls gives both fields the same width.
QSize ToolbarRow2::sizeHint() const {
    return {fixedControlsWidth() + 2 * globalFilterField_->sizeHint().width(), kHeight};
}

QSize ToolbarRow2::minimumSizeHint() const {
    return {fixedControlsWidth() + 2 * globalFilterField_->minimumSizeHint().width(), kHeight};
}

bool ToolbarRow2::event(QEvent* event) {
    // A child's size hint changed (a longer status text, say); a hidden row hears of that
    // only when it is shown.
    if (event->type() == QEvent::LayoutRequest) {
        layoutControls();
        // The status text is part of the size hints, so the parent layout has to be told to ask
        // for them again.
        updateGeometry();
    } else if (event->type() == QEvent::Show) {
        layoutControls();
    }
    return QWidget::event(event);
}

void ToolbarRow2::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutControls();
}

void ToolbarRow2::layoutControls() {
    const auto centred = [this](QWidget* widget, int x, int w) {
        // A control taller than the row is cut to the row's height; a shorter one is centred, so a
        // height of 22 in a row of 30 starts at y 4.
        const int h = std::min(height(), widget->sizeHint().height());
        widget->setGeometry(x, (height() - h) / 2, w, h);
    };

    // Both fields get the same width; an odd pixel left over goes to the status label.
    const int minimumField = globalFilterField_->minimumSizeHint().width();
    // At a width of 800 with a 60 pixel status, 653 remain: each field gets 326 and the status
    // label 61, which fills the row exactly. In a row too narrow for that, the fields keep their
    // minimum width and the controls at the right run past the edge.
    const int room = std::max(2 * minimumField, width() - fixedControlsWidth());
    const int fieldWidth = room / 2;
    const int statusWidth =
        std::max(kStatusMinWidth, searchStatusLabel_->sizeHint().width()) + (room - 2 * fieldWidth);

    int x = kRow2Margin;
    centred(globalFilterField_, x, fieldWidth);
    x += fieldWidth + kFieldGap;
    centred(searchField_, x, fieldWidth);
    x += fieldWidth + kArrowGapBefore;
    centred(searchPrevBtn_, x, kArrowWidth);
    x += kArrowWidth + kArrowGapBetween;
    centred(searchNextBtn_, x, kArrowWidth);
    x += kArrowWidth + kStatusGap;
    // The label takes the full height, since its own alignment centres the text vertically.
    searchStatusLabel_->setGeometry(x, 0, statusWidth, height());
}

} // namespace driftwell::ui
