#include "ui/filter_panel.h"

#include "ui/system_font.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace driftwell::ui {

namespace {

constexpr int kRowHeight = 24;

QToolButton* makeButton(const QString& text, const char* name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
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

FilterPanel::FilterPanel(QWidget* parent) : QWidget(parent) {
    resize(kInitialWidth, kInitialHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 4);
    layout->setSpacing(0);

    titleLabel_ = new QLabel(QStringLiteral("Filters"), this);
    titleLabel_->setObjectName(QStringLiteral("titleLabel"));
    titleLabel_->setFont(boldSystemFont(13));
    layout->addLayout(inset(titleLabel_, 8, 0));

    layout->addSpacing(6);
    filterTableView_ = new QTableView(this);
    filterTableView_->setObjectName(QStringLiteral("filterTableView"));
    filterTableView_->horizontalHeader()->hide();
    filterTableView_->horizontalHeader()->setStretchLastSection(true);
    filterTableView_->verticalHeader()->hide();
    filterTableView_->verticalHeader()->setMinimumSectionSize(kRowHeight);
    filterTableView_->verticalHeader()->setDefaultSectionSize(kRowHeight);
    filterTableView_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    filterTableView_->setShowGrid(false);
    filterTableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    filterTableView_->setSelectionMode(QAbstractItemView::SingleSelection);
    // A double click opens the filter editor, so the names are not edited in place.
    filterTableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    filterTableView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    filterTableView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    filterTableView_->setFrameShape(QFrame::StyledPanel);
    filterTableView_->setFrameShadow(QFrame::Sunken);
    layout->addLayout(inset(filterTableView_, 4, 4), 1);

    layout->addSpacing(4);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(4, 0, 0, 0);
    buttons->setSpacing(2);
    addButton_ = makeButton(QStringLiteral("+"), "addButton", this);
    addButton_->setFixedWidth(30);
    editButton_ = makeButton(QStringLiteral("Edit"), "editButton", this);
    editButton_->setFont(systemFont(11));
    copyButton_ = makeButton(QStringLiteral("Copy"), "copyButton", this);
    copyButton_->setFont(systemFont(11));
    copyButton_->setToolTip(
        QStringLiteral("Duplicate the selected filter (name suffixed with Copied)."));
    removeButton_ = makeButton(QStringLiteral("-"), "removeButton", this);
    removeButton_->setFixedWidth(30);
    for (QToolButton* button : {addButton_, editButton_, copyButton_, removeButton_}) {
        buttons->addWidget(button, 0, Qt::AlignVCenter);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);

    connect(filterTableView_, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { emit rowDoubleClicked(index.row()); });
    connect(addButton_, &QToolButton::clicked, this, &FilterPanel::addClicked);
    connect(editButton_, &QToolButton::clicked, this, &FilterPanel::editClicked);
    connect(copyButton_, &QToolButton::clicked, this, &FilterPanel::copyClicked);
    connect(removeButton_, &QToolButton::clicked, this, &FilterPanel::removeClicked);
}

void FilterPanel::setModel(QAbstractItemModel* model) {
    filterTableView_->setModel(model);
    connect(filterTableView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { emit rowSelectionChanged(selectedRow()); });
}

int FilterPanel::selectedRow() const {
    const QItemSelectionModel* selection = filterTableView_->selectionModel();
    if (selection == nullptr) {
        return -1;
    }
    const QModelIndexList rows = selection->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

} // namespace driftwell::ui
