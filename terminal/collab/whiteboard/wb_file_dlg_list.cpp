/*
 * Keeps track of transfer dialogs by pointer while they run, and lets them report back through the
 * callbacks they were given. A dialog enters the running list once its transfer has started, moves
 * to the ended list when it reports its result, and leaves every list when it says it is gone.
 * Downloads first pass through a queue, and the departure of a dialog is what schedules the next
 * one. Stopping takes a dialog off its list before touching it, so late reports find nothing to
 * remove.
 */
#include "wb_file_dlg_list.h"

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "command_manager.h"
#include "log_writer.h"
#include "text_cp936.h"
#include "wb_file_receiving_dlg.h"
#include "wb_file_sending_dlg.h"

namespace {

// The server's whiteboard item carries its title and folder with one-byte lengths that count the
// closing NUL.
constexpr size_t kMaxItemTextBytes = 254;
// The node type of a document in the share tree.
constexpr uint8_t kDocumentNode = 2;

// Compares addresses only, so it also works for a dialog that is being destroyed. A pointer that
// is not in the list is ignored, which lets OnDialogGone try all four lists.
template <typename T>
void Erase(std::vector<T*>& list, const void* dlg) {
  auto it = std::find(list.begin(), list.end(), dlg);
  if (it != list.end()) list.erase(it);
}

// Bytes of the text in CP936, or SIZE_MAX when CP936 cannot hold it.
size_t Cp936Length(const std::string& text) {
  std::string bytes;
  return Utf8ToCp936(text, bytes) ? bytes.size() : SIZE_MAX;
}

}  // namespace

// The QObject is the context of the timer in ScheduleNext: once it is destroyed, Qt drops a
// pending start whose lambda holds this.
CWBFileDlgList::CWBFileDlgList() : m_scheduler(std::make_unique<QObject>()), m_pCommands(&g_CommandManager) {}

CWBFileDlgList::~CWBFileDlgList() { CloseAll(); }

void CWBFileDlgList::Log(const char* format, ...) {
  // vsnprintf cuts a message longer than 511 bytes and still terminates it.
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  (m_pLog ? *m_pLog : StandardErrorLog()).Log(0, "WBFileDlgList: %s\n", line);
}

BOOL CWBFileDlgList::StartSending(uint32_t dialogId, uint32_t shareFolder, uint8_t flag, const std::string& title,
                                  uint32_t width, uint32_t height, const std::vector<std::string>& pageFiles,
                                  uint8_t& compressed, std::string& serverFolder) {
  auto* dlg = new CDlgWBFileSending(this);
  // Until Create succeeds there is no window to destroy, so the object is deleted directly. After
  // that it goes through DestroyWindow.
  if (!dlg->Create()) {
    delete dlg;
    return FALSE;
  }
  if (!dlg->StartSend(dialogId, shareFolder, flag, title, width, height, pageFiles)) {
    dlg->DestroyWindow();  // deletes it
    return FALSE;
  }
  compressed = dlg->m_nCompressed;
  serverFolder = dlg->m_strServerFolder;
  m_sending.push_back(dlg);
  return TRUE;
}

void CWBFileDlgList::StopSending(uint32_t dialogId) {
  auto it = std::find_if(m_sending.begin(), m_sending.end(), [&](auto* d) { return d->m_nDialogId == dialogId; });
  if (it == m_sending.end()) return;
  // The pointer is copied out because erase invalidates the iterator.
  CDlgWBFileSending* dlg = *it;
  m_sending.erase(it);
  dlg->Stop();
  dlg->DestroyWindow();
}

BOOL CWBFileDlgList::StartReceiving(const char* server, uint32_t dialogId, uint8_t flag, uint8_t compressed,
                                    const std::vector<std::string>& localFiles, const char* serverFolder) {
  WaitingDownload download{server ? server : "", dialogId, flag, compressed, localFiles, serverFolder ? serverFolder : ""};
  // The queue must be empty too: between the end of one download and the scheduled start of the
  // next nothing is running, and a newcomer would otherwise overtake those waiting.
  if (m_receiving.empty() && m_waiting.empty()) return StartNow(download);
  if (m_waiting.size() >= kMaxWaitingDownloads) {
    Log("the pictures of page 0x%08x are not fetched: %zu downloads wait already", dialogId, m_waiting.size());
    return FALSE;
  }
  Log("the pictures of page 0x%08x wait for the download before them (%zu waiting)", dialogId, m_waiting.size() + 1);
  m_waiting.push_back(std::move(download));
  return TRUE;
}

BOOL CWBFileDlgList::StartNow(const WaitingDownload& download) {
  auto* dlg = new CDlgWbFileReceiving(this);
  if (!dlg->Create()) {
    delete dlg;
    return FALSE;
  }
  dlg->ShowWindow(SW_SHOW);
  if (!dlg->StartReceive(download.server.c_str(), download.dialogId, download.flag, download.compressed,
                         download.localFiles, download.serverFolder.c_str())) {
    dlg->DestroyWindow();
    return FALSE;
  }
  m_receiving.push_back(dlg);
  return TRUE;
}

void CWBFileDlgList::ScheduleNext() {
  // Uploads end here as well, so the call may come while a download still runs. The flag keeps
  // several departures from posting several timers.
  if (m_bNextScheduled || m_waiting.empty() || !m_receiving.empty()) return;
  m_bNextScheduled = true;
  QTimer::singleShot(0, m_scheduler.get(), [this] {
    // Cleared before starting, so that a dialog that goes away during StartWaiting can schedule
    // again.
    m_bNextScheduled = false;
    StartWaiting();
  });
}

void CWBFileDlgList::StartWaiting() {
  // A download that cannot start has shown its notice; the next one tries in its place.
  while (m_receiving.empty() && !m_waiting.empty()) {
    // The entry leaves the queue before its dialog is created, so a call that changes the queue
    // meanwhile cannot touch it.
    const WaitingDownload next = std::move(m_waiting.front());
    m_waiting.pop_front();
    StartNow(next);
  }
}

void CWBFileDlgList::StopReceiving(uint32_t dialogId) {
  // A waiting download has no dialog yet, so dropping its entry is enough.
  auto waiting = std::find_if(m_waiting.begin(), m_waiting.end(), [&](const auto& d) { return d.dialogId == dialogId; });
  if (waiting != m_waiting.end()) {
    m_waiting.erase(waiting);
    return;
  }
  auto it = std::find_if(m_receiving.begin(), m_receiving.end(), [&](auto* d) { return d->m_nDialogId == dialogId; });
  if (it == m_receiving.end()) return;
  CDlgWbFileReceiving* dlg = *it;
  m_receiving.erase(it);
  dlg->Stop();
  dlg->DestroyWindow();
}

void CWBFileDlgList::CloseAll() {
  // Emptied first, so that the dialogs going away below leave ScheduleNext nothing to start.
  m_waiting.clear();
  for (CDlgWBFileSending* dlg : std::exchange(m_endedSending, {})) dlg->DetachReport();
  for (CDlgWbFileReceiving* dlg : std::exchange(m_endedReceiving, {})) dlg->DetachReport();
  // Copies: a dialog that reports while another closes never changes a list under the walk.
  const std::vector<CDlgWBFileSending*> sending = std::exchange(m_sending, {});
  const std::vector<CDlgWbFileReceiving*> receiving = std::exchange(m_receiving, {});
  for (CDlgWBFileSending* dlg : sending) {
    dlg->Stop();
    dlg->DestroyWindow();
  }
  for (CDlgWbFileReceiving* dlg : receiving) {
    dlg->Stop();
    dlg->DestroyWindow();
  }
}

void CWBFileDlgList::OnSendingDone(CDlgWBFileSending* dlg, int success) {
  Erase(m_sending, dlg);
  m_endedSending.push_back(dlg);
  // Only a listing flag of 0 asks for the document to be announced; the upload itself is complete
  // either way.
  if (!success || dlg->m_nListingFlag != 0) return;
  // SIZE_MAX from Cp936Length also exceeds the limit, so one comparison catches both cases. A
  // title of 127 two-byte characters takes 254 bytes and passes; 128 take 256 and do not.
  if (Cp936Length(dlg->m_strTitle) > kMaxItemTextBytes || Cp936Length(dlg->m_strServerFolder) > kMaxItemTextBytes) {
    Log("document \"%s\" in \"%s\" is not announced: its title or folder exceeds %zu CP936 bytes",
        dlg->m_strTitle.c_str(), dlg->m_strServerFolder.c_str(), kMaxItemTextBytes);
    return;
  }
  if (!m_pCommands->CreateBoardShareItem(kDocumentNode, dlg->m_nShareCategory, dlg->m_nCompressed, dlg->m_nCount,
                                         dlg->m_nWidth, dlg->m_nHeight, dlg->m_strTitle.c_str(),
                                         dlg->m_strServerFolder.c_str()))
    Log("announcing document \"%s\" failed", dlg->m_strTitle.c_str());
}

void CWBFileDlgList::OnReceivingDone(CDlgWbFileReceiving* dlg, int success) {
  Erase(m_receiving, dlg);
  m_endedReceiving.push_back(dlg);
  if (!success && dlg->m_nLocalError != 0) {
    Log("the pictures of page 0x%08x cannot be written into %s: %s%s", dlg->m_nDialogId,
        dlg->m_strPictureFolder.c_str(), std::strerror(dlg->m_nLocalError),
        m_bPictureFailureTold ? " (told already)" : "");
    // If three downloads in a row fail this way, the first gets TRUE and the next two FALSE.
    dlg->m_bTellFailure = !m_bPictureFailureTold;
    m_bPictureFailureTold = true;
  }
  // The pictures not reported while polling (the last, and any that came after the last poll).
  if (success) {
    // With m_nLastIndex 3 and m_nCount 5, pictures 3 and 4 are reported here.
    for (uint32_t index = dlg->m_nLastIndex; index < dlg->m_nCount; ++index) OnPageDownloaded(dlg->m_nDialogId, index);
  }
}

void CWBFileDlgList::OnPageDownloaded(uint32_t pageId, uint32_t index) {
  m_bPictureFailureTold = false;  // pictures are written again: the next failure is news
  if (m_onPageDownloaded) m_onPageDownloaded(pageId, index);
}

void CWBFileDlgList::OnDialogGone(void* dlg) {
  Erase(m_sending, dlg);
  Erase(m_receiving, dlg);
  Erase(m_endedSending, dlg);
  Erase(m_endedReceiving, dlg);
  ScheduleNext();
}
