#include "ui/preferences_window.h"

#include "presentation/settings_form.h"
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

constexpr int kMargin = 20;

QString qt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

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

void enableFor(QWidget* control, const std::function<void()>& action) {
    control->setEnabled(static_cast<bool>(action));
}

} // namespace

PreferencesWindowController::PreferencesWindowController(QWidget* parentWindow, Actions actions)
    : parentWindow_(parentWindow), actions_(std::move(actions)) {}

PreferencesWindowController::~PreferencesWindowController() {
    delete window_.data();
}

QDialog* PreferencesWindowController::window() const {
    return window_.data();
}

bool PreferencesWindowController::isOnScreen() const {
    const QDialog* window = window_.data();
    return window != nullptr && window->isVisible();
}

void PreferencesWindowController::showPreferences(const Values& values) {
    if (!isOnScreen()) {
        buildWindow(values);
        centreOnScreen(window_.data());
        window_.data()->show();
    }
    QDialog* window = window_.data();
    window->raise();
    window->activateWindow();
}

void PreferencesWindowController::closePreferencesWindow() {
    if (QDialog* window = window_.data()) {
        window->close();
    }
}

void PreferencesWindowController::forgetControls() {
    filterSettingsButton = globalFilterButton = appearanceButton = nullptr;
    iconModeCheckbox = nullptr;
    logModePopup = maxEntriesPopup = transportPopup = nullptr;
    tailLinesField = nullptr;
    tailLinesStepper = nullptr;
    resetButton = closeButton = applyButton = nullptr;
    scrollArea = nullptr;
    form = nullptr;
}

void PreferencesWindowController::buildWindow(const Values& values) {
    if (window_ != nullptr) {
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

    scrollArea = new QScrollArea(window);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollArea->setWidgetResizable(true);
    scrollArea->viewport()->setAutoFillBackground(false);
    form = buildForm(values);
    form->setAutoFillBackground(false);
    scrollArea->setWidget(form);

    resetButton = pushButton(QStringLiteral("Reset to Defaults"));
    setTag(resetButton, kResetTag);
    closeButton = pushButton(QStringLiteral("Close"));
    applyButton = pushButton(QStringLiteral("Apply"));
    setTag(applyButton, kApplyTag);
    applyButton->setDefault(true);
    for (QPushButton* button : {resetButton, closeButton, applyButton}) {
        button->setParent(window);
    }
    enableFor(resetButton, actions_.resetColorsToDefaults);
    enableFor(applyButton, actions_.applyColorPreferences);
    connect(resetButton, &QPushButton::clicked, this, [this] { actions_.resetColorsToDefaults(); });
    connect(applyButton, &QPushButton::clicked, this, [this] { actions_.applyColorPreferences(); });
    connect(closeButton, &QPushButton::clicked, this, [this] { closePreferencesWindow(); });

    // The buttons sit 16 above the bottom edge, the scrolling form ends 12 above them.
    const auto layoutWindow = [this, window] {
        const QDialog* w = window;
        const int bottom = w->height() - 16;
        const QSize reset = resetButton->sizeHint();
        const QSize apply = applyButton->sizeHint();
        const QSize close = closeButton->sizeHint();
        const int top = bottom - std::max({reset.height(), apply.height(), close.height()});
        resetButton->setGeometry(kMargin, top, reset.width(), reset.height());
        applyButton->setGeometry(w->width() - kMargin - apply.width(), top, apply.width(),
                                 apply.height());
        closeButton->setGeometry(applyButton->x() - 8 - close.width(), top, close.width(),
                                 close.height());
        scrollArea->setGeometry(0, 0, w->width(), std::max(0, top - 12));
    };
    window->setLayoutFunction(layoutWindow);
    window->setMinimumSize(resetButton->sizeHint().width() + closeButton->sizeHint().width() +
                               applyButton->sizeHint().width() + 2 * kMargin + 24,
                           200);
}

QWidget* PreferencesWindowController::buildForm(const Values& values) {
    auto* pinned = new PinnedForm;

    // Filters
    QLabel* filtersTitle = sectionTitle(QStringLiteral("Filters"));
    QRect r = pinned->place(filtersTitle, kMargin, 20);
    filterSettingsButton = pushButton(QStringLiteral("Filter Settings..."));
    const QRect filterSettings = pinned->place(filterSettingsButton, kMargin, r.bottom() + 1 + 8);
    globalFilterButton = pushButton(QStringLiteral("Global Filter..."));
    globalFilterButton->setToolTip(
        QStringLiteral("Hide entries matching this expression, globally. Uses the same syntax "
                       "as the top-bar filter."));
    pinned->placeCentredOn(globalFilterButton, filterSettingsButton,
                           filterSettings.right() + 1 + 8);
    enableFor(filterSettingsButton, actions_.showFilterManager);
    enableFor(globalFilterButton, actions_.showGlobalFilterEditor);
    connect(filterSettingsButton, &QPushButton::clicked, this,
            [this] { actions_.showFilterManager(); });
    connect(globalFilterButton, &QPushButton::clicked, this,
            [this] { actions_.showGlobalFilterEditor(); });
    r = pinned->place(separator(), kMargin, filterSettings.bottom() + 1 + 16, 0, kMargin);

    // Appearance
    r = pinned->place(sectionTitle(QStringLiteral("Appearance")), kMargin, r.bottom() + 1 + 12);
    r = pinned->place(
        secondaryText(QStringLiteral("Log level colors, font, and message column width."), 11),
        kMargin, r.bottom() + 1 + 4, 0, kMargin);
    appearanceButton = pushButton(QStringLiteral("Appearance\u2026"));
    r = pinned->place(appearanceButton, kMargin, r.bottom() + 1 + 8);
    enableFor(appearanceButton, actions_.showAppearanceWindow);
    connect(appearanceButton, &QPushButton::clicked, this,
            [this] { actions_.showAppearanceWindow(); });
    r = pinned->place(separator(), kMargin, r.bottom() + 1 + 18, 0, kMargin);

    // General
    r = pinned->place(sectionTitle(QStringLiteral("General")), kMargin, r.bottom() + 1 + 12);
    iconModeCheckbox = new QCheckBox(QStringLiteral("Use icons for toolbar buttons (compact)"));
    iconModeCheckbox->setFont(systemFont(12));
    iconModeCheckbox->setChecked(values.toolbarIconMode);
    setTag(iconModeCheckbox, kIconModeTag);
    r = pinned->place(iconModeCheckbox, kMargin, r.bottom() + 1 + 8);

    r = pinned->place(rowLabel(QStringLiteral("Log buffer mode:")), kMargin, r.bottom() + 1 + 10);
    QStringList modes;
    for (const std::string_view title : presentation::kLogModeTitles) {
        modes << qt(title);
    }
    logModePopup = popUp(modes);
    logModePopup->setCurrentIndex(presentation::logModePopupIndex(values.managerLogMode));
    setTag(logModePopup, kLogModePopupTag);
    const QRect logMode = pinned->place(logModePopup, kMargin, r.bottom() + 1 + 4,
                                        std::max(200, logModePopup->sizeHint().width()));
    connect(logModePopup, &QComboBox::activated, this, [this](int index) {
        if (actions_.logModeChanged) {
            actions_.logModeChanged(index);
        }
    });

    QLabel* tailLabel = rowLabel(QStringLiteral("Tail recent lines:"));
    const QRect tail = pinned->place(tailLabel, kMargin, logMode.bottom() + 1 + 10);
    tailLinesField = new QLineEdit(qt(presentation::tailLinesFieldText(values.storedTailLines)));
    tailLinesField->setFont(systemFont(12));
    tailLinesField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setTag(tailLinesField, kTailLinesFieldTag);
    const QRect field = pinned->placeCentredOn(tailLinesField, tailLabel, tail.right() + 1 + 8, 70);
    tailLinesStepper = new Stepper;
    tailLinesStepper->setRange(presentation::kTailLinesStepperMinimum,
                               presentation::kTailLinesStepperMaximum);
    tailLinesStepper->setSingleStep(presentation::kTailLinesStepperIncrement);
    tailLinesStepper->setValue(static_cast<int>(std::clamp<std::int64_t>(
        presentation::integerValueOfText(tailLinesField->text().toStdString()),
        presentation::kTailLinesStepperMinimum, presentation::kTailLinesStepperMaximum)));
    setTag(tailLinesStepper, kTailLinesStepperTag);
    const QRect stepper =
        pinned->placeCentredOn(tailLinesStepper, tailLabel, field.right() + 1 + 2);
    connect(tailLinesStepper, &QSpinBox::valueChanged, this, [this] { tailLinesStepperChanged(); });
    pinned->placeCentredOn(
        secondaryText(QStringLiteral("(applies on next Connect; 1\u2013100000)"), 10), tailLabel,
        stepper.right() + 1 + 8);

    QLabel* limitLabel = rowLabel(QStringLiteral("Max log entries:"));
    const QRect limit = pinned->place(limitLabel, kMargin, tail.bottom() + 1 + 14);
    maxEntriesPopup = new QComboBox;
    maxEntriesPopup->setFont(systemFont(12));
    const QLocale locale;
    for (const std::int64_t choice : presentation::kRecordLimitChoices) {
        const std::string title = presentation::recordLimitTitle(choice, [&locale](std::int64_t n) {
            return locale.toString(static_cast<qlonglong>(n)).toStdString();
        });
        maxEntriesPopup->addItem(qt(title), QVariant::fromValue<qlonglong>(choice));
    }
    const auto selected = presentation::recordLimitChoiceIndex(values.maxLogEntries);
    maxEntriesPopup->setCurrentIndex(selected ? static_cast<int>(*selected) : -1);
    maxEntriesPopup->setToolTip(
        QStringLiteral("How many log rows to keep in memory. Higher uses more RAM; Unlimited can "
                       "grow very large with All-buffer captures."));
    const QRect limits = pinned->placeCentredOn(maxEntriesPopup, limitLabel, limit.right() + 1 + 8,
                                                std::max(220, maxEntriesPopup->sizeHint().width()));
    connect(maxEntriesPopup, &QComboBox::activated, this, [this](int index) {
        if (actions_.maxEntriesChanged && index >= 0) {
            actions_.maxEntriesChanged(maxEntriesPopup->itemData(index).toLongLong());
        }
    });
    r = pinned->place(
        secondaryText(QStringLiteral("(applies immediately; lowering trims oldest rows)"), 10),
        kMargin, limits.bottom() + 1 + 4);

    r = pinned->place(rowLabel(QStringLiteral("ADB connection:")), kMargin, r.bottom() + 1 + 14);
    QStringList transports;
    for (const std::string_view title : presentation::kTransportTitles) {
        transports << qt(title);
    }
    transportPopup = popUp(transports);
    transportPopup->setCurrentIndex(presentation::transportPopupIndex(values.managerTransport));
    transportPopup->setToolTip(qt(presentation::kTransportToolTip));
    r = pinned->place(transportPopup, kMargin, r.bottom() + 1 + 4,
                      std::max(220, transportPopup->sizeHint().width()));
    connect(transportPopup, &QComboBox::activated, this, [this](int index) {
        if (actions_.adbModeChanged) {
            actions_.adbModeChanged(index);
        }
    });
    pinned->setContentHeight(r.bottom() + 1 + 16);
    return pinned;
}

void PreferencesWindowController::tailLinesStepperChanged() {
    if (tailLinesField != nullptr && tailLinesStepper != nullptr) {
        tailLinesField->setText(QString::number(tailLinesStepper->value()));
    }
}

void PreferencesWindowController::showLogMode(bool all) {
    const int index = all ? 1 : 0;
    if (logModePopup != nullptr && logModePopup->currentIndex() != index) {
        logModePopup->setCurrentIndex(index);
    }
}

} // namespace driftwell::ui
