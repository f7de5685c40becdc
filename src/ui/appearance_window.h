#pragma once
// The Appearance window: per level a text colour well, a background well and a Bold box, the
// log font's sample with "Change Font…", and the Message column width slider, above "Reset to
// Defaults", "Close" and "Apply". Nothing here changes until Apply, except the font, which the
// font dialog applies at once (SettingsWindows does both).

#include "ui/level_appearance.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <functional>

class QCheckBox;
class QDialog;
class QFont;
class QLabel;
class QPushButton;
class QSlider;

namespace driftwell::ui {

class ColorWell;
class SettingsDialog;

class AppearanceWindowController : public QObject {
    Q_OBJECT

public:
    // Tags of the controls Apply looks up; row i of the levels E, W, I, D, V adds i.
    static constexpr int kTextWellTag = 200;
    static constexpr int kBackgroundWellTag = 300;
    static constexpr int kBoldCheckboxTag = 400;
    static constexpr int kFontSampleTag = 800;
    static constexpr int kWidthSliderTag = 850;
    static constexpr int kWidthValueLabelTag = 851;

    static constexpr int kWidth = 480;
    static constexpr int kHeight = 480;

    struct Actions {
        std::function<void()> applyColorPreferences;
        std::function<void()> resetColorsToDefaults;
        std::function<void()> showFontPanel;
        std::function<void()> msgWidthSliderChanged;
    };

    struct Values {
        LevelAppearance::ColorTable textColors;
        LevelAppearance::ColorTable backgroundColors;
        LevelAppearance::BoldTable boldFlags;
        QFont logFont;
        double messageColumnWidth = 1000; // the slider's value
    };

    AppearanceWindowController(QWidget* parentWindow, Actions actions);
    ~AppearanceWindowController() override;

    // Brings the window to the front when it is on screen; otherwise builds a new one from the
    // values, replacing any earlier one, and shows it.
    void showAppearanceWindow(const Values& values);
    void closeAppearanceWindow();

    QDialog* window() const;
    bool isOnScreen() const;

private:
    void buildWindow(const Values& values);
    void forgetControls();

    QWidget* parentWindow_;
    Actions actions_;
    QPointer<SettingsDialog> window_;
    // The controls, null before the window is built; each has its name as object name, the
    // level rows' with the level's letter (textWellE, backgroundWellE, boldCheckboxE).
    std::array<ColorWell*, 5> textWells_{};
    std::array<ColorWell*, 5> backgroundWells_{};
    std::array<QCheckBox*, 5> boldCheckboxes_{};
    QLabel* fontSample_ = nullptr;
    QPushButton* changeFontButton_ = nullptr;
    QSlider* widthSlider_ = nullptr;
    QLabel* widthValueLabel_ = nullptr;
    QPushButton* resetButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QPushButton* applyButton_ = nullptr;
};

} // namespace driftwell::ui
