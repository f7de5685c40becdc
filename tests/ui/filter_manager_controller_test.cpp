// The filter manager as a user drives it: the list and the right pane, commit on leave and on
// close, the list buttons, the split view's limits, and library changes made elsewhere while it
// is open.

#include "ui/filter_manager_controller.h"

#include "ui/combination_control.h"
#include "ui/condition_outline_model.h"
#include "ui/condition_outline_view.h"
#include "ui/filter_exchange_dialogs.h"
#include "ui/filter_windows_fixture.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>

#include <gtest/gtest.h>

namespace driftwell::ui {
namespace {

using testing::FilterWindowsHarness;
using testing::settle;
using Names = std::vector<std::string>;

// Drives the manager through mouse and key events and then checks both the widgets and the stored
// library. Two numberings run side by side: the manager's rows leave out "~exclusion", while the
// library file counts it. With the default names B is row 1 but filter 2 in the file, and C is row
// 2 but filter 3.
class FilterManagerTest : public ::testing::Test {
protected:
    explicit FilterManagerTest(const Names& names = {"A", "~exclusion", "B", "C"}) : h(names) {}

    // The ASSERT returns from this helper only, so a test goes on after a failed open. It is
    // called again after closeWindow() to check a reopened manager.
    void open() {
        h.filters().showFilterManager();
        settle();
        ASSERT_TRUE(manager().isOpen());
    }
    FilterManagerController& manager() { return h.filters().manager(); }
    // The click goes to the viewport because visualRect() is in viewport coordinates. It settles
    // afterwards so that the previous filter is stored and the new one loaded before the caller
    // looks.
    void clickRow(int row) {
        QTableView* list = manager().filterListTable();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(row, 0)).center());
        settle();
    }
    Names rows() {
        Names names;
        QAbstractItemModel* model = manager().filterListTable()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            names.push_back(model->index(row, 0).data().toString().toStdString());
        }
        return names;
    }
    // Types into the value of the first top-level row and leaves the field open, with no Return
    // and no settle. The text lands after the existing value, so "-1" on filter B gives "B-1".
    // Storing it is left to whatever the test does next: another row, a list button or closing.
    void typeFirstValue(const QString& text) {
        ConditionOutlineView& view = *manager().outlineView();
        testing::clickIntoValueField(view,
                                     view.model()->index(0, ConditionOutlineModel::ValueColumn));
        ASSERT_NE(view.activeValueField(), nullptr);
        QTest::keyClicks(view.activeValueField(), text);
    }
    // Takes a position in the library file, not a manager row, and reads the value of that
    // filter's first condition.
    std::string fileValue(int filter) {
        return h.libraryFile()["filters"][filter]["children"][0]["value"];
    }

    FilterWindowsHarness h;
};

TEST_F(FilterManagerTest, OpensWithThePlaceholderAndTheSplitViewsLimits) {
    open();
    QWidget* window = manager().window();
    EXPECT_EQ(window->windowTitle(), "Filter Settings");
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(window->size(), QSize(780, 500));
    EXPECT_EQ(window->minimumSize(), QSize(650, 400));
    EXPECT_EQ(rows(), (Names{"A", "B", "C"}));
    ASSERT_NE(manager().placeholderLabel(), nullptr);
    EXPECT_EQ(manager().placeholderLabel()->text(), "Select a filter to edit");
    EXPECT_EQ(manager().nameField(), nullptr);
    EXPECT_EQ(manager().fmSelectedIndex(), -1);

    QSplitter* split = manager().splitView();
    EXPECT_EQ(split->sizes().front(), 210);
    EXPECT_EQ(split->widget(0)->minimumWidth(), 180);
    EXPECT_EQ(split->widget(0)->maximumWidth(), 300);
    EXPECT_EQ(split->widget(1)->minimumWidth(), 350);
    // The list keeps its width when the window grows.
    window->resize(1000, 500);
    settle();
    EXPECT_EQ(split->sizes().front(), 210);
    // Dragging the divider stops at the limits.
    const auto dragDivider = [split](int dx) {
        QWidget* handle = split->handle(1);
        const QPoint start = handle->rect().center();
        QMouseEvent press(QEvent::MouseButtonPress, start, handle->mapToGlobal(start),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &press);
        const QPoint end = start + QPoint(dx, 0);
        QMouseEvent move(QEvent::MouseMove, end, handle->mapToGlobal(end), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, end, handle->mapToGlobal(end),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &release);
        settle();
    };
    // From 210 this asks for 60 and stops at the minimum of 180; the next drag asks for 580 and
    // stops at 300. In a window 1000 wide the right pane still has far more than its 350, so it is
    // the list's own maximum that stops the second drag.
    dragDivider(-150);
    EXPECT_EQ(split->sizes().front(), 180);
    dragDivider(400);
    EXPECT_EQ(split->sizes().front(), 300);

    // The remove button's text is the minus sign U+2212, not an ASCII hyphen, so the comparison
    // fails if one is swapped for the other.
    const std::vector<std::pair<QToolButton*, QString>> buttons = {
        {manager().addButton(), "+"},         {manager().removeButton(), "\u2212"},
        {manager().moveUpButton(), "\u25B2"}, {manager().moveDownButton(), "\u25BC"},
        {manager().copyButton(), "Copy"},     {manager().exportButton(), "Export"},
        {manager().importButton(), "Import"},
    };
    for (const auto& [button, text] : buttons) {
        EXPECT_EQ(button->text(), text);
    }
    EXPECT_EQ(manager().copyButton()->toolTip(),
              "Duplicate the selected filter (name suffixed with Copied).");
    EXPECT_EQ(manager().addButton()->width(), 28);
    // QRect::right() is the last pixel inside the rectangle, hence the + 1 to get the true edge
    // before measuring the gap of 8.
    EXPECT_EQ(manager().moveUpButton()->x() - (manager().removeButton()->geometry().right() + 1),
              8);
}

TEST_F(FilterManagerTest, LeavingAFilterStoresItsEditWithoutAsking) {
    open();
    clickRow(1);
    ASSERT_NE(manager().nameField(), nullptr);
    EXPECT_EQ(manager().nameField()->text(), "B");
    EXPECT_EQ(manager().nameField()->width(), 180);
    EXPECT_EQ(manager().fmSelectedIndex(), 1);
    typeFirstValue("-1");
    // Clicked while the value field is still open, so leaving the filter has to store both the
    // typed text and the new combination.
    QTest::mouseClick(manager().combinationControl()->orButton, Qt::LeftButton);
    clickRow(2);
    EXPECT_EQ(manager().nameField()->text(), "C");
    EXPECT_EQ(fileValue(2), "B-1");
    EXPECT_EQ(h.libraryFile()["filters"][2]["combination"], "OR");
    testing::saveSnapshot(manager().window(), "filter_manager");

    // Closing stores too.
    typeFirstValue("-2");
    manager().closeWindow();
    settle();
    EXPECT_FALSE(manager().isOpen());
    // C is row 2 in the manager and filter 3 in the file. Its edit was never followed by a row
    // change, so only closing can have stored it.
    EXPECT_EQ(fileValue(3), "C-2");
    // Opened again it starts with nothing selected.
    open();
    EXPECT_NE(manager().placeholderLabel(), nullptr);
    EXPECT_EQ(manager().fmSelectedIndex(), -1);
}

TEST_F(FilterManagerTest, NameFieldRenamesAsANewFilterAndEmptyKeepsTheName) {
    open();
    clickRow(0);
    // An empty name counts as no rename: leaving the row stores the filter under its old name and
    // adds nothing.
    manager().nameField()->setText("");
    clickRow(1);
    EXPECT_EQ(h.fileNames(), (Names{"A", "~exclusion", "B", "C"}));

    clickRow(0);
    manager().nameField()->setText("A2");
    typeFirstValue("!");
    clickRow(1);
    // A changed name appends a new filter instead of altering the old one. The edit made along
    // with it goes to the new filter, so filter 0 keeps "A" and filter 4, the appended one, has
    // "A!".
    EXPECT_EQ(h.fileNames(), (Names{"A", "~exclusion", "B", "C", "A2"}));
    EXPECT_EQ(fileValue(0), "A");
    EXPECT_EQ(fileValue(4), "A!");
    EXPECT_EQ(rows(), (Names{"A", "B", "C", "A2"}));
    EXPECT_EQ(manager().nameField()->text(), "B"); // the row clicked is loaded
    // The main list shows the new filter too.
    EXPECT_EQ(h.listRows(), (Names{"All", "A", "B", "C", "A2"}));
}

TEST_F(FilterManagerTest, ListButtons) {
    open();
    // "+" twice: two "New Filter", the last one loaded.
    QTest::mouseClick(manager().addButton(), Qt::LeftButton);
    QTest::mouseClick(manager().addButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(h.fileNames(), (Names{"A", "~exclusion", "B", "C", "New Filter", "New Filter"}));
    // The rows are A, B, C and the two new filters, so the second new one is row 4, although it is
    // filter 5 in the library.
    EXPECT_EQ(manager().fmSelectedIndex(), 4);
    EXPECT_EQ(manager().nameField()->text(), "New Filter");

    // "−" removes at once; the pane shows the placeholder.
    QTest::mouseClick(manager().removeButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(h.fileNames(), (Names{"A", "~exclusion", "B", "C", "New Filter"}));
    EXPECT_NE(manager().placeholderLabel(), nullptr);
    // With nothing selected the button must do nothing; the count stays at the five filters left
    // by the first removal.
    QTest::mouseClick(manager().removeButton(), Qt::LeftButton); // nothing selected
    EXPECT_EQ(h.fileNames().size(), 5u);

    // "▲" on the first and "▼" on the last do nothing.
    clickRow(0);
    QTest::mouseClick(manager().moveUpButton(), Qt::LeftButton);
    clickRow(3);
    QTest::mouseClick(manager().moveDownButton(), Qt::LeftButton);
    EXPECT_EQ(h.fileNames(), (Names{"A", "~exclusion", "B", "C", "New Filter"}));
    // Moving past the exclusion filter leaves it where it is in the library.
    clickRow(1);
    typeFirstValue("+");
    QTest::mouseClick(manager().moveUpButton(), Qt::LeftButton);
    settle();
    // B's neighbour in the list is A, so those two trade places: library positions 2 and 0 are
    // swapped and "~exclusion" stays at position 1. A plain swap with the library neighbour would
    // only have passed the exclusion filter and changed nothing in the list.
    EXPECT_EQ(h.fileNames(), (Names{"B", "~exclusion", "A", "C", "New Filter"}));
    EXPECT_EQ(fileValue(0), "B+"); // committed before the move
    // The selection follows the moved filter, which is why the next click on "▼" moves B back down
    // without selecting it again.
    EXPECT_EQ(manager().fmSelectedIndex(), 0);
    EXPECT_EQ(manager().nameField()->text(), "B");
    QTest::mouseClick(manager().moveDownButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(h.fileNames(), (Names{"A", "~exclusion", "B", "C", "New Filter"}));
    EXPECT_EQ(manager().fmSelectedIndex(), 1);

    // "Copy" duplicates and loads the copy.
    QTest::mouseClick(manager().copyButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(h.fileNames().back(), "B Copied");
    EXPECT_EQ(manager().nameField()->text(), "B Copied");
    EXPECT_EQ(h.listRows().back(), "B Copied");
}

TEST_F(FilterManagerTest, SaveStoresAndRebuildsTheRecords) {
    h.deliver(testing::recordsTagged({"A", "B", "C"}));
    // Row 0 of the main list is "All", so row 1 is A. It has to be the active filter, because the
    // record counts below change only if saving the edited filter also applies it again.
    h.clickListRow(1); // A active
    EXPECT_EQ(h.controller->records().displayedEntries().size(), 1u);
    open();
    clickRow(0);
    // This reference is used again after the first Save, so the test also relies on Save keeping
    // the same outline model in place.
    ConditionOutlineModel& model = manager().outlineView()->outlineModel();
    model.choosePopupItem(model.index(0, ConditionOutlineModel::OperatorColumn), 3); // is not
    QTest::mouseClick(manager().saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(h.libraryFile()["filters"][0]["children"][0]["op"], "is not");
    // "is not" turns the match round: of the three records, the ones tagged B and C are now shown
    // instead of just A.
    EXPECT_EQ(h.controller->records().displayedEntries().size(), 2u);
    // Return is the Save key too.
    model.choosePopupItem(model.index(0, ConditionOutlineModel::OperatorColumn), 2); // is
    // Sent to the name field, not to the button, to show that Return saves while the user is
    // typing there.
    QTest::keyClick(manager().nameField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(h.libraryFile()["filters"][0]["children"][0]["op"], "is");
    EXPECT_EQ(h.controller->records().displayedEntries().size(), 1u);
}

TEST_F(FilterManagerTest, UnnamedFiltersAndRowButtons) {
    h.filters().filterLibrary().filterGroups().push_back(model::FilterGroup::groupWithName(""));
    // The group was pushed straight into the library, so the list has to be told to take it in.
    h.filters().reloadFilterList();
    open();
    // The same empty name is shown differently: the manager puts "(unnamed)" in its place, the
    // main list leaves the row blank.
    EXPECT_EQ(rows().back(), "(unnamed)");
    EXPECT_EQ(h.listRows().back(), "");
    clickRow(3);
    // An empty filter is loaded with one empty row.
    ConditionOutlineView& view = *manager().outlineView();
    EXPECT_EQ(view.outlineModel().rowCount(), 1);
    QTest::mouseClick(manager().addGroupButton(), Qt::LeftButton);
    EXPECT_EQ(view.outlineModel().rowCount(), 2);
    // Row 1 is the group just added. With it selected the new condition goes inside it, and the
    // expected 2 children show that the group already held one row of its own.
    view.selectNode(view.outlineModel().nodeAt(view.model()->index(1, 0)));
    QTest::mouseClick(manager().addConditionButton(), Qt::LeftButton);
    EXPECT_EQ(view.outlineModel().rowCount(view.model()->index(1, 0)), 2);
    view.selectNode(view.outlineModel().nodeAt(view.model()->index(1, 0)));
    // The group is selected again, so it goes together with its two children and only the first
    // empty row is left.
    QTest::mouseClick(manager().removeConditionButton(), Qt::LeftButton);
    EXPECT_EQ(view.outlineModel().rowCount(), 1);
}

TEST_F(FilterManagerTest, ChangesElsewhereKeepTheLoadedFilterByIdentity) {
    open();
    clickRow(1); // B
    typeFirstValue("-mine");
    // The main window removes A and drops C above B.
    h.clickListRow(1);
    // Acts on the main list's selection, which is A, while the manager has B loaded with an
    // unstored edit. B moves from row 1 to row 0 and the manager's selection has to move with it.
    h.filters().removeFilterAction();
    EXPECT_EQ(rows(), (Names{"B", "C"}));
    EXPECT_EQ(manager().fmSelectedIndex(), 0);
    EXPECT_EQ(manager().filterListTable()->selectionModel()->selectedRows().front().row(), 0);
    // After the removal the main list reads All, B, C. The drop takes row 2, which is C, to
    // position 1, just above B.
    EXPECT_TRUE(h.filters().acceptDrop({presentation::FilterListKind::Main, {2}}, 1));
    EXPECT_EQ(rows(), (Names{"C", "B"}));
    EXPECT_EQ(manager().fmSelectedIndex(), 1);
    EXPECT_EQ(manager().nameField()->text(), "B");
    manager().closeWindow();
    settle();
    EXPECT_EQ(h.fileNames(), (Names{"~exclusion", "C", "B"}));
    // The edit reaches B at its new position. A store by the remembered row would have written it
    // to another filter, which is why C's value is checked as well.
    EXPECT_EQ(fileValue(2), "B-mine");
    EXPECT_EQ(fileValue(1), "C");

    // Its filter removed elsewhere: the pane shows the placeholder and nothing is stored.
    open();
    // Row 0 is C after the drop, and so is row 1 of the main list, so the removal takes away the
    // very filter being edited.
    clickRow(0);
    typeFirstValue("-lost");
    h.clickListRow(1);
    h.filters().removeFilterAction();
    EXPECT_NE(manager().placeholderLabel(), nullptr);
    manager().closeWindow();
    settle();
    EXPECT_EQ(h.fileNames(), (Names{"~exclusion", "B"}));
}

TEST_F(FilterManagerTest, ImportFromTheManagerClearsItsSelectionButNotTheActiveFilter) {
    const std::string path = h.directory.writeFile(
        "in.json", testing::libraryJson({testing::filterJson("X"), testing::filterJson("Y")}));
    h.clickListRow(2); // B active (visible position 1)
    open();
    clickRow(0);
    typeFirstValue("-kept");
    FilterExchangeDialogs& exchange = h.filters().exchange();
    // Cancelling the dialog changes nothing.
    manager().fmImportFilters();
    ASSERT_NE(exchange.activeFileDialog(), nullptr);
    exchange.activeFileDialog()->reject();
    settle();
    EXPECT_EQ(exchange.activeAlert(), nullptr);

    // Through the button, with the file chosen in its dialog.
    manager().fmImportFilters();
    QFileDialog* dialog = exchange.activeFileDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(QString::fromStdString(path));
    // accept() is protected in QFileDialog but public in QDialog. The cast makes the call
    // possible, and being virtual it still runs the file dialog's own version.
    static_cast<QDialog*>(dialog)->accept();
    settle();
    QMessageBox* alert = exchange.activeAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Import Filters");
    EXPECT_EQ(alert->informativeText(), "2 filter(s) found. Replace existing or merge?");
    // The button is taken by position, so its text is checked first; otherwise a changed button
    // order could click a different choice.
    QAbstractButton* merge = alert->buttons().at(1);
    EXPECT_EQ(merge->text(), "Merge");
    merge->click();
    settle();
    EXPECT_EQ(h.fileNames(), (Names{"A", "~exclusion", "B", "C", "X", "Y"}));
    EXPECT_EQ(fileValue(0), "A-kept"); // a merge keeps the edit on screen
    EXPECT_NE(manager().placeholderLabel(), nullptr);
    EXPECT_EQ(rows(), (Names{"A", "B", "C", "X", "Y"}));
    // Still 1: this index counts neither "All" nor "~exclusion", so B stays active even though the
    // import cleared the manager's selection and added two filters.
    EXPECT_EQ(h.controller->filterChain().selectedFilterIndex(), 1);
}

} // namespace
} // namespace driftwell::ui
