#include "ui/main_toolbar.h"

#include "ui/placeholder_line_edit.h"
#include "ui/system_font.h"
#include "ui/theme_color.h"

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

QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The layout measures the widget itself, not the style's visual rectangle, so the gaps below
// are the gaps between the controls' frames on every style.
void addCentred(QHBoxLayout* layout, QWidget* widget, int stretch = 0) {
    widget->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    layout->addWidget(widget, stretch, Qt::AlignVCenter);
}

QPushButton* makePushButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFont(systemFont(12));
    return button;
}

} // namespace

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
    layout->setSpacing(0);

    devicePopup = new QComboBox(this);
    devicePopup->addItem(QStringLiteral("No device"));
    devicePopup->setToolTip(QStringLiteral("Android device"));
    devicePopup->setFont(systemFont(12));
    // One width whatever the device names: a pop-up that followed its title would shift every
    // control after it whenever the list or the choice changed. A longer title is cut short
    // with an ellipsis; the open list is as wide as its longest item.
    devicePopup->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    devicePopup->setFixedWidth(kDevicePopupWidth);
    const auto fitListToItems = [this] {
        QAbstractItemView* list = devicePopup->view();
        list->setMinimumWidth(std::max(kDevicePopupWidth, list->sizeHintForColumn(0) + 24));
    };
    connect(devicePopup->model(), &QAbstractItemModel::rowsInserted, this, fitListToItems);
    connect(devicePopup->model(), &QAbstractItemModel::rowsRemoved, this, fitListToItems);
    connect(devicePopup->model(), &QAbstractItemModel::modelReset, this, fitListToItems);
    connect(devicePopup->model(), &QAbstractItemModel::dataChanged, this, fitListToItems);
    addCentred(layout, devicePopup);

    layout->addSpacing(4);
    refreshButton = makePushButton(QStringLiteral("Refresh"), this);
    addCentred(layout, refreshButton);

    layout->addSpacing(8);
    connectButton = makePushButton(QStringLiteral("Connect"), this);
    addCentred(layout, connectButton);

    layout->addSpacing(8);
    clearButton = makePushButton(QStringLiteral("Clear"), this);
    addCentred(layout, clearButton);

    layout->addSpacing(12);
    bufferModeButton = makePushButton(QStringLiteral("Tail"), this);
    addCentred(layout, bufferModeButton);

    layout->addSpacing(12);
    autoScrollButton = new QCheckBox(QStringLiteral("Auto-scroll"), this);
    autoScrollButton->setChecked(true);
    autoScrollButton->setFont(systemFont(12));
    addCentred(layout, autoScrollButton);

    layout->addSpacing(12);
    bool first = true;
    for (const std::string_view level : kToggleLevels) {
        if (!first) {
            layout->addSpacing(2);
        }
        first = false;
        const QString letter = toQString(level);
        auto* toggle = new QToolButton(this);
        toggle->setText(letter);
        toggle->setToolButtonStyle(Qt::ToolButtonTextOnly);
        toggle->setCheckable(true);
        toggle->setChecked(true);
        toggle->setFixedSize(28, 22);
        toggle->setFont(boldSystemFont(11));
        toggle->setToolTip(QStringLiteral("Show/hide %1 entries").arg(letter));
        toggle->setProperty("levelLetter", letter);
        addCentred(layout, toggle);
        levelToggleButtons.emplace(std::string(level), toggle);
    }

    layout->addStretch(1);
    settingsButton = makePushButton(QStringLiteral("Settings"), this);
    addCentred(layout, settingsButton);
}

void ToolbarRow1::setLevelToggleStates(const std::set<std::string>& disabledLevels) {
    for (const auto& [level, toggle] : levelToggleButtons) {
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(disabledLevels.count(level) == 0);
    }
}

void ToolbarRow1::refreshLevelToggleAppearance(
    const std::function<QColor(std::string_view level)>& colorForLevel) {
    const QColor dim = tertiaryLabelColor(palette());
    for (const auto& [level, toggle] : levelToggleButtons) {
        toggle->setText(toQString(level));
        toggle->setFont(boldSystemFont(11));
        QColor color = dim;
        if (toggle->isChecked()) {
            color = colorForLevel ? colorForLevel(level) : QColor();
            if (!color.isValid()) {
                color = palette().color(QPalette::ButtonText);
            }
        }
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

    globalFilterField = new PlaceholderLineEdit(this);
    globalFilterField->setFont(systemFont(12));
    globalFilterField->setPlaceholderRuns(
        QStringLiteral("FILTER "), placeholderAccentColor(),
        QStringLiteral("app:xxx tag:yyy level:EWI text || (group)"));

    searchField = new PlaceholderLineEdit(this);
    searchField->setFont(systemFont(12));
    searchField->setPlaceholderRuns(QStringLiteral("Find"), placeholderAccentColor(),
                                    QStringLiteral(" in logs... (Enter=next)"));

    const auto makeArrow = [this](const QString& text) {
        auto* button = new QToolButton(this);
        button->setText(text);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setFixedWidth(kArrowWidth);
        button->setFont(systemFont(9));
        return button;
    };
    searchPrevBtn = makeArrow(QStringLiteral("\u25B2"));
    searchNextBtn = makeArrow(QStringLiteral("\u25BC"));

    searchStatusLabel = new QLabel(this);
    searchStatusLabel->setFont(systemFont(10));
    searchStatusLabel->setMinimumWidth(kStatusMinWidth);
    searchStatusLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette labelPalette = searchStatusLabel->palette();
    labelPalette.setColor(QPalette::WindowText, secondaryLabelColor(labelPalette));
    searchStatusLabel->setPalette(labelPalette);

    layoutControls();
}

int ToolbarRow2::fixedControlsWidth() const {
    const int status = std::max(kStatusMinWidth, searchStatusLabel->sizeHint().width());
    return kRow2Margin + kFieldGap + kArrowGapBefore + kArrowWidth + kArrowGapBetween +
           kArrowWidth + kStatusGap + status + kRow2Margin;
}

QSize ToolbarRow2::sizeHint() const {
    return {fixedControlsWidth() + 2 * globalFilterField->sizeHint().width(), kHeight};
}

QSize ToolbarRow2::minimumSizeHint() const {
    return {fixedControlsWidth() + 2 * globalFilterField->minimumSizeHint().width(), kHeight};
}

bool ToolbarRow2::event(QEvent* event) {
    // A child's size hint changed (a longer status text, say); a hidden row hears of that
    // only when it is shown.
    if (event->type() == QEvent::LayoutRequest) {
        layoutControls();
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
        const int h = std::min(height(), widget->sizeHint().height());
        widget->setGeometry(x, (height() - h) / 2, w, h);
    };

    // Both fields get the same width; an odd pixel left over goes to the status label.
    const int minimumField = globalFilterField->minimumSizeHint().width();
    const int room = std::max(2 * minimumField, width() - fixedControlsWidth());
    const int fieldWidth = room / 2;
    const int statusWidth =
        std::max(kStatusMinWidth, searchStatusLabel->sizeHint().width()) + (room - 2 * fieldWidth);

    int x = kRow2Margin;
    centred(globalFilterField, x, fieldWidth);
    x += fieldWidth + kFieldGap;
    centred(searchField, x, fieldWidth);
    x += fieldWidth + kArrowGapBefore;
    centred(searchPrevBtn, x, kArrowWidth);
    x += kArrowWidth + kArrowGapBetween;
    centred(searchNextBtn, x, kArrowWidth);
    x += kArrowWidth + kStatusGap;
    searchStatusLabel->setGeometry(x, 0, statusWidth, height());
}

} // namespace driftwell::ui
