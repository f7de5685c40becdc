#pragma once
// The two toolbar rows at the top of the main window: row 1 holds the device and connection
// controls, auto-scroll and the level toggles; row 2 the quick filter field and the search
// controls. Views only: they report the user's clicks and edits as signals and show what
// the controllers give them.

#include <QColor>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPalette;
class QPushButton;
class QToolButton;

namespace driftwell::ui {

class PlaceholderLineEdit;

// Text colours of the secondary and tertiary label kinds, derived from a palette's WindowText.
QColor secondaryLabelColor(const QPalette& palette);
QColor tertiaryLabelColor(const QPalette& palette);

class ToolbarRow1 : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 38;
    // The device pop-up's fixed width (at least 140), room for "serial (model)" of a phone.
    static constexpr int kDevicePopupWidth = 220;
    // The levels that have a toggle, in their left-to-right order (F has none).
    static constexpr std::array<std::string_view, 5> kToggleLevels = {"V", "D", "I", "W", "E"};

    explicit ToolbarRow1(QWidget* parent = nullptr);

    // Every toggle is on unless its letter is in disabledLevels. Emits no toggled signals.
    void setLevelToggleStates(const std::set<std::string>& disabledLevels);
    // Titles every toggle with its letter in bold 11: in the level's colour when on, in the
    // tertiary label colour when off.
    void refreshLevelToggleAppearance(
        const std::function<QColor(std::string_view level)>& colorForLevel);

    // The device pop-up lists names, or "No device" when there are none.
    void setDeviceNames(const std::vector<std::string>& names);
    // The pop-up's current title ("No device" included); empty when it has no item.
    std::string selectedDeviceName() const;
    // Makes name the pop-up's current item; nothing when it is not listed.
    void selectDeviceName(const std::string& name);
    // The pop-up's light green face while connected.
    void setConnectedLook(bool connected);
    // Connect or Disconnect, in icon or text mode.
    void showConnectButtonState(bool connected, bool iconMode);
    // "T"/"A" in icon mode, "Tail"/"All" otherwise, with the tooltip saying what a click does.
    void showBufferMode(bool all, bool iconMode);
    // Refresh, Clear and Settings in icon or text mode.
    void applyButtonStyle(bool iconMode);
    // Sets the "Auto-scroll" checkbox without emitting autoScrollClicked.
    void showAutoScroll(bool on);

signals:
    void refreshClicked();
    void connectClicked();
    void clearClicked();
    void bufferModeClicked();
    // The user clicked "Auto-scroll", leaving it at on.
    void autoScrollClicked(bool on);
    // The user clicked a level's toggle, leaving it at on.
    void levelToggleClicked(const QString& letter, bool on);
    void settingsClicked();

private:
    // Each child carries its field name as its object name ("connectButton"), the toggles
    // "levelToggle" and their letter, with the letter also in the property "levelLetter".
    QComboBox* devicePopup_ = nullptr;
    QPushButton* refreshButton_ = nullptr;
    QPushButton* connectButton_ = nullptr;
    QPushButton* clearButton_ = nullptr;
    QPushButton* bufferModeButton_ = nullptr;
    QCheckBox* autoScrollButton_ = nullptr;
    std::map<std::string, QToolButton*> levelToggleButtons_;
    QPushButton* settingsButton_ = nullptr;
};

class ToolbarRow2 : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 32;

    // The colour of the bold placeholder runs of both fields.
    static QColor placeholderAccentColor();

    explicit ToolbarRow2(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The text right of the search arrows ("1 of 11", "No matches" or empty).
    void setSearchStatus(const QString& status);
    // Focuses the search field with its text selected (Find).
    void focusSearchField();

signals:
    // The user changed a field's text.
    void globalFilterEdited(const QString& text);
    void searchEdited(const QString& text);
    // Return in the search field.
    void searchSubmitted();
    void searchPreviousClicked();
    void searchNextClicked();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Places the controls by hand: a box layout would leave the fields a pixel apart in width
    // whenever the room left for them is odd.
    void layoutControls();
    int fixedControlsWidth() const;

    // Each child carries its field name as its object name ("searchField").
    PlaceholderLineEdit* globalFilterField_ = nullptr;
    PlaceholderLineEdit* searchField_ = nullptr;
    QToolButton* searchPrevBtn_ = nullptr;
    QToolButton* searchNextBtn_ = nullptr;
    QLabel* searchStatusLabel_ = nullptr;
};

} // namespace driftwell::ui
