// collab_demo's document panes: the document page frame (--doc; records 0x1_ and the own data
// control reach it through the dispatcher) and the document-share tree with g_DocShareManager
// (--docshare; the share results, file offers, edit rights, refresh and StopUpload reach them
// through the dispatcher). Documents the tree opens go to the page frame when it is hosted, and
// each open is printed ("open web document ...", "open board document ...").
//
// Script steps (collab_demo's list has the rest); NODE is a tree text, "@web" or "@board" a list's
// root:
//   open-doc ID KIND URL CAPTION [PATH]  the page frame opens a document (as the tree would)
//   doc-script JS           JavaScript in the shown document page (a click on a link, a scroll)
//   waitdoc URL             until the shown document page is at URL
//   waitdocscroll TOP       until the shown document page is scrolled to TOP
//   waitdocheight N         until the shown document page is laid out at least N pixels tall
//   share-folder NODE       "新建类别" on NODE
//   share-rename NODE TEXT  label editing: NODE gets TEXT
//   share-file FOLDER PATH  shares the file into the web-list folder (docpress, upload, listing)
//   share-link FOLDER URL   "新建链接" on FOLDER, URL typed into the address dialog
//   share-board FOLDER TITLE  the whiteboard's upload lists a 3-page document in the folder
//   share-cut NODE | share-paste NODE   cut and paste from the context menu
//   share-open NODE         the tree opens the document (Enter)
//   waitshare NODE [PARENT] until NODE is in the tree (under PARENT)
#pragma once
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

#include "doc_share_targets.h"
#include "server_dispatcher.h"
#include "ui.h"

class CDocShareTree;
class CWebShareFrame;

class CWBFrame;

class CDemoDocuments : public IDocShareTargets {
 public:
  CDemoDocuments();
  ~CDemoDocuments() override;

  // Makes the page frame (pages) and the tree (tree) as children of main and enters them into the
  // dispatcher's panes; false with the reason in error.
  bool Create(CWnd* main, bool pages, bool tree, DispatchPanes& panes, std::string& error);
  void Destroy();
  // The page frame fills the data area and is shown when its tab is; the tree fills its own place.
  void Place(const CRect& data, bool pageShown, const CRect& treePlace);
  // The whiteboard frame that opens and prints the whiteboard list's documents.
  void SetBoard(CWBFrame* board) { m_board = board; }
  bool HasPages() const { return m_pages != nullptr; }
  bool HasTree() const { return m_tree != nullptr; }

  // A step of these panes: true when the verb is one of them, ok its outcome.
  bool Step(const std::string& verb, std::istringstream& in, bool& ok);
  // A wait of these panes: true when the verb is one of them, ready when it is over.
  bool Wait(const std::string& verb, std::istringstream& in, bool& ready);
  // The open document pages and the tree, in an order both terminals share.
  void Dump(std::ostream& out) const;

  // IDocShareTargets
  void OpenWebDocument(DWORD itemId, const std::string& url, const std::string& name, const std::string& serverPath,
                       BYTE kind) override;
  BOOL OpenBoardDocument(DWORD itemId, BYTE compressed, WORD pageCount, DWORD width, DWORD height,
                         const std::string& title, const std::string& serverList,
                         const std::string& serverFolder) override;
  BOOL PrintBoardDocument(DWORD folderId) override;

 private:
  HTREEITEM Node(const std::string& name) const;
  std::string ShownDocumentUrl() const;

  CWBFrame* m_board = nullptr;  // not owned
  std::unique_ptr<CWebShareFrame> m_pages;
  std::unique_ptr<CDocShareTree> m_tree;
};
