/*
 * Exercises FilterListModel on a FilterLibrary kept in a temporary directory. Row 0 is the bold
 * "All" row, which has no filter behind it; the rows after it follow the library's groups in
 * order, less those named with a leading "~". The model works from what it took at construction or
 * at the last reload(), so a change to the library shows only once reload() has reset the model.
 */
#include "ui/filter_list_model.h"
#include "ui/system_font.h"

#include "model/filter_group.h"
#include "store/filter_library.h"
#include "support/temp_dir.h"

#include <QFont>
#include <QSignalSpy>

#include <gtest/gtest.h>

using driftwell::model::FilterGroup;
using driftwell::store::FilterLibrary;
using driftwell::ui::FilterListModel;
using driftwell::ui::fontPoints;

namespace {

class FilterListModelTest : public ::testing::Test {
protected:
    QString text(const FilterListModel& model, int row) const {
        return model.data(model.index(row, 0)).toString();
    }
    QFont font(const FilterListModel& model, int row) const {
        return model.data(model.index(row, 0), Qt::FontRole).value<QFont>();
    }

    // Declared before the library because the library is built from its path; members are
    // destroyed in reverse order, so the directory also outlives the library.
    driftwell::support::TempDir dir;
    FilterLibrary library{dir.path()};
};

} // namespace

TEST_F(FilterListModelTest, EmptyLibraryHasOnlyAll) {
    FilterListModel model(library);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(text(model, 0), "All");
    EXPECT_TRUE(font(model, 0).bold());
    EXPECT_DOUBLE_EQ(fontPoints(font(model, 0)), 12);
    EXPECT_EQ(model.filterAt(0), nullptr);
    // Row 1 is one past the end, so the index is invalid and data() gives an invalid variant.
    EXPECT_FALSE(model.data(model.index(1, 0)).isValid());
}

TEST_F(FilterListModelTest, ReservedFiltersHaveNoRowAndUnnamedOnesShowEmpty) {
    auto exclusion = FilterGroup::groupWithName("~exclusion");
    auto errors = FilterGroup::groupWithName("Errors");
    auto unnamed = FilterGroup::groupWithName("");
    auto internal = FilterGroup::groupWithName("~other");
    auto network = FilterGroup::groupWithName("R\xC3\xA9seau");
    library.filterGroups() = {exclusion, errors, unnamed, internal, network};

    FilterListModel model(library);
    // Five groups less the two with "~" names, plus "All", make 4 rows. The rows close up over a
    // skipped group: "Errors", second in the library, is row 1.
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(text(model, 0), "All");
    EXPECT_EQ(text(model, 1), "Errors");
    EXPECT_EQ(text(model, 2), "");
    EXPECT_EQ(text(model, 3), QString::fromUtf8("R\xC3\xA9seau"));
    EXPECT_EQ(model.filterAt(1), errors);
    EXPECT_EQ(model.filterAt(2), unnamed);
    EXPECT_EQ(model.filterAt(3), network);
    EXPECT_EQ(model.filterAt(4), nullptr);
    for (int row = 1; row < 4; ++row) {
        EXPECT_FALSE(font(model, row).bold()) << row;
        EXPECT_DOUBLE_EQ(fontPoints(font(model, row)), 12) << row;
        EXPECT_TRUE(model.flags(model.index(row, 0)).testFlag(Qt::ItemIsSelectable)) << row;
    }
}

TEST_F(FilterListModelTest, ReloadTakesTheLibraryAnew) {
    FilterListModel model(library);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    library.filterGroups().push_back(FilterGroup::groupWithName("Crashes"));
    EXPECT_EQ(model.rowCount(), 1); // not yet told
    model.reload();
    EXPECT_EQ(resets.count(), 1);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(text(model, 1), "Crashes");

    library.filterGroups().clear();
    model.reload();
    EXPECT_EQ(model.rowCount(), 1);
}
