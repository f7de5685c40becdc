// The main window's filter list and the File menu's filter export and import: drag and drop
// with synthetic drag data in both lists and between them, the save and open dialogs, the
// Replace / Merge alert, and files that are no filter library.

#include "ui/filter_list_controller.h"

#include "app/menu_bar.h"
#include "ui/condition_outline_model.h"
#include "ui/condition_outline_view.h"
#include "ui/filter_exchange_dialogs.h"
#include "ui/filter_manager_controller.h"
#include "ui/filter_windows_fixture.h"

#include <QAbstractButton>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>

#include <gtest/gtest.h>

#include <filesystem>

namespace driftwell::ui {
namespace {

using presentation::FilterListKind;
using testing::FilterWindowsHarness;
using testing::settle;
using Names = std::vector<std::string>;

// Tests the filter lists' drag and drop and the export and import dialogs against a library file
// on disk. The drag tests pack a payload such as "main 3" or "manager 0", the source list and the
// row in it, into mime data, or take it from a list's model, and dropAt plays the events of a drag
// into the target's viewport. The exchange tests open a dialog, fetch it through exchange(),
// answer it in code and call settle(). Main list rows count "All" as row 0, while manager rows
// start with the first filter.
std::unique_ptr<QMimeData> dragData(const std::string& payload) {
    auto data = std::make_unique<QMimeData>();
    data->setData("com.orvanta.logcat.filterDrag", QByteArray::fromStdString(payload));
    return data;
}

// What the list does with data dropped at point of its viewport: the action it accepts, or
// IgnoreAction when it refuses.
Qt::DropAction dropAt(QAbstractItemView& view, const QMimeData& data, QPoint point) {
    // Item views handle drag events on their viewport, so the events go there and not to the view.
    // They follow the order of a real drag: enter, move, then drop or leave.
    QDragEnterEvent enter(point, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &enter);
    QDragMoveEvent move(point, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &move);
    // A refusal shows on the move. As in a real drag, no drop follows then; the leave event ends
    // the drag so that the view is ready for the next one.
    if (!move.isAccepted()) {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(view.viewport(), &leave);
        return Qt::IgnoreAction;
    }
    QDropEvent drop(point, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &drop);
    // Lets pending work finish before callers read the list and the file.
    settle();
    // A drop event carries its proposed action from the start, so dropAction() alone would report
    // a move even for a refused drop.
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

// The point on the line between row - 1 and row (the top edge of row).
QPoint gapAbove(QAbstractItemView& view, int row) {
    const QRect cell = view.visualRect(view.model()->index(row, 0));
    // One pixel inside the row, close enough to its top edge to count as the gap above it. The row
    // must exist; for the gap below the last row, the tests compute a point under that row
    // instead.
    return QPoint(cell.center().x(), cell.top() + 1);
}

TEST(FilterListDrag, StartsOnFilterRowsOnlyAndCarriesTheRows) {
    FilterWindowsHarness h({"A", "B"});
    QAbstractItemModel& model = *h.list().model();
    // "All" is no filter, so it yields no data and cannot be dragged.
    EXPECT_EQ(model.mimeData({model.index(0, 0)}), nullptr);
    EXPECT_FALSE(model.flags(model.index(0, 0)).testFlag(Qt::ItemIsDragEnabled));
    EXPECT_FALSE(model.flags(model.index(1, 0)).testFlag(Qt::ItemIsDropEnabled)); // gaps only
    // The caller owns the object that mimeData returns, hence the unique_ptr.
    std::unique_ptr<QMimeData> data(model.mimeData({model.index(2, 0)}));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->formats(), QStringList({"com.orvanta.logcat.filterDrag"}));
    // The payload holds the row as shown, with "All" counted: B is row 2 although it is the second
    // filter.
    EXPECT_EQ(data->data("com.orvanta.logcat.filterDrag"), "main 2");
}

TEST(FilterListDrag, ADropInAGapMovesTheFilterAndMakesItActive) {
    // The reserved filter has no row, so rows and library places differ: C is row 3 and the third
    // visible filter, but the fourth in the file. Merely subtracting 1 from the row would move
    // "~exclusion".
    FilterWindowsHarness h({"A", "B", "~exclusion", "C"});
    h.deliver(testing::recordsTagged({"A", "B", "C"}));
    const auto data = dragData("main 3"); // C
    // Gap 1 lies between "All" and A, the highest place a filter can take in this list.
    EXPECT_EQ(dropAt(h.list(), *data, gapAbove(h.list(), 1)), Qt::MoveAction);
    EXPECT_EQ(h.listRows(), (Names{"All", "C", "A", "B"}));
    // The hidden filter stays in the library, still behind B, its former neighbour.
    EXPECT_EQ(h.fileNames(), (Names{"C", "A", "B", "~exclusion"}));
    EXPECT_EQ(h.selectedListRow(), 1);
    EXPECT_EQ(h.controller->filterChain().selectedFilterIndex(), 0);
    // The moved filter is also the one applied: of the three records, the one tagged C is left.
    ASSERT_EQ(h.controller->records().displayedEntries().size(), 1u);
    EXPECT_EQ(h.controller->records().displayedEntries()[0]->tag(), "C");
}

TEST(FilterListDrag, RefusedDropsChangeNothing) {
    FilterWindowsHarness h({"A", "B"});
    struct Case {
        const char* label;
        std::string payload;
        QPoint point;
    };
    QTableView& list = h.list();
    const QRect rowA = list.visualRect(list.model()->index(1, 0));
    // Each case spoils one thing: the target gap, the source row, a row number beyond rows 0 to 2,
    // or the payload's form. The other part of the case is valid, so the refusal has a single
    // cause.
    const Case cases[] = {
        {"above All", "main 2", gapAbove(list, 0)},
        {"from All", "main 0", gapAbove(list, 1)},
        {"a row past the list", "main 7", gapAbove(list, 1)},
        {"not our data", "garbage", gapAbove(list, 1)},
    };
    for (const Case& c : cases) {
        const auto data = dragData(c.payload);
        EXPECT_EQ(dropAt(list, *data, c.point), Qt::IgnoreAction) << c.label;
        EXPECT_EQ(h.fileNames(), (Names{"A", "B"})) << c.label;
    }
    // A drop onto a row is refused; the list turns a point inside a row into the nearest gap.
    const auto ontoRow = dragData("main 2");
    // Qt reports a drop onto an item as row -1 and column -1 with the item as parent; a drop in a
    // gap has a real row and no parent.
    EXPECT_FALSE(list.model()->canDropMimeData(ontoRow.get(), Qt::MoveAction, -1, -1,
                                               list.model()->index(1, 0)));
    // The same data and gap are refused for a copy and taken for a move, so the action decides
    // here.
    EXPECT_FALSE(list.model()->canDropMimeData(ontoRow.get(), Qt::CopyAction, 1, 0, {}));
    EXPECT_TRUE(list.model()->canDropMimeData(ontoRow.get(), Qt::MoveAction, 1, 0, {}));
    // Two pixels below the middle of A, the nearest gap is the one under it, gap 2. B already sits
    // there, so the move is accepted and the order stays.
    EXPECT_EQ(dropAt(list, *ontoRow, rowA.center() + QPoint(0, 2)), Qt::MoveAction);
    EXPECT_EQ(h.fileNames(), (Names{"A", "B"})); // the gap below A is just above B
    // Plain text is no filter drag.
    QMimeData text;
    // The text would be a valid payload, but it is offered as plain text: the data's format
    // decides, not its wording.
    text.setText("main 2");
    EXPECT_EQ(dropAt(list, text, gapAbove(list, 1)), Qt::IgnoreAction);
    // Dropping just above or below itself keeps the order.
    for (const int gap : {2, 3}) {
        const auto data = dragData("main 2");
        // Calls the controller directly, so that the gap number is exact and does not depend on a
        // point. The payload is known to decode, so the result is dereferenced unchecked.
        EXPECT_TRUE(h.filters().acceptDrop(*presentation::decodeFilterDrag("main 2"), gap));
        EXPECT_EQ(h.fileNames(), (Names{"A", "B"})) << gap;
    }
}

TEST(FilterListDrag, InTheManagerTheEditIsKeptAndOthersAreUntouched) {
    FilterWindowsHarness h({"A", "B", "C"});
    h.filters().showFilterManager();
    settle();
    FilterManagerController& manager = h.filters().manager();
    QTableView& list = *manager.filterListTable();
    // The manager has no "All" row, so row 0 is A.
    list.selectRow(0);
    settle();
    ConditionOutlineView& view = *manager.outlineView();
    testing::clickIntoValueField(view, view.model()->index(0, ConditionOutlineModel::ValueColumn));
    // The field is left open on purpose: the drop has to keep text that is still being typed.
    QTest::keyClicks(view.activeValueField(), "-edited");

    const auto data = dragData("manager 0"); // A below the last row
    const QRect last = list.visualRect(list.model()->index(2, 0));
    // There is no row 3 to take a gap from, so the point lies 5 pixels under the last row, in the
    // empty part of the list.
    EXPECT_EQ(dropAt(list, *data, QPoint(last.center().x(), last.bottom() + 5)), Qt::MoveAction);
    EXPECT_EQ(h.fileNames(), (Names{"B", "C", "A"}));
    // After the move B stands where A was. The three values show that the edit went with A and was
    // not written into whichever filter now has the old index.
    const nlohmann::json file = h.libraryFile();
    EXPECT_EQ(file["filters"][0]["children"][0]["value"], "B");
    EXPECT_EQ(file["filters"][1]["children"][0]["value"], "C");
    EXPECT_EQ(file["filters"][2]["children"][0]["value"], "A-edited");
    // The selection follows the moved filter from index 0 to 2, so the name field still shows A.
    EXPECT_EQ(manager.fmSelectedIndex(), 2);
    EXPECT_EQ(manager.nameField()->text(), "A");
    EXPECT_EQ(h.listRows(), (Names{"All", "B", "C", "A"}));
    // In the manager the gap above the first row takes a drop.
    const auto top = dragData("manager 2");
    // A is now manager row 2. The main list refuses the gap above its row 0 because "All" stands
    // there; here row 0 is an ordinary filter.
    EXPECT_EQ(dropAt(list, *top, gapAbove(list, 0)), Qt::MoveAction);
    EXPECT_EQ(h.fileNames(), (Names{"A", "B", "C"}));
}

TEST(FilterListDrag, BetweenTheListsTheRowIsReadInTheListItCameFrom) {
    FilterWindowsHarness h({"A", "B", "C"});
    h.filters().showFilterManager();
    settle();
    QTableView& managerList = *h.filters().manager().filterListTable();
    // Main row 3 (C) into the manager's gap above its row 0.
    std::unique_ptr<QMimeData> fromMain(
        h.list().model()->mimeData({h.list().model()->index(3, 0)}));
    ASSERT_NE(fromMain, nullptr);
    EXPECT_EQ(dropAt(managerList, *fromMain, gapAbove(managerList, 0)), Qt::MoveAction);
    EXPECT_EQ(h.fileNames(), (Names{"C", "A", "B"}));
    // The list that takes the drop selects the moved filter, even if it came from the other list.
    EXPECT_EQ(h.filters().manager().nameField()->text(), "C");
    // Manager row 0 (C) into the main list below its last row.
    std::unique_ptr<QMimeData> fromManager(
        managerList.model()->mimeData({managerList.model()->index(0, 0)}));
    const QRect last = h.list().visualRect(h.list().model()->index(3, 0));
    EXPECT_EQ(dropAt(h.list(), *fromManager, QPoint(last.center().x(), last.bottom() + 5)),
              Qt::MoveAction);
    EXPECT_EQ(h.fileNames(), (Names{"A", "B", "C"}));
    // Row 3 here and index 2 in the manager are the same filter, C, so the two selections agree.
    EXPECT_EQ(h.selectedListRow(), 3);
    EXPECT_EQ(h.filters().manager().fmSelectedIndex(), 2);
}

// Starts each test with a library of three filters, the reserved one in the middle, so that code
// which drops or miscounts hidden filters shows up. gtest builds a new fixture object for each
// test, so nothing carries over between them.
class FilterExchangeTest : public ::testing::Test {
protected:
    FilterExchangeTest() : h({"A", "~exclusion", "B"}) {}

    FilterExchangeDialogs& exchange() { return h.filters().exchange(); }
    // Raw bytes rather than parsed JSON: a test that expects no change also notices a rewrite with
    // the same content in another layout.
    std::string libraryBytes() { return h.directory.readFile(testing::kLibraryFile); }
    // Chooses path in the open dialog of an import from the File menu.
    void importFromMenu(const std::string& path) {
        // Returns with the dialog still open, as it is window-modal and runs no nested loop, so
        // the test can fetch and answer it.
        h.filters().importFilters();
        QFileDialog* dialog = exchange().activeFileDialog();
        // Leaves only this helper on failure; the test that called it goes on.
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(dialog->nameFilters(), QStringList({"JSON (*.json)"}));
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        dialog->selectFile(QString::fromStdString(path));
        // accept() is protected in QFileDialog but public in QDialog. The cast makes the call
        // compile, and as the method is virtual it still runs the file dialog's own version.
        static_cast<QDialog*>(dialog)->accept();
        settle();
    }

    FilterWindowsHarness h;
};

TEST_F(FilterExchangeTest, ExportWritesTheWholeLibraryToTheChosenFile) {
    h.filters().exportFilters();
    QFileDialog* dialog = exchange().activeFileDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->defaultSuffix(), "json");
    // The file name suggested before the user chooses one.
    EXPECT_TRUE(dialog->selectedFiles().front().endsWith("/filters.json"));
    const std::string path = h.directory.filePath("out/mine.json");
    // The chosen file's directory must exist before the dialog is accepted, as an export into a
    // missing one fails; see the next test.
    std::filesystem::create_directories(h.directory.filePath("out"));
    dialog->selectFile(QString::fromStdString(path));
    static_cast<QDialog*>(dialog)->accept();
    settle();
    const auto written = nlohmann::json::parse(h.directory.readFile("out/mine.json"));
    EXPECT_EQ(written, h.libraryFile()); // reserved filters included
    // Three, not the two that the list shows.
    EXPECT_EQ(written["filters"].size(), 3u);

    // Cancelled: nothing is written.
    h.filters().exportFilters();
    // Cancelling is no failure, so no alert may follow either.
    exchange().activeFileDialog()->reject();
    settle();
    EXPECT_EQ(exchange().activeAlert(), nullptr);
}

TEST_F(FilterExchangeTest, AFailedExportIsTold) {
    // Called without the save dialog, so that a path in a missing directory can be passed
    // directly.
    exchange().exportToFile(h.controller->window(),
                            QString::fromStdString(h.directory.filePath("no/such/dir/f.json")),
                            h.filters().filterLibrary().filterGroups());
    QMessageBox* alert = exchange().activeAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "The filters could not be exported.");
    EXPECT_FALSE(alert->informativeText().isEmpty());
    // The export does not create the missing directories on its way.
    EXPECT_FALSE(std::filesystem::exists(h.directory.filePath("no/such/dir/f.json")));
    // Closes the alert, so that it is not still open when the fixture is torn down.
    alert->accept();
}

TEST_F(FilterExchangeTest, ReplaceAndMergeFromTheFileMenu) {
    // The file shares the name "A" with the library and adds "X", so the cases also show how equal
    // names are treated.
    const std::string path = h.directory.writeFile(
        "in.json", testing::libraryJson({testing::filterJson("A"), testing::filterJson("X")}));
    struct Case {
        const char* button;
        Names expected;
    };
    // Merge appends the imported filters and keeps both "A"s. Replace takes exactly what the file
    // holds, so "~exclusion" goes as well when the file has none.
    const Case cases[] = {
        {"Cancel", {"A", "~exclusion", "B"}},
        {"Merge", {"A", "~exclusion", "B", "A", "X"}},
        {"Replace", {"A", "X"}},
    };
    for (const Case& c : cases) {
        // With B active beforehand, the fall back to "All" after an import is a real change. B is
        // row 2 because the reserved filter is not shown.
        h.clickListRow(2); // B active
        importFromMenu(path);
        QMessageBox* alert = exchange().activeAlert();
        ASSERT_NE(alert, nullptr) << c.button;
        EXPECT_EQ(alert->text(), "Import Filters");
        EXPECT_EQ(alert->informativeText(),
                  "2 filter(s) found. Replace existing filters or merge?");
        QStringList titles;
        for (QAbstractButton* button : alert->buttons()) {
            titles << button->text();
        }
        EXPECT_EQ(titles, QStringList({"Replace", "Merge", "Cancel"}));
        for (QAbstractButton* button : alert->buttons()) {
            if (button->text() == c.button) {
                button->click();
            }
        }
        settle();
        EXPECT_EQ(h.fileNames(), c.expected) << c.button;
        // Both sides are C strings, so comparing them directly would compare addresses; the
        // string_view makes it compare the text.
        if (std::string_view(c.button) != "Cancel") {
            // "All" is selected and active.
            EXPECT_EQ(h.selectedListRow(), 0) << c.button;
            EXPECT_EQ(h.controller->filterChain().selectedFilterIndex(), -1) << c.button;
        }
        // Merge and Replace rewrite the library, so the three filters are put back and read again
        // for the next case.
        h.directory.writeFile(
            testing::kLibraryFile,
            testing::libraryJson({testing::filterJson("A"), testing::filterJson("~exclusion"),
                                  testing::filterJson("B")}));
        h.restart();
    }
}

TEST_F(FilterExchangeTest, AFileThatIsNoFilterLibraryIsToldAndChangesNothing) {
    const std::string before = libraryBytes();
    struct Case {
        const char* label;
        std::string path;
        const char* reason;
    };
    // The first three files can be read but have the wrong form; valid JSON is not enough, as the
    // top level must be an object whose "filters" is an array. The last two paths cannot be read
    // as files, and the alert then gives the system's reason.
    const Case cases[] = {
        {"garbage", h.directory.writeFile("garbage.json", "{not json"), "is not a filter library"},
        {"wrong shape", h.directory.writeFile("array.json", R"([{"filters": []}])"),
         "is not a filter library"},
        {"filters object", h.directory.writeFile("object.json", R"({"filters": {}})"),
         "is not a filter library"},
        {"a directory", h.directory.filePath("support"), "Is a directory"},
        {"missing", h.directory.filePath("gone.json"), "No such file"},
    };
    for (const Case& c : cases) {
        // The callback would receive the imported filters, so it must not run for a bad file; if
        // it does, the test fails at that point.
        exchange().importFromFile(h.controller->window(), FilterExchangeDialogs::Origin::FileMenu,
                                  QString::fromStdString(c.path),
                                  [](model::FilterList, store::ImportChoice) { FAIL(); });
        QMessageBox* alert = exchange().activeAlert();
        ASSERT_NE(alert, nullptr) << c.label;
        EXPECT_EQ(alert->text(), "The filters could not be imported.") << c.label;
        // Looks for part of the text only, so the message may say more around the reason.
        EXPECT_TRUE(alert->informativeText().contains(c.reason))
            << c.label << ": " << alert->informativeText().toStdString();
        alert->accept();
        settle();
        EXPECT_EQ(libraryBytes(), before) << c.label;
        EXPECT_EQ(h.listRows(), (Names{"All", "A", "B"})) << c.label;
    }
    // A library without filters: no alert, no change.
    importFromMenu(h.directory.writeFile("empty.json", R"({"version": 1, "filters": [7]})"));
    EXPECT_EQ(exchange().activeAlert(), nullptr);
    EXPECT_EQ(libraryBytes(), before);
}

TEST_F(FilterExchangeTest, TheFileMenuItemsOpenTheDialogs) {
    app::MenuBar menu(app::MenuBar::AppActions{});
    // Ties the menu items to this controller, so it has to come before the first trigger().
    menu.attach(*h.controller);
    menu.exportFilters->trigger();
    QFileDialog* dialog = exchange().activeFileDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->parent(), h.controller->window()); // a sheet on the main window
    // The first dialog is closed and settled before the next item is triggered, so that
    // activeFileDialog() below can only mean the import's dialog.
    dialog->reject();
    settle();
    menu.importFilters->trigger();
    ASSERT_NE(exchange().activeFileDialog(), nullptr);
    EXPECT_EQ(exchange().activeFileDialog()->acceptMode(), QFileDialog::AcceptOpen);
    exchange().activeFileDialog()->reject();
    settle();
}

} // namespace
} // namespace driftwell::ui
