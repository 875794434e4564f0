/*
 * Walks the tree only through its public child and sibling calls, so the outline and the searches
 * see collapsed nodes too. The menu runner puts the wanted command in g_menuChoice, installs
 * ChooseMenuItem as the popup driver and opens the real context menu at the node. That shared
 * global allows one scripted menu at a time.
 */
#include "doc_share_walk.h"

#include <functional>

#include "ui_menu.h"
#include "ui_test_support.h"

namespace {

std::string Outline(const CDocShareTree& tree, HTREEITEM node, int depth) {
  std::string out;
  for (HTREEITEM c = tree.GetChildItem(node); c; c = tree.GetNextSiblingItem(c)) {
    const DocShareItem* item = tree.GetShareItem(c);
    // Children of a list root (depth 0) get two spaces, their children four.
    out += std::string(depth * 2 + 2, ' ') + tree.GetItemText(c).GetString();
    if (item) out += " (id " + std::to_string(item->itemId) + (item->IsFolder() ? ", folder)" : ", document)");
    out += "\n" + Outline(tree, c, depth + 1);
  }
  return out;
}

// The menu driver's choice: the visible position of the command, -1 when the menu lacks it.
UINT g_menuChoice = 0;
int ChooseMenuItem(HMENU menu) {
  int visible = 0;
  for (const MenuItemData& item : menu->items) {
    if (item.id == g_menuChoice) return visible;
    // Separators take no position: with Open, a separator, then New folder, New folder is 1.
    if (!(item.flags & MF_SEPARATOR)) ++visible;
  }
  return -1;
}

}  // namespace

std::string DocShareOutline(const CDocShareTree& tree) {
  std::string out;
  for (BYTE list : {kShareListWeb, kShareListBoard}) {
    HTREEITEM root = tree.GetListRoot(list);
    out += std::string(tree.GetItemText(root).GetString()) + "\n" + Outline(tree, root, 0);
  }
  return out;
}

HTREEITEM FindShareNode(const CDocShareTree& tree, BYTE list, const std::string& name) {
  std::function<HTREEITEM(HTREEITEM)> walk = [&](HTREEITEM node) -> HTREEITEM {
    for (HTREEITEM c = tree.GetChildItem(node); c; c = tree.GetNextSiblingItem(c)) {
      if (tree.GetItemText(c) == name.c_str()) return c;
      if (HTREEITEM f = walk(c)) return f;
    }
    return nullptr;
  };
  HTREEITEM root = tree.GetListRoot(list);
  return root ? walk(root) : nullptr;
}

HTREEITEM FindShareNodeAnyList(const CDocShareTree& tree, const std::string& name) {
  HTREEITEM node = FindShareNode(tree, kShareListWeb, name);
  return node ? node : FindShareNode(tree, kShareListBoard, name);
}

bool RunShareMenuCommand(CDocShareTree& tree, HTREEITEM node, UINT command) {
  CRect r;
  if (!node) return false;
  // Expands the ancestors and scrolls, because GetItemRect fails for a node that is not displayed.
  tree.EnsureVisible(node);
  if (!tree.GetItemRect(node, &r, TRUE)) return false;
  g_menuChoice = command;
  SetPopupMenuDriverForTest(&ChooseMenuItem);
  tree.ShowContextMenu(r.CenterPoint());
  // Removed again so later menus wait for a real user.
  SetPopupMenuDriverForTest(nullptr);
  return true;
}
