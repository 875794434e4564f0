/*
 * Hosts the shared document pages and the document-share tree for a scripted terminal. Create
 * builds the requested panes and enters them in the pane table, which has to happen before the
 * dispatcher is constructed from that table. From then on server data reaches the panes through
 * the dispatcher, while Step acts on them, Wait polls them and Dump writes their state as text.
 * The tree calls back into this object to open or print: web documents go to the page frame, board
 * documents to the whiteboard given beforehand.
 */
#include "collab_demo_docs.h"

#include <QString>
#include <QWebEnginePage>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "wb_frame.h"
#include "command_manager.h"
#include "doc_share_manager.h"
#include "doc_share_tree.h"
#include "doc_share_walk.h"
#include "docshare_resources.h"
#include "web_share_frame.h"
#include "web_share_view.h"
#include "web_share_view_man_view.h"
#include "webengine_browser_view.h"

namespace {

// The web browsing frame takes AFX_IDW_PANE_FIRST + 1 under the same main window, so this id has
// to differ from it.
constexpr UINT kPagesId = AFX_IDW_PANE_FIRST + 3;
constexpr UINT kTreeId = 1003;

// Every node as its path from the list's root ("共享文档/会议资料/纪要 (id 7, document)"), sorted:
// a terminal that listed the tree afresh and one that followed each result hold the same lines.
void PathLines(const CDocShareTree& tree, HTREEITEM node, const std::string& path, std::vector<std::string>& out) {
  // Depth first, each node before its children: under path "A" a child "B" is listed as "A/B", and
  // its own child as "A/B/C".
  for (HTREEITEM c = tree.GetChildItem(node); c; c = tree.GetNextSiblingItem(c)) {
    const std::string here = path + "/" + tree.GetItemText(c).GetString();
    // A node without a share record is listed by its path alone; a document with id 7 and kind 2
    // gets " (id 7, document kind 2)" appended.
    const DocShareItem* item = tree.GetShareItem(c);
    out.push_back(here + (item ? " (id " + std::to_string(item->itemId) +
                                     (item->IsFolder() ? ", folder)" : ", document kind " +
                                                                           std::to_string(item->kind) + ")")
                               : std::string()));
    PathLines(tree, c, here, out);
  }
}

}  // namespace

CDemoDocuments::CDemoDocuments() = default;

// The host normally calls Destroy earlier itself; the second call finds both pointers null and
// does nothing.
CDemoDocuments::~CDemoDocuments() { Destroy(); }

// On failure a pane made so far stays owned here until Destroy, and the caller gives up its start
// with the error text.
bool CDemoDocuments::Create(CWnd* main, bool pages, bool tree, DispatchPanes& panes, std::string& error) {
  if (pages) {
    m_pages = std::make_unique<CWebShareFrame>();
    // The unique_ptr owns the frame. If the frame deleted itself along with its window, the reset
    // in Destroy would delete it a second time.
    m_pages->m_bAutoDelete = FALSE;
    // The size is provisional; the host's Place call sets the real one.
    if (!m_pages->CreateFrame(main, CRect(0, 0, 100, 100), kPagesId)) {
      error = "the document page frame could not be made";
      return false;
    }
    panes.documentFrame = m_pages.get();
  }
  if (tree) {
    m_tree = std::make_unique<CDocShareTree>();
    m_tree->SetTargets(this);
    if (!m_tree->Create(main, CRect(0, 0, 100, 100), kTreeId)) {
      error = "the document-share tree could not be made";
      return false;
    }
    m_tree->EnableEdit(FALSE);  // until the own data control is granted
    panes.shareTree = m_tree.get();
    panes.shareManager = &g_DocShareManager;
  }
  return true;
}

// The upload is stopped while the tree still exists. The window handles are tested because closing
// the main window may already have taken its child windows along.
void CDemoDocuments::Destroy() {
  if (m_tree) {
    g_DocShareManager.StopUpload();
    if (m_tree->GetSafeHwnd()) m_tree->DestroyWindow();
    m_tree.reset();
  }
  if (m_pages) {
    if (m_pages->GetSafeHwnd()) m_pages->DestroyWindow();
    m_pages.reset();
  }
}

// The page frame shares its area with the other data panes and is hidden unless its tab is chosen;
// the tree has its own area and stays visible whichever tab is shown.
void CDemoDocuments::Place(const CRect& data, bool pageShown, const CRect& treePlace) {
  if (m_pages && m_pages->GetSafeHwnd()) {
    m_pages->MoveWindow(&data);
    m_pages->ShowWindow(pageShown ? SW_SHOW : SW_HIDE);
  }
  if (m_tree && m_tree->GetSafeHwnd()) m_tree->MoveWindow(&treePlace);
}

// "@web" and "@board" stand for the two list roots, so a script need not know their captions. Null
// without a tree or a match.
HTREEITEM CDemoDocuments::Node(const std::string& name) const {
  if (!m_tree) return nullptr;
  if (name == "@web") return m_tree->GetListRoot(kShareListWeb);
  if (name == "@board") return m_tree->GetListRoot(kShareListBoard);
  return FindShareNodeAnyList(*m_tree, name);
}

std::string CDemoDocuments::ShownDocumentUrl() const {
  CWebShareViewManView* man = m_pages ? m_pages->GetManView() : nullptr;
  CWebShareView* view = man ? man->GetActiveView() : nullptr;
  return view ? view->GetLocationUrl() : std::string();
}

// The result tells whether the verb belongs here, ok whether it succeeded. A known verb that fails
// therefore returns true with ok false, which ends the run as a bad step instead of trying the
// host's own verbs.
bool CDemoDocuments::Step(const std::string& verb, std::istringstream& in, bool& ok) {
  ok = false;
  if (verb == "open-doc") {
    DWORD id = 0;
    // Read as an int, since extraction into a BYTE would take one character: "2" would become 50.
    int kind = 0;
    std::string url, caption, path;
    if (!m_pages || !(in >> id >> kind >> url >> caption)) return true;
    in >> path;  // none for a link
    m_pages->OpenDocument(id, url.c_str(), caption.c_str(), path.c_str(), static_cast<BYTE>(kind));
    ok = true;
    return true;
  }
  if (verb == "doc-script") {
    std::string js;
    // The rest of the line, blanks included; a '#' cannot occur in it because the script loader
    // cuts the line there.
    std::getline(in >> std::ws, js);
    CWebShareViewManView* man = m_pages ? m_pages->GetManView() : nullptr;
    CWebShareView* view = man ? man->GetActiveView() : nullptr;
    QWebEnginePage* page = view ? WebEnginePageOf(view->Browser()) : nullptr;
    if (!page || js.empty()) return true;
    // Runs asynchronously: ok means only that the page was handed the script. A later wait step
    // has to observe its effect.
    page->runJavaScript(QString::fromStdString(js));
    ok = true;
    return true;
  }
  if (verb.rfind("share-", 0) != 0) return false;
  if (!m_tree) return true;
  std::string name;
  in >> name;
  HTREEITEM node = Node(name);
  const DocShareItem* item = node ? m_tree->GetShareItem(node) : nullptr;
  // An unknown name fails the step at once, so a script should use waitshare before touching a
  // node that another terminal creates.
  if (!item) return true;
  if (verb == "share-folder") {
    ok = RunShareMenuCommand(*m_tree, node, ID_SHARE_NEW_FOLDER);
  } else if (verb == "share-cut") {
    ok = RunShareMenuCommand(*m_tree, node, ID_SHARE_CUT);
  } else if (verb == "share-paste") {
    ok = RunShareMenuCommand(*m_tree, node, ID_SHARE_PASTE);
  } else if (verb == "share-open") {
    m_tree->OpenItem(*item);
    ok = true;
  } else if (verb == "share-rename") {
    std::string text;
    in >> text;
    // Takes the same path as a user's in-place edit; FALSE below means "do not cancel", so the new
    // text is committed.
    CEdit* edit = text.empty() ? nullptr : m_tree->EditLabel(node);
    if (edit) {
      edit->SetWindowText(text.c_str());
      m_tree->EndEditLabelNow(FALSE);
      ok = true;
    }
  } else if (verb == "share-file") {
    std::string path;
    in >> path;
    ok = !path.empty() && g_DocShareManager.ShareDocumentFile(item->itemId, path);
  } else if (verb == "share-link") {
    std::string address;
    in >> address;
    // Answers the address question of the menu command without a dialog. The address is captured
    // by value because the prompt stays installed after this step has returned.
    m_tree->SetAddressPrompt([address](CWnd*, std::string& typed) {
      typed = address;
      return true;
    });
    ok = !address.empty() && RunShareMenuCommand(*m_tree, node, ID_SHARE_NEW_LINK);
  } else if (verb == "share-board") {
    std::string title;
    in >> title;
    // As the whiteboard's upload lists a document: 3 JPEG pages of 800 x 600 and the servers holding it.
    ok = !title.empty() && item->list == kShareListBoard &&
         g_CommandManager.CreateBoardShareItem(kShareNodeDocument, item->itemId, 0, 3, 800, 600, title.c_str(),
                                               "127.0.0.1|");
  }
  return true;
}

// Same contract as Step, with ready in place of ok. The host parses the line afresh and asks again
// on later ticks until ready or its wait limit.
bool CDemoDocuments::Wait(const std::string& verb, std::istringstream& in, bool& ready) {
  ready = false;
  if (verb == "waitdoc") {
    std::string url;
    in >> url;
    ready = m_pages && !url.empty() && ShownDocumentUrl() == url;
    return true;
  }
  if (verb == "waitdocscroll" || verb == "waitdocheight") {
    int value = -1;
    in >> value;
    CWebShareViewManView* man = m_pages ? m_pages->GetManView() : nullptr;
    CWebShareView* view = man ? man->GetActiveView() : nullptr;
    BrowserScroll scroll;
    // The scroll position must match exactly, the height is a minimum: "waitdocheight 2000" is
    // satisfied by 2400, "waitdocscroll 300" only by 300.
    ready = view && view->Browser() && view->Browser()->GetScroll(&scroll) &&
            (verb == "waitdocscroll" ? scroll.top == value : scroll.height >= value);
    return true;
  }
  if (verb == "waitshare") {
    std::string name, parent;
    in >> name >> parent;
    HTREEITEM node = Node(name);
    // Without a parent name the node's existence is enough; with one, the step also waits for a
    // move to arrive. A non-null node implies that the tree exists.
    ready = node && (parent.empty() || m_tree->GetParentItem(node) == Node(parent));
    if (ready) m_tree->EnsureVisible(node);  // its folders open, as the pictures show them
    return true;
  }
  return false;
}

void CDemoDocuments::Dump(std::ostream& out) const {
  if (CWebShareViewManView* man = m_pages ? m_pages->GetManView() : nullptr) {
    for (int i = 0; i < man->GetPageCount(); ++i) {
      CWebShareView* page = man->GetPage(i);
      // The document's list id is the opener's alone: a received page does not carry it.
      out << "document page kind " << int(page->GetDocKind()) << " "
          << page->GetLocationUrl() << (page == man->GetActiveView() ? " (shown)" : "") << "\n";
    }
  }
  if (m_tree) {
    std::vector<std::string> lines;
    for (BYTE list : {kShareListWeb, kShareListBoard}) {
      HTREEITEM root = m_tree->GetListRoot(list);
      // The root's caption starts each path, but the root gets no line of its own.
      PathLines(*m_tree, root, m_tree->GetItemText(root).GetString(), lines);
    }
    std::sort(lines.begin(), lines.end());
    for (const std::string& line : lines) out << "shared " << line << "\n";
  }
}

void CDemoDocuments::OpenWebDocument(DWORD itemId, const std::string& url, const std::string& name,
                                     const std::string& serverPath, BYTE kind) {
  // Printed even when no page frame is hosted, so the output shows the request although nothing
  // opens.
  std::printf("open web document %u kind %u \"%s\" %s %s\n", itemId, kind, name.c_str(), url.c_str(),
              serverPath.c_str());
  if (m_pages) m_pages->OpenDocument(itemId, url.c_str(), name.c_str(), serverPath.c_str(), kind);
}

BOOL CDemoDocuments::OpenBoardDocument(DWORD itemId, BYTE compressed, WORD pageCount, DWORD width, DWORD height,
                                       const std::string& title, const std::string& serverList,
                                       const std::string& serverFolder) {
  std::printf("open board document %u \"%s\": %u page(s) of %ux%u, compressed %u, servers %s, folder %s\n", itemId,
              title.c_str(), pageCount, width, height, compressed, serverList.c_str(), serverFolder.c_str());
  // Without a whiteboard the request is refused after it has been printed.
  if (!m_board) return FALSE;
  const WBSize size{static_cast<int32_t>(width), static_cast<int32_t>(height)};
  return m_board->OpenMcuFile(itemId, compressed, pageCount, size, title.c_str(), serverList.c_str(),
                              serverFolder.c_str());
}

BOOL CDemoDocuments::PrintBoardDocument(DWORD folderId) {
  std::printf("print board document into folder %u\n", folderId);
  // The same whiteboard call as the print-share step, with the folder id as its category.
  return m_board ? m_board->PrintDocument(folderId) : FALSE;
}
