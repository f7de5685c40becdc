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

namespace driftwell::ui {

namespace {

constexpr int kRowHeight = 24;

QToolButton* makeButton(const QString& text, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    return button;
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
    addButton = makeButton(QStringLiteral("+"), this);
    addButton->setFixedWidth(30);
    editButton = makeButton(QStringLiteral("Edit"), this);
    editButton->setFont(systemFont(11));
    copyButton = makeButton(QStringLiteral("Copy"), this);
    copyButton->setFont(systemFont(11));
    copyButton->setToolTip(
        QStringLiteral("Duplicate the selected filter (name suffixed with Copied)."));
    removeButton = makeButton(QStringLiteral("-"), this);
    removeButton->setFixedWidth(30);
    for (QToolButton* button : {addButton, editButton, copyButton, removeButton}) {
        buttons->addWidget(button, 0, Qt::AlignVCenter);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
}

} // namespace driftwell::ui
