/*
 * Builds the dialog for log level colours, bold flags, the log font and the message column width,
 * and reports the user's actions through callbacks. Showing it while it is on screen only brings
 * it forward; otherwise the old dialog is deleted and a new one is filled from the given values.
 * The layout is computed from top to bottom, each section starting from the measured bottom of the
 * one before, and the final height is known only at the end. Pointers to the controls are kept as
 * members and must be cleared before their dialog is deleted.
 */
#include "ui/appearance_window.h"

#include "presentation/settings_form.h"
#include "ui/about_window.h" // centreOnScreen
#include "ui/color_well.h"
#include "ui/control_tags.h"
#include "ui/main_toolbar.h"
#include "ui/pinned_form.h"
#include "ui/system_font.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace driftwell::ui {

namespace {

constexpr int kMargin = 20;
// Column values are x positions inside the form: text wells span 160 to 220 and background wells
// 280 to 340.
constexpr int kTextColumn = 160;
constexpr int kBackgroundColumn = 280;
constexpr QSize kWellSize(60, 26);
constexpr int kValueLabelWidth = 70;

QString qt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* label(const QString& text, const QFont& font) {
    auto* l = new QLabel(text);
    l->setFont(font);
    return l;
}

QPushButton* pushButton(const QString& text) {
    auto* button = new QPushButton(text);
    button->setFont(systemFont(12));
    // Push buttons in a dialog are auto-default unless told otherwise and could then take the
    // Enter key, which is meant for Apply.
    button->setAutoDefault(false);
    return button;
}

// Starts from the platform's fixed-pitch font, so the level names line up, and changes only its
// size and weight.
QFont monospacedSystemFont(double points, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    setFontPoints(font, points);
    font.setWeight(weight);
    return font;
}

// A level missing from the table is no error: its well shows the fallback system colour.
ThemeColor colorIn(const LevelAppearance::ColorTable& table, std::string_view letter,
                   SystemColor fallback) {
    const auto it = table.find(letter);
    return it != table.end() ? it->second : ThemeColor(fallback);
}

} // namespace

AppearanceWindowController::AppearanceWindowController(QWidget* parentWindow, Actions actions)
    : parentWindow_(parentWindow), actions_(std::move(actions)) {}

AppearanceWindowController::~AppearanceWindowController() {
    // Harmless when no dialog was ever built, since deleting a null pointer does nothing.
    delete window_.data();
}

QDialog* AppearanceWindowController::window() const {
    return window_.data();
}

bool AppearanceWindowController::isOnScreen() const {
    const QDialog* window = window_.data();
    return window != nullptr && window->isVisible();
}

// values is used only when a dialog is built. If one is already visible its controls stay as they
// are, including changes not yet applied.
void AppearanceWindowController::showAppearanceWindow(const Values& values) {
    const bool build = !isOnScreen();
    if (build) {
        buildWindow(values);
    }
    presentWindow(window_.data(), build);
}

void AppearanceWindowController::closeAppearanceWindow() {
    if (QDialog* window = window_.data()) {
        window->close();
    }
}

// These pointers refer to controls inside the dialog, so they would dangle if they were kept past
// its deletion.
void AppearanceWindowController::forgetControls() {
    textWells_.fill(nullptr);
    backgroundWells_.fill(nullptr);
    boldCheckboxes_.fill(nullptr);
    fontSample_ = nullptr;
    changeFontButton_ = nullptr;
    widthSlider_ = nullptr;
    widthValueLabel_ = nullptr;
    resetButton_ = closeButton_ = applyButton_ = nullptr;
}

// Expects no visible dialog, because one that exists is deleted at once together with its
// controls. Every control is created here, so a new control needs its pointer reset in
// forgetControls as well.
void AppearanceWindowController::buildWindow(const Values& values) {
    if (window_ != nullptr) {
        forgetControls();
        delete window_.data();
    }
    auto* window = new SettingsDialog(parentWindow_);
    window_ = window;
    window->setWindowTitle(QStringLiteral("Appearance"));
    auto* form = new PinnedForm(window);
    // A provisional size; the form is resized at the end, once the height the contents need is
    // known.
    form->resize(kWidth, kHeight);

    QRect r =
        form->place(label(QStringLiteral("Log Level Colors"), boldSystemFont(13)), kMargin, 18);
    QLabel* hint = label(QStringLiteral("Per-level text / background; check Bold for emphasis."),
                         systemFont(11));
    QPalette secondary = hint->palette();
    secondary.setColor(QPalette::WindowText, secondaryLabelColor(secondary));
    hint->setPalette(secondary);
    // QRect::bottom() is the last row inside the rectangle, so + 1 gives the first free row below
    // and the next number is the gap. A rectangle at 18 with height 16 has bottom 33, and the next
    // control starts at 34 + 2 = 36.
    r = form->place(hint, kMargin, r.bottom() + 1 + 2, 0, kMargin);

    // The header: three titles on one line.
    const QFont headerFont = boldSystemFont(11);
    QLabel* levelHeader = label(QStringLiteral("Level"), headerFont);
    // The Level title is placed first because the other two are centred on it.
    r = form->place(levelHeader, kMargin, r.bottom() + 1 + 12);
    form->placeCentredOn(label(QStringLiteral("Text"), headerFont), levelHeader, kTextColumn);
    form->placeCentredOn(label(QStringLiteral("Background"), headerFont), levelHeader,
                         kBackgroundColumn);

    const QFont levelFont = monospacedSystemFont(12, QFont::Medium);
    int rowTop = r.bottom() + 1 + 10;
    // The index ties everything in a row together: level letter, label, tag offset and the slot in
    // each control array. Reordering the levels therefore changes which tag belongs to which
    // level.
    for (std::size_t i = 0; i < presentation::kAppearanceLevels.size(); ++i) {
        const std::string_view letter = presentation::kAppearanceLevels[i];
        const int tagOffset = static_cast<int>(i);

        auto* text = new ColorWell;
        text->setFixedSize(kWellSize);
        text->setColor(colorIn(values.textColors, letter, SystemColor::Label));
        text->setToolTip(QStringLiteral("Text colour"));
        setTag(text, kTextWellTag + tagOffset);
        text->setObjectName(QStringLiteral("textWell") + qt(letter));
        const QRect well = form->place(text, kTextColumn, rowTop, kWellSize.width());
        // The geometry is set again after placing, so the well is exactly 60 by 26 whatever height
        // it was given there.
        text->setGeometry(QRect(well.topLeft(), kWellSize));
        textWells_[i] = text;

        auto* background = new ColorWell;
        background->setFixedSize(kWellSize);
        background->setColor(
            colorIn(values.backgroundColors, letter, SystemColor::ControlBackground));
        background->setToolTip(QStringLiteral("Background colour"));
        setTag(background, kBackgroundWellTag + tagOffset);
        background->setObjectName(QStringLiteral("backgroundWell") + qt(letter));
        form->place(background, kBackgroundColumn, rowTop, kWellSize.width());
        background->setGeometry(QRect(QPoint(kBackgroundColumn, rowTop), kWellSize));
        backgroundWells_[i] = background;

        // Comes after the text well has its final geometry, since the label is centred on that
        // well.
        form->placeCentredOn(label(qt(presentation::kAppearanceLevelLabels[i]), levelFont), text,
                             kMargin);

        auto* bold = new QCheckBox(QStringLiteral("Bold"));
        bold->setFont(systemFont(12));
        const auto flag = values.boldFlags.find(letter);
        // A level without an entry counts as not bold.
        bold->setChecked(flag != values.boldFlags.end() && flag->second);
        setTag(bold, kBoldCheckboxTag + tagOffset);
        bold->setObjectName(QStringLiteral("boldCheckbox") + qt(letter));
        // The check box starts at 280 + 60 + 16 = 356, which is 16 to the right of the background
        // well.
        form->placeCentredOn(bold, background, kBackgroundColumn + kWellSize.width() + 16);
        boldCheckboxes_[i] = bold;

        // Rows are 36 apart, 26 for the well and 10 for the gap: a first row at 80 is followed by
        // 116 and 152.
        rowTop += kWellSize.height() + 10;
    }
    // Takes off the gap added after the last row. In that example rowTop ends at 188 and this
    // gives 178, already the first free row below the last well, so no + 1 follows.
    const int lastRowBottom = rowTop - 10;

    r = form->place(label(QStringLiteral("Font"), boldSystemFont(13)), kMargin, lastRowBottom + 18);
    changeFontButton_ = pushButton(QStringLiteral("Change Font\u2026"));
    const QSize buttonHint = changeFontButton_->sizeHint();
    // QFontInfo names the family actually in use, which can differ from the requested one when
    // that is not installed.
    fontSample_ = new QLabel(qt(presentation::fontSampleText(
        QFontInfo(values.logFont).family().toStdString(), fontPoints(values.logFont))));
    fontSample_->setFont(values.logFont);
    setTag(fontSample_, kFontSampleTag);
    fontSample_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const int buttonX = kWidth - kMargin - buttonHint.width();
    const int sampleTop = r.bottom() + 1 + 6;
    // The sample line has room for a font picked later up to a size of 24, so a pick rarely
    // needs more room than the window has.
    QFont tallest = values.logFont;
    setFontPoints(tallest, std::max(24.0, fontPoints(values.logFont)));
    // The tallest of the button, the current sample text and the reserved font height, so the
    // button centred on the sample line fits too.
    const int sampleHeight = std::max({buttonHint.height(), fontSample_->sizeHint().height(),
                                       QFontMetrics(tallest).height() + 2});
    form->place(fontSample_, kMargin, sampleTop, buttonX - 12 - kMargin);
    // Sets the reserved height, which the sample text alone may not need. The width ends 12 before
    // the button.
    fontSample_->setGeometry(kMargin, sampleTop, buttonX - 12 - kMargin, sampleHeight);
    const QRect sample = fontSample_->geometry();
    form->placeCentredOn(changeFontButton_, fontSample_, buttonX);
    // The action is looked up at the time of the click and may be unset. With this as the context
    // object, the connection ends when the controller is destroyed.
    connect(changeFontButton_, &QPushButton::clicked, this, [this] {
        if (actions_.showFontPanel) {
            actions_.showFontPanel();
        }
    });
    const int sampleBottom = std::max(sample.bottom(), changeFontButton_->geometry().bottom());

    r = form->place(label(QStringLiteral("Message Column Width"), boldSystemFont(13)), kMargin,
                    sampleBottom + 1 + 14);
    widthSlider_ = new QSlider(Qt::Horizontal);
    // The range has to be set before the value, because a new slider's default range of 0 to 99
    // would cut the value down.
    widthSlider_->setRange(static_cast<int>(presentation::kMessageWidthSliderMinimum),
                           static_cast<int>(presentation::kMessageWidthSliderMaximum));
    widthSlider_->setTickPosition(QSlider::NoTicks);
    widthSlider_->setSingleStep(1);
    widthSlider_->setPageStep(100);
    // Rounds to whole units, 612.5 to 613, and the slider then limits the result to its range. The
    // change handler is connected further down, so this initial value does not trigger the action.
    widthSlider_->setValue(static_cast<int>(std::lround(values.messageColumnWidth)));
    setTag(widthSlider_, kWidthSliderTag);
    const int valueX = kWidth - kMargin - kValueLabelWidth;
    const QRect slider =
        form->place(widthSlider_, kMargin, r.bottom() + 1 + 8, valueX - 8 - kMargin);
    // Reads the slider rather than values, so the label shows the width after rounding and
    // limiting.
    widthValueLabel_ = new QLabel(qt(presentation::messageWidthLabel(widthSlider_->value())));
    widthValueLabel_->setFont(systemFont(12));
    widthValueLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setTag(widthValueLabel_, kWidthValueLabelTag);
    form->placeCentredOn(widthValueLabel_, widthSlider_, valueX, kValueLabelWidth);
    connect(widthSlider_, &QSlider::valueChanged, this, [this] {
        // The handler only reports the movement; the text of the value label is not updated here.
        if (actions_.msgWidthSliderChanged) {
            actions_.msgWidthSliderChanged();
        }
    });

    resetButton_ = pushButton(QStringLiteral("Reset to Defaults"));
    closeButton_ = pushButton(QStringLiteral("Close"));
    applyButton_ = pushButton(QStringLiteral("Apply"));
    // Makes Apply the button that Enter presses.
    applyButton_->setDefault(true);
    connect(resetButton_, &QPushButton::clicked, this, [this] {
        if (actions_.resetColorsToDefaults) {
            actions_.resetColorsToDefaults();
        }
    });
    connect(applyButton_, &QPushButton::clicked, this, [this] {
        if (actions_.applyColorPreferences) {
            actions_.applyColorPreferences();
        }
    });
    connect(closeButton_, &QPushButton::clicked, this, [this] { closeAppearanceWindow(); });

    // The buttons sit 16 above the bottom edge and at least 16 below the slider: a large log
    // font makes the window taller rather than overlap them.
    const int buttonHeight =
        std::max({resetButton_->sizeHint().height(), closeButton_->sizeHint().height(),
                  applyButton_->sizeHint().height()});
    // With the slider's bottom at 500 and buttons 24 high, the contents need 501 + 16 + 24 + 16 =
    // 557. If that exceeds kHeight, the buttons start at 517, exactly 16 below the slider.
    const int height = std::max(kHeight, slider.bottom() + 1 + 16 + buttonHeight + 16);
    const int buttonTop = height - 16 - buttonHeight;
    form->place(resetButton_, kMargin, buttonTop);
    const QSize apply = applyButton_->sizeHint();
    form->place(applyButton_, kWidth - kMargin - apply.width(), buttonTop);
    // Close is positioned from the left edge of Apply, so Apply has to be placed first.
    form->place(closeButton_, applyButton_->x() - 8 - closeButton_->sizeHint().width(), buttonTop);
    const std::pair<QWidget*, const char*> named[] = {
        {fontSample_, "fontSample"},   {changeFontButton_, "changeFontButton"},
        {widthSlider_, "widthSlider"}, {widthValueLabel_, "widthValueLabel"},
        {resetButton_, "resetButton"}, {closeButton_, "closeButton"},
        {applyButton_, "applyButton"},
    };
    // Names the single controls in one pass; the controls of the level rows got theirs, ending in
    // the level letter, in the loop above.
    for (const auto& [control, name] : named) {
        control->setObjectName(QLatin1String(name));
    }
    form->setContentHeight(height);
    form->resize(kWidth, height);
    // Fixes the dialog at the computed size, so the user cannot resize it and the form always
    // fills it.
    window->setFixedSize(kWidth, height);
}

} // namespace driftwell::ui
