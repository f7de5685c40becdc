#pragma once
// The two settings windows and what they share: Apply, which commits the Appearance window's
// colours, bold flags and column width and the Preferences window's icon mode and tail length,
// whichever of the two windows exist (a closed one still counts); "Reset to Defaults"; the font
// dialog, which applies each pick at once; and the width slider's label. The main window is
// reached only through the host's hooks.

#include "ui/appearance_window.h"
#include "ui/preferences_window.h"

#include <QFontDialog>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>

class QFont;

namespace driftwell::store {
class SettingsStore;
}

namespace driftwell::ui {

class LevelAppearance;

class SettingsWindows : public QObject {
    Q_OBJECT

public:
    struct Host {
        store::SettingsStore& settings;
        LevelAppearance& appearance;
        QWidget* parentWindow = nullptr; // the main window
        // Read when the Preferences window is built.
        std::function<std::int64_t()> managerLogMode;
        std::function<std::int64_t()> managerTransport;
        std::function<std::int64_t()> maxLogEntries;
        // The pop-ups' actions, which take effect at once.
        std::function<void(int selectedIndex)> logModeChanged;
        std::function<void(std::int64_t limit)> maxEntriesChanged;
        std::function<void(int selectedIndex)> adbModeChanged;
        // The main window's side of Apply, Reset and a font pick.
        std::function<void()> reloadLogTable;
        std::function<void(double width)> setMessageColumnWidth;
        std::function<void()> applyToolbarStyle;
        std::function<void()> refreshLevelToggleAppearance;
        // The filter windows; empty ones leave their buttons disabled.
        std::function<void()> showFilterManager;
        std::function<void()> showGlobalFilterEditor;
    };

    explicit SettingsWindows(Host host);
    ~SettingsWindows() override;

    void showPreferences();
    void showAppearanceWindow();
    void applyColorPreferences();
    void resetColorsToDefaults();
    void showFontPanel();
    // A font picked in the font dialog (in the dialog's own points).
    void changeFont(const QFont& picked);
    void msgWidthSliderChanged();
    // The log buffer mode changed elsewhere: the Preferences pop-up follows while it exists.
    void logBufferModeChanged(bool all);

    PreferencesWindowController& preferences() { return preferences_; }
    AppearanceWindowController& appearanceWindow() { return appearanceWindow_; }
    // The font dialog once opened, else null.
    QFontDialog* fontPanel() const { return fontPanel_.data(); }

private:
    // The control with that tag in the Appearance window, else in the Preferences window.
    template <typename T> T* findInput(int tag) const;
    PreferencesWindowController::Values preferencesValues() const;
    AppearanceWindowController::Values appearanceValues() const;

    Host host_;
    PreferencesWindowController preferences_;
    AppearanceWindowController appearanceWindow_;
    QPointer<QFontDialog> fontPanel_;
};

} // namespace driftwell::ui
