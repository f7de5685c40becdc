// The filter editor panel as a user drives it from the filter panel: new, edit, Apply, Save,
// Cancel, rename, "Copy from...", reserved names, one panel at a time, and the library file
// after each store.

#include "ui/filter_editor_controller.h"

#include "model/filter_condition.h"
#include "ui/combination_control.h"
#include "ui/condition_outline_model.h"
#include "ui/condition_outline_view.h"
#include "ui/filter_windows_fixture.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace driftwell::ui {
namespace {

using testing::FilterWindowsHarness;
using testing::settle;
using Names = std::vector<std::string>;

// Drives the editor panel with synthetic mouse and key events and checks the result in the
// widgets, in the main list's rows and in the library file on disk. Each test builds its own
// FilterWindowsHarness, opens the panel through the filters() controller and reads its widgets
// through the reference returned here. The panel's dialog comes and goes: panel() is null while
// nothing is edited, and tests call settle() after closing it before they expect that. Row numbers
// of the main list are one higher than places among the visible filters, because row 0 is "All";
// reserved names such as "~exclusion" have no row there.
FilterEditorController& editorOf(FilterWindowsHarness& h) {
    return h.filters().editor();
}

// Selecting everything first makes the typed text replace the present name: "B" typed over "A"
// gives "B", not a mix of the two.
void typeName(FilterEditorController& editor, const QString& name) {
    editor.filterNameField()->setFocus();
    editor.filterNameField()->selectAll();
    QTest::keyClicks(editor.filterNameField(), name);
}

// Sets the value of the condition in row 'row' of the top level by typing into its field.
void typeValue(FilterEditorController& editor, int row, const QString& text) {
    ConditionOutlineView& view = *editor.conditionOutlineView();
    // Unlike typeName, this selects nothing, so the text is added to the value already there: "2"
    // typed into a field holding "A" gives "A2".
    testing::clickIntoValueField(view,
                                 view.model()->index(row, ConditionOutlineModel::ValueColumn));
    // A failed ASSERT returns from this helper only; the calling test goes on, so its later
    // expectations may fail as well.
    ASSERT_NE(view.activeValueField(), nullptr);
    QTest::keyClicks(view.activeValueField(), text);
    // Callers go on to click buttons, so the field is not left open. Tests that need it open while
    // something else happens click into it themselves instead of calling this.
    view.endEditing();
}

// Opened with the real add button and checked before anything is typed, so these are the values a
// fresh panel starts with.
TEST(FilterEditor, NewFilterPanelLooksAsSpecified) {
    FilterWindowsHarness h;
    QTest::mouseClick(h.panelButton("addButton"), Qt::LeftButton);
    settle();
    FilterEditorController& editor = editorOf(h);
    QDialog* panel = editor.panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowTitle(), "New Filter");
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::Tool)); // floats above the main window
    EXPECT_FALSE(panel->isModal());
    EXPECT_EQ(panel->size(), QSize(620, 450));
    EXPECT_EQ(panel->minimumSize(), QSize(500, 350));
    EXPECT_EQ(editor.filterNameField()->placeholderText(), "Filter name");
    EXPECT_EQ(editor.filterNameField()->width(), 200);
    EXPECT_EQ(editor.hintLabel()->text(),
              "Case insensitive. Level: W+ (W and above), W,E (multiple).");
    // Segment 0 is the state of a new filter; the copy test below sees segment 1 after taking over
    // an OR filter.
    EXPECT_EQ(editor.combinationControl()->selectedSegment(), 0);
    EXPECT_EQ(editor.copyFromButton()->text(), "Copy from\u2026");
    EXPECT_EQ(editor.copyFromButton()->toolTip(),
              "Replace current conditions with a deep copy from another saved filter.");
    EXPECT_FALSE(editor.copyFromButton()->isEnabled()); // no other filter to copy from
    EXPECT_TRUE(editor.saveButton()->isDefault());
    // A new filter starts with one condition row that has no value yet. The next test saves it
    // untouched.
    EXPECT_EQ(editor.conditionOutlineView()->outlineModel().rowCount(), 1);

    // Layout: the name row 14 from the top and 16 from the left; the bottom row 14 from the
    // bottom and 16 from the right, 8 apart; the outline buttons 14 above Cancel.
    const QWidget* name = editor.filterNameField();
    EXPECT_EQ(editor.hintLabel()->x(), 16);
    // QRect::right() is x + width - 1, so 1 is added to get the first pixel beyond the button. In
    // a panel 620 wide, right() must be 603: 620 - (603 + 1) = 16. The same holds for bottom()
    // below: 450 - (435 + 1) = 14.
    EXPECT_EQ(panel->width() - (editor.saveButton()->geometry().right() + 1), 16);
    EXPECT_EQ(panel->height() - (editor.saveButton()->geometry().bottom() + 1), 14);
    EXPECT_EQ(editor.saveButton()->x() - (editor.applyButton()->geometry().right() + 1), 8);
    EXPECT_EQ(editor.applyButton()->x() - (editor.cancelButton()->geometry().right() + 1), 8);
    EXPECT_EQ(editor.cancelButton()->y() - (editor.addConditionButton()->geometry().bottom() + 1),
              14);
    EXPECT_EQ(editor.addConditionButton()->x(), 16);
    EXPECT_EQ(editor.addGroupButton()->x() - (editor.addConditionButton()->geometry().right() + 1),
              4);
    EXPECT_EQ(editor.removeButton()->x() - (editor.addGroupButton()->geometry().right() + 1), 8);
    EXPECT_EQ(editor.copyFromButton()->x() - (editor.removeButton()->geometry().right() + 1), 16);
    // mapTo gives the field's origin in panel coordinates, whichever widget between the two is its
    // direct parent; y() alone would be relative to that parent.
    EXPECT_GT(name->mapTo(panel, QPoint(0, 0)).y(), 0);
}

TEST(FilterEditor, SaveWithTheUntouchedRowStoresAFilterWithoutConditions) {
    FilterWindowsHarness h;
    h.deliver(testing::recordsTagged({"a", "b"}));
    h.filters().addFilterAction();
    FilterEditorController& editor = editorOf(h);
    // Without a name, Save must refuse: one beep, and the panel stays open so that the name can
    // still be typed.
    QTest::mouseClick(editor.saveButton(), Qt::LeftButton); // no name yet
    EXPECT_EQ(h.beeps, 1);
    EXPECT_NE(editor.panel(), nullptr);

    typeName(editor, "Everything");
    // Return in the name field reaches Save because Save is the dialog's default button.
    QTest::keyClick(editor.filterNameField(), Qt::Key_Return); // Save
    settle();
    EXPECT_EQ(editor.panel(), nullptr);
    EXPECT_EQ(h.listRows(), (Names{"All", "Everything"}));
    EXPECT_EQ(h.fileNames(), Names{"Everything"});
    // The untouched row has no value and is dropped on storing, so the children array is empty
    // rather than holding one blank condition.
    EXPECT_TRUE(h.libraryFile()["filters"][0]["children"].empty());
    EXPECT_EQ(h.controller->filterChain().selectedFilterIndex(), -1); // Save activates nothing
}

TEST(FilterEditor, CrashesFilterShowsOnlyItsRecords) {
    FilterWindowsHarness h;
    // Two of the four records should pass: the first by its level E, the second by "FATAL" in its
    // message. The other two match neither condition.
    h.deliver({support::makeRecord("E", "App", "bad"), support::makeRecord("I", "App", "FATAL now"),
               support::makeRecord("W", "App", "warned"), support::makeRecord("I", "App", "ok")});
    h.filters().addFilterAction();
    FilterEditorController& editor = editorOf(h);
    typeName(editor, "Crashes");
    // OR matters for the count at the end: no record here has both level E and "FATAL" in its
    // message, so with AND the list would be empty.
    QTest::mouseClick(editor.combinationControl()->orButton, Qt::LeftButton);
    ConditionOutlineModel& model = editor.conditionOutlineView()->outlineModel();
    // Popup items are chosen by position, so reordering the field popup breaks this test even if
    // the filter logic is unchanged.
    model.choosePopupItem(model.index(0, ConditionOutlineModel::FieldColumn), 3); // level
    typeValue(editor, 0, "E");
    // The group is here for the snapshot and to exercise Remove; it must leave no trace in the
    // stored filter compared below.
    QTest::mouseClick(editor.addGroupButton(), Qt::LeftButton);
    testing::saveSnapshot(editor.panel(), "filter_editor");
    // The group is row 1, below the level condition. It is selected explicitly so that Remove
    // takes it and not the first row.
    editor.conditionOutlineView()->selectNode(model.nodeAt(model.index(1, 0)));
    QTest::mouseClick(editor.removeButton(), Qt::LeftButton);
    // The new condition lands in row 1, the place the removed group left free.
    QTest::mouseClick(editor.addConditionButton(), Qt::LeftButton);
    model.choosePopupItem(model.index(1, ConditionOutlineModel::FieldColumn), 2); // message
    // Typed, then Return in the field: Save.
    ConditionOutlineView& view = *editor.conditionOutlineView();
    // typeValue would end the edit, but Return has to be pressed while the field is still open, so
    // the steps are spelled out here.
    testing::clickIntoValueField(view, model.index(1, ConditionOutlineModel::ValueColumn));
    QTest::keyClicks(view.activeValueField(), "FATAL");
    QTest::keyClick(view.activeValueField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(editor.panel(), nullptr);

    // The test picks fields and values but no operator, so "contains" in both conditions is the
    // default the editor stores.
    EXPECT_EQ(h.libraryFile()["filters"][0],
              nlohmann::json::parse(R"({"type": "group", "name": "Crashes", "combination": "OR",
                  "children": [
                      {"type": "condition", "field": "level", "op": "contains", "value": "E"},
                      {"type": "condition", "field": "message", "op": "contains",
                       "value": "FATAL"}]})"));
    // Row 1 is the new filter and clicking it makes it active; row 0 is "All", which brings back
    // the four records.
    h.clickListRow(1);
    EXPECT_EQ(h.controller->records().displayedEntries().size(), 2u);
    h.clickListRow(0);
    EXPECT_EQ(h.controller->records().displayedEntries().size(), 4u);
}

TEST(FilterEditor, ApplyStoresAPrunedCopyKeepsTheRowsAndLaterReplaces) {
    // A filter is already stored, so the new one must land at index 1 of the file and in row 2 of
    // the list.
    FilterWindowsHarness h({"Other"});
    h.filters().addFilterAction();
    FilterEditorController& editor = editorOf(h);
    typeName(editor, "Tags");
    typeValue(editor, 0, "x");
    QTest::mouseClick(editor.addConditionButton(), Qt::LeftButton); // an empty row
    QTest::mouseClick(editor.applyButton(), Qt::LeftButton);
    settle();
    ASSERT_NE(editor.panel(), nullptr);
    // Once applied, the panel edits a stored filter, so its title changes from "New Filter".
    EXPECT_EQ(editor.panel()->windowTitle(), "Edit Filter");
    // Pruning works on the stored copy only: the panel still shows two rows while the file holds
    // the single filled condition. The empty row must survive so that it can be filled next.
    EXPECT_EQ(editor.conditionOutlineView()->outlineModel().rowCount(), 2);
    EXPECT_EQ(h.fileNames(), (Names{"Other", "Tags"}));
    EXPECT_EQ(h.libraryFile()["filters"][1]["children"].size(), 1u);
    // The stored filter is the active one, its row selected.
    EXPECT_EQ(h.controller->filterChain().selectedFilterIndex(), 1);
    EXPECT_EQ(h.selectedListRow(), 2);

    // Fills the row that the first Apply left out. The second Apply must store both conditions
    // into the same filter, giving two children and still two names.
    typeValue(editor, 1, "y");
    QTest::mouseClick(editor.applyButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(h.fileNames(), (Names{"Other", "Tags"})); // replaced, not added
    EXPECT_EQ(h.libraryFile()["filters"][1]["children"].size(), 2u);
}

TEST(FilterEditor, RenamingStoresANewFilterBesideTheOld) {
    for (const bool apply : {false, true}) {
        // Built anew for each pass, so that the "B" stored by Save is not in the library when
        // Apply is tried. The condition of a harness filter has the filter's own name as its
        // value, which the checks below rely on.
        FilterWindowsHarness h({"A", "Z"});
        // The edit button works on the selected row. The click also makes A active, which is why
        // row 1 is still selected after Save.
        h.clickListRow(1);
        QTest::mouseClick(h.panelButton("editButton"), Qt::LeftButton);
        FilterEditorController& editor = editorOf(h);
        ASSERT_NE(editor.panel(), nullptr);
        EXPECT_EQ(editor.panel()->windowTitle(), "Edit Filter");
        EXPECT_EQ(editor.filterNameField()->text(), "A");
        typeName(editor, "B");
        typeValue(editor, 0, "2");
        QTest::mouseClick(apply ? editor.applyButton() : editor.saveButton(), Qt::LeftButton);
        settle();
        EXPECT_EQ(h.fileNames(), (Names{"A", "Z", "B"})) << apply;
        // The old filter must keep its value "A", so the edit may not write into it; the new one
        // at the end holds "A2".
        EXPECT_EQ(h.libraryFile()["filters"][0]["children"][0]["value"], "A") << apply;
        EXPECT_EQ(h.libraryFile()["filters"][2]["children"][0]["value"], "A2") << apply;
        // Apply makes B active; Save leaves A active.
        EXPECT_EQ(h.selectedListRow(), apply ? 3 : 1) << apply;
        // Save closes the panel, so there is a title to read only after Apply.
        if (apply) {
            EXPECT_EQ(editor.panel()->windowTitle(), "Edit Filter");
        }
    }
}

TEST(FilterEditor, EditAndDoubleClickOpenTheRowsFilterAndASecondOpenReplacesTheFirst) {
    FilterWindowsHarness h({"A", "B"});
    FilterEditorController& editor = editorOf(h);
    // Nothing selected, "All", a double click on "All": nothing opens.
    h.filters().editFilterAction();
    EXPECT_EQ(editor.panel(), nullptr);
    h.clickListRow(0);
    h.filters().editFilterAction();
    // Duplicate and remove must ignore "All" too; the names checked below would show a copy or a
    // loss.
    h.filters().duplicateFilterAction();
    h.filters().removeFilterAction();
    h.doubleClickListRow(0);
    EXPECT_EQ(editor.panel(), nullptr);
    EXPECT_EQ(h.fileNames(), (Names{"A", "B"}));

    h.doubleClickListRow(1);
    ASSERT_NE(editor.panel(), nullptr);
    // Kept for the comparison below only. Nothing here keeps this dialog alive, so the pointer
    // must not be dereferenced after the second open.
    QDialog* first = editor.panel();
    typeValue(editor, 0, "unsaved");
    // Takes a row of the table, not an index into the library: 2 is B.
    h.filters().filterTableDoubleClick(2);
    settle();
    ASSERT_NE(editor.panel(), nullptr);
    EXPECT_NE(editor.panel(), first);
    EXPECT_EQ(editor.filterNameField()->text(), "B");
    EXPECT_EQ(h.libraryFile()["filters"][0]["children"][0]["value"], "A"); // dropped
    QTest::mouseClick(editor.cancelButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(editor.panel(), nullptr);
    // The session ends together with the panel, so no edit is left for a later open to pick up.
    EXPECT_EQ(editor.session(), nullptr);
}

TEST(FilterEditor, EscapeCancelsWithoutStoring) {
    FilterWindowsHarness h({"A"});
    h.filters().filterTableDoubleClick(1);
    FilterEditorController& editor = editorOf(h);
    // Changes something first, so that a store on Escape would show up as another name in the
    // file.
    typeName(editor, "Changed");
    QTest::keyClick(editor.panel(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(editor.panel(), nullptr);
    EXPECT_EQ(h.fileNames(), Names{"A"});
}

TEST(FilterEditor, CopyFromListsOtherVisibleFiltersAndTakesTheirConditions) {
    FilterWindowsHarness h({"Mine", "~exclusion", ""});
    // The unnamed filter at the third place, an OR filter to copy from.
    h.directory.writeFile(
        testing::kLibraryFile,
        testing::libraryJson({testing::filterJson("Mine"), testing::filterJson("~exclusion"),
                              testing::filterJson(""), testing::filterJson("Source", "OR")}));
    // The file was written behind the running windows; the restart makes them read the four
    // filters.
    h.restart();
    h.filters().filterTableDoubleClick(1);
    FilterEditorController& editor = editorOf(h);
    QStringList items;
    for (QAction* action : editor.copyFromMenu()->actions()) {
        items << action->text();
    }
    // The menu leaves out the filter being edited and the reserved one. The number of an unnamed
    // filter is its place in the whole library counted from 1, the hidden filter included: "Mine"
    // 1, "~exclusion" 2, unnamed 3.
    EXPECT_EQ(items, QStringList({"(unnamed #3)", "Source"}));
    EXPECT_TRUE(editor.copyFromButton()->isEnabled());

    // Copying takes over the combination (OR, segment 1) and the conditions but not the name. The
    // source's row replaces the old one, so the count stays 1.
    editor.copyFromMenu()->actions().at(1)->trigger();
    EXPECT_EQ(editor.combinationControl()->selectedSegment(), 1);
    EXPECT_EQ(editor.filterNameField()->text(), "Mine");
    ConditionOutlineModel& model = editor.conditionOutlineView()->outlineModel();
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.index(0, ConditionOutlineModel::ValueColumn).data().toString(), "Source");

    // The item of a filter removed meanwhile copies nothing.
    QAction* unnamed = editor.copyFromMenu()->actions().at(0);
    // Erasing from the library directly sends no notice, so the menu item outlives its filter.
    // Index 2 is the unnamed filter. Triggering the item must beep and leave the copied conditions
    // alone.
    h.filters().filterLibrary().filterGroups().erase(
        h.filters().filterLibrary().filterGroups().begin() + 2);
    unnamed->trigger();
    EXPECT_EQ(h.beeps, 1);
    EXPECT_EQ(model.index(0, ConditionOutlineModel::ValueColumn).data().toString(), "Source");
}

TEST(FilterEditor, GlobalFilterCreatesTheExclusionFilterOnceAndKeepsItsName) {
    FilterWindowsHarness h({"A"});
    // The first record is given pid "0", the value the exclusion filter matches; the second keeps
    // makeRecord's default.
    h.deliver({support::makeRecord("I", "T", "kernel", "0"), support::makeRecord("I", "T", "app")});
    EXPECT_EQ(h.controller->records().displayedEntries().size(), 2u);
    h.filters().showGlobalFilterEditor();
    // Created and saved at once: pid 0 is hidden.
    EXPECT_EQ(h.fileNames(), (Names{"A", "~exclusion"}));
    EXPECT_EQ(h.libraryFile()["filters"][1],
              nlohmann::json::parse(R"({"type": "group", "name": "~exclusion", "combination": "OR",
                  "children": [{"type": "condition", "field": "pid", "op": "is", "value": "0"}]})"));
    EXPECT_EQ(h.controller->records().displayedEntries().size(), 1u);
    // The reserved filter is in the file but gets no row in the list.
    EXPECT_EQ(h.listRows(), (Names{"All", "A"}));

    FilterEditorController& editor = editorOf(h);
    ASSERT_NE(editor.panel(), nullptr);
    // The filter is stored before the panel opens, hence the title of an edit and not "New
    // Filter".
    EXPECT_EQ(editor.panel()->windowTitle(), "Edit Filter");
    QLineEdit* name = editor.filterNameField();
    EXPECT_TRUE(name->isReadOnly());
    EXPECT_EQ(name->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(name->toolTip(), "This is a reserved internal filter. Its name cannot be changed.");
    // Being read-only does not stop a QLineEdit from selecting a word on a double click, so this
    // is checked apart from isReadOnly().
    QTest::mouseDClick(name, Qt::LeftButton); // cannot select its text either
    EXPECT_FALSE(name->hasSelectedText());
    QStringList items;
    for (QAction* action : editor.copyFromMenu()->actions()) {
        items << action->text();
    }
    EXPECT_EQ(items, QStringList({"A"}));

    // Removing its only condition and saving: an exclusion filter that hides nothing.
    ConditionOutlineView& outline = *editor.conditionOutlineView();
    // Remove works on the selected node, so the condition is selected first.
    outline.selectNode(outline.outlineModel().nodeAt(outline.model()->index(0, 0)));
    QTest::mouseClick(editor.removeButton(), Qt::LeftButton);
    EXPECT_EQ(outline.outlineModel().rowCount(), 0);
    QTest::mouseClick(editor.saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(h.fileNames(), (Names{"A", "~exclusion"}));
    EXPECT_TRUE(h.libraryFile()["filters"][1]["children"].empty());
    // An exclusion filter without conditions must match nothing. If it matched everything, both
    // records would vanish instead of coming back.
    EXPECT_EQ(h.controller->records().displayedEntries().size(), 2u);

    // Later presses reopen it; no second one is made, no empty row added.
    h.filters().showGlobalFilterEditor();
    EXPECT_EQ(h.fileNames(), (Names{"A", "~exclusion"}));
    // A new filter opens with one blank row, but a stored filter without conditions opens with
    // none.
    EXPECT_EQ(editor.conditionOutlineView()->outlineModel().rowCount(), 0);
}

TEST(FilterEditor, DuplicateAndRemoveFromThePanel) {
    FilterWindowsHarness h({"Net"});
    for (int i = 0; i < 3; ++i) {
        // The copy becomes the selected row, so "Net" is clicked again in each pass; otherwise the
        // next pass would copy the copy.
        h.clickListRow(1);
        QTest::mouseClick(h.panelButton("copyButton"), Qt::LeftButton);
        settle();
    }
    EXPECT_EQ(h.fileNames(), (Names{"Net", "Net Copied", "Net Copied 2", "Net Copied 3"}));
    // The copy is the active filter.
    EXPECT_EQ(h.selectedListRow(), 4);
    EXPECT_EQ(h.controller->filterChain().selectedFilterIndex(), 3);

    // Row 2 is "Net Copied", which the click also makes active. Removing the active filter must
    // fall back to "All": row 0 and index -1.
    h.clickListRow(2);
    QTest::mouseClick(h.panelButton("removeButton"), Qt::LeftButton);
    settle();

    EXPECT_EQ(h.fileNames(), (Names{"Net", "Net Copied 2", "Net Copied 3"}));
    EXPECT_EQ(h.selectedListRow(), 0);
    EXPECT_EQ(h.controller->filterChain().selectedFilterIndex(), -1);

    // Unnamed: " Copied".
    h.filters().filterLibrary().filterGroups().push_back(model::FilterGroup::groupWithName(""));
    h.filters().reloadFilterList();
    h.clickListRow(4);
    h.filters().duplicateFilterAction();
    EXPECT_EQ(h.fileNames().back(), " Copied");
}

TEST(FilterEditor, ApplyAndSaveStoreIntoTheEditedFilterWhereverItMovedMeanwhile) {
    FilterWindowsHarness h({"A", "B", "C"});
    h.filters().filterTableDoubleClick(2); // B
    FilterEditorController& editor = editorOf(h);
    typeValue(editor, 0, "-edited");
    // Another window moves C to the top and removes A.
    auto& groups = h.filters().filterLibrary().filterGroups();
    std::rotate(groups.begin(), groups.begin() + 2, groups.end()); // C A B
    groups.erase(groups.begin() + 1);                              // C B
    // The list was changed directly, so the notice that another window would cause is given by
    // hand.
    h.filters().filterLibraryDidChange(nullptr);
    QTest::mouseClick(editor.applyButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(h.fileNames(), (Names{"C", "B"}));
    // C was moved while B was being edited; its value shows that Apply did not write into the
    // wrong filter.
    EXPECT_EQ(h.libraryFile()["filters"][0]["children"][0]["value"], "C");
    EXPECT_EQ(h.libraryFile()["filters"][1]["children"][0]["value"], "B-edited");
    EXPECT_EQ(h.selectedListRow(), 2);

    // Removed meanwhile: Save keeps the edit as a new filter.
    groups.erase(groups.begin() + 1);
    h.filters().filterLibraryDidChange(nullptr);
    QTest::mouseClick(editor.saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(h.fileNames(), (Names{"C", "B"}));
    EXPECT_EQ(h.libraryFile()["filters"][1]["children"][0]["value"], "B-edited");
}

TEST(FilterEditor, EveryStoreIsThereAfterARestart) {
    FilterWindowsHarness h({"A"});
    h.filters().filterTableDoubleClick(1);
    // Typing the same name again is no rename: the filter is replaced, so the list shows one "A"
    // after the restart.
    typeName(editorOf(h), "A");
    typeValue(editorOf(h), 0, "1");
    QTest::mouseClick(editorOf(h).saveButton(), Qt::LeftButton);
    settle();
    // What follows can come only from the file, as the restart drops what the windows held. No
    // filter is active after it.
    h.restart();
    EXPECT_EQ(h.listRows(), (Names{"All", "A"}));
    EXPECT_EQ(h.libraryFile()["filters"][0]["children"][0]["value"], "A1");
    EXPECT_EQ(h.controller->filterChain().selectedFilterIndex(), -1);
}

} // namespace
} // namespace driftwell::ui
