/*
 * Lays out the filter pane and passes what the user does in it on as signals. Whoever owns the
 * panel gives the table its rows through setModel, which must come before selectRow: until then no
 * row can be selected and selectedRow answers -1. Selection changes, double clicks and button
 * clicks are forwarded without acting on any filter. Selections made by the program pass through
 * the same selection model as the user's, so selectingRow_ is what tells the two apart. The table
 * setup is a free function, since another list uses it too.
 */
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
    // A preferredWidth of 0 or less leaves the style's own width in force.
    RowButton(const QString& text, int preferredWidth, QWidget* parent)
        : QToolButton(parent), preferredWidth_(preferredWidth) {
        setText(text);
        setToolButtonStyle(Qt::ToolButtonTextOnly);
        // Lets the layout place the widget's real rectangle. Some styles report a different one
        // for layout, which would shift the row's margins and gaps.
        setAttribute(Qt::WA_LayoutUsesWidgetRect);
        // Preferred lets the layout shrink the button down to minimumSizeHint; a Fixed width would
        // hold it at sizeHint.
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
        // Measured at each call, so a font set after construction counts. A text 20 wide needs 20
        // + 2 * 2 = 24; a text 8 wide needs 12 and is raised to 16.
        const int least =
            std::max(kLeastWidth, fontMetrics().horizontalAdvance(text()) + 2 * kTextPadding);
        // Keeps the minimum from exceeding the preferred width: with a preferred 30 and a least of
        // 24 the button may shrink to 24, but a least of 40 stays at 30.
        size.setWidth(std::min(size.width(), least));
        return size;
    }

private:
    int preferredWidth_ = 0;
};

QToolButton* makeButton(const QString& text, const char* name, QWidget* parent,
                        int preferredWidth = 0) {
    auto* button = new RowButton(text, preferredWidth, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

// A horizontal layout that holds one widget with the given left and right margins.
QHBoxLayout* inset(QWidget* widget, int left, int right) {
    // The row has no parent yet, so the caller has to add it to a layout, which then owns it.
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
    // Left alone, the minimum follows the font metrics, and a large font could force rows higher
    // than kRowHeight.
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
    // Unlike InternalMove, this mode also admits drags begun in another view, so the model has to
    // decide which drops it takes.
    table->setDragDropMode(QAbstractItemView::DragDrop);
    // A drop inserts between rows instead of replacing the row under the pointer.
    table->setDragDropOverwriteMode(false);
    table->setDefaultDropAction(Qt::MoveAction);
    table->setDropIndicatorShown(true);
}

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
    configureFilterListTable(filterTableView_);
    // The stretch of 1 gives the table all spare height; the title and the buttons keep theirs.
    layout->addLayout(inset(filterTableView_, 4, 4), 1);

    layout->addSpacing(4);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(4, 0, 0, 0);
    buttons->setSpacing(2);
    addButton_ = makeButton(QStringLiteral("+"), "addButton", this, kSquareButtonWidth);
    editButton_ = makeButton(QStringLiteral("Edit"), "editButton", this);
    editButton_->setFont(systemFont(11));
    copyButton_ = makeButton(QStringLiteral("Copy"), "copyButton", this);
    copyButton_->setFont(systemFont(11));
    copyButton_->setToolTip(
        QStringLiteral("Duplicate the selected filter (name suffixed with Copied)."));
    removeButton_ = makeButton(QStringLiteral("-"), "removeButton", this, kSquareButtonWidth);
    for (QToolButton* button : {addButton_, editButton_, copyButton_, removeButton_}) {
        buttons->addWidget(button, 0, Qt::AlignVCenter);
    }
    // Takes up the spare width, so the buttons stay together at the left.
    buttons->addStretch(1);
    layout->addLayout(buttons);

    connect(filterTableView_, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { emit rowDoubleClicked(index.row()); });
    connect(addButton_, &QToolButton::clicked, this, &FilterPanel::addClicked);
    connect(editButton_, &QToolButton::clicked, this, &FilterPanel::editClicked);
    connect(copyButton_, &QToolButton::clicked, this, &FilterPanel::copyClicked);
    connect(removeButton_, &QToolButton::clicked, this, &FilterPanel::removeClicked);
}

// The view makes a new selection model whenever it is given a model, so the connection has to
// follow setModel and be made again for each one. A reset of the model clears the selection
// without selectionChanged, so no rowSelectionChanged follows from it.
void FilterPanel::setModel(QAbstractItemModel* model) {
    filterTableView_->setModel(model);
    connect(filterTableView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] {
                if (!selectingRow_) {
                    emit rowSelectionChanged(selectedRow());
                }
            });
}

// Selects under the selectingRow_ flag. The selection model emits during the calls below, so the
// lambda of setModel sees the flag set and stays silent.
void FilterPanel::selectRow(int row) {
    QItemSelectionModel* selection = filterTableView_->selectionModel();
    if (selection == nullptr) {
        return;
    }
    selectingRow_ = true;
    // A row outside the list, such as -1, gives an invalid index and so ends in clearing the
    // selection.
    const QModelIndex index = filterTableView_->model()->index(row, 0);
    if (index.isValid()) {
        selection->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // Moves the current index along, so the arrow keys go on from this row; NoUpdate leaves
        // the selection just made as it is.
        selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        filterTableView_->scrollTo(index);
    } else {
        selection->clearSelection();
    }
    // Must be reached on every path that set the flag, or the user's later selections would go
    // unreported.
    selectingRow_ = false;
}

int FilterPanel::selectedRow() const {
    const QItemSelectionModel* selection = filterTableView_->selectionModel();
    if (selection == nullptr) {
        return -1;
    }
    // Single selection allows at most one row here, so the first entry is the whole answer.
    const QModelIndexList rows = selection->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

} // namespace driftwell::ui
