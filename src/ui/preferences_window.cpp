/*
 * Builds the Preferences dialog in code and passes what the user does in it to the callbacks in
 * Actions. showPreferences() makes a new window from the given values unless one is already on
 * screen; buildWindow() creates the scrolling form through buildForm(), then the button row, and
 * last the function that lays both out. The pop-ups report a choice as soon as it is made, whereas
 * Reset and Apply only call their action. The control pointers are shared by all these steps and
 * are valid only as long as the window they belong to, so they are cleared before it is deleted.
 */
#include "ui/preferences_window.h"

#include "presentation/settings_form.h"
#include "ui/about_window.h" // centreOnScreen
#include "ui/control_tags.h"
#include "ui/main_toolbar.h"
#include "ui/pinned_form.h"
#include "ui/stepper.h"
#include "ui/system_font.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>

#include <algorithm>

namespace driftwell::ui {

namespace {

// Left edge of every row, and also the right margin of the separators, the wrapped-width text and
// the button row.
constexpr int kMargin = 20;

QString qt(std::string_view text) {
    // A string_view need not end in a null character, so the length is passed along.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Like the other helpers here, returns a widget without a parent. The form takes ownership when it
// places the widget; the buttons of the bottom row get the window as parent instead.
QLabel* sectionTitle(const QString& text) {
    auto* label = new QLabel(text);
    label->setFont(boldSystemFont(14));
    return label;
}

QLabel* rowLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setFont(systemFont(12));
    return label;
}

QLabel* secondaryText(const QString& text, double points) {
    auto* label = new QLabel(text);
    label->setFont(systemFont(points));
    // Changes a copy of the label's palette and sets it back, so only this label gets the
    // secondary colour.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryLabelColor(palette));
    label->setPalette(palette);
    return label;
}

QFrame* separator() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A rounded push button that never takes Return for itself: Return is Apply's.
QPushButton* pushButton(const QString& text) {
    auto* button = new QPushButton(text);
    button->setFont(systemFont(12));
    button->setAutoDefault(false);
    return button;
}

QComboBox* popUp(const QStringList& items) {
    auto* popup = new QComboBox;
    popup->setFont(systemFont(12));
    popup->addItems(items);
    return popup;
}

// An empty std::function converts to false, so a button without an action is disabled. The click
// handlers rely on this and call their action without testing it; calling an empty one would
// throw.
void enableFor(QWidget* control, const std::function<void()>& action) {
    control->setEnabled(static_cast<bool>(action));
}

} // namespace

PreferencesWindowController::PreferencesWindowController(QWidget* parentWindow, Actions actions)
    : parentWindow_(parentWindow), actions_(std::move(actions)) {}

PreferencesWindowController::~PreferencesWindowController() {
    // Deleting null does nothing, so this also holds when no window was ever built.
    delete window_.data();
}

QDialog* PreferencesWindowController::window() const {
    return window_.data();
}

// A window that was closed but still exists counts as not on screen, which makes showPreferences()
// build a fresh one.
bool PreferencesWindowController::isOnScreen() const {
    const QDialog* window = window_.data();
    return window != nullptr && window->isVisible();
}

// While the window is visible, values is ignored and the controls keep what the user has entered.
// Otherwise the window is built again, so it opens with the current settings and not with
// leftovers from last time.
void PreferencesWindowController::showPreferences(const Values& values) {
    const bool build = !isOnScreen();
    if (build) {
        buildWindow(values);
    }
    presentWindow(window_.data(), build);
}

void PreferencesWindowController::closePreferencesWindow() {
    // Closing does not clear the control pointers; the old dialog is dealt with by the next
    // buildWindow() or by the destructor.
    if (QDialog* window = window_.data()) {
        window->close();
    }
}

// The controls are children of the window and die with it. tailLinesStepperChanged() and
// showLogMode() test for null, so a pointer left out here would dangle and pass that test. Add
// every new control member to this list.
void PreferencesWindowController::forgetControls() {
    filterSettingsButton_ = globalFilterButton_ = appearanceButton_ = nullptr;
    iconModeCheckbox_ = nullptr;
    logModePopup_ = maxEntriesPopup_ = transportPopup_ = nullptr;
    tailLinesField_ = nullptr;
    tailLinesStepper_ = nullptr;
    resetButton_ = closeButton_ = applyButton_ = nullptr;
    scrollArea_ = nullptr;
    form_ = nullptr;
}

void PreferencesWindowController::buildWindow(const Values& values) {
    if (window_ != nullptr) {
        // Pointers are cleared before the delete, so nothing that runs during destruction can
        // reach a half-destroyed control through them.
        forgetControls();
        delete window_.data();
    }
    // A dialog for its keys: Escape closes it, and Return reaches the default button, Apply,
    // from every control (fields and pop-ups pass it on).
    auto* window = new SettingsDialog(parentWindow_);
    window_ = window;
    window->setWindowTitle(QStringLiteral("Preferences"));
    window->setModal(false);
    window->resize(kWidth, kHeight);

    scrollArea_ = new QScrollArea(window);
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Lets the form follow the viewport's width, which triggers PinnedForm's resizeEvent and
    // refits its stretched controls. The form's minimum size hint has width 0 but the full content
    // height, so it can get narrower freely while a low window scrolls.
    scrollArea_->setWidgetResizable(true);
    scrollArea_->viewport()->setAutoFillBackground(false);
    form_ = buildForm(values);
    form_->setAutoFillBackground(false);
    scrollArea_->setWidget(form_);

    resetButton_ = pushButton(QStringLiteral("Reset to Defaults"));
    setTag(resetButton_, kResetTag);
    closeButton_ = pushButton(QStringLiteral("Close"));
    applyButton_ = pushButton(QStringLiteral("Apply"));
    setTag(applyButton_, kApplyTag);
    applyButton_->setDefault(true);
    for (QPushButton* button : {resetButton_, closeButton_, applyButton_}) {
        button->setParent(window);
    }
    enableFor(resetButton_, actions_.resetColorsToDefaults);
    enableFor(applyButton_, actions_.applyColorPreferences);
    connect(resetButton_, &QPushButton::clicked, this,
            [this] { actions_.resetColorsToDefaults(); });
    connect(applyButton_, &QPushButton::clicked, this,
            [this] { actions_.applyColorPreferences(); });
    connect(closeButton_, &QPushButton::clicked, this, [this] { closePreferencesWindow(); });

    // The buttons sit 16 above the bottom edge, the scrolling form_ ends 12 above them.
    const auto layoutWindow = [this, window] {
        // With a window 600 high and 24 high buttons, bottom is 584, top is 560 and the scroll
        // area is 548 high. Close is placed from Apply's new x, so Apply has to be set first.
        const QDialog* w = window;
        const int bottom = w->height() - 16;
        const QSize reset = resetButton_->sizeHint();
        const QSize apply = applyButton_->sizeHint();
        const QSize close = closeButton_->sizeHint();
        const int top = bottom - std::max({reset.height(), apply.height(), close.height()});
        resetButton_->setGeometry(kMargin, top, reset.width(), reset.height());
        applyButton_->setGeometry(w->width() - kMargin - apply.width(), top, apply.width(),
                                  apply.height());
        closeButton_->setGeometry(applyButton_->x() - 8 - close.width(), top, close.width(),
                                  close.height());
        scrollArea_->setGeometry(0, 0, w->width(), std::max(0, top - 12));
    };
    // Runs the layout immediately and again at each resize. It reads the member pointers, so the
    // buttons and the scroll area must be in place by now.
    window->setLayoutFunction(layoutWindow);
    // Each control is found by its name, as a user finds it by its place.
    const std::pair<QWidget*, const char*> named[] = {
        {filterSettingsButton_, "filterSettingsButton"},
        {globalFilterButton_, "globalFilterButton"},
        {appearanceButton_, "appearanceButton"},
        {iconModeCheckbox_, "iconModeCheckbox"},
        {logModePopup_, "logModePopup"},
        {tailLinesField_, "tailLinesField"},
        {tailLinesStepper_, "tailLinesStepper"},
        {maxEntriesPopup_, "maxEntriesPopup"},
        {transportPopup_, "transportPopup"},
        {resetButton_, "resetButton"},
        {closeButton_, "closeButton"},
        {applyButton_, "applyButton"},
        {scrollArea_, "scrollArea"},
        {form_, "form"},
    };
    // Each pointer is used without a null test, so a control added to the table must have been
    // created above or in buildForm().
    for (const auto& [control, name] : named) {
        control->setObjectName(QLatin1String(name));
    }
    // The 24 covers the gap of 8 between Close and Apply and leaves 16 between Reset and Close.
    // With widths 130, 60 and 60 the minimum is 314: Reset ends at 150, Close starts at 166 and
    // Apply at 234.
    window->setMinimumSize(resetButton_->sizeHint().width() + closeButton_->sizeHint().width() +
                               applyButton_->sizeHint().width() + 2 * kMargin + 24,
                           200);
}

// Works from top to bottom, with r holding the last placed rectangle. QRect::bottom() is the last
// row inside the rectangle, hence the + 1 before each gap: a title at y 20 and 17 high has
// bottom() 36, and a gap of 8 puts the next control at 45. right() works the same way.
QWidget* PreferencesWindowController::buildForm(const Values& values) {
    auto* pinned = new PinnedForm;

    // Filters
    QLabel* filtersTitle = sectionTitle(QStringLiteral("Filters"));
    QRect r = pinned->place(filtersTitle, kMargin, 20);
    filterSettingsButton_ = pushButton(QStringLiteral("Filter Settings..."));
    const QRect filterSettings = pinned->place(filterSettingsButton_, kMargin, r.bottom() + 1 + 8);
    globalFilterButton_ = pushButton(QStringLiteral("Global Filter..."));
    globalFilterButton_->setToolTip(
        QStringLiteral("Hide entries matching this expression, globally. Uses the same syntax "
                       "as the top-bar filter."));
    pinned->placeCentredOn(globalFilterButton_, filterSettingsButton_,
                           filterSettings.right() + 1 + 8);
    enableFor(filterSettingsButton_, actions_.showFilterManager);
    enableFor(globalFilterButton_, actions_.showGlobalFilterEditor);
    connect(filterSettingsButton_, &QPushButton::clicked, this,
            [this] { actions_.showFilterManager(); });
    connect(globalFilterButton_, &QPushButton::clicked, this,
            [this] { actions_.showGlobalFilterEditor(); });
    // Width 0 with a right margin makes the line stretch, so it always ends kMargin short of the
    // form's right edge.
    r = pinned->place(separator(), kMargin, filterSettings.bottom() + 1 + 16, 0, kMargin);

    // Appearance
    r = pinned->place(sectionTitle(QStringLiteral("Appearance")), kMargin, r.bottom() + 1 + 12);
    r = pinned->place(
        secondaryText(QStringLiteral("Log level colors, font, and message column width."), 11),
        kMargin, r.bottom() + 1 + 4, 0, kMargin);
    appearanceButton_ = pushButton(QStringLiteral("Appearance\u2026"));
    r = pinned->place(appearanceButton_, kMargin, r.bottom() + 1 + 8);
    enableFor(appearanceButton_, actions_.showAppearanceWindow);
    connect(appearanceButton_, &QPushButton::clicked, this,
            [this] { actions_.showAppearanceWindow(); });
    r = pinned->place(separator(), kMargin, r.bottom() + 1 + 18, 0, kMargin);

    // General
    r = pinned->place(sectionTitle(QStringLiteral("General")), kMargin, r.bottom() + 1 + 12);
    iconModeCheckbox_ = new QCheckBox(QStringLiteral("Use icons for toolbar buttons (compact)"));
    iconModeCheckbox_->setFont(systemFont(12));
    // No signal of the checkbox is connected here, unlike the pop-ups, so toggling it calls no
    // action.
    iconModeCheckbox_->setChecked(values.toolbarIconMode);
    setTag(iconModeCheckbox_, kIconModeTag);
    r = pinned->place(iconModeCheckbox_, kMargin, r.bottom() + 1 + 8);

    r = pinned->place(rowLabel(QStringLiteral("Log buffer mode:")), kMargin, r.bottom() + 1 + 10);
    QStringList modes;
    // The order of the titles matters: the item's index is what logModeChanged receives, and
    // showLogMode() expects the "all" mode at index 1.
    for (const std::string_view title : presentation::kLogModeTitles) {
        modes << qt(title);
    }
    logModePopup_ = popUp(modes);
    logModePopup_->setCurrentIndex(presentation::logModePopupIndex(values.managerLogMode));
    setTag(logModePopup_, kLogModePopupTag);
    const QRect logMode = pinned->place(logModePopup_, kMargin, r.bottom() + 1 + 4,
                                        std::max(200, logModePopup_->sizeHint().width()));
    // activated fires for a user's choice only, not for setCurrentIndex(), so filling in the
    // stored value or calling showLogMode() does not come back as a change.
    connect(logModePopup_, &QComboBox::activated, this, [this](int index) {
        if (actions_.logModeChanged) {
            actions_.logModeChanged(index);
        }
    });

    QLabel* tailLabel = rowLabel(QStringLiteral("Tail recent lines:"));
    const QRect tail = pinned->place(tailLabel, kMargin, logMode.bottom() + 1 + 10);
    tailLinesField_ = new QLineEdit(qt(presentation::tailLinesFieldText(values.storedTailLines)));
    tailLinesField_->setFont(systemFont(12));
    tailLinesField_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setTag(tailLinesField_, kTailLinesFieldTag);
    // Field, stepper and hint are all centred on the label, which keeps the row aligned although
    // their heights differ.
    const QRect field =
        pinned->placeCentredOn(tailLinesField_, tailLabel, tail.right() + 1 + 8, 70);
    tailLinesStepper_ = new Stepper;
    tailLinesStepper_->setRange(presentation::kTailLinesStepperMinimum,
                                presentation::kTailLinesStepperMaximum);
    tailLinesStepper_->setSingleStep(presentation::kTailLinesStepperIncrement);
    // Starts from the field's text so the two agree. The clamp is done in 64 bits before the cast,
    // so a huge number ends at the maximum and does not wrap around in int.
    tailLinesStepper_->setValue(static_cast<int>(std::clamp<std::int64_t>(
        presentation::integerValueOfText(tailLinesField_->text().toStdString()),
        presentation::kTailLinesStepperMinimum, presentation::kTailLinesStepperMaximum)));
    setTag(tailLinesStepper_, kTailLinesStepperTag);
    const QRect stepper =
        pinned->placeCentredOn(tailLinesStepper_, tailLabel, field.right() + 1 + 2);
    // Connected after setValue(), so the initial value does not overwrite the field's text when
    // clamping has changed it.
    connect(tailLinesStepper_, &QSpinBox::valueChanged, this,
            [this] { tailLinesStepperChanged(); });
    pinned->placeCentredOn(
        secondaryText(QStringLiteral("(applies on next Connect; 1\u2013100000)"), 10), tailLabel,
        stepper.right() + 1 + 8);

    QLabel* limitLabel = rowLabel(QStringLiteral("Max log entries:"));
    // The gap counts from the label, not from the taller field. With a 15 high label and a 21 high
    // field, the field reaches 3 lower, which leaves 11 of the 14.
    const QRect limit = pinned->place(limitLabel, kMargin, tail.bottom() + 1 + 14);
    maxEntriesPopup_ = new QComboBox;
    maxEntriesPopup_->setFont(systemFont(12));
    const QLocale locale;
    for (const std::int64_t choice : presentation::kRecordLimitChoices) {
        const std::string title = presentation::recordLimitTitle(choice, [&locale](std::int64_t n) {
            return locale.toString(static_cast<qlonglong>(n)).toStdString();
        });
        // The title is formatted for the locale, such as 50,000 for 50000 in English, so the plain
        // number goes along as item data and the handler never has to parse the title.
        maxEntriesPopup_->addItem(qt(title), QVariant::fromValue<qlonglong>(choice));
    }
    const auto selected = presentation::recordLimitChoiceIndex(values.maxLogEntries);
    // A stored limit that matches none of the choices gives index -1, which leaves the pop-up
    // blank and does not suggest a limit that is not in force.
    maxEntriesPopup_->setCurrentIndex(selected ? static_cast<int>(*selected) : -1);
    maxEntriesPopup_->setToolTip(
        QStringLiteral("How many log rows to keep in memory. Higher uses more RAM; Unlimited can "
                       "grow very large with All-buffer captures."));
    const QRect limits =
        pinned->placeCentredOn(maxEntriesPopup_, limitLabel, limit.right() + 1 + 8,
                               std::max(220, maxEntriesPopup_->sizeHint().width()));
    connect(maxEntriesPopup_, &QComboBox::activated, this, [this](int index) {
        if (actions_.maxEntriesChanged && index >= 0) {
            actions_.maxEntriesChanged(maxEntriesPopup_->itemData(index).toLongLong());
        }
    });
    // Measured from the pop-up's rectangle, as it is placed last in its row and may reach below
    // the label.
    r = pinned->place(
        secondaryText(QStringLiteral("(applies immediately; lowering trims oldest rows)"), 10),
        kMargin, limits.bottom() + 1 + 4);

    r = pinned->place(rowLabel(QStringLiteral("ADB connection:")), kMargin, r.bottom() + 1 + 14);
    QStringList transports;
    for (const std::string_view title : presentation::kTransportTitles) {
        transports << qt(title);
    }
    transportPopup_ = popUp(transports);
    transportPopup_->setCurrentIndex(presentation::transportPopupIndex(values.managerTransport));
    transportPopup_->setToolTip(qt(presentation::kTransportToolTip));
    r = pinned->place(transportPopup_, kMargin, r.bottom() + 1 + 4,
                      std::max(220, transportPopup_->sizeHint().width()));
    connect(transportPopup_, &QComboBox::activated, this, [this](int index) {
        if (actions_.adbModeChanged) {
            actions_.adbModeChanged(index);
        }
    });
    // r is now the transport pop-up, the lowest control. A row added below it must update r before
    // this line, or the scroll area cuts it off.
    pinned->setContentHeight(r.bottom() + 1 + 16);
    return pinned;
}

// Copies the stepper's value into the field, replacing anything typed there.
void PreferencesWindowController::tailLinesStepperChanged() {
    if (tailLinesField_ != nullptr && tailLinesStepper_ != nullptr) {
        tailLinesField_->setText(QString::number(tailLinesStepper_->value()));
    }
}

// Brings the pop-up in line with a mode set elsewhere. It does nothing when no window has been
// built, and it calls no action, so it cannot start a loop with logModeChanged.
void PreferencesWindowController::showLogMode(bool all) {
    const int index = all ? 1 : 0;
    if (logModePopup_ != nullptr && logModePopup_->currentIndex() != index) {
        logModePopup_->setCurrentIndex(index);
    }
}

} // namespace driftwell::ui
