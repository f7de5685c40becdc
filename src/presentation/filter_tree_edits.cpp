/*
 * Finds nodes in a filter tree by identity and adds or removes rows there. A selection is first
 * turned into a target group, and the add functions append to that group's children. Nodes store
 * no parent link that this code uses, so find walks down from root whenever a parent or a depth is
 * needed.
 */
#include "presentation/filter_tree_edits.h"

#include "presentation/filter_library_edits.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace driftwell::presentation {

namespace {

struct Found {
    model::FilterGroup* parent = nullptr;
    int depth = 0; // of parent
};

// Walks the tree without recursion (trees may be deep) looking for node.
Found find(model::FilterGroup& root, const model::FilterNode* node) {
    if (node == nullptr) {
        return {};
    }
    // Each entry pairs a group with its own depth, root being 1. The order of the walk does not
    // matter, since a node is matched by identity.
    std::vector<std::pair<model::FilterGroup*, int>> pending{{&root, 1}};
    while (!pending.empty()) {
        // Copied by value, because pop_back destroys the entry and the pushes below may reallocate
        // the vector.
        const auto [group, depth] = pending.back();
        pending.pop_back();
        for (const model::FilterNodePtr& child : group->children()) {
            if (child.get() == node) {
                return {group, depth};
            }
            if (child) {
                if (model::FilterGroup* nested = child->asGroup()) {
                    pending.emplace_back(nested, depth + 1);
                }
            }
        }
    }
    return {};
}

} // namespace

model::FilterGroup* parentGroupOf(model::FilterGroup& root, const model::FilterNode* node) {
    return find(root, node).parent;
}

model::FilterGroup& targetGroupForSelection(model::FilterGroup& root,
                                            const model::FilterNode* selected) {
    if (selected == nullptr || selected == &root) {
        return root;
    }
    // The parent is looked up even for a selected group, since that proves the group is under
    // root. A stale selection from another tree falls back to root instead of being changed.
    model::FilterGroup* parent = parentGroupOf(root, selected);
    if (parent == nullptr) {
        return root;
    }
    if (const model::FilterGroup* group = selected->asGroup()) {
        // The group was just found under the non-const root, so the cast only drops the const
        // added by the parameter.
        return *const_cast<model::FilterGroup*>(group);
    }
    return *parent;
}

int groupDepthOf(model::FilterGroup& root, const model::FilterGroup* group) {
    if (group == &root) {
        return 1;
    }
    const Found found = find(root, group);
    // find gives the parent's depth, so a group directly under root has 1 + 1 = 2. A null group
    // finds no parent and gives 0.
    return found.parent != nullptr ? found.depth + 1 : 0;
}

void addConditionRow(model::FilterGroup& root, const model::FilterNode* selected) {
    targetGroupForSelection(root, selected).children().push_back(makeEmptyCondition());
}

bool addGroupRow(model::FilterGroup& root, const model::FilterNode* selected) {
    model::FilterGroup& target = targetGroupForSelection(root, selected);
    // Groups past the deepest level are dropped by every operation on the tree, so the new
    // group would vanish when the filter is stored.
    if (groupDepthOf(root, &target) >= model::kMaxFilterGroupDepth) {
        return false;
    }
    target.children().push_back(makeNestedGroup());
    return true;
}

bool removeRow(model::FilterGroup& root, const model::FilterNode* node) {
    model::FilterGroup* parent = parentGroupOf(root, node);
    if (parent == nullptr) {
        return false;
    }
    auto& children = parent->children();
    // The parent was found by holding this node, so the search always succeeds and erase gets a
    // valid iterator. The erase may destroy the node, so callers must not use the pointer
    // afterwards unless they share ownership.
    const auto it = std::ranges::find_if(
        children, [node](const model::FilterNodePtr& child) { return child.get() == node; });
    children.erase(it);
    return true;
}

} // namespace driftwell::presentation
