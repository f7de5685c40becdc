/*
 * Checks the names given to duplicated filters and the titles shown for filters without a name. A
 * duplicate takes the source name with " Copied" added and, where that is taken, a number from 2
 * upwards until a free name is found.
 */
#include "presentation/filter_naming.h"

#include "support/filter_libraries.h"

#include <gtest/gtest.h>

namespace driftwell::presentation {
namespace {

using support::libraryOf;

TEST(FilterNaming, DuplicateTakesTheFirstFreeName) {
    struct Case {
        model::FilterList library;
        std::string source;
        std::string expected;
    };
    // With "Errors Copied" and "Errors Copied 3" in the library, the plain name is taken and 2 is
    // free, so the search ends there. A suffix already in the source is not stripped, hence
    // "Errors Copied Copied".
    const Case cases[] = {
        {libraryOf({"Errors"}), "Errors", "Errors Copied"},
        {libraryOf({"Errors", "Errors Copied"}), "Errors", "Errors Copied 2"},
        {libraryOf({"Errors", "Errors Copied", "Errors Copied 2"}), "Errors", "Errors Copied 3"},
        // A gap is filled; names of other filters and letter case do not count.
        {libraryOf({"Errors", "Errors Copied", "Errors Copied 3"}), "Errors", "Errors Copied 2"},
        {libraryOf({"Errors", "errors copied"}), "Errors", "Errors Copied"},
        // Reserved filters count too.
        {libraryOf({"Errors", "~x", "Errors Copied"}), "Errors", "Errors Copied 2"},
        {libraryOf({""}), "", " Copied"},
        {libraryOf({"", " Copied"}), "", " Copied 2"},
        {libraryOf({"Errors Copied"}), "Errors Copied", "Errors Copied Copied"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(duplicateFilterName(c.library, c.source), c.expected) << c.source;
    }
}

TEST(FilterNaming, DuplicatingThreeTimesNumbersTheCopies) {
    model::FilterList groups = libraryOf({"Net"});
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        names.push_back(duplicateFilterName(groups, "Net"));
        // The function only proposes a name, so each one must join the library before the next is
        // asked for; otherwise all three would be "Net Copied".
        groups.push_back(support::namedFilter(names.back()));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Net Copied", "Net Copied 2", "Net Copied 3"}));
}

TEST(FilterNaming, TitlesOfFiltersWithoutAName) {
    EXPECT_EQ(managerRowTitle("Errors"), "Errors");
    EXPECT_EQ(managerRowTitle(""), "(unnamed)");
    EXPECT_EQ(copyFromItemTitle("Errors", 2), "Errors");
    // The number is used only when the name is empty, and keeps several unnamed filters apart in
    // one menu.
    EXPECT_EQ(copyFromItemTitle("", 3), "(unnamed #3)");
}

} // namespace
} // namespace driftwell::presentation
