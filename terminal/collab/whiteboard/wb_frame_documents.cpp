// CWBFrame's documents: pictures and .wbf files opened as the shown page, other documents printed
// through the virtual printer into pages (shown here or uploaded into the shared-document list),
// documents of that list opened as download pages, and the shown page saved as a .wbf file.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "dlg_wait_bitmap.h"
#include "local_file_notices.h"
#include "login_info.h"
#include "message_box.h"
#include "operate_rules.h"
#include "paths.h"
#include "virtual_printer.h"
#include "wb_document.h"
#include "wb_frame.h"
#include "wb_log.h"
#include "wb_view.h"
#include "wb_view_man_view.h"

namespace {

constexpr const char kOpenFailed[] = "打开文件失败";
constexpr const char kSaveFailed[] = "保存失败";
constexpr const char kPrintFailed[] = "Print document failed!\n";
constexpr const char kSaveFilter[] = "WB Files (*.wbf)|*.wbf||";
// Compared as they stand, so an extension must already be in lower case. A type missing here, such
// as "png", is taken for a document and goes to the virtual printer.
constexpr const char* kPictureExts[] = {"bmp", "jpg", "jpeg", "ico", "emf", "cur", "wmf", "gif"};

// Only '/' separates folders: "/tmp/a.bmp" gives "a.bmp", a path without a slash comes back whole,
// and one ending in a slash gives "".
std::string FileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The lower-case extension of the path's last component ("" without one).
std::string ExtensionOf(const std::string& path) { return CWBDocument::GetFileExt(FileNameOf(path).c_str()); }

bool IsPictureExt(const std::string& ext) {
  return std::find(std::begin(kPictureExts), std::end(kPictureExts), ext) != std::end(kPictureExts);
}

// The function-local static is built on first use and handed out by reference, so SetNotice
// replaces the one callback that all frames share.
CWBFrame::Notice& NoticeCall() {
  static CWBFrame::Notice notice = [](const std::string& text, UINT ms) { ShowTimedMessage(text.c_str(), ms); };
  return notice;
}

class CVPrinterCalls : public IWBPrinter {
 public:
  BOOL Print(HWND owner, const char* path) override { return VPrinter_Print(owner, path); }
  DWORD IsBusy() override { return VPrinter_IsBusy(); }
  int GetPageCount() override { return VPrinter_GetPageCount(); }
  int GetPageFiles(std::string* names, int capacity) override { return VPrinter_GetPageFiles(names, capacity); }
};

// The pointers borrow the strings' storage: the source vector must outlive them and stay unchanged
// while they are in use.
std::vector<const char*> PathPointers(const std::vector<std::string>& paths) {
  std::vector<const char*> pointers;
  for (const std::string& p : paths) pointers.push_back(p.c_str());
  return pointers;
}

}  // namespace

std::unique_ptr<IWBPrinter> MakeVPrinterCalls() { return std::make_unique<CVPrinterCalls>(); }

// An empty callback puts the ShowTimedMessage default back, so Notify never calls an empty
// function.
void CWBFrame::SetNotice(Notice notice) {
  NoticeCall() = notice ? std::move(notice)
                        : [](const std::string& text, UINT ms) { ShowTimedMessage(text.c_str(), ms); };
}

void CWBFrame::Notify(const std::string& text) { NoticeCall()(text, kWBNoticeMs); }

// Expects a page the manager has already made but the tab strip does not show yet; AddPage
// follows. With an empty strip there is nothing to replace, so no page is removed and no record is
// sent.
void CWBFrame::ReplaceWithPage(CWBView* view) {
  const DWORD newId = view->GetPageId();
  if (m_wndTabCtrl.GetItemCount() > 0) {
    // Read before the strip is emptied, because the selection is lost with the items and the close
    // record below needs this id.
    const DWORD shown = m_wndTabCtrl.GetCurSelId();
    // The ids are gathered first and the pages removed afterwards, so that removal cannot shift
    // the indexes this loop walks. Transfers are stopped while the page still exists.
    std::vector<DWORD> old;
    for (int i = 0; i < m_pManView->GetPageCount(); ++i) {
      CWBView* page = m_pManView->GetPage(i);
      if (!page || page->GetPageId() == newId) continue;
      StopTransfers(page);
      old.push_back(page->GetPageId());
    }
    m_wndTabCtrl.RemoveAllItems();
    for (DWORD id : old) m_pManView->RemovePage(id);
    // One close record goes out, for the page that was shown, however many pages were removed
    // here.
    SendClosePage(shown);
  }
}

// ---- opening

void CWBFrame::OnOpenFile() {
  if (!m_bDrawing) return;
  CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, nullptr, this);
  // The modal dialog runs its own message loop, so the page view may be gone or the frame closing
  // by the time it returns.
  if (dialog.DoModal() != IDOK || !m_pManView || m_bClosing) return;
  const std::string path = dialog.GetPathName().GetString();
  const std::string ext = ExtensionOf(path);
  if (IsPictureExt(ext) || ext == "wbf") {
    // The page is made first: a file that cannot be read leaves the shown page (and every
    // member's copy of it) as it is.
    const char* paths[] = {path.c_str()};
    CWBView* view = m_pManView->CreatePage(&m_settings, 1, paths);
    if (!view) {
      WBLog().Log(1, "whiteboard: %s cannot be opened (%s); the shown page stays", path.c_str(),
                  ext == "wbf" ? "not a readable whiteboard file" : "not a readable picture");
      Notify(kOpenFailed);
      return;
    }
    // The id, the write error and the folder are copied out now. After ReplaceWithPage and AddPage
    // the page is looked up again by id instead of being reached through the old pointer.
    const DWORD id = view->GetPageId();
    // The pictures of a .wbf are written into the temp folder: one that could not be (a full
    // disk) is told once for the file, with the folder and why.
    const int pictureError = view->GetDocument().GetPictureWriteError();
    // Trailing slashes are cut for the notice: "/tmp/wb/" becomes "/tmp/wb", while a lone "/"
    // stays.
    std::string pictureFolder = view->GetDocument().GetTempFolder();
    while (pictureFolder.size() > 1 && pictureFolder.back() == '/') pictureFolder.pop_back();
    ReplaceWithPage(view);
    // The objects of a .wbf follow only once the page has been announced. When AddPage returns
    // FALSE the page exists here alone, and records for its objects would refer to a page the
    // others do not have.
    if (AddPage(view, TRUE) && ext == "wbf")
      if (CWBView* page = m_pManView ? m_pManView->FindPage(id) : nullptr) page->SendPageObjects();
    if (pictureError != 0) {
      WBLog().Log(1, "whiteboard: pictures of %s cannot be written into %s: %s", path.c_str(), pictureFolder.c_str(),
                  std::strerror(pictureError));
      Notify(PictureNotWrittenText(pictureFolder, pictureError));
    }
    return;
  }
  // Both print paths share this flag, so a second document is refused while either kind of job is
  // running. Pictures and .wbf files are handled above and can still be opened meanwhile.
  if (m_bPrinting) {
    Notify(LoadStringResource(IDS_WB_SYSTEM_BUSY).GetString());
    return;
  }
  if (!StartPrint(path)) {
    Notify(LoadStringResource(IDS_WB_UNSUPPORTED_FILE).GetString());
    return;
  }
  SetTimer(WB_TIMER_PRINT_PAGE, kWBPrintPollMs, nullptr);
  m_bPrinting = TRUE;
}

// TRUE means only that the printer accepted the job. Whether it succeeds is learned later, in
// OnPrintPoll.
BOOL CWBFrame::StartPrint(const std::string& path) {
  if (!m_printer) return FALSE;
  if (m_printer->Print(GetSafeHwnd(), path.c_str())) return TRUE;
  WBLog().Log(1, "whiteboard: the virtual printer refused %s", path.c_str());
  return FALSE;
}

// The result tells whether drawing is permitted, not whether anything was uploaded: a cancelled
// dialog, an unreadable picture, a busy printer and a refused document all return TRUE.
BOOL CWBFrame::PrintDocument(DWORD categoryId) {
  if (!m_bDrawing) return FALSE;
  CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, nullptr, this);
  if (dialog.DoModal() != IDOK || m_bClosing) return TRUE;
  const std::string path = dialog.GetPathName().GetString();
  const std::string name = FileNameOf(path);
  if (IsPictureExt(ExtensionOf(path))) {
    WBSize size;
    if (!CWBDocument::GetPictureSize(path.c_str(), &size)) {
      WBLog().Log(1, "whiteboard: the size of %s cannot be read; it is not uploaded", path.c_str());
      return TRUE;
    }
    uint8_t compressed = 0;
    std::string serverFolder;
    // Page id 0 is passed because no whiteboard page is made for this upload; it is tied to the
    // category alone. The two output values are not needed afterwards.
    if (m_transfers) m_transfers->StartSending(0, categoryId, 0, name, size, {path}, compressed, serverFolder);
    return TRUE;
  }
  if (m_bPrinting) {
    Notify(LoadStringResource(IDS_WB_SYSTEM_BUSY).GetString());
    return TRUE;
  }
  BOOL started = FALSE;
  {
    // The inner scope takes the wait picture down before a refusal is reported.
    CDlgWaitBitmap wait(kWaitPrintingBitmap, this);
    const BOOL shown = wait.Create();
    started = StartPrint(path);
    if (shown) wait.DestroyWindow();
  }
  if (!started) {
    Notify(LoadStringResource(IDS_WB_UNSUPPORTED_FILE).GetString());
    return TRUE;
  }
  // The upload happens in a later timer call, so the category and title are kept in members until
  // then.
  m_nShareCategory = categoryId;
  m_strDocTitle = name;
  SetTimer(WB_TIMER_PRINT_SHARE, kWBPrintPollMs, nullptr);
  m_bPrinting = TRUE;
  return TRUE;
}

// ---- the printer's polls

void CWBFrame::OnTimer(UINT_PTR id) {
  if (id == WB_TIMER_PRINT_PAGE || id == WB_TIMER_PRINT_SHARE) {
    OnPrintPoll(id);
    return;
  }
  CFrameWnd::OnTimer(id);
}

void CWBFrame::OnPrintPoll(UINT_PTR id) {
  if (!m_printer) return;
  const DWORD state = m_printer->IsBusy();
  if (state != 3 && state != 4) return;  // still printing
  // Stopped before any message box opens: its message loop would otherwise deliver further ticks
  // and handle the same finished job again.
  KillTimer(id);
  // The job counts as running until its pages are placed: a document opened while the listing
  // question waits is refused as busy.
  struct EndPrinting {
    BOOL& printing;
    // Runs on each return below, failures included, so no path can leave the frame busy for good.
    ~EndPrinting() { printing = FALSE; }
  } end{m_bPrinting};
  if (state == 4) {
    WBLog().Log(1, "whiteboard: the virtual printer reports the job failed");
    AfxMessageBox(kPrintFailed, MB_OK);
    return;
  }
  const int count = m_printer->GetPageCount();
  std::vector<std::string> files;
  // The count is checked before it sizes the vector, and the number of names returned is clamped
  // to it. With 5 pages and 3 names the vector shrinks to 3, which the next test rejects as
  // incomplete.
  if (count > 0 && count <= kWBMaxSubPages) {
    files.resize(static_cast<size_t>(count));
    files.resize(static_cast<size_t>(std::clamp(m_printer->GetPageFiles(files.data(), count), 0, count)));
  }
  if (count <= 0 || count > kWBMaxSubPages || static_cast<int>(files.size()) != count) {
    WBLog().Log(1, "whiteboard: the printed document has %d pages (%zu named); 1 to %d can become a page", count,
                files.size(), kWBMaxSubPages);
    AfxMessageBox(kPrintFailed, MB_OK);
    return;
  }
  if (id == WB_TIMER_PRINT_PAGE) {
    if (!m_pManView || m_bClosing) return;
    const std::vector<const char*> paths = PathPointers(files);
    CWBView* view = m_pManView->CreatePage(&m_settings, count, paths.data());
    if (!view) {
      WBLog().Log(1, "whiteboard: the printed pages of %s cannot be read; the shown page stays", files[0].c_str());
      Notify(kOpenFailed);
      return;
    }
    ReplaceWithPage(view);
    AddPage(view, TRUE);
    return;
  }
  WBSize size;
  // The first page's size is sent for the whole document.
  if (!CWBDocument::GetPictureSize(files[0].c_str(), &size)) {
    WBLog().Log(1, "whiteboard: the size of %s cannot be read; \"%s\" is not uploaded", files[0].c_str(),
                m_strDocTitle.c_str());
    return;
  }
  uint8_t compressed = 0;
  std::string serverFolder;
  if (m_transfers)
    m_transfers->StartSending(0, m_nShareCategory, 0, m_strDocTitle, size, files, compressed, serverFolder);
}

// ---- the shared-document list

BOOL CWBFrame::OpenMcuFile(DWORD itemId, BYTE compressed, int count, const WBSize& pageSize, const char* title,
                           const char* serverList, const char* serverFolder) {
  if (!m_pManView || m_bClosing) return FALSE;
  // A document that is already open is brought to the front instead of being opened twice. Without
  // the drawing right nothing moves, yet the call still succeeds.
  if (CWBView* open = m_pManView->FindPageByShareItem(static_cast<int>(itemId))) {
    if (m_bDrawing) {
      m_pManView->ActivatePage(open->GetPageId());
      m_wndTabCtrl.SelectById(open->GetPageId());
      FillPageCombo();
      SendActivatePage(open);
    }
    return TRUE;
  }
  if (count <= 0) return FALSE;
  if (count > kWBMaxSubPages) {
    WBLog().Log(1, "whiteboard: document %u has %d pages; a page carries at most %d", itemId, count,
                kWBMaxSubPages);
    return FALSE;
  }
  CWBView* view = m_pManView->CreateDownloadPage(&m_settings, m_pManView->NewPageId(), title ? title : "", pageSize,
                                                 count, count);
  if (!view) {
    WBLog().Log(1, "whiteboard: a page for document %u cannot be made", itemId);
    return FALSE;
  }
  // This id is what lets a later call for the same document find the page.
  view->SetShareItemId(static_cast<int>(itemId));
  ReplaceWithPage(view);
  // Added without sending, since AddPage would upload the pictures, which already lie on a server.
  // The page is announced by hand instead, with that server list and folder, and then activated.
  AddPage(view, FALSE);
  const std::string list = serverList ? serverList : "";
  const std::string folder = serverFolder ? serverFolder : "";
  SendNewPage(view, 0, compressed, list.c_str(), folder.c_str());
  SendActivatePage(view);
  // An empty list means the login server. If no server results, the page stays open and announced,
  // but its pictures are not fetched.
  const std::string server = list.empty() ? g_LoginInfo.serverAddress : FindServerInList(list.data(), list.size());
  std::vector<std::string> files(static_cast<size_t>(count));
  files.resize(static_cast<size_t>(std::clamp(view->GetBackgroundFiles(files.data(), count), 0, count)));
  if (server.empty())
    WBLog().Log(1, "whiteboard: document %u names no file server; its pictures are not fetched", itemId);
  else if (m_transfers)
    m_transfers->StartReceiving(server, view->GetPageId(), 0, compressed, files, folder);
  WBLog().Log(1, "MCU 白板文件路径:%s", folder.c_str());
  return TRUE;
}

void CWBFrame::OnPageDownloaded(DWORD pageId, int index) {
  CWBView* view = m_pManView ? m_pManView->FindPage(pageId) : nullptr;
  if (!view || view != ActivePage()) return;
  // Reloads only for the visible sub-page or the last one. With 4 sub-pages and index 1 shown,
  // arrivals 1 and 3 reload; 0 and 2 do not.
  if (index != view->GetCurSubPage() && index != view->GetSubPageCount() - 1) return;
  view->ReloadBackground();
}

// ---- saving

void CWBFrame::OnSaveFile() {
  CWBView* view = ActivePage();
  if (!view) return;
  const DWORD id = view->GetPageId();
  // Titles come from other members: the proposed name is one safe file name.
  const std::string proposed = SafeFileName(view->GetTitle()) + ".wbf";
  CFileDialog dialog(FALSE, "wbf", proposed.c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kSaveFilter, this);
  if (dialog.DoModal() != IDOK) return;
  view = m_pManView && !m_bClosing ? m_pManView->FindPage(id) : nullptr;  // the page may have gone meanwhile
  const std::string path = dialog.GetPathName().GetString();
  if (!view) {
    WBLog().Log(1, "whiteboard: page 0x%08x went away before it could be saved to %s", id, path.c_str());
    Notify(kSaveFailed);
    return;
  }
  // Cleared so that an error left by an earlier call is not logged as the cause; if it is still 0
  // after a failure, the log says "write failed".
  errno = 0;
  if (!view->Save(path.c_str())) {
    WBLog().Log(1, "whiteboard: the page cannot be saved to %s: %s", path.c_str(),
                errno ? std::strerror(errno) : "write failed");
    Notify(kSaveFailed);
  }
}
