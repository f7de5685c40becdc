#include "ui/filter_panel.h"

#include "ui/system_font.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace driftwell::ui {

namespace {

constexpr int kRowHeight = 24;
constexpr int kSquareButtonWidth = 30;

// A button of the row under the list. It prefers its style's width (or a given one); when the
// panel is too narrow for the whole row it gives up its padding, down to its text's width, so the
// buttons neither overlap nor run past the panel's edge at the narrowest divider position.
class RowButton : public QToolButton {
public:
    RowButton(const QString& text, int preferredWidth, QWidget* parent)
        : QToolButton(parent), preferredWidth_(preferredWidth) {
        setText(text);
        setToolButtonStyle(Qt::ToolButtonTextOnly);
        setAttribute(Qt::WA_LayoutUsesWidgetRect);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override {
        QSize size = QToolButton::sizeHint();
        if (preferredWidth_ > 0) {
            size.setWidth(preferredWidth_);
        }
        return size;
    }
    QSize minimumSizeHint() const override {
        constexpr int kLeastWidth = 16;
        constexpr int kTextPadding = 2;
        QSize size = sizeHint();
        const int least =
            std::max(kLeastWidth, fontMetrics().horizontalAdvance(text()) + 2 * kTextPadding);
        size.setWidth(std::min(size.width(), least));
        return size;
    }

private:
    int preferredWidth_ = 0;
};

QToolButton* makeButton(const QString& text, QWidget* parent, int preferredWidth = 0) {
    return new RowButton(text, preferredWidth, parent);
}

// A horizontal layout that holds one widget with the given left and right margins.
QHBoxLayout* inset(QWidget* widget, int left, int right) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(left, 0, right, 0);
    row->setSpacing(0);
    widget->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    row->addWidget(widget);
    return row;
}

} // namespace

void configureFilterListTable(QTableView* table) {
    table->horizontalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    table->verticalHeader()->setMinimumSectionSize(kRowHeight);
    table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->setShowGrid(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // A double click opens the filter editor, so the names are not edited in place.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setFrameShape(QFrame::StyledPanel);
    table->setFrameShadow(QFrame::Sunken);
    // Rows are reordered by dragging them into the gaps between rows.
    table->setDragEnabled(true);
    table->setAcceptDrops(true);
    table->viewport()->setAcceptDrops(true);
    table->setDragDropMode(QAbstractItemView::DragDrop);
    table->setDragDropOverwriteMode(false);
    table->setDefaultDropAction(Qt::MoveAction);
    table->setDropIndicatorShown(true);
}

FilterPanel::FilterPanel(QWidget* parent) : QWidget(parent) {
    resize(kInitialWidth, kInitialHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 4);
    layout->setSpacing(0);

    titleLabel = new QLabel(QStringLiteral("Filters"), this);
    titleLabel->setFont(boldSystemFont(13));
    layout->addLayout(inset(titleLabel, 8, 0));

    layout->addSpacing(6);
    filterTableView = new QTableView(this);
    configureFilterListTable(filterTableView);
    layout->addLayout(inset(filterTableView, 4, 4), 1);

    layout->addSpacing(4);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(4, 0, 0, 0);
    buttons->setSpacing(2);
    addButton = makeButton(QStringLiteral("+"), this, kSquareButtonWidth);
    editButton = makeButton(QStringLiteral("Edit"), this);
    editButton->setFont(systemFont(11));
    copyButton = makeButton(QStringLiteral("Copy"), this);
    copyButton->setFont(systemFont(11));
    copyButton->setToolTip(
        QStringLiteral("Duplicate the selected filter (name suffixed with Copied)."));
    removeButton = makeButton(QStringLiteral("-"), this, kSquareButtonWidth);
    for (QToolButton* button : {addButton, editButton, copyButton, removeButton}) {
        buttons->addWidget(button, 0, Qt::AlignVCenter);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
}

} // namespace driftwell::ui
