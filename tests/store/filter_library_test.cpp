/*
 * Checks how a list of filters is kept in a JSON file and how such files are exported and
 * imported. Tests write filters.json or fill the list through filterGroups(), load or save, and
 * then compare names, contents or the group objects themselves. A second FilterLibrary on the same
 * directory reads back what the first one saved. Filters whose names begin with a tilde stay in
 * the list but out of the visible one, and the first "~exclusion" is the one in force. The last
 * tests cover the default data directory, which depends on the environment.
 */
#include "store/filter_library.h"
#include "support/scoped_environment.h"

#include "model/filter_condition.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>
#include <pwd.h>
#include <unistd.h>

namespace driftwell::store {
namespace {

using model::FilterCondition;
using model::FilterGroup;
using model::FilterList;
using support::TempDir;

// The tag lets a test make two filters with the same name and different contents.
std::shared_ptr<FilterGroup> filterNamed(std::string_view name, std::string_view tag = "Tag") {
    auto group = FilterGroup::groupWithName(name);
    group->children().push_back(FilterCondition::conditionWithField("tag", model::kOpIs, tag));
    return group;
}

std::vector<std::string> namesOf(const FilterList& groups) {
    std::vector<std::string> names;
    for (const auto& group : groups) {
        names.push_back(group->name());
    }
    return names;
}

// Groups read from a file are new objects, so comparing the lists directly would compare pointers.
// This form compares the contents.
nlohmann::json dictionariesOf(const FilterList& groups) {
    nlohmann::json all = nlohmann::json::array();
    for (const auto& group : groups) {
        all.push_back(group->toDictionary());
    }
    return all;
}

class FilterLibraryTest : public ::testing::Test {
protected:
    std::string libraryDirectory() const { return dir_.filePath("com.orvanta.logcat"); }
    std::string libraryFile() const { return dir_.filePath("com.orvanta.logcat/filters.json"); }
    void writeLibraryFile(std::string_view text) const {
        dir_.writeFile("com.orvanta.logcat/filters.json", text);
    }
    std::string readLibraryFile() const { return dir_.readFile("com.orvanta.logcat/filters.json"); }

    // Must stay before library_, which is built from its path.
    TempDir dir_;
    FilterLibrary library_{dir_.path()};
};

TEST_F(FilterLibraryTest, FirstRunCreatesTheDirectoryAndTheFirstSaveTheFile) {
    EXPECT_FALSE(std::filesystem::exists(libraryDirectory()));
    // There is nothing to load, so the result is false, but the call still creates the directory.
    // The file itself comes only with the first save.
    EXPECT_FALSE(library_.loadFiltersFromDisk());
    EXPECT_TRUE(library_.filterGroups().empty());
    EXPECT_TRUE(library_.visibleFilterGroups().empty());
    EXPECT_EQ(library_.exclusionFilterGroup(), nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(libraryDirectory()));
    EXPECT_FALSE(std::filesystem::exists(libraryFile()));
    EXPECT_EQ(library_.filterStoragePath(), libraryFile());

    std::string error;
    ASSERT_TRUE(library_.saveFiltersToDisk(&error)) << error;
    const auto file = nlohmann::json::parse(readLibraryFile());
    // Both sides are parsed, so spacing and the order of keys do not matter here.
    EXPECT_EQ(file, nlohmann::json::parse(R"({"version": 1, "filters": []})"));
}

TEST_F(FilterLibraryTest, MalformedFilesLeaveTheListUnchanged) {
    const auto existing = filterNamed("Existing");
    struct Case {
        const char* label;
        std::string text;
    };
    const Case cases[] = {
        {"top level is an array", R"([{"type": "group", "name": "A"}])"},
        {"filters is an object", R"({"version": 1, "filters": {"name": "A"}})"},
        {"filters is missing", R"({"version": 1})"},
        {"filters is a string", R"({"filters": "A"})"},
        {"top level is a string", R"("filters")"},
        {"not JSON", R"({"filters": [)"},
        {"empty file", ""},
        {"invalid UTF-8 inside a name", "{\"filters\": [{\"name\": \"bad\xff\"}]}"},
        {"trailing garbage", R"({"filters": []} x)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Set again for each case, so that a case which did change the list could not spoil the
        // next one.
        library_.filterGroups() = {existing};
        writeLibraryFile(c.text);
        std::string error;
        EXPECT_FALSE(library_.loadFiltersFromDisk(&error));
        EXPECT_FALSE(error.empty());
        ASSERT_EQ(library_.filterGroups().size(), 1u);
        // Compares pointers: the very same group has to be there still, not an equal copy.
        EXPECT_EQ(library_.filterGroups()[0], existing);
    }

    // A library path that is a directory cannot be read either.
    std::filesystem::remove(libraryFile());
    std::filesystem::create_directory(libraryFile());
    EXPECT_FALSE(library_.loadFiltersFromDisk());
    EXPECT_EQ(library_.filterGroups().size(), 1u);
}

TEST_F(FilterLibraryTest, AnUnreadableFileIsMovedAsideBeforeAnySave) {
    // A valid beginning that stops before its closing brackets, like a file that was cut short.
    const std::string broken = R"({"version": 1, "filters": [{"type": "group", "name": "Mine")";
    writeLibraryFile(broken);
    EXPECT_FALSE(library_.loadFiltersFromDisk());
    ASSERT_TRUE(library_.movedAsidePath());
    const std::string& moved = *library_.movedAsidePath();
    const std::string prefix = libraryFile() + ".broken-";
    ASSERT_TRUE(moved.starts_with(prefix)) << moved;
    const std::string stamp = moved.substr(prefix.size());
    // Eight digits, a dash at index 8 and six digits make 15 characters.
    ASSERT_EQ(stamp.size(), 15u) << stamp; // YYYYMMDD-HHMMSS
    EXPECT_EQ(stamp[8], '-');
    EXPECT_FALSE(std::filesystem::exists(libraryFile()));

    library_.filterGroups() = {filterNamed("Fresh")};
    ASSERT_TRUE(library_.saveFiltersToDisk());
    // readFile() takes a path relative to the temporary directory, so the directory's path and the
    // slash after it are cut off.
    EXPECT_EQ(dir_.readFile(moved.substr(dir_.path().size() + 1)), broken)
        << "the user's file survives the save";

    // A second broken file in the same second gets a name of its own.
    writeLibraryFile("not json");
    // A separate library, so that library_ keeps its own moved-aside path for the comparison
    // below.
    FilterLibrary again(dir_.path());
    EXPECT_FALSE(again.loadFiltersFromDisk());
    ASSERT_TRUE(again.movedAsidePath());
    EXPECT_NE(*again.movedAsidePath(), moved);

    // A missing file is a first run: nothing is moved.
    FilterLibrary fresh(dir_.filePath("elsewhere"));
    EXPECT_FALSE(fresh.loadFiltersFromDisk());
    EXPECT_FALSE(fresh.movedAsidePath());
}

TEST_F(FilterLibraryTest, OnlyObjectElementsLoadAndVersionIsNotExamined) {
    // A load must replace the list, not add to it, so this filter has to be gone afterwards.
    library_.filterGroups() = {filterNamed("Replaced")};
    writeLibraryFile(R"({"version": 1, "filters": [
        42, "text", null, [],
        {"type": "group", "name": "A", "combination": "OR",
         "children": [{"type": "condition", "field": "message", "op": "is", "value": "x"}]}
    ]})");
    ASSERT_TRUE(library_.loadFiltersFromDisk());
    // The number, the text, the null and the array are skipped one by one, and the object after
    // them still loads.
    ASSERT_EQ(namesOf(library_.filterGroups()), std::vector<std::string>{"A"});
    const auto& a = library_.filterGroups()[0];
    EXPECT_TRUE(a->isOr());
    ASSERT_EQ(a->children().size(), 1u);

    // No "type", version 2, and no version at all.
    for (const char* text : {R"({"version": 2, "filters": [{"name": "B"}, {"name": "C"}]})",
                             R"({"filters": [{"name": "B"}, {"name": "C"}]})"}) {
        SCOPED_TRACE(text);
        writeLibraryFile(text);
        ASSERT_TRUE(library_.loadFiltersFromDisk());
        EXPECT_EQ(namesOf(library_.filterGroups()), (std::vector<std::string>{"B", "C"}));
    }
}

TEST_F(FilterLibraryTest, EmptyConditionsAreNotPrunedOnLoad) {
    writeLibraryFile(R"({"filters": [{"name": "A", "children": [
        {"type": "condition", "field": "tag", "value": ""},
        {"type": "group", "children": []}]}]})");
    ASSERT_TRUE(library_.loadFiltersFromDisk());
    ASSERT_EQ(library_.filterGroups().size(), 1u);
    // A condition with an empty value and a group without children both stay, so a half-finished
    // filter survives a restart.
    EXPECT_EQ(library_.filterGroups()[0]->children().size(), 2u);
}

TEST_F(FilterLibraryTest, SaveAndLoadRoundTrip) {
    // An unnamed OR group inside another, with non-ASCII letters and quotes in a value, exercises
    // nesting and escaping on the way to disk and back.
    auto nested = FilterGroup::groupWithName("", model::kCombinationOr);
    nested->children().push_back(FilterCondition::conditionWithField("level", "W+"));
    nested->children().push_back(
        FilterCondition::conditionWithField("message", model::kOpNotEndsWith, "Grüße \"quoted\""));
    auto first = FilterGroup::groupWithName("Network");
    first->children().push_back(FilterCondition::conditionWithField("app", "com.example"));
    first->children().push_back(nested);
    first->children().push_back(FilterCondition::conditionWithField("tid", model::kOpIsNot, ""));

    library_.filterGroups() = {first,
                               filterNamed("~exclusion", "chatty"),
                               filterNamed("", "unnamed"),
                               filterNamed("Network", "duplicate name"),
                               filterNamed("~mine", "reserved by the user"),
                               FilterGroup::groupWithName("Empty")};
    std::string error;
    ASSERT_TRUE(library_.saveFiltersToDisk(&error)) << error;

    const std::string text = readLibraryFile();
    // The file is indented by four spaces, and a parsed comparison would not notice if that
    // changed.
    EXPECT_NE(text.find("\n    \"version\": 1"), std::string::npos) << text;

    FilterLibrary reloaded(dir_.path());
    ASSERT_TRUE(reloaded.loadFiltersFromDisk(&error)) << error;
    EXPECT_EQ(dictionariesOf(reloaded.filterGroups()), dictionariesOf(library_.filterGroups()));
    // Six filters are stored and four are visible. Both names with a tilde are left out, while the
    // unnamed, the repeated and the empty filter are kept in their order.
    EXPECT_EQ(namesOf(reloaded.visibleFilterGroups()),
              (std::vector<std::string>{"Network", "", "Network", "Empty"}));
    ASSERT_NE(reloaded.exclusionFilterGroup(), nullptr);
    EXPECT_EQ(reloaded.exclusionFilterGroup(), reloaded.filterGroups()[1]);
}

TEST_F(FilterLibraryTest, VisibleFiltersAndExclusionAreViewsOfTheList) {
    const auto a = filterNamed("A");
    const auto exclusion = filterNamed("~exclusion");
    const auto unnamed = filterNamed("");
    const auto mine = filterNamed("~mine");
    const auto secondExclusion = filterNamed("~exclusion");
    // Hidden because of its tilde, but not taken as the exclusion although it comes first: the
    // name is compared with regard to case.
    const auto lookalike = filterNamed("~Exclusion");
    library_.filterGroups() = {a, lookalike, exclusion, unnamed, mine, secondExclusion};

    EXPECT_EQ(library_.visibleFilterGroups(), (FilterList{a, unnamed}));
    EXPECT_EQ(library_.exclusionFilterGroup(), exclusion);
    // Index 2 is the first "~exclusion". With it gone the second takes over at once, since both
    // views follow the list's current contents.
    library_.filterGroups().erase(library_.filterGroups().begin() + 2);
    EXPECT_EQ(library_.exclusionFilterGroup(), secondExclusion);
}

TEST_F(FilterLibraryTest, FailedSaveKeepsTheOldFileAndTheList) {
    library_.filterGroups() = {filterNamed("Small")};
    ASSERT_TRUE(library_.saveFiltersToDisk());
    const std::string before = readLibraryFile();

    auto big = FilterGroup::groupWithName("Big");
    // 5000 conditions make the new file far larger than the limit set below, which is only 1024
    // bytes above the old file's size.
    for (int i = 0; i < 5000; ++i) {
        big->children().push_back(
            FilterCondition::conditionWithField("message", "value " + std::to_string(i)));
    }
    library_.filterGroups().push_back(big);
    std::string error;
    {
        support::ScopedFileSizeLimit limit(before.size() + 1024);
        ASSERT_TRUE(limit.active());
        EXPECT_FALSE(library_.saveFiltersToDisk(&error));
    }
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readLibraryFile(), before);
    // The unsaved filter stays in memory, so a later save can still write it.
    EXPECT_EQ(namesOf(library_.filterGroups()), (std::vector<std::string>{"Small", "Big"}));
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(libraryDirectory())) {
        entries.push_back(entry.path().filename().string());
    }
    // The failed attempt must leave no temporary file and no second copy behind.
    EXPECT_EQ(entries, std::vector<std::string>{"filters.json"});
}

TEST_F(FilterLibraryTest, UnusableDirectoryFailsQuietly) {
    // The application-support directory is a regular file: nothing can be created below it.
    dir_.writeFile("support", "not a directory");
    FilterLibrary library(dir_.filePath("support"));
    library.filterGroups() = {filterNamed("A")};
    std::string error;
    EXPECT_FALSE(library.saveFiltersToDisk(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(library.loadFiltersFromDisk());
    EXPECT_EQ(namesOf(library.filterGroups()), std::vector<std::string>{"A"});
    EXPECT_EQ(dir_.readFile("support"), "not a directory");
}

TEST_F(FilterLibraryTest, DeeplyNestedFileLoads) {
    // Deep enough that code which calls itself once per level could run out of stack while
    // parsing, building, saving or freeing the tree.
    constexpr int kDepth = 100000;
    std::string text = R"({"version": 1, "filters": [{"name": "deep", "children": [)";
    for (int i = 0; i < kDepth; ++i) {
        text += R"({"type": "group", "children": [)";
    }
    text += R"({"type": "condition", "field": "tag", "value": "x"})";
    // Each level opened an object and its children array, so each is closed by "]}". The final
    // "]}]}" ends the "deep" group, the filters array and the top object.
    for (int i = 0; i < kDepth; ++i) {
        text += "]}";
    }
    text += "]}]}";
    writeLibraryFile(text);

    std::string error;
    ASSERT_TRUE(library_.loadFiltersFromDisk(&error)) << error;
    EXPECT_EQ(namesOf(library_.filterGroups()), std::vector<std::string>{"deep"});
    ASSERT_TRUE(library_.saveFiltersToDisk(&error)) << error;
    FilterLibrary reloaded(dir_.path());
    ASSERT_TRUE(reloaded.loadFiltersFromDisk(&error)) << error;
    EXPECT_EQ(namesOf(reloaded.filterGroups()), std::vector<std::string>{"deep"});
}

class FilterExchangeTest : public FilterLibraryTest {
protected:
    std::string exportPath() const { return dir_.filePath("export.json"); }
};

TEST_F(FilterExchangeTest, ExportWritesReservedFiltersToo) {
    // The whole list is passed, not the visible one, so hidden filters reach the exported file
    // too.
    library_.filterGroups() = {filterNamed("A"), filterNamed("~exclusion"), filterNamed("~mine")};
    std::string error;
    ASSERT_TRUE(writeFilterFile(exportPath(), library_.filterGroups(), &error)) << error;
    const auto exported = readFilterFile(exportPath(), &error);
    ASSERT_TRUE(exported.has_value()) << error;
    EXPECT_EQ(namesOf(*exported), (std::vector<std::string>{"A", "~exclusion", "~mine"}));
    EXPECT_EQ(dictionariesOf(*exported), dictionariesOf(library_.filterGroups()));
}

TEST_F(FilterExchangeTest, MergeKeepsTheOldExclusionInForce) {
    const auto oldExclusion = filterNamed("~exclusion", "old");
    const auto existing = filterNamed("A");
    library_.filterGroups() = {existing, oldExclusion};
    ASSERT_TRUE(
        writeFilterFile(exportPath(), {filterNamed("A", "other"), filterNamed("~exclusion")}));

    const auto imported = readFilterFile(exportPath());
    ASSERT_TRUE(imported.has_value());
    library_.applyImport(*imported, ImportChoice::Merge);
    // Merging appends without looking at names, so both names now appear twice.
    EXPECT_EQ(namesOf(library_.filterGroups()),
              (std::vector<std::string>{"A", "~exclusion", "A", "~exclusion"}));
    // The old exclusion comes first in the merged list, and the first one wins; the imported one
    // has no effect while it is there.
    EXPECT_EQ(library_.exclusionFilterGroup(), oldExclusion);
    // Both filters named "A" stay listed, the existing one first.
    const auto visible = library_.visibleFilterGroups();
    ASSERT_EQ(visible.size(), 2u);
    EXPECT_EQ(visible[0], existing);
    EXPECT_EQ(visible[1], (*imported)[0]);
}

TEST_F(FilterExchangeTest, ReplaceWithoutExclusionRemovesIt) {
    library_.filterGroups() = {filterNamed("A"), filterNamed("~exclusion")};
    ASSERT_TRUE(writeFilterFile(exportPath(), {filterNamed("B"), filterNamed("C")}));
    const auto imported = readFilterFile(exportPath());
    ASSERT_TRUE(imported.has_value());
    library_.applyImport(*imported, ImportChoice::Replace);
    // The imported groups themselves become the list, in the same order, and nothing of the old
    // list is left.
    EXPECT_EQ(library_.filterGroups(), *imported);
    EXPECT_EQ(library_.exclusionFilterGroup(), nullptr);
}

TEST_F(FilterExchangeTest, ReplacingWithTheLibraryItselfKeepsIt) {
    library_.filterGroups() = {filterNamed("A"), filterNamed("B")};
    const FilterList before = library_.filterGroups();
    // The argument is the library's own list. Emptying that list before copying the argument would
    // lose every filter.
    library_.applyImport(library_.filterGroups(), ImportChoice::Replace);
    EXPECT_EQ(library_.filterGroups(), before);
}

TEST_F(FilterExchangeTest, WhatCountsAsNothingToImport) {
    struct Case {
        const char* label;
        std::string text;
        // Tells two outcomes apart: a readable file without filters gives an empty list, and an
        // unreadable one gives nullopt.
        bool readable;
    };
    const Case cases[] = {
        {"empty filters array", R"({"version": 1, "filters": []})", true},
        {"no object among the elements", R"({"filters": [1, "a", null]})", true},
        {"no filters array", R"({"version": 1})", false},
        {"filters is an object", R"({"filters": {}})", false},
        {"not JSON", "filters", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        dir_.writeFile("import.json", c.text);
        std::string error;
        const auto imported = readFilterFile(dir_.filePath("import.json"), &error);
        ASSERT_EQ(imported.has_value(), c.readable);
        if (imported) {
            EXPECT_TRUE(imported->empty());
        } else {
            // The message has to name the file.
            EXPECT_NE(error.find("import.json"), std::string::npos) << error;
        }
    }
    EXPECT_EQ(readFilterFile(dir_.filePath("missing.json")), std::nullopt);
}

TEST(FilterImportTexts, AlertTextsCarryTheCount) {
    // The two places word the question differently, and "filter(s)" stays the same for a count of
    // one.
    EXPECT_EQ(importAlertTextFromMenu(3), "3 filter(s) found. Replace existing filters or merge?");
    EXPECT_EQ(importAlertTextFromManager(1), "1 filter(s) found. Replace existing or merge?");
}

TEST(ApplicationSupportDirectory, FollowsXdgDataHomeThenHome) {
    // A fixed HOME makes the fallback path the same for whoever runs the test.
    support::ScopedEnvironment home("HOME", "/home/tester");
    struct Case {
        const char* label;
        const char* dataHome;
        std::string expected;
    };
    const Case cases[] = {
        {"set", "/data/share", "/data/share"},
        {"unset", nullptr, "/home/tester/.local/share"},
        {"empty", "", "/home/tester/.local/share"},
        {"relative is ignored", "relative/share", "/home/tester/.local/share"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A null value stands for an unset variable. The object lives for one pass of the loop, so
        // each case starts from the earlier environment.
        support::ScopedEnvironment dataHome("XDG_DATA_HOME", c.dataHome);
        EXPECT_EQ(defaultApplicationSupportDirectory(), c.expected);
    }
}

TEST(ApplicationSupportDirectory, WithoutHomeUsesThePasswordDatabase) {
    const passwd* entry = ::getpwuid(::getuid());
    if (entry == nullptr || entry->pw_dir == nullptr || *entry->pw_dir == '\0') {
        GTEST_SKIP() << "this user has no entry in the password database";
    }
    // Copied now because getpwuid() returns storage that a later call may overwrite, and the
    // function under test may make one.
    const std::string expected = std::string(entry->pw_dir) + "/.local/share";
    // Both variables have to be unset, since either would be used before the password database.
    support::ScopedEnvironment dataHome("XDG_DATA_HOME", nullptr);
    support::ScopedEnvironment home("HOME", nullptr);
    EXPECT_EQ(defaultApplicationSupportDirectory(), expected);
}

} // namespace
} // namespace driftwell::store
