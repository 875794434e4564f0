// Walking and driving a document-share tree as a person would, for the tools that script it
// (docshare_demo, collab_demo): the lists as indented text, a node by its shown name, and one
// command of the node's context menu.
#pragma once
#include <string>

#include "doc_share_tree.h"

// Both lists, one node a line ("  name (id 5, folder)"), children indented under their parent.
std::string DocShareOutline(const CDocShareTree& tree);
// The first node of the list (depth first) whose text is `name`; null when none.
HTREEITEM FindShareNode(const CDocShareTree& tree, BYTE list, const std::string& name);
// The same in either list (the web list first).
HTREEITEM FindShareNodeAnyList(const CDocShareTree& tree, const std::string& name);
// Right-clicks the node and chooses `command` ("DOCSHARE" menu); false when the node is null or not
// shown. A command the menu grays does nothing.
bool RunShareMenuCommand(CDocShareTree& tree, HTREEITEM node, UINT command);
