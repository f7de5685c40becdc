#pragma once
// The two toolbar rows at the top of the main window: row 1 holds the device and connection
// controls, auto-scroll and the level toggles; row 2 the quick filter field and the search
// controls. Widgets only: the main window controller connects their signals.

#include <QColor>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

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

    QComboBox* devicePopup = nullptr;
    QPushButton* refreshButton = nullptr;
    QPushButton* connectButton = nullptr;
    QPushButton* clearButton = nullptr;
    QPushButton* bufferModeButton = nullptr;
    QCheckBox* autoScrollButton = nullptr;
    // Each toggle also carries its letter in the property "levelLetter".
    std::map<std::string, QToolButton*> levelToggleButtons;
    QPushButton* settingsButton = nullptr;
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

    PlaceholderLineEdit* globalFilterField = nullptr;
    PlaceholderLineEdit* searchField = nullptr;
    QToolButton* searchPrevBtn = nullptr;
    QToolButton* searchNextBtn = nullptr;
    QLabel* searchStatusLabel = nullptr;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Places the controls by hand: a box layout would leave the fields a pixel apart in width
    // whenever the room left for them is odd.
    void layoutControls();
    int fixedControlsWidth() const;
};

} // namespace driftwell::ui
