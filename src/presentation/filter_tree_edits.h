#pragma once
// Adding and removing rows of a filter tree in the condition outline, without the toolkit: the
// group a new row goes into, and removing a node with everything under it.

#include "model/filter_group.h"
#include "model/filter_node.h"

namespace driftwell::presentation {

// The group that holds node somewhere under root (root itself for a top-level node); null when
// node is not in the tree or is root.
model::FilterGroup* parentGroupOf(model::FilterGroup& root, const model::FilterNode* node);

// Where a new row goes for the selected node: no selection (null) gives root, a group row that
// group, a condition row the group that holds it. A node not in the tree gives root.
model::FilterGroup& targetGroupForSelection(model::FilterGroup& root,
                                            const model::FilterNode* selected);

// How many groups deep node lies: 1 for root, 2 for a group at the top level of root, and so
// on; 0 when it is not in the tree.
int groupDepthOf(model::FilterGroup& root, const model::FilterGroup* group);

// "+ Condition": an empty condition at the end of the target group.
void addConditionRow(model::FilterGroup& root, const model::FilterNode* selected);
// "+ Group": a nested group (AND, one empty condition) at the end of the target group. False,
// and nothing changes, when the target already lies at the deepest level a filter keeps.
bool addGroupRow(model::FilterGroup& root, const model::FilterNode* selected);
// "Remove": takes node, and everything in it, out of the group that holds it. False when node
// is null, root or not in the tree.
bool removeRow(model::FilterGroup& root, const model::FilterNode* node);

} // namespace driftwell::presentation
