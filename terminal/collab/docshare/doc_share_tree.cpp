/*
 * Keeps the tree in step with the server and turns user actions into requests. A menu command,
 * drop or label edit sends a request through g_CommandManager and leaves the nodes as they are;
 * the matching OnShare... result later adds, moves, renames or deletes the node, or shows a
 * notice. Each node's data is owned by m_items and reached through the raw pointer in the tree's
 * item data. Cut, dragged and right-clicked nodes are kept as bare handles, so ForgetSubtree has
 * to run before nodes are deleted or re-created.
 */
#include "doc_share_tree.h"

#include <algorithm>

#include "collab_host.h"
#include "command_manager.h"
#include "dlg_new_url.h"
#include "doc_share_manager.h"
#include "doc_share_targets.h"
#include "docshare_log.h"
#include "docshare_resources.h"
#include "login_info.h"
#include "member_table.h"
#include "message_box.h"
#include "notice_sink.h"
#include "operate_rules.h"
#include "transfer_dialog.h"  // FormatStringId
#include "wire_text.h"

namespace {

// OpenItem tests both values together: the layout is broadcast only when the login's meeting mode
// is 2 and the own member's data control state is 2.
constexpr BYTE kChairedMeeting = 2;
constexpr BYTE kDataControlGranted = 2;
// Received names are shown as they are; a list result with this status is not an error to show.
constexpr WORD kListStatusSilent = 5;

bool DefaultAddressPrompt(CWnd* owner, std::string& address) {
  CDlgNewUrl dlg(owner);
  if (dlg.DoModal() != IDOK) return false;
  address = dlg.m_strUrl;
  return true;
}

}  // namespace

// Measures the text in CP936 bytes, not in UTF-8 bytes or characters: 127 Chinese characters of
// two bytes each make 254 and fit, 128 make 256 and do not. The reason is worded to continue a
// sentence such as "a text ..." or "the name ...", and is left untouched when the text fits.
bool ShareTextFits(const std::string& utf8, std::string* reason) {
  const long n = Cp936Length(utf8);
  if (n < 0) {
    if (reason) *reason = "cannot be written in CP936";
    return false;
  }
  if (n > 254) {
    if (reason) *reason = "takes " + std::to_string(n) + " CP936 bytes, more than the 254 the server's record holds";
    return false;
  }
  return true;
}

// Works from the node's kind. For the whiteboard root with nothing cut the list is Cut, Open,
// Paste, New link, Delete and Rename, which leaves New folder, New document and Refresh. Refresh
// is in no list, so it stays usable even with no node under the cursor.
std::vector<UINT> DocShareMenuGrayed(const DocShareItem* node, const DocShareItem* cut) {
  if (!node)
    return {ID_SHARE_OPEN, ID_SHARE_NEW_FOLDER, ID_SHARE_NEW_DOCUMENT, ID_SHARE_NEW_LINK,
            ID_SHARE_CUT,  ID_SHARE_PASTE,      ID_SHARE_DELETE,       ID_SHARE_RENAME};
  if (node->IsDocument()) return {ID_SHARE_NEW_DOCUMENT, ID_SHARE_NEW_FOLDER, ID_SHARE_PASTE, ID_SHARE_NEW_LINK};
  std::vector<UINT> grayed = {ID_SHARE_CUT, ID_SHARE_OPEN};
  // A cut node can be pasted only within its own list, the same condition that the paste command
  // tests again before it sends the move.
  if (!cut || cut->list != node->list) grayed.push_back(ID_SHARE_PASTE);
  if (node->list == kShareListBoard) grayed.push_back(ID_SHARE_NEW_LINK);
  if (node->IsRoot()) {
    grayed.push_back(ID_SHARE_DELETE);
    grayed.push_back(ID_SHARE_RENAME);
  }
  return grayed;
}

int CDocShareTree::s_nOpenedDocuments = 0;

// Resources are registered before the window exists, because OnCreate already loads icons and
// captions by id.
CDocShareTree::CDocShareTree() : m_manager(&g_DocShareManager), m_askAddress(DefaultAddressPrompt) {
  RegisterDocShareResources();
}

// The window is destroyed here and not left to the base destructor: by then this class's overrides
// would no longer be called, and OnDestroy would not run.
CDocShareTree::~CDocShareTree() {
  if (m_hWnd) DestroyWindow();
}

BOOL CDocShareTree::Create(CWnd* parent, const RECT& rect, UINT id) { return Create(kStyle, rect, parent, id); }

int CDocShareTree::OnCreate(LPCREATESTRUCT cs) {
  if (CTreeCtrl::OnCreate(cs) == -1) return -1;
  SetBkColor(kBackground);
  if (!m_images.Create(16, 16, ILC_COLOR | ILC_MASK, 3, 0)) return -1;
  // Images get their indexes in the order they are added, so this order must agree with
  // kShareImageFolder, kShareImageFolderOpen and kShareImageDocument.
  for (int id : {IDI_SHARE_FOLDER, IDI_SHARE_FOLDER_OPEN, IDI_SHARE_DOCUMENT}) m_images.Add(LoadIcon(nullptr, id));
  SetImageList(&m_images, TVSIL_NORMAL);

  const std::pair<BYTE, UINT> roots[] = {{kShareListWeb, IDS_SHARE_WEB_ROOT}, {kShareListBoard, IDS_SHARE_BOARD_ROOT}};
  for (const auto& [list, caption] : roots) {
    auto data = std::make_unique<DocShareItem>();
    data->list = list;
    DocShareItem* raw = data.get();
    // The data enters m_items before the node is inserted, so the pointer handed to the control
    // has an owner from the start; a failed insert takes it out again and fails the creation of
    // the window.
    m_items[raw] = std::move(data);
    HTREEITEM root = InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM,
                                LoadStringResource(caption), kShareImageFolder, kShareImageFolder, 0, 0,
                                reinterpret_cast<LPARAM>(raw), TVI_ROOT, TVI_LAST);
    if (!root) {
      m_items.erase(raw);
      return -1;
    }
    (list == kShareListWeb ? m_hWebRoot : m_hBoardRoot) = root;
  }
  return 0;
}

// Runs while the window still exists, which CancelDrag needs to release the capture and the drop
// highlight. Deleting all nodes frees their data through TVN_DELETEITEM; m_items.clear() then
// drops whatever is left.
void CDocShareTree::OnDestroy() {
  CancelDrag();
  m_hCut = m_hRightClicked = nullptr;
  CTreeCtrl::DeleteItem(TVI_ROOT);
  m_hWebRoot = m_hBoardRoot = nullptr;
  m_items.clear();
  CTreeCtrl::OnDestroy();
}

// ---- nodes ------------------------------------------------------------------------------------

DocShareItem* CDocShareTree::ItemOf(HTREEITEM node) const {
  // Null also comes back for a live node whose item data is 0, as CopySubtree leaves it. The
  // handle itself must still belong to the tree, since it is passed to the control unchecked.
  if (!node || !m_hWnd) return nullptr;
  return reinterpret_cast<DocShareItem*>(GetItemData(node));
}

const DocShareItem* CDocShareTree::GetShareItem(HTREEITEM node) const { return ItemOf(node); }

HTREEITEM CDocShareTree::GetListRoot(BYTE list) const {
  if (list == kShareListWeb) return m_hWebRoot;
  if (list == kShareListBoard) return m_hBoardRoot;
  return nullptr;
}

// Searches only below `root` and never returns `root` itself, which is why callers handle
// kShareTopLevel separately. Ids are compared within one list's branch, so the same id may occur
// in both lists.
HTREEITEM CDocShareTree::FindItem(HTREEITEM root, DWORD id) const {
  for (HTREEITEM child = root ? GetChildItem(root) : nullptr; child; child = GetNextSiblingItem(child)) {
    const DocShareItem* item = ItemOf(child);
    if (item && item->itemId == id) return child;
    if (HTREEITEM found = FindItem(child, id)) return found;
  }
  return nullptr;
}

// Stores only the raw pointer in the node; the caller must see to it that m_items owns the data.
// The text is passed separately because CopySubtree takes it from the node being copied.
HTREEITEM CDocShareTree::InsertNode(HTREEITEM parent, const std::string& text, DocShareItem* data) {
  const int image = data->IsFolder() ? kShareImageFolder : kShareImageDocument;
  const int selected = data->IsFolder() ? kShareImageFolderOpen : kShareImageDocument;
  return InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, text.c_str(), image, selected, 0, 0,
                    reinterpret_cast<LPARAM>(data), parent, TVI_LAST);
}

// Takes ownership and keeps it only if the node gets inserted; otherwise the item is freed on
// return. A parent has to be in the tree before its children: if item 8 names parent 5 and 5 has
// not been added yet, 8 is logged and dropped, not held back.
void CDocShareTree::AddItem(std::unique_ptr<DocShareItem> item) {
  if (!m_hWnd || item->name.empty()) return;
  HTREEITEM root = GetListRoot(item->list);
  HTREEITEM parent = item->parentId == kShareTopLevel ? root : FindItem(root, item->parentId);
  if (!parent) {
    DocShareLog().Print("item %u of list %u names parent %u, which the tree does not have", item->itemId, item->list,
                item->parentId);
    return;
  }
  DocShareItem* raw = item.get();
  // The map takes over the data only after a successful insert; `raw` stays valid because moving
  // the unique_ptr does not move the object.
  if (InsertNode(parent, raw->name, raw)) m_items[raw] = std::move(item);
}

void CDocShareTree::AddWebItem(BYTE nodeType, DWORD id, DWORD parentId, BYTE kind, const std::string& name,
                               const std::string& second, const std::string& third) {
  auto item = std::make_unique<DocShareItem>();
  item->list = kShareListWeb;
  item->nodeType = nodeType;
  item->itemId = id;
  item->parentId = parentId;
  item->kind = kind;
  item->name = name;
  item->second = second;
  item->url = third;
  AddItem(std::move(item));
}

void CDocShareTree::AddBoardItem(BYTE nodeType, DWORD id, DWORD parentId, BYTE kind, WORD v1, WORD v2, WORD v3,
                                 const std::string& name, const std::string& second, const std::string& third) {
  auto item = std::make_unique<DocShareItem>();
  item->list = kShareListBoard;
  item->nodeType = nodeType;
  item->itemId = id;
  item->parentId = parentId;
  item->kind = kind;
  item->value1 = v1;
  item->value2 = v2;
  item->value3 = v3;
  item->name = name;
  item->second = second;
  item->boardFolder = third;
  AddItem(std::move(item));
}

// Walks up from `node` to the top, so a node counts as lying in its own subtree. MoveItem relies
// on this to refuse a move of an item under itself.
bool CDocShareTree::IsInSubtree(HTREEITEM node, HTREEITEM root) const {
  for (HTREEITEM n = node; n; n = GetParentItem(n))
    if (n == root) return true;
  return false;
}

// Call this before the subtree is deleted or copied: the test climbs through parent handles, which
// must still be alive. A handle left behind would later be passed to ItemOf after its node is
// gone.
void CDocShareTree::ForgetSubtree(HTREEITEM root) {
  if (m_hCut && IsInSubtree(m_hCut, root)) m_hCut = nullptr;
  if (m_hDragged && IsInSubtree(m_hDragged, root)) CancelDrag();
  if (m_hRightClicked && IsInSubtree(m_hRightClicked, root)) m_hRightClicked = nullptr;
}

void CDocShareTree::DeleteItem(DWORD id, BYTE list) {
  HTREEITEM node = FindItem(GetListRoot(list), id);
  if (!node) return;
  ForgetSubtree(node);
  CTreeCtrl::DeleteItem(node);  // TVN_DELETEITEM frees each node's data
}

// Fetches the first child anew in each round, because the previous one has just been deleted. The
// parent stays, so Refresh can empty both lists and keep their roots.
void CDocShareTree::DeleteChildren(HTREEITEM parent) {
  while (HTREEITEM child = parent ? GetChildItem(parent) : nullptr) {
    ForgetSubtree(child);
    CTreeCtrl::DeleteItem(child);
  }
}

// Changes the label and the stored name together; opening a document passes the stored name on,
// while notices read the label.
void CDocShareTree::RenameItem(DWORD id, BYTE list, const std::string& name) {
  HTREEITEM node = FindItem(GetListRoot(list), id);
  if (!node) return;
  SetItemText(node, name.c_str());
  if (DocShareItem* item = ItemOf(node)) item->name = name;
}

// Copies depth first: the node is inserted under the new parent, its data pointer changes hands,
// then its children follow in their old order. The data objects stay where they are in m_items;
// only the nodes that point to them change.
HTREEITEM CDocShareTree::CopySubtree(HTREEITEM from, HTREEITEM parent) {
  DocShareItem* data = ItemOf(from);
  if (!data) return nullptr;
  HTREEITEM copy = InsertNode(parent, GetItemText(from).GetString(), data);
  if (!copy) return nullptr;
  // With 0 here, the later TVN_DELETEITEM for the old node finds nothing to erase. If the pointer
  // stayed, deleting the old node would free the data that the copy uses.
  SetItemData(from, 0);  // the data now belongs to the copy
  for (HTREEITEM child = GetChildItem(from); child; child = GetNextSiblingItem(child)) CopySubtree(child, copy);
  return copy;
}

// Re-creates the branch under the new parent and then deletes the old one, so handles into it
// become invalid although the ids stay. The old parent is not needed, as the node is found by id
// in the whole list.
void CDocShareTree::MoveItem(DWORD id, BYTE list, DWORD /*oldParent*/, DWORD newParent) {
  HTREEITEM root = GetListRoot(list);
  HTREEITEM node = FindItem(root, id);
  if (!node) return;
  HTREEITEM parent = newParent == kShareTopLevel ? root : FindItem(root, newParent);
  if (!parent) return;
  // If folder 4 holds folder 9, moving 4 under 9 would put the copy inside the branch that is
  // deleted at the end, so it is refused before anything changes.
  if (IsInSubtree(parent, node)) {
    DocShareLog().Print("move of item %u of list %u under %u ignored: the new parent lies inside it", id, list, newParent);
    return;
  }
  ForgetSubtree(node);
  HTREEITEM copy = CopySubtree(node, parent);
  if (!copy) return;
  // Only the moved node gets a new parent id; the nodes below it keep theirs, since their own
  // parent is still the same item.
  if (DocShareItem* item = ItemOf(copy)) item->parentId = newParent;
  Expand(parent, TVE_EXPAND);
  CTreeCtrl::DeleteItem(node);  // its nodes hold no data any more
}

std::string CDocShareTree::GetItemName(DWORD id, BYTE list) const {
  HTREEITEM node = FindItem(GetListRoot(list), id);
  return node ? std::string(GetItemText(node).GetString()) : std::string();
}

void CDocShareTree::OnListComplete() {
  if (m_hWebRoot) Expand(m_hWebRoot, TVE_EXPAND);
  if (m_hBoardRoot) Expand(m_hBoardRoot, TVE_EXPAND);
}

// ---- data control and results -----------------------------------------------------------------

void CDocShareTree::EnableEdit(BOOL enable) {
  m_bEditAllowed = enable ? TRUE : FALSE;
  // The flag is already cleared when a running edit is ended, and TRUE discards the typed text, so
  // losing data control in the middle of an edit sends no rename.
  if (!m_bEditAllowed) {
    CancelDrag();
    if (m_hWnd && GetEditControl()) EndEditLabelNow(TRUE);
  }
}

// Empties both lists before asking for them again, since AddItem does not check whether an id is
// already present and would add a second node. The tree stays empty below its roots until
// OnShareList brings the answer.
void CDocShareTree::Refresh() {
  if (m_hWnd) {
    DeleteChildren(m_hWebRoot);
    DeleteChildren(m_hBoardRoot);
  }
  m_hCut = m_hRightClicked = nullptr;
  CancelDrag();
  g_CommandManager.RequestShareList(kShareTopLevel, 1);
}

void CDocShareTree::ShowNotice(UINT stringId, const std::string& name) {
  const std::string text = FormatStringId(stringId, name).GetString();
  // The notice counts in whole seconds and the timed message box in milliseconds; the integer
  // division drops any remainder.
  if (m_notices) m_notices->ShowNotice(DispatchNotice{text, static_cast<int>(kShareNoticeMs / 1000)});
  else ShowTimedMessage(text.c_str(), kShareNoticeMs);
}

// Serves single results and, through OnShareList, every record of a full list. The list number
// decides how the record is read: for the whiteboard list the three board values are kept as well,
// and `third` is stored as the server folder instead of the URL.
void CDocShareTree::OnShareCreated(const ShareCreatedMsg& result) {
  const ShareItem& i = result.item;
  if (result.result != 0) {
    ShowNotice(IDS_SHARE_CREATE_FAILED, i.name);
    return;
  }
  if (i.list == kShareListWeb)
    AddWebItem(i.nodeType, i.itemId, i.parentId, i.subtype, i.name, i.second, i.third);
  else if (i.list == kShareListBoard)
    AddBoardItem(i.nodeType, i.itemId, i.parentId, i.subtype, i.boardValue1, i.boardValue2, i.boardValue3, i.name,
                 i.second, i.third);
  else
    DocShareLog().Print("item %u names list %u, which does not exist", i.itemId, i.list);
}

void CDocShareTree::OnShareDeleted(const ShareDeletedMsg& result) {
  // After a failed delete the node is still in the tree, so the name for the notice is read from
  // there; it is empty when the id is not found.
  if (result.result != 0) ShowNotice(IDS_SHARE_DELETE_FAILED, GetItemName(result.itemId, result.list));
  else DeleteItem(result.itemId, result.list);
}

void CDocShareTree::OnShareRenamed(const ShareRenamedMsg& result) {
  if (result.result != 0) ShowNotice(IDS_SHARE_RENAME_FAILED, result.name);
  else RenameItem(result.itemId, result.list, result.name);
}

void CDocShareTree::OnShareList(const ShareListMsg& result) {
  if (result.result == kListStatusSilent) return;
  if (result.result != 0) {
    ShowNotice(IDS_SHARE_LIST_FAILED, {});
    return;
  }
  if (result.truncated) DocShareLog().Print("the share list ends in a cut record; the whole records before it are taken");
  // Each record is handed on as a successful creation, in the order received, so folders must come
  // before what they contain.
  for (const ShareItem& item : result.items) OnShareCreated(ShareCreatedMsg{0, item});
  OnListComplete();
}

void CDocShareTree::OnShareMoved(const ShareMovedMsg& result) {
  if (result.result != 0) ShowNotice(IDS_SHARE_MOVE_FAILED, GetItemName(result.itemId, result.list));
  else MoveItem(result.itemId, result.list, result.oldParentId, result.newParentId);
}

// ---- opening ----------------------------------------------------------------------------------

void CDocShareTree::OpenItem(const DocShareItem& item) {
  if (!item.IsDocument()) return;
  const DocShareItem doc = item;  // the refresh below frees the tree's copy
  if (CanOperate()) {
    if (ICollabHost* host = CollabHost()) {
      host->SelectDataTab(doc.list == kShareListWeb ? kDataTabDocument : kDataTabWhiteboard);
      host->ShowDataPane();
      BYTE state = 0;
      if (g_LoginInfo.meetingMode == kChairedMeeting &&
          g_MemberTable.GetDataControlState(g_LoginInfo.ownUserId, &state) && state == kDataControlGranted)
        host->BroadcastLayout();
    }
  }
  if (m_targets) {
    if (doc.list == kShareListWeb)
      m_targets->OpenWebDocument(doc.itemId, doc.url, doc.name, doc.second, doc.kind);
    else
      m_targets->OpenBoardDocument(doc.itemId, doc.kind, doc.value1, doc.value2, doc.value3, doc.name, doc.second,
                                   doc.boardFolder);
  }
  // The first open raises the counter from 0 to 1 and refreshes the tree, the second raises it to
  // 2 without a refresh, and from then on the first test stops the counting. The counter is
  // static, so all trees share it.
  if (s_nOpenedDocuments < 2 && ++s_nOpenedDocuments == 1) Refresh();
  if (m_hWnd) Invalidate();
}

void CDocShareTree::OpenIfDocument(HTREEITEM node) {
  const DocShareItem* item = ItemOf(node);
  if (item && item->IsDocument() && !item->IsRoot() && !ItemHasChildren(node)) OpenItem(*item);
}

// ---- menu and commands ------------------------------------------------------------------------

void CDocShareTree::ShowContextMenu(CPoint client) {
  if (!m_bEditAllowed || !m_hWnd) return;
  UINT flags = 0;
  HTREEITEM node = HitTest(client, &flags);
  if (node && !(flags & TVHT_ONITEM)) node = nullptr;
  m_hRightClicked = node;
  if (node) SelectItem(node);

  CMenu menu;
  if (!menu.LoadMenu(IDR_DOCSHARE_MENU)) return;
  CMenu* popup = menu.GetSubMenu(0);
  if (!popup) return;
  for (int i = 0; i < popup->GetMenuItemCount(); ++i) {
    const UINT id = popup->GetMenuItemID(i);
    // Separators report id 0 and submenus -1, so neither can be enabled by command id.
    if (id != 0 && id != static_cast<UINT>(-1)) popup->EnableMenuItem(id, MF_BYCOMMAND | MF_ENABLED);
  }
  for (UINT id : DocShareMenuGrayed(ItemOf(node), ItemOf(m_hCut))) popup->EnableMenuItem(id, MF_BYCOMMAND | MF_GRAYED);
  CPoint screen = client;
  ClientToScreen(&screen);
  popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, screen.x, screen.y, this);
}

// Checks the texts before anything is sent and returns false with a log line if one does not fit.
// A link passes its address both as `name` and as `third`, so the check on `name` covers it. The
// whiteboard request takes no third string and sends zeros for its three values.
bool CDocShareTree::SendCreate(BYTE list, BYTE nodeType, DWORD parentId, BYTE kind, const std::string& name,
                               const std::string& second, const std::string& third) {
  std::string why;
  if (!ShareTextFits(name, &why) || !ShareTextFits(second, &why)) {
    DocShareLog().Print("new item \"%s\" not sent: a text %s", name.c_str(), why.c_str());
    return false;
  }
  // Strings in the order the message carries them: name, second, third.
  if (list == kShareListWeb)
    return g_CommandManager.CreateWebShareItem(nodeType, parentId, kind, name.c_str(), second.c_str(), third.c_str());
  return g_CommandManager.CreateBoardShareItem(nodeType, parentId, kind, 0, 0, 0, name.c_str(), second.c_str());
}

// Acts on the node that ShowContextMenu remembered. Refresh comes first because it needs no node;
// every other command ends here without one. Changes are only requested, so the tree looks the
// same until the result arrives.
void CDocShareTree::OnShareCommand(UINT id) {
  HTREEITEM node = m_hRightClicked;
  if (id == ID_SHARE_REFRESH) {
    Refresh();
    return;
  }
  const DocShareItem* item = ItemOf(node);
  if (!item) return;
  const DocShareItem target = *item;  // a modal step below may let results change the tree
  switch (id) {
    case ID_SHARE_OPEN:
      if (target.IsDocument() && !target.IsRoot()) OpenItem(target);
      break;
    case ID_SHARE_DELETE:
      if (!target.IsRoot()) g_CommandManager.DeleteShareItem(target.itemId, target.list);
      break;
    case ID_SHARE_CUT:
      if (!target.IsRoot()) m_hCut = node;
      break;
    case ID_SHARE_PASTE: {
      const DocShareItem* cut = ItemOf(m_hCut);
      // The cut node is looked up now and not when it was cut, so its present parent id goes into
      // the request. The cut mark is cleared whether or not a move was sent, so one cut serves one
      // paste.
      if (cut && cut->list == target.list)
        g_CommandManager.MoveShareItem(cut->itemId, cut->list, cut->parentId, target.itemId);
      m_hCut = nullptr;
      break;
    }
    case ID_SHARE_NEW_DOCUMENT:
      if (target.list == kShareListWeb) {
        if (m_manager) m_manager->ShareNewDocument(target.itemId);
      } else if (m_targets) {
        m_targets->PrintBoardDocument(target.itemId);
      }
      break;
    case ID_SHARE_NEW_FOLDER:
      // The new folder is requested directly under the list's root, whichever node was
      // right-clicked.
      SendCreate(target.list, kShareNodeFolder, kShareTopLevel, kShareKindStored,
                 LoadStringResource(IDS_SHARE_NEW_FOLDER).GetString(), "", "");
      break;
    case ID_SHARE_NEW_LINK: {
      if (target.list != kShareListWeb || !target.IsFolder()) break;
      std::string address;
      if (!m_askAddress || !m_askAddress(this, address)) break;
      // Results can arrive while the address dialog is open. ForgetSubtree sets m_hRightClicked to
      // null when the folder is deleted, so testing it keeps a link from being sent for a parent
      // that is gone.
      if (!m_hRightClicked || !ItemOf(m_hRightClicked)) break;  // the folder went meanwhile
      if (address.empty()) break;
      SendCreate(kShareListWeb, kShareNodeDocument, target.itemId, kShareKindLink, address, "", address);
      break;
    }
    case ID_SHARE_RENAME:
      // Only starts the label edit; the rename request is sent from TVN_ENDLABELEDIT.
      if (!target.IsRoot()) EditLabel(node);
      break;
    default:
      break;
  }
}

BOOL CDocShareTree::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case ID_SHARE_OPEN: case ID_SHARE_NEW_FOLDER: case ID_SHARE_NEW_DOCUMENT: case ID_SHARE_NEW_LINK:
    case ID_SHARE_CUT: case ID_SHARE_PASTE: case ID_SHARE_DELETE: case ID_SHARE_RENAME: case ID_SHARE_REFRESH:
      OnShareCommand(LOWORD(wParam));
      return TRUE;
    default:
      return CTreeCtrl::OnCommand(wParam, lParam);
  }
}

void CDocShareTree::OnContextMenu(CWnd* /*wnd*/, CPoint screenPoint) {
  CPoint client = screenPoint;
  ScreenToClient(&client);
  ShowContextMenu(client);
}

// ---- drag and drop ----------------------------------------------------------------------------

void CDocShareTree::BeginDragItem(HTREEITEM node, CPoint client) {
  if (!m_bEditAllowed || m_hDragged) return;
  const DocShareItem* item = ItemOf(node);
  if (!item || !item->IsDocument() || item->IsRoot()) return;
  m_hDragged = node;
  m_nDragList = item->list;
  m_pDragImage.reset(CreateDragImage(node));
  if (m_pDragImage) {
    m_pDragImage->BeginDrag(0, CPoint(0, 0));
    CImageList::DragEnter(this, client);
  }
  SetCapture();
}

void CDocShareTree::DragOver(CPoint client) {
  if (!m_hDragged) return;
  if (m_pDragImage) CImageList::DragMove(client);
  UINT flags = 0;
  HTREEITEM over = HitTest(client, &flags);
  const DocShareItem* target = (flags & TVHT_ONITEM) ? ItemOf(over) : nullptr;
  // The drag image is hidden while the highlight moves to another node, since repainting beneath
  // it would leave traces on the screen.
  if (m_pDragImage) CImageList::DragShowNolock(FALSE);
  SelectDropTarget(target && target->IsFolder() && target->list == m_nDragList ? over : nullptr);
  if (m_pDragImage) CImageList::DragShowNolock(TRUE);
}

// Does nothing when no drag is running, so every path that ends a drag may call it.
void CDocShareTree::CancelDrag() {
  if (!m_hDragged) return;
  // Cleared first because ReleaseCapture sends WM_CAPTURECHANGED, whose handler would call this
  // method again if a node were still marked as dragged.
  m_hDragged = nullptr;
  if (m_pDragImage) {
    CImageList::DragLeave(this);
    CImageList::EndDrag();
    m_pDragImage.reset();
  }
  if (m_hWnd) {
    SelectDropTarget(nullptr);
    if (GetCapture() == this) ReleaseCapture();
  }
}

void CDocShareTree::Drop(CPoint client) {
  // CancelDrag clears m_hDragged, so the handle is saved first. The drag is over before the target
  // is checked, so a refused drop also removes the image and the capture.
  HTREEITEM dragged = m_hDragged;
  if (!dragged) return;
  CancelDrag();
  UINT flags = 0;
  HTREEITEM over = HitTest(client, &flags);
  const DocShareItem* target = (flags & TVHT_ONITEM) ? ItemOf(over) : nullptr;
  const DocShareItem* item = ItemOf(dragged);
  if (!item || !target || !target->IsFolder() || target->list != item->list) return;
  if (GetParentItem(dragged) == over) return;  // already there
  // Dropping document 12 from folder 3 on folder 7 sends item 12, old parent 3, new parent 7; the
  // node moves when OnShareMoved reports success.
  g_CommandManager.MoveShareItem(item->itemId, item->list, item->parentId, target->itemId);
}

// ---- notifications and messages ---------------------------------------------------------------

BOOL CDocShareTree::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message != WM_NOTIFY) return CTreeCtrl::OnChildNotify(message, wParam, lParam, result);
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  LRESULT answer = 0;
  switch (hdr->code) {
    case TVN_DELETEITEM: {
      auto* nm = reinterpret_cast<NMTREEVIEW*>(lParam);
      // The one place where a single node's data is freed while the window lives. The stored
      // pointer is also the map key; a 0 left by CopySubtree matches no entry.
      m_items.erase(reinterpret_cast<const DocShareItem*>(nm->itemOld.lParam));
      break;
    }
    case TVN_BEGINDRAG: {
      auto* nm = reinterpret_cast<NMTREEVIEW*>(lParam);
      BeginDragItem(nm->itemNew.hItem, CPoint(nm->ptDrag));
      break;
    }
    case TVN_BEGINLABELEDIT: {
      auto* nm = reinterpret_cast<NMTVDISPINFO*>(lParam);
      const DocShareItem* item = ItemOf(nm->item.hItem);
      answer = (!m_bEditAllowed || !item || item->IsRoot()) ? 1 : 0;  // non-zero: no editing
      break;
    }
    case TVN_ENDLABELEDIT: {
      auto* nm = reinterpret_cast<NMTVDISPINFO*>(lParam);
      const DocShareItem* item = ItemOf(nm->item.hItem);
      // pszText is null when the edit was cancelled. Data control and the node are checked again,
      // as either may have changed since the edit began; an empty or unchanged name sends nothing.
      if (nm->item.pszText && m_bEditAllowed && item && !item->IsRoot()) {
        const std::string text = nm->item.pszText;
        std::string why;
        if (text.empty() || text == GetItemText(nm->item.hItem).GetString()) {
        } else if (!ShareTextFits(text, &why)) {
          DocShareLog().Print("rename of item %u not sent: the name %s", item->itemId, why.c_str());
        } else {
          g_CommandManager.RenameShareItem(item->itemId, item->list, text.c_str());
        }
      }
      answer = 0;  // the label keeps its text until the server's result
      break;
    }
    case NM_RETURN:
      OpenIfDocument(GetSelectedItem());
      // A non-zero answer tells the control that the key has been dealt with, so it skips its
      // default handling.
      answer = 1;
      break;
    case NM_DBLCLK:
      if (!m_bEditAllowed) return FALSE;
      OpenIfDocument(GetSelectedItem());
      break;
    case NM_RCLICK:
      return FALSE;  // WM_CONTEXTMENU follows
    default:
      return CTreeCtrl::OnChildNotify(message, wParam, lParam, result);
  }
  if (result) *result = answer;
  return TRUE;
}

LRESULT CDocShareTree::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // While a node is dragged, mouse moves and the button release belong to the drag and do not
    // reach the tree control.
    case WM_MOUSEMOVE:
      if (m_hDragged) {
        DragOver(CPoint(lParam));
        return 0;
      }
      break;
    case WM_LBUTTONUP:
      if (m_hDragged) {
        Drop(CPoint(lParam));
        return 0;
      }
      break;
    case WM_CAPTURECHANGED:
      // lParam is the window that gains the capture. If that is another window or none, the button
      // release would no longer arrive here, so the drag is cancelled.
      if (m_hDragged && reinterpret_cast<HWND>(lParam) != m_hWnd) CancelDrag();
      break;
    case WM_INITMENUPOPUP:
      // The popup is converted each time it opens and restored when it closes. This window owns
      // the menu, so the measure and draw messages for its items arrive here as well; those the
      // painter declines go on to the base class.
      m_menuPainter.ConvertMenu(CMenu::FromHandle(reinterpret_cast<HMENU>(wParam)));
      return 0;
    case WM_UNINITMENUPOPUP:
      m_menuPainter.RestoreMenu(reinterpret_cast<HMENU>(wParam));
      return 0;
    case WM_MEASUREITEM:
      if (m_menuPainter.MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam))) return TRUE;
      break;
    case WM_DRAWITEM:
      if (m_menuPainter.DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam))) return TRUE;
      break;
    default:
      break;
  }
  return CTreeCtrl::WindowProc(message, wParam, lParam);
}
