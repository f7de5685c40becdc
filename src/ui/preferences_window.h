#pragma once
// The Preferences window: a scrolling form with the buttons that open the filter windows and
// the Appearance window, the toolbar style, the log buffer mode, the tail length, the record
// limit and the transport, above "Reset to Defaults", "Close" and "Apply". The pop-ups act at
// once through the actions given; the checkbox and the tail length wait for Apply, which is
// shared with the Appearance window (SettingsWindows).

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QWidget;

namespace driftwell::ui {

class SettingsDialog;
class Stepper;

class PreferencesWindowController : public QObject {
    Q_OBJECT

public:
    // Tags of the controls other operations look up.
    static constexpr int kIconModeTag = 870;
    static constexpr int kTailLinesFieldTag = 880;
    static constexpr int kTailLinesStepperTag = 881;
    static constexpr int kLogModePopupTag = 892;
    static constexpr int kApplyTag = 998;
    static constexpr int kResetTag = 999;

    static constexpr int kWidth = 440;
    static constexpr int kHeight = 560;

    // What the controls call. An empty one leaves its control disabled.
    struct Actions {
        std::function<void()> showFilterManager;
        std::function<void()> showGlobalFilterEditor;
        std::function<void()> showAppearanceWindow;
        std::function<void()> applyColorPreferences;
        std::function<void()> resetColorsToDefaults;
        std::function<void(int selectedIndex)> logModeChanged;
        std::function<void(std::int64_t limit)> maxEntriesChanged;
        std::function<void(int selectedIndex)> adbModeChanged;
    };

    // The values the controls show when the window is built.
    struct Values {
        bool toolbarIconMode = true;
        std::int64_t managerLogMode = 1;  // 0 All, else Tail
        std::int64_t storedTailLines = 0; // FromNowTailLines as stored
        std::int64_t maxLogEntries = 500000;
        std::int64_t managerTransport = 0;
    };

    // parentWindow: the main window, which the Preferences window stays above and dies with.
    PreferencesWindowController(QWidget* parentWindow, Actions actions);
    ~PreferencesWindowController() override;

    // Brings the window to the front when it is on screen; otherwise builds a new one from the
    // values, replacing any earlier one, and shows it.
    void showPreferences(const Values& values);
    // Closes the window; it stays in memory, with its unapplied edits, until it is built again.
    void closePreferencesWindow();
    // Writes the stepper's value into the tail-lines field.
    void tailLinesStepperChanged();
    // Shows the log buffer mode chosen elsewhere (the toolbar's button) in the pop-up.
    void showLogMode(bool all);

    // The window once built (also when closed), else null.
    QDialog* window() const;
    bool isOnScreen() const;

private:
    void buildWindow(const Values& values);
    QWidget* buildForm(const Values& values);
    void forgetControls();

    QWidget* parentWindow_;
    Actions actions_;
    QPointer<SettingsDialog> window_;
    // The controls, null before the window is built; each has its name as object name.
    QPushButton* filterSettingsButton_ = nullptr;
    QPushButton* globalFilterButton_ = nullptr;
    QPushButton* appearanceButton_ = nullptr;
    QCheckBox* iconModeCheckbox_ = nullptr;
    QComboBox* logModePopup_ = nullptr;
    QLineEdit* tailLinesField_ = nullptr;
    Stepper* tailLinesStepper_ = nullptr;
    QComboBox* maxEntriesPopup_ = nullptr;
    QComboBox* transportPopup_ = nullptr;
    QPushButton* resetButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QPushButton* applyButton_ = nullptr;
    QScrollArea* scrollArea_ = nullptr;
    QWidget* form_ = nullptr;
};

} // namespace driftwell::ui
