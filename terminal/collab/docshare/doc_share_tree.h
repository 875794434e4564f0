// CDocShareTree: the two shared document lists of the conference (web documents and whiteboard
// documents) in one tree on the left panel. Nodes change only when the server's results arrive
// (the dispatcher hands them over through IDocShareTree); while the own member holds data control
// the context menu, label editing and drag and drop send the requests. Opening a document hands it
// to the document page frame or the whiteboard (IDocShareTargets).
//
// Every node's item data is a DocShareItem the tree owns; the two roots carry {list, folder,
// 0xFFFFFFFF, 0xFFFFFFFF}. UI thread only.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "doc_share_item.h"
#include "doc_share_tree_sink.h"
#include "image_menu.h"
#include "ui.h"
#include "ui_treectrl.h"

class CDocShareManager;
class IDocShareTargets;
class INotices;

// The commands of the "DOCSHARE" menu that are grayed for a node (null: no node under the cursor)
// with the cut node (null: none); every other command is enabled.
std::vector<UINT> DocShareMenuGrayed(const DocShareItem* node, const DocShareItem* cut);

class CDocShareTree : public CTreeCtrl, public IDocShareTree {
 public:
  // The left panel's style: lines and label editing.
  static constexpr DWORD kStyle = WS_CHILD | WS_VISIBLE | TVS_HASLINES | TVS_EDITLABELS;
  static constexpr COLORREF kBackground = RGB(165, 196, 236);

  CDocShareTree();
  ~CDocShareTree() override;

  using CTreeCtrl::Create;
  BOOL Create(CWnd* parent, const RECT& rect, UINT id);

  // Where documents are opened (null: opening does nothing but the pane steps), where "新建文档"
  // on the web list goes (the default is g_DocShareManager), and where notices go (null: a timed
  // message box).
  void SetTargets(IDocShareTargets* targets) { m_targets = targets; }
  void SetManager(CDocShareManager* manager) { m_manager = manager; }
  void SetNotices(INotices* notices) { m_notices = notices; }
  // Asks for a link's address (the default runs CDlgNewUrl); false when cancelled.
  using AddressPrompt = std::function<bool(CWnd* owner, std::string& address)>;
  void SetAddressPrompt(AddressPrompt prompt) { m_askAddress = std::move(prompt); }

  // IDocShareTree: data control, refresh and the server's results.
  void EnableEdit(BOOL enable) override;
  void Refresh() override;
  void OnShareCreated(const ShareCreatedMsg& result) override;
  void OnShareDeleted(const ShareDeletedMsg& result) override;
  void OnShareRenamed(const ShareRenamedMsg& result) override;
  void OnShareList(const ShareListMsg& result) override;
  void OnShareMoved(const ShareMovedMsg& result) override;

  // The result handlers.
  void AddWebItem(BYTE nodeType, DWORD id, DWORD parentId, BYTE kind, const std::string& name,
                  const std::string& second, const std::string& third);
  void AddBoardItem(BYTE nodeType, DWORD id, DWORD parentId, BYTE kind, WORD v1, WORD v2, WORD v3,
                    const std::string& name, const std::string& second, const std::string& third);
  using CTreeCtrl::DeleteItem;
  void DeleteItem(DWORD id, BYTE list);
  void RenameItem(DWORD id, BYTE list, const std::string& name);
  // Moves the node with its whole subtree, last under the new parent; a new parent inside the
  // moved subtree is refused with a log line.
  void MoveItem(DWORD id, BYTE list, DWORD oldParent, DWORD newParent);
  std::string GetItemName(DWORD id, BYTE list) const;
  void OnListComplete();
  // Opens a document: the data pane's tab, the pane, the layout, then the frame.
  void OpenItem(const DocShareItem& item);

  // The first node under `root` (depth first, in order) with the id; null when none.
  HTREEITEM FindItem(HTREEITEM root, DWORD id) const;
  HTREEITEM GetListRoot(BYTE list) const;
  const DocShareItem* GetShareItem(HTREEITEM node) const;

  // What the mouse and the menu do (also for tests and tools): the context menu at a client
  // point, a command of the menu on the right-clicked node, a drag from a node and its drop.
  void ShowContextMenu(CPoint client);
  void OnShareCommand(UINT id);
  void BeginDragItem(HTREEITEM node, CPoint client);
  void DragOver(CPoint client);
  void Drop(CPoint client);
  void CancelDrag();

  BOOL IsEditAllowed() const { return m_bEditAllowed; }
  HTREEITEM GetRightClickedItem() const { return m_hRightClicked; }
  HTREEITEM GetCutItem() const { return m_hCut; }
  HTREEITEM GetDraggedItem() const { return m_hDragged; }

  // Documents opened since the program started, held at 2 at most.
  static int s_nOpenedDocuments;

 protected:
  int OnCreate(LPCREATESTRUCT cs) override;
  void OnDestroy() override;
  void OnContextMenu(CWnd* wnd, CPoint screenPoint) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  DocShareItem* ItemOf(HTREEITEM node) const;
  HTREEITEM InsertNode(HTREEITEM parent, const std::string& text, DocShareItem* data);
  void AddItem(std::unique_ptr<DocShareItem> item);
  // Re-creates `from` and its subtree last under `parent`, handing over the item data.
  HTREEITEM CopySubtree(HTREEITEM from, HTREEITEM parent);
  bool IsInSubtree(HTREEITEM node, HTREEITEM root) const;
  // Clears the cut, dragged (cancelling the drag) and right-clicked nodes inside the subtree.
  void ForgetSubtree(HTREEITEM root);
  void DeleteChildren(HTREEITEM parent);
  void ShowNotice(UINT stringId, const std::string& name);
  void OpenIfDocument(HTREEITEM node);
  bool SendCreate(BYTE list, BYTE nodeType, DWORD parentId, BYTE kind, const std::string& name,
                  const std::string& second, const std::string& third);

  BOOL m_bEditAllowed = FALSE;
  HTREEITEM m_hWebRoot = nullptr;
  HTREEITEM m_hBoardRoot = nullptr;
  HTREEITEM m_hRightClicked = nullptr;
  HTREEITEM m_hDragged = nullptr;
  BYTE m_nDragList = 0;
  std::unique_ptr<CImageList> m_pDragImage;
  HTREEITEM m_hCut = nullptr;
  CImageList m_images;
  CImageMenu m_menuPainter;
  std::map<const DocShareItem*, std::unique_ptr<DocShareItem>> m_items;  // every node's data

  IDocShareTargets* m_targets = nullptr;
  CDocShareManager* m_manager = nullptr;
  INotices* m_notices = nullptr;
  AddressPrompt m_askAddress;
};
