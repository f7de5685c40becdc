/*
 * Follows a filter drag from start to finish: whether it may begin, how it travels as text, where
 * a drop is offered, and what the drop does to the filter list. Resolving a drop yields a move or
 * nothing, and applying that move is a separate step, so the list can change in between. Both
 * displays show one underlying list, but the main one has an extra All row on top, and the
 * reserved "~exclusion" filter has a place in the list without having a row.
 */
#include "presentation/filter_drag.h"

#include "support/filter_libraries.h"

#include <gtest/gtest.h>

namespace driftwell::presentation {
namespace {

using support::libraryOf;
using support::namesOf;
using Names = std::vector<std::string>;
constexpr auto Main = FilterListKind::Main;
constexpr auto Manager = FilterListKind::Manager;

// Decoding checks the form of the text only. A negative row is read as a number, while one too
// large for 64 bits makes the whole text invalid.
TEST(FilterDragPayload, EncodesAndReadsBackOnlyWellFormedTexts) {
    EXPECT_EQ(encodeFilterDrag({Main, {3}}), "main 3");
    EXPECT_EQ(encodeFilterDrag({Manager, {0, 2}}), "manager 0 2");

    struct Case {
        std::string text;
        bool valid;
        // For invalid texts this and the rows are placeholders that the loop does not compare.
        FilterListKind source;
        std::vector<std::int64_t> rows;
    };
    const Case cases[] = {
        {"main 3", true, Main, {3}},
        {"manager 0 2", true, Manager, {0, 2}},
        {"main  4 ", true, Main, {4}},
        {"main -1", true, Main, {-1}}, // read, then refused by the drop
        {"", false, Main, {}},
        {"main", false, Main, {}},
        {"other 1", false, Main, {}},
        {"MAIN 1", false, Main, {}},
        {"main 1x", false, Main, {}},
        {"main 99999999999999999999999", false, Main, {}},
        {"main 1.5", false, Main, {}},
        {"main " + std::string(5000, '1'), false, Main, {}},
    };
    for (const Case& c : cases) {
        const auto drag = decodeFilterDrag(c.text);
        ASSERT_EQ(drag.has_value(), c.valid) << c.text;
        if (drag) {
            EXPECT_EQ(drag->source, c.source) << c.text;
            EXPECT_EQ(drag->rows, c.rows) << c.text;
        }
    }
    std::string many = "manager";
    for (int i = 0; i < 2000; ++i) {
        many += " 1";
    }
    // Every number here is well formed, so the text of 4007 characters is refused for its size
    // alone.
    EXPECT_FALSE(decodeFilterDrag(many));
}

// Row 0 is the All row in the main list only. A selection that includes it is refused whole, not
// reduced to its other rows.
TEST(FilterDragStart, NeverFromTheAllRow) {
    EXPECT_TRUE(canStartFilterDrag(Main, {1}));
    EXPECT_TRUE(canStartFilterDrag(Main, {3, 2}));
    EXPECT_FALSE(canStartFilterDrag(Main, {0}));
    EXPECT_FALSE(canStartFilterDrag(Main, {2, 0}));
    EXPECT_FALSE(canStartFilterDrag(Main, {}));
    EXPECT_TRUE(canStartFilterDrag(Manager, {0}));
    EXPECT_FALSE(canStartFilterDrag(Manager, {}));
}

TEST(FilterDropOffer, OnlyGapsAndNeverAboveAll) {
    struct Case {
        FilterListKind target;
        // Gap n lies just above row n, so with five rows gap 5 is below the last one. Gap 0 of the
        // main list would be above All and is refused.
        std::int64_t gap;
        bool ontoRow;
        bool offered;
    };
    // Five rows in either list.
    const Case cases[] = {
        {Main, 0, false, false},   {Main, 1, false, true},    {Main, 5, false, true},
        {Main, 6, false, false},   {Main, 2, true, false},    {Main, -1, false, false},
        {Manager, 0, false, true}, {Manager, 5, false, true}, {Manager, 6, false, false},
        {Manager, 1, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(filterDropAllowed(c.target, c.gap, 5, c.ontoRow), c.offered)
            << (c.target == Main ? "main" : "manager") << " gap " << c.gap << " onto " << c.ontoRow;
    }
}

// Main row r shows visible filter r - 1, and manager row r shows filter r. Dragging main row 1 to
// main gap 4 thus takes A and puts it just before D, the filter at row 4, giving B, ~exclusion, C,
// A, D. A gap below the last row means the end of the list. When several rows are dragged only the
// lowest numbered one moves, so {3, 1} moves A.
TEST(FilterDropTarget, MovesJustBeforeTheFilterShownAtTheGap) {
    // Visible: A 0, B 1, C 2, D 3. Main rows: All, A, B, C, D. Manager rows: A, B, C, D.
    // The drag's rows as a list, made a FilterDrag in the loop: GCC 12 at -O3 misreads a
    // table of vectors in vectors and stops a Release build.
    struct Drag {
        FilterListKind source;
        std::initializer_list<std::int64_t> rows;
    };
    struct Case {
        const char* label;
        Drag drag;
        FilterListKind target;
        std::int64_t gap;
        Names expected; // empty: refused
    };
    const Case cases[] = {
        {"main: last to the gap above row 1",
         {Main, {4}},
         Main,
         1,
         {"D", "A", "B", "~exclusion", "C"}},
        {"main: just above itself", {Main, {2}}, Main, 2, {"A", "B", "~exclusion", "C", "D"}},
        // B lands just before C, so after the reserved filter; the visible order is unchanged.
        {"main: just below itself", {Main, {2}}, Main, 3, {"A", "~exclusion", "B", "C", "D"}},
        {"main: first below the last row",
         {Main, {1}},
         Main,
         5,
         {"B", "~exclusion", "C", "D", "A"}},
        {"main: past the reserved filter",
         {Main, {1}},
         Main,
         4,
         {"B", "~exclusion", "C", "A", "D"}},
        {"main: the lowest row counts",
         {Main, {3, 1}},
         Main,
         5,
         {"B", "~exclusion", "C", "D", "A"}},
        {"main: from All", {Main, {0}}, Main, 3, {}},
        {"main: a row past the list", {Main, {5}}, Main, 1, {}},
        {"main: no rows", {Main, {}}, Main, 1, {}},
        {"manager: first below the last row",
         {Manager, {0}},
         Manager,
         4,
         {"B", "~exclusion", "C", "D", "A"}},
        {"manager: last to the top",
         {Manager, {3}},
         Manager,
         0,
         {"D", "A", "B", "~exclusion", "C"}},
        {"manager: B above D", {Manager, {1}}, Manager, 3, {"A", "~exclusion", "C", "B", "D"}},
        {"manager: just above itself",
         {Manager, {2}},
         Manager,
         2,
         {"A", "B", "~exclusion", "C", "D"}},
        {"manager: a row past the list", {Manager, {4}}, Manager, 0, {}},
        {"manager: a negative row", {Manager, {-1}}, Manager, 0, {}},
        // A drag from the other list is read by the list it started in.
        {"main row into the manager", {Main, {4}}, Manager, 0, {"D", "A", "B", "~exclusion", "C"}},
        {"manager row into the main list",
         {Manager, {0}},
         Main,
         5,
         {"B", "~exclusion", "C", "D", "A"}},
        {"manager row 0 is no All row",
         {Manager, {0}},
         Main,
         3,
         {"B", "~exclusion", "A", "C", "D"}},
    };
    for (const Case& c : cases) {
        model::FilterList groups = libraryOf({"A", "B", "~exclusion", "C", "D"});
        // Keeps the filters as they were, so that the check after the move can notice one that was
        // lost or doubled.
        const auto before = groups;
        const FilterDrag drag{c.drag.source, std::vector<std::int64_t>(c.drag.rows)};
        const auto move = resolveFilterDrop(groups, drag, c.target, c.gap);
        if (c.expected.empty()) {
            EXPECT_FALSE(move) << c.label;
            // A refused drop has no move to apply, so the remaining checks do not concern it.
            continue;
        }
        ASSERT_TRUE(move) << c.label;
        applyFilterDropMove(groups, *move);
        EXPECT_EQ(namesOf(groups), c.expected) << c.label;
        // A move, not a copy: the same filters, each once.
        for (const auto& filter : before) {
            EXPECT_EQ(std::count(groups.begin(), groups.end(), filter), 1) << c.label;
        }
    }
}

// The move has to identify its filter by more than a position: after A is gone, moving whatever
// stands at index 0 to the end would give C, B.
TEST(FilterDropTarget, AStaleMoveChangesNothing) {
    model::FilterList groups = libraryOf({"A", "B", "C"});
    const auto move = resolveFilterDrop(groups, {Manager, {0}}, Manager, 3);
    ASSERT_TRUE(move);
    groups.erase(groups.begin()); // the filter left before the move was made
    applyFilterDropMove(groups, *move);
    EXPECT_EQ(namesOf(groups), (Names{"B", "C"}));
}

} // namespace
} // namespace driftwell::presentation
