/*
 * Builds small filter trees in code and checks five operations on them: matching a record, pruning
 * empty parts, deep copying, writing to JSON and reading back. Trees are assembled from shared
 * pointers, so a test can keep a pointer to an inner node and later compare identity or state
 * through it. The later tests chain groups past kMaxFilterGroupDepth and expect the operations to
 * agree on where the tree ends. Malformed JSON members are expected to cost only themselves, with
 * a usable group as the result.
 */
#include "model/filter_group.h"

#include "model/filter_condition.h"
#include "model/log_entry.h"
#include "support/records.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>
#include <string>

namespace driftwell::model {
namespace {

using support::makeRecord;

std::shared_ptr<FilterCondition> cond(const char* field, std::int64_t op, const char* value) {
    return FilterCondition::conditionWithField(field, op, value);
}

// Children go in through the mutable reference that children() returns, without any filtering, so
// null pointers and nodes of other kinds reach the tree as given. Nodes are shared rather than
// copied, which lets one condition appear twice in a group or in several trees.
std::shared_ptr<FilterGroup> group(std::int64_t combination, std::vector<FilterNodePtr> children,
                                   const char* name = "") {
    auto g = FilterGroup::groupWithName(name, combination);
    g->children() = std::move(children);
    return g;
}

// A node of a kind the tree does not know, as a later editor might add.
class OtherNode final : public FilterNode {
public:
    explicit OtherNode(bool result) : result_(result) {}
    bool matchesEntry(const LogEntry&) const override { return result_; }
    // Makes a new object, so the copy test can tell by address whether a group cloned this child
    // or merely shared it.
    std::shared_ptr<FilterNode> copyNode() const override {
        return std::make_shared<OtherNode>(result_);
    }
    nlohmann::json toDictionary() const override { return {{"type", "other"}}; }

private:
    bool result_;
};

TEST(FilterGroup, Matching) {
    const auto e = makeRecord("E", "ActivityManager", "Start proc");
    // Passes because matching ignores case: "activity" is found in the tag "ActivityManager".
    const auto yes = cond("tag", kOpContains, "activity");
    const auto no = cond("tag", kOpIs, "window");
    // A condition with an empty value counts as a match, not as absent. In the table, OR over {no,
    // empty} is expected to be true, while {no} alone would be false.
    const auto empty = cond("tag", kOpIs, "");
    // Groups without usable children match under either combination, and a lone null child gives
    // the same result as an empty list. Any combination value other than kCombinationAnd acts as
    // OR, which the rows with 7 and -1 pin down.
    struct Case {
        const char* what;
        std::shared_ptr<FilterGroup> group;
        bool expected;
    } cases[] = {
        {"empty AND", group(kCombinationAnd, {}), true},
        {"empty OR", group(kCombinationOr, {}), true},
        {"AND all", group(kCombinationAnd, {yes, yes}), true},
        {"AND one fails", group(kCombinationAnd, {yes, no}), false},
        {"OR one", group(kCombinationOr, {no, yes}), true},
        {"OR none", group(kCombinationOr, {no, no}), false},
        {"OR with an empty condition", group(kCombinationOr, {no, empty}), true},
        {"any other combination is OR", group(7, {no, yes}), true},
        {"negative combination is OR", group(-1, {no, yes}), true},
        {"nested", group(kCombinationAnd, {yes, group(kCombinationOr, {no, yes})}), true},
        {"nested fails", group(kCombinationAnd, {yes, group(kCombinationOr, {no, no})}), false},
        {"nested empty group", group(kCombinationOr, {no, group(kCombinationAnd, {})}), true},
        {"null children are ignored", group(kCombinationOr, {nullptr, yes}), true},
        {"only null children", group(kCombinationOr, {nullptr}), true},
        {"other nodes are asked", group(kCombinationAnd, {yes, std::make_shared<OtherNode>(false)}),
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.group->matchesEntry(*e), c.expected) << c.what;
    }
}

TEST(FilterGroup, PruningRemovesEmptyConditionsAndGroupsLeftEmpty) {
    auto keep1 = cond("tag", kOpIs, "a");
    // A single space is a value, so this condition must survive pruning.
    auto keep2 = cond("message", kOpContains, " ");
    auto other = std::make_shared<OtherNode>(true);
    auto nestedKeep = group(kCombinationOr, {cond("pid", kOpIs, ""), keep2});
    // Seven children go in and three stay. The empty condition, the null and the two groups that
    // end up empty are dropped. The OR group around an empty AND group goes only if pruning works
    // from the inside out, since it becomes empty once its child is removed.
    auto top =
        group(kCombinationAnd,
              {cond("tag", kOpIs, ""), keep1, group(kCombinationAnd, {cond("tag", kOpIs, "")}),
               nestedKeep, nullptr, group(kCombinationOr, {group(kCombinationAnd, {})}), other},
              "top");
    // Pruning edits the tree in place: survivors keep their order and identity, so the checks
    // compare pointers.
    top->removeEmptyConditions();
    ASSERT_EQ(top->children().size(), 3u);
    EXPECT_EQ(top->children()[0], keep1);
    EXPECT_EQ(top->children()[1], nestedKeep);
    EXPECT_EQ(top->children()[2], other);
    ASSERT_EQ(nestedKeep->children().size(), 1u);
    EXPECT_EQ(nestedKeep->children()[0], keep2);

    // The root is kept even when nothing is left in it, because it has no parent to be removed
    // from.
    auto allEmpty = group(kCombinationAnd,
                          {cond("tag", kOpIs, ""), group(kCombinationOr, {cond("app", 0, "")})});
    allEmpty->removeEmptyConditions();
    EXPECT_TRUE(allEmpty->children().empty());
}

TEST(FilterGroup, CopyIsDeep) {
    auto inner = cond("tag", kOpIs, "a");
    auto nested = group(kCombinationOr, {inner, std::make_shared<OtherNode>(true)});
    auto source = group(kCombinationAnd, {nested, cond("pid", kOpIs, "1")}, "Filter");
    const auto copy = source->copy();
    EXPECT_EQ(copy->name(), "Filter");
    EXPECT_EQ(copy->combination(), kCombinationAnd);
    // Equal dictionaries do not prove a full copy, since nodes of other kinds are not written. The
    // child count and pointer checks below cover the OtherNode.
    EXPECT_EQ(copy->toDictionary(), source->toDictionary());
    ASSERT_EQ(copy->children().size(), 2u);
    FilterGroup* copiedNested = copy->children()[0]->asGroup();
    ASSERT_NE(copiedNested, nullptr);
    EXPECT_NE(copiedNested, nested.get());
    ASSERT_EQ(copiedNested->children().size(), 2u);
    EXPECT_NE(copiedNested->children()[1], nested->children()[1]);
    FilterCondition* copiedInner = copiedNested->children()[0]->asCondition();
    ASSERT_NE(copiedInner, nullptr);
    EXPECT_NE(copiedInner, inner.get());

    // Changes every level of the copy, then looks for traces in the source. The value has to be
    // set before clear(), because copiedInner is a raw pointer to a node that the copied group's
    // child list keeps alive.
    copiedInner->setValue("changed");
    copiedNested->setCombination(kCombinationAnd);
    copiedNested->children().clear();
    copy->setName("Other");
    EXPECT_EQ(inner->value(), "a");
    EXPECT_EQ(nested->combination(), kCombinationOr);
    EXPECT_EQ(nested->children().size(), 2u);
    EXPECT_EQ(source->name(), "Filter");
}

TEST(FilterGroup, DictionaryRoundTrip) {
    auto tree =
        group(kCombinationOr,
              {cond("tag", kOpIs, "Activity"), cond("message", kOpNotEndsWith, "caf\xC3\xA9"),
               group(kCombinationAnd,
                     {cond("level", kOpContains, "W+"), group(5, {cond("pid", kOpIsNot, "0")})}),
               cond("nonsense", kOpBeginsWith, ""), cond("app", 9, "x"),
               std::make_shared<OtherNode>(true)},
              "My \"filter\"");
    const nlohmann::json written = tree->toDictionary();
    EXPECT_EQ(written["type"], "group");
    EXPECT_EQ(written["name"], "My \"filter\"");
    EXPECT_EQ(written["combination"], "OR");
    ASSERT_EQ(written["children"].size(), 5u); // the other node is not written
    // An empty name is left out of the dictionary and reads back as an empty string.
    EXPECT_FALSE(written["children"][2].contains("name"));
    EXPECT_EQ(written["children"][2]["combination"], "AND");
    EXPECT_EQ(written["children"][2]["children"][1]["combination"], "OR");

    // Goes through actual text, so the quotes in the name and the two-byte character in a value
    // must survive escaping and parsing.
    const auto back = FilterGroup::groupFromDictionary(nlohmann::json::parse(written.dump(2)));
    EXPECT_EQ(back->name(), "My \"filter\"");
    EXPECT_EQ(back->combination(), kCombinationOr);
    ASSERT_EQ(back->children().size(), 5u);
    const FilterCondition* c0 = back->children()[0]->asCondition();
    ASSERT_NE(c0, nullptr);
    EXPECT_EQ(c0->field(), "tag");
    EXPECT_EQ(c0->op(), kOpIs);
    EXPECT_EQ(c0->value(), "Activity");
    EXPECT_EQ(back->children()[1]->asCondition()->value(), "caf\xC3\xA9");
    const FilterGroup* g2 = back->children()[2]->asGroup();
    ASSERT_NE(g2, nullptr);
    EXPECT_EQ(g2->name(), "");
    EXPECT_EQ(g2->combination(), kCombinationAnd);
    // Combination 5 comes back as 1 and operator 9 as 0; everything else is as written.
    EXPECT_EQ(g2->children()[1]->asGroup()->combination(), kCombinationOr);
    EXPECT_EQ(back->children()[3]->asCondition()->field(), "nonsense");
    EXPECT_EQ(back->children()[4]->asCondition()->op(), kOpContains);
    // Unknown numbers are normalized when written, so writing the read-back tree again gives the
    // same dictionary: combination 5 is already "OR" in the first one.
    EXPECT_EQ(back->toDictionary(), written);

    const auto e = makeRecord("W", "activity", "x");
    // The original matches anyway through its OtherNode(true) under OR. The read-back tree lacks
    // that node, so it has to match through one of its own children.
    EXPECT_EQ(back->matchesEntry(*e), tree->matchesEntry(*e));
}

TEST(FilterGroup, ReadingSkipsWhatItDoesNotKnow) {
    // The root's own "type" is not checked, so one marked "condition" still yields a group with
    // its two children. For children the type text must be exact: "Condition" and 5 are skipped,
    // while a bare {"type":"condition"} is accepted without field or value.
    struct Case {
        const char* json;
        const char* name;
        std::int64_t combination;
        std::size_t children;
    } cases[] = {
        {R"({})", "", kCombinationAnd, 0},
        {R"({"name":"n","combination":"OR","children":[]})", "n", kCombinationOr, 0},
        {R"({"combination":"or"})", "", kCombinationAnd, 0}, // exact text only
        {R"({"combination":"AND "})", "", kCombinationAnd, 0},
        {R"({"children":[1,"text",{"type":"note"},{"value":"x"},null,[]]})", "", kCombinationAnd,
         0},
        {R"({"children":{"type":"condition"}})", "", kCombinationAnd, 0},
        {R"({"children":"x"})", "", kCombinationAnd, 0},
        {R"({"type":"condition","children":[{"type":"condition"},{"type":"group"}]})", "",
         kCombinationAnd, 2},
        {R"({"children":[{"type":"Condition"},{"type":5},{"type":"group","children":[]}]})", "",
         kCombinationAnd, 1},
        // Members of the wrong kind read as missing.
        {R"({"name":5,"combination":1})", "", kCombinationAnd, 0},
        {R"({"name":["a"],"combination":{"OR":true}})", "", kCombinationAnd, 0},
        {R"({"name":"kept","combination":true})", "kept", kCombinationAnd, 0},
        // Not a dictionary: still a new, empty group.
        {R"([{"type":"condition"}])", "", kCombinationAnd, 0},
        {R"(42)", "", kCombinationAnd, 0},
    };
    for (const Case& c : cases) {
        const auto g = FilterGroup::groupFromDictionary(nlohmann::json::parse(c.json));
        // Even input such as 42 must give a group, never null; the checks below dereference it.
        ASSERT_TRUE(g) << c.json;
        EXPECT_EQ(g->name(), c.name) << c.json;
        EXPECT_EQ(g->combination(), c.combination) << c.json;
        EXPECT_EQ(g->children().size(), c.children) << c.json;
    }
}

// Counts levels with the root as 1, so a group holding one group gives 2. It loops instead of
// recursing and follows the last group child of each level, which is enough for the single chains
// built here but is not the maximum depth of a branching tree.
int depthOf(const FilterGroup& g) {
    int depth = 1;
    for (const FilterGroup* p = &g;;) {
        const FilterGroup* next = nullptr;
        for (const auto& child : p->children()) {
            if (child && child->asGroup()) {
                next = child->asGroup();
            }
        }
        if (!next) {
            return depth;
        }
        p = next;
        ++depth;
    }
}

// A filter file from outside with 100,000 nested groups, each holding a condition that
// matches and the next group: reading keeps kMaxFilterGroupDepth levels and drops the rest.
TEST(FilterGroup, DeeplyNestedDictionaryIsCutAtTheDepthBound) {
    constexpr int kLevels = 100000;
    std::string text;
    text.reserve(kLevels * 80);
    for (int i = 0; i < kLevels; ++i) {
        text += R"({"type":"group","combination":"AND","children":[)"
                R"({"type":"condition","field":"tag","op":"contains","value":"act"},)";
    }
    // The innermost group fails every record; it lies far past the bound.
    text += R"({"type":"condition","field":"tag","op":"is","value":"never"})";
    // Closes one child array and one group object per level opened above.
    for (int i = 0; i < kLevels; ++i) {
        text += "]}";
    }
    const nlohmann::json parsed = nlohmann::json::parse(text);
    const auto g = FilterGroup::groupFromDictionary(parsed);
    EXPECT_EQ(depthOf(*g), kMaxFilterGroupDepth);

    const auto e = makeRecord("I", "ActivityManager", "m");
    // The kept levels pass because the tag contains "act". A true result also shows that the
    // failing innermost condition took no part.
    EXPECT_TRUE(g->matchesEntry(*e));
    // Guards against a tree that matches everything: the kept conditions must still reject a tag
    // without "act".
    EXPECT_FALSE(g->matchesEntry(*makeRecord("I", "Window", "m")));
    EXPECT_EQ(depthOf(*g->copy()), kMaxFilterGroupDepth);
    const nlohmann::json written = g->toDictionary();
    EXPECT_EQ(depthOf(*FilterGroup::groupFromDictionary(written)), kMaxFilterGroupDepth);
    // No condition here has an empty value, so pruning must leave the depth unchanged.
    g->removeEmptyConditions();
    EXPECT_EQ(depthOf(*g), kMaxFilterGroupDepth);
}

// A tree built in code past the bound behaves as its written and read-back form.
TEST(FilterGroup, GroupsPastTheBoundAreAbsentInEveryOperation) {
    auto top = FilterGroup::groupWithName("deep", kCombinationOr);
    FilterGroup* level = top.get();
    // Starts at 1 because top is the first level, so the finished chain has kMaxFilterGroupDepth +
    // 20 levels.
    for (int depth = 1; depth < kMaxFilterGroupDepth + 20; ++depth) {
        auto next = FilterGroup::groupWithName("", kCombinationOr);
        level->children().push_back(cond("tag", kOpIs, "never"));
        level->children().push_back(next);
        // The raw pointer stays valid after next goes out of scope, since the parent's child list
        // now owns the group.
        level = next.get();
    }
    // Without a condition the innermost group would be empty and therefore match.
    level->children().push_back(cond("tag", kOpIs, "never"));
    const auto e = makeRecord("I", "Tag", "m");
    // Level kMaxFilterGroupDepth's group child is absent, so that group is one failing
    // condition; the OR chain fails.
    EXPECT_FALSE(top->matchesEntry(*e));
    const auto back = FilterGroup::groupFromDictionary(top->toDictionary());
    EXPECT_FALSE(back->matchesEntry(*e));
    EXPECT_EQ(depthOf(*back), kMaxFilterGroupDepth);
    EXPECT_EQ(depthOf(*top->copy()), kMaxFilterGroupDepth);

    // An OR group whose only child is past the bound is an empty group: it matches.
    auto orTop = FilterGroup::groupWithName("", kCombinationAnd);
    level = orTop.get();
    // Leaves the chain at kMaxFilterGroupDepth - 1 levels, so the group added after the loop sits
    // exactly at the bound and its child one past it.
    for (int depth = 1; depth < kMaxFilterGroupDepth - 1; ++depth) {
        auto next = FilterGroup::groupWithName("", kCombinationAnd);
        level->children().push_back(next);
        level = next.get();
    }
    auto last = FilterGroup::groupWithName("", kCombinationOr); // at the bound
    // This condition fails for the record, so the tree can match only if the group holding it is
    // treated as absent.
    last->children().push_back(group(kCombinationAnd, {cond("tag", kOpIs, "never")}));
    level->children().push_back(last);
    EXPECT_TRUE(orTop->matchesEntry(*e));
    EXPECT_TRUE(FilterGroup::groupFromDictionary(orTop->toDictionary())->matchesEntry(*e));
    // Pruning also ignores the group past the bound. That leaves the last group empty, so it is
    // removed, then its parent, and so on up to the root, which stays without children.
    orTop->removeEmptyConditions();
    EXPECT_TRUE(orTop->children().empty());
}

} // namespace
} // namespace driftwell::model
