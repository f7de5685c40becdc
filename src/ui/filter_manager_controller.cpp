/*
 * Runs the filter manager window: a list of the visible filters on the left and an editing pane on
 * the right that is rebuilt when another filter is loaded. session_ holds the group being edited,
 * while the name and root combination stay in their widgets until fmCommitCurrentEdit() hands them
 * over. Selecting, duplicating, moving, exporting, importing and closing commit the edit first;
 * removing a filter drops it. Changes to the library are passed to the host, which informs the
 * panel and the editor, and are saved. A null window_ means the manager is closed, and methods
 * that need the window return at once.
 */
#include "ui/filter_manager_controller.h"

#include "presentation/filter_library_edits.h"
#include "store/filter_library.h"
#include "ui/combination_control.h"
#include "ui/condition_outline_view.h"
#include "ui/filter_exchange_dialogs.h"
#include "ui/filter_form_widgets.h"
#include "ui/filter_list_model.h"
#include "ui/filter_panel.h"
#include "ui/filter_windows_host.h"
#include "ui/system_font.h"
#include "ui/theme_color.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace driftwell::ui {

namespace {

// The manager's window: reports its closing before it goes.
class ManagerWindow : public QWidget {
public:
    explicit ManagerWindow(QWidget* owner) : QWidget(owner, Qt::Window) {}

    std::function<void()> willClose;

protected:
    // The handler runs while the child widgets still exist, so windowWillClose() can read the last
    // edit from them.
    void closeEvent(QCloseEvent* event) override {
        // A copy: the handler lets go of this window.
        if (const auto handler = willClose) {
            handler();
        }
        QWidget::closeEvent(event);
    }
};

// A layout row holding widget with the given side insets.
QHBoxLayout* inset(QWidget* widget, int left, int right) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(left, 0, right, 0);
    row->setSpacing(0);
    row->addWidget(widget);
    return row;
}

} // namespace

// Only stores the references. FilterListController creates this object in its own constructor, so
// calling the host here would reach it before it is complete; the window waits for
// showFilterManager().
FilterManagerController::FilterManagerController(FilterWindowsHost& host,
                                                 FilterExchangeDialogs& exchange, QObject* parent)
    : QObject(parent), host_(host), exchange_(exchange) {}

FilterManagerController::~FilterManagerController() {
    if (auto* window = static_cast<ManagerWindow*>(window_.data())) {
        // Without the callback the window goes silently: no edit is stored and the host is not
        // called. closeWindow() has to come first when the edit is to be kept.
        window->willClose = nullptr;
        delete window;
    }
}

void FilterManagerController::showFilterManager() {
    if (QWidget* window = window_; window != nullptr && window->isVisible()) {
        window->raise();
        window->activateWindow();
        return;
    }
    // Cleared before buildWindow(), which fills the right pane from the session; a newly opened
    // window therefore starts with no filter loaded.
    session_.unload();
    buildWindow();
}

void FilterManagerController::closeWindow() {
    if (QWidget* window = window_) {
        // Going through close() rather than deleting the window lets closeEvent() run
        // windowWillClose().
        window->close();
    }
}

std::int64_t FilterManagerController::fmSelectedIndex() const {
    return session_.selectedIndex(host_.filterLibrary().filterGroups());
}

void FilterManagerController::buildWindow() {
    // A window of its own, but the main window's: closing the main window still quits.
    auto* window = new ManagerWindow(host_.mainWindow());
    // Set this early because fmLoadSelectedFilter(), called below, returns at once while window_
    // is null.
    window_ = window;
    window->setWindowTitle(QStringLiteral("Filter Settings"));
    window->resize(kWidth, kHeight);
    window->setMinimumSize(kMinimumWidth, kMinimumHeight);
    window->willClose = [this] { windowWillClose(); };

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    splitView_ = new QSplitter(Qt::Horizontal, window);
    splitView_->setHandleWidth(1);
    splitView_->setChildrenCollapsible(false);
    QWidget* left = buildLeftPane();
    left->setMinimumWidth(kSmallestDivider);
    left->setMaximumWidth(kLargestDivider);
    rightContainer_ = new QWidget(splitView_);
    rightContainer_->setMinimumWidth(kSmallestRightPane);
    auto* rightLayout = new QVBoxLayout(rightContainer_);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    splitView_->addWidget(left);
    splitView_->addWidget(rightContainer_);
    // On a resize the list keeps its width and the editing side takes the change.
    splitView_->setStretchFactor(0, 0);
    splitView_->setStretchFactor(1, 1);
    layout->addWidget(splitView_);

    // Return stores the edit, as the Save button's key equivalent.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), window);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // The pointer is null while the placeholder is shown, so Return then does nothing.
            if (saveButton_ != nullptr) {
                fmSaveFilter();
            }
        });
    }

    fmLoadSelectedFilter();

    QRect frame(QPoint(0, 0), QSize(kWidth, kHeight));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        frame.moveCenter(screen->availableGeometry().center());
    }
    window->move(frame.topLeft());
    window->show();
    window->raise();
    window->activateWindow();
    placeDivider(kInitialDivider);
}

QWidget* FilterManagerController::buildLeftPane() {
    auto* pane = new QWidget(splitView_);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 8, 0, 6);
    layout->setSpacing(0);

    auto* title = new QLabel(QStringLiteral("Filters"), pane);
    title->setFont(boldSystemFont(13));
    layout->addLayout(inset(title, 8, 0));
    layout->addSpacing(6);

    list_ = new QTableView(pane);
    configureFilterListTable(list_);
    // The table owns the model, so it goes with the window, and listModel_ must be cleared along
    // with the widget pointers.
    listModel_ = new FilterListModel(host_.filterLibrary(), FilterListModel::Kind::Manager, list_);
    list_->setModel(listModel_);
    listModel_->setDropHandler(
        [this](const presentation::FilterDrag& drag, int gap) { return acceptDrop(drag, gap); });
    // setModel() gives the view a new selection model, so this connection has to follow it.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { listSelectionDidChange(); });
    layout->addLayout(inset(list_, 4, 4), 1);
    layout->addSpacing(4);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(4, 0, 0, 0);
    buttons->setSpacing(0);
    addButton_ = makeSmallSquareButton(QStringLiteral("+"), 12, pane);
    removeButton_ = makeSmallSquareButton(QStringLiteral("\u2212"), 12, pane);
    moveUpButton_ = makeSmallSquareButton(QStringLiteral("\u25B2"), 10, pane);
    moveDownButton_ = makeSmallSquareButton(QStringLiteral("\u25BC"), 10, pane);
    copyButton_ = makeSmallSquareButton(QStringLiteral("Copy"), 11, pane);
    copyButton_->setToolTip(kDuplicateToolTip);
    for (QToolButton* button : {addButton_, removeButton_, moveUpButton_, moveDownButton_}) {
        button->setFixedWidth(28);
    }
    buttons->addWidget(addButton_);
    buttons->addSpacing(2);
    buttons->addWidget(removeButton_);
    buttons->addSpacing(8);
    buttons->addWidget(moveUpButton_);
    buttons->addSpacing(2);
    buttons->addWidget(moveDownButton_);
    buttons->addSpacing(8);
    buttons->addWidget(copyButton_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addSpacing(6);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(4, 0, 0, 0);
    bottom->setSpacing(4);
    exportButton_ = makeSmallSquareButton(QStringLiteral("Export"), 11, pane);
    importButton_ = makeSmallSquareButton(QStringLiteral("Import"), 11, pane);
    bottom->addWidget(exportButton_);
    bottom->addWidget(importButton_);
    bottom->addStretch(1);
    layout->addLayout(bottom);

    connect(addButton_, &QToolButton::clicked, this, [this] { fmAddFilter(); });
    connect(removeButton_, &QToolButton::clicked, this, [this] { fmRemoveFilter(); });
    connect(moveUpButton_, &QToolButton::clicked, this, [this] { fmMoveUp(); });
    connect(moveDownButton_, &QToolButton::clicked, this, [this] { fmMoveDown(); });
    connect(copyButton_, &QToolButton::clicked, this, [this] { fmDuplicateFilter(); });
    connect(exportButton_, &QToolButton::clicked, this, [this] { fmExportFilters(); });
    connect(importButton_, &QToolButton::clicked, this, [this] { fmImportFilters(); });
    return pane;
}

// Sets the sizes on a later pass of the event loop, by which time the splitter may be gone, hence
// the guarded pointer. A splitter 701 wide with a handle of 1 and a width of 200 gets sizes 200
// and 500; in one narrower than width, the right size stops at 0 instead of going negative.
void FilterManagerController::placeDivider(int width) {
    QPointer<QSplitter> split(splitView_);
    QTimer::singleShot(0, this, [split, width] {
        QSplitter* view = split.data();
        if (view == nullptr || view->count() < 2) {
            return;
        }
        const int total = view->width() - view->handleWidth();
        view->setSizes({width, std::max(0, total - width)});
    });
}

// Empties the right pane. The controls' pointers are cleared at once, and a null one is how other
// methods see that nothing is being edited.
void FilterManagerController::forgetRightPane() {
    if (rightContent_ != nullptr) {
        if (outline_ != nullptr) {
            outline_->endEditing();
        }
        // deleteLater() leaves the old content in the container's layout for a while; hidden, it
        // takes no room beside the new content.
        rightContent_->hide();
        rightContent_->deleteLater();
    }
    rightContent_ = nullptr;
    placeholder_ = nullptr;
    nameField_ = nullptr;
    combination_ = nullptr;
    outline_ = nullptr;
    saveButton_ = nullptr;
    addConditionButton_ = nullptr;
    addGroupButton_ = nullptr;
    removeConditionButton_ = nullptr;
}

// Replaces the right pane to match the session: a placeholder without a filter, otherwise the
// form. Whatever the old name and combination widgets held is lost, so a caller that wants to keep
// it must commit first.
void FilterManagerController::fmLoadSelectedFilter() {
    if (!window_) {
        return;
    }
    const QList<int> sizes = splitView_->sizes();
    // The divider's position is noted before the swap and restored after it, since new content can
    // shift the panes. A splitter that is not laid out yet may report 0, and the initial width is
    // used then.
    const int noted = sizes.size() >= 2 && sizes.front() > 0 ? sizes.front() : kInitialDivider;
    forgetRightPane();

    auto* content = new QWidget(rightContainer_);
    rightContent_ = content;
    rightContainer_->layout()->addWidget(content);
    if (!session_.hasFilter()) {
        auto* layout = new QVBoxLayout(content);
        placeholder_ = new QLabel(QStringLiteral("Select a filter to edit"), content);
        placeholder_->setFont(systemFont(14));
        QPalette palette = placeholder_->palette();
        palette.setColor(QPalette::WindowText,
                         ThemeColor(SystemColor::TertiaryLabel).resolve(palette));
        placeholder_->setPalette(palette);
        placeholder_->setAlignment(Qt::AlignCenter);
        layout->addWidget(placeholder_);
        placeDivider(noted);
        return;
    }

    model::FilterGroup& editing = *session_.editingGroup();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 14, 0, 12);
    layout->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(16, 0, 12, 0);
    top->setSpacing(0);
    QLabel* nameLabel = makeFormLabel(QStringLiteral("Name:"), content);
    nameField_ = makeFilterNameField(180, content);
    nameField_->setText(QString::fromStdString(editing.name()));
    QLabel* rootLabel = makeFormLabel(QStringLiteral("Root:"), content);
    combination_ = new CombinationControl(content);
    combination_->setCombination(editing.combination());
    top->addWidget(nameLabel, 0, Qt::AlignVCenter);
    top->addSpacing(6);
    top->addWidget(nameField_, 0, Qt::AlignVCenter);
    top->addSpacing(12);
    top->addWidget(rootLabel, 0, Qt::AlignVCenter);
    top->addSpacing(4);
    top->addWidget(combination_, 0, Qt::AlignVCenter);
    top->addStretch(1);
    layout->addLayout(top);
    layout->addSpacing(6);
    layout->addLayout(inset(makeFilterHint(content), 16, 16));
    layout->addSpacing(4);

    outline_ = new ConditionOutlineView(ConditionOutlineView::kManagerValueColumnWidth, content);
    // The outline shares the session's own group, so conditions are edited in it directly. Only
    // the name and the combination are copied into widgets and have to be passed to the commit.
    outline_->setRootGroup(session_.editingGroupPtr());
    connect(outline_, &ConditionOutlineView::returnPressed, this, [this] {
        if (saveButton_ != nullptr) {
            fmSaveFilter();
        }
    });
    layout->addLayout(inset(outline_, 12, 12), 1);
    layout->addSpacing(6);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 0, 12, 0);
    buttons->setSpacing(0);
    addConditionButton_ = makeSmallSquareButton(QStringLiteral("+ Condition"), 11, content);
    addGroupButton_ = makeSmallSquareButton(QStringLiteral("+ Group"), 11, content);
    removeConditionButton_ = makeSmallSquareButton(QStringLiteral("Remove"), 11, content);
    saveButton_ = new QPushButton(QStringLiteral("Save"), content);
    // Return presses a default button only in a QDialog; in this plain window the shortcuts from
    // buildWindow() do that work.
    saveButton_->setDefault(true);
    buttons->addWidget(addConditionButton_, 0, Qt::AlignBottom);
    buttons->addSpacing(4);
    buttons->addWidget(addGroupButton_, 0, Qt::AlignBottom);
    buttons->addSpacing(8);
    buttons->addWidget(removeConditionButton_, 0, Qt::AlignBottom);
    buttons->addStretch(1);
    buttons->addWidget(saveButton_, 0, Qt::AlignBottom);
    layout->addLayout(buttons);

    connect(addConditionButton_, &QToolButton::clicked, this, [this] { fmAddCondition(); });
    connect(addGroupButton_, &QToolButton::clicked, this, [this] { fmAddGroup(); });
    connect(removeConditionButton_, &QToolButton::clicked, this, [this] { fmRemoveCondition(); });
    connect(saveButton_, &QPushButton::clicked, this, [this] { fmSaveFilter(); });
    placeDivider(noted);
}

// Takes the rows anew and highlights the session's filter without loading or storing anything:
// reloading_ makes listSelectionDidChange() ignore the signals raised on the way. With nothing
// loaded, rowOf() gets null and returns -1, and the selection is cleared.
void FilterManagerController::reloadList() {
    if (!window_) {
        return;
    }
    reloading_ = true;
    listModel_->reload();
    const model::FilterList& groups = host_.filterLibrary().filterGroups();
    const int row = listModel_->rowOf(session_.loadedFilter(groups).get());
    if (row >= 0) {
        list_->selectionModel()->select(listModel_->index(row, 0),
                                        QItemSelectionModel::ClearAndSelect |
                                            QItemSelectionModel::Rows);
        list_->selectionModel()->setCurrentIndex(listModel_->index(row, 0),
                                                 QItemSelectionModel::NoUpdate);
    } else {
        list_->clearSelection();
    }
    reloading_ = false;
}

// Selects with reloading_ unset, so that listSelectionDidChange() reacts as to a click: the old
// edit is stored and the new row loaded. A filter just added has a row only after reloadList().
void FilterManagerController::selectRowAsUser(int row) {
    if (!window_) {
        return;
    }
    const QModelIndex index = listModel_->index(row, 0);
    if (!index.isValid()) {
        return;
    }
    list_->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect |
                                               QItemSelectionModel::Rows);
    list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    list_->scrollTo(index);
}

void FilterManagerController::listSelectionDidChange() {
    if (reloading_ || !window_) {
        return;
    }
    const QModelIndexList rows = list_->selectionModel()->selectedRows();
    // Taken before the commit, which may add a filter.
    const auto chosen = rows.isEmpty() ? nullptr : listModel_->filterAt(rows.front().row());
    fmCommitCurrentEdit();
    const model::FilterList& groups = host_.filterLibrary().filterGroups();
    // The position is looked up after the commit: if that added a filter, a row number read
    // earlier might no longer fit. The pointer in chosen still identifies the filter after the
    // list was reloaded.
    session_.load(groups, presentation::visiblePositionOf(groups, chosen.get()));
    fmLoadSelectedFilter();
}

void FilterManagerController::fmCommitCurrentEdit() {
    if (!window_ || !session_.hasFilter()) {
        return;
    }
    model::FilterList& groups = host_.filterLibrary().filterGroups();
    if (outline_ != nullptr) {
        outline_->endEditing();
    }
    const std::string name = nameField_ != nullptr ? nameField_->text().toStdString() : "";
    const int combination = combination_ != nullptr ? combination_->selectedSegment() : 0;
    // A commit can add a filter instead of only updating one; comparing the size before and after
    // reveals it.
    const std::size_t before = groups.size();
    if (!session_.commit(groups, name, combination)) {
        return;
    }
    if (groups.size() != before) {
        // A rename added a filter: the list shows it, selected.
        reloadList();
    }
    // Passing this keeps the host from calling back into filterLibraryDidChange() here. The host
    // checks only which filter is active, so a change inside that filter needs a separate
    // rebuildDisplayedEntries().
    host_.filterLibraryDidChange(this);
    host_.saveFilterLibrary();
}

void FilterManagerController::fmAddFilter() {
    if (!window_) {
        return;
    }
    model::FilterList& groups = host_.filterLibrary().filterGroups();
    groups.push_back(presentation::makeNewLibraryFilter());
    reloadList();
    // The reload has to come first, since the new row exists only then. With three rows before,
    // rowCount() is now 4 and row 3 is selected, which stores the previous edit through
    // listSelectionDidChange().
    selectRowAsUser(listModel_->rowCount() - 1);
    host_.filterLibraryDidChange(this);
    host_.saveFilterLibrary();
}

void FilterManagerController::fmRemoveFilter() {
    if (!window_) {
        return;
    }
    model::FilterList& groups = host_.filterLibrary().filterGroups();
    const auto filter = session_.loadedFilter(groups);
    if (!filter) {
        return;
    }
    presentation::removeFilter(groups, filter.get());
    // Unloaded before the list and pane are refreshed, so that no row is highlighted and the
    // placeholder appears. The edit on screen goes with the filter.
    session_.unload();
    reloadList();
    fmLoadSelectedFilter();
    host_.filterLibraryDidChange(this);
    host_.saveFilterLibrary();
}

void FilterManagerController::fmDuplicateFilter() {
    if (!window_) {
        return;
    }
    // Committed first so that the copy includes the edit on screen. The loaded filter is read
    // afterwards, because a rename can leave the session on a newly added one.
    fmCommitCurrentEdit();
    model::FilterList& groups = host_.filterLibrary().filterGroups();
    const auto filter = session_.loadedFilter(groups);
    if (!filter) {
        return;
    }
    const auto copy = presentation::appendDuplicate(groups, filter);
    if (!copy) {
        host_.beep();
        return;
    }
    reloadList();
    selectRowAsUser(listModel_->rowOf(copy.get()));
    host_.filterLibraryDidChange(this);
    host_.saveFilterLibrary();
}

void FilterManagerController::fmMoveUp() {
    move(true);
}

void FilterManagerController::fmMoveDown() {
    move(false);
}

void FilterManagerController::move(bool up) {
    if (!window_) {
        return;
    }
    model::FilterList& groups = host_.filterLibrary().filterGroups();
    const std::int64_t index = fmSelectedIndex();
    // Checked before committing, so a press at either end changes nothing. With three visible
    // filters, moving down is refused at index 2, as 2 >= 3 - 1.
    if (index < 0 || (up && index == 0) ||
        (!up && index >= presentation::visibleFilterCount(groups) - 1)) {
        return;
    }
    fmCommitCurrentEdit();
    // Read again, as the commit may have added a filter and changed the loaded one.
    const std::int64_t current = fmSelectedIndex();
    if (!presentation::exchangeWithVisibleNeighbour(groups, current,
                                                    up ? presentation::MoveDirection::Up
                                                       : presentation::MoveDirection::Down)) {
        return;
    }
    // The moved filter is loaded again as stored.
    session_.load(groups, up ? current - 1 : current + 1);
    reloadList();
    fmLoadSelectedFilter();
    host_.filterLibraryDidChange(this);
    host_.saveFilterLibrary();
}

bool FilterManagerController::acceptDrop(const presentation::FilterDrag& drag, int gap) {
    if (!window_) {
        return false;
    }
    // The edit is stored before the drop is judged, so it stays stored even when the drop is
    // refused.
    fmCommitCurrentEdit();
    model::FilterList& groups = host_.filterLibrary().filterGroups();
    const auto move =
        presentation::resolveFilterDrop(groups, drag, presentation::FilterListKind::Manager, gap);
    if (!move) {
        return false;
    }
    presentation::applyFilterDropMove(groups, *move);
    session_.load(groups, presentation::visiblePositionOf(groups, move->filter.get()));
    reloadList();
    fmLoadSelectedFilter();
    host_.saveFilterLibrary();
    host_.filterLibraryDidChange(this);
    return true;
}

void FilterManagerController::fmExportFilters() {
    if (!window_) {
        return;
    }
    // The file holds the edit on screen too.
    fmCommitCurrentEdit();
    // The dialogs get a function and read the library when they call it; the commit above has
    // already put the edit there.
    exchange_.exportFilters(window_, [this] { return host_.filterLibrary().filterGroups(); });
}

void FilterManagerController::fmImportFilters() {
    if (!window_) {
        return;
    }
    exchange_.importFilters(window_, FilterExchangeDialogs::Origin::Manager,
                            [this](model::FilterList imported, store::ImportChoice choice) {
                                // A merge keeps the library, and with it the edit on screen.
                                fmCommitCurrentEdit();
                                host_.filterLibrary().applyImport(std::move(imported), choice);
                                // The loaded filter may no longer belong to the library, so the
                                // session lets go of it and the pane falls back to the
                                // placeholder.
                                session_.unload();
                                reloadList();
                                fmLoadSelectedFilter();
                                host_.rebuildDisplayedEntries();
                                host_.filterLibraryDidChange(this);
                                host_.saveFilterLibrary();
                            });
}

void FilterManagerController::fmAddCondition() {
    if (outline_ != nullptr) {
        outline_->addConditionRow();
    }
}

void FilterManagerController::fmAddGroup() {
    // A refused group beeps; with no filter loaded there is no outline, and nothing happens.
    if (outline_ != nullptr && !outline_->addGroupRow()) {
        host_.beep();
    }
}

void FilterManagerController::fmRemoveCondition() {
    if (outline_ != nullptr) {
        outline_->removeSelectedRow();
    }
}

void FilterManagerController::fmSaveFilter() {
    if (!window_) {
        return;
    }
    fmCommitCurrentEdit();
    reloadList();
    // Asked for explicitly, since saving may leave the active filter the same object, in which
    // reloadFilterList() would see no change. It also runs when the commit had nothing to store.
    host_.rebuildDisplayedEntries();
    host_.filterLibraryDidChange(this);
}

// Called by the host after a change made elsewhere. While the loaded filter is still in the
// library, the right pane is left alone, so an unsaved edit survives and only the list is renewed.
void FilterManagerController::filterLibraryDidChange() {
    if (!window_) {
        return;
    }
    const model::FilterList& groups = host_.filterLibrary().filterGroups();
    if (session_.hasFilter() && !session_.loadedFilter(groups)) {
        // Its filter left the library elsewhere: there is nothing left to store the edit into.
        session_.unload();
        fmLoadSelectedFilter();
    }
    reloadList();
}

// The order matters: the commit needs window_ and the editing widgets, so it precedes the
// clearing. The host is called last, when the methods here already see a closed window.
void FilterManagerController::windowWillClose() {
    fmCommitCurrentEdit();
    forgetRightPane();
    session_.unload();
    if (auto* window = static_cast<ManagerWindow*>(window_.data())) {
        window->willClose = nullptr;
        // This runs inside the window's own closeEvent(), so deleting it directly would destroy it
        // while it is still in use.
        window->deleteLater();
    }
    window_ = nullptr;
    splitView_ = nullptr;
    list_ = nullptr;
    listModel_ = nullptr;
    rightContainer_ = nullptr;
    addButton_ = removeButton_ = moveUpButton_ = moveDownButton_ = copyButton_ = nullptr;
    exportButton_ = importButton_ = nullptr;
    host_.rebuildDisplayedEntries();
    host_.filterLibraryDidChange(this);
}

} // namespace driftwell::ui
