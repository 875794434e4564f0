// CWBFileDlgList: the whiteboard window's running transfer dialogs, one list of uploads and one
// of downloads, found by the id each was started with (the whiteboard page's id). It starts and
// stops them, announces an uploaded document to the server's whiteboard list, tells the
// whiteboard (through the callback it installs) which pictures of a page have arrived, and
// closes them all when the whiteboard is torn down. Pictures that cannot be written where they go
// (a full disk) are told once for a run of such failures, not once per document: again only after
// a picture has arrived since. Downloads run one at a time, in one dialog:
// the others wait in order and start when the one before has ended and its dialog is gone, so
// that however many pages other members announce, one download window and connection is open.
// UI thread only.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "afx.h"
#include "wb_transfer_report.h"

class CCommandManager;
class CLogWriter;
class QObject;

class CWBFileDlgList : public IWBTransferReport {
 public:
  // The whiteboard's redraw of a page whose picture `index` arrived (CWBFrame::OnPageDownloaded).
  using PageDownloaded = std::function<void(uint32_t pageId, uint32_t index)>;

  CWBFileDlgList();
  virtual ~CWBFileDlgList();
  CWBFileDlgList(const CWBFileDlgList&) = delete;
  CWBFileDlgList& operator=(const CWBFileDlgList&) = delete;

  void SetPageDownloaded(PageDownloaded handler) { m_onPageDownloaded = std::move(handler); }
  // Where announcements go (g_CommandManager by default) and log lines (standard error when null).
  void SetCommandManager(CCommandManager* manager) { m_pCommands = manager; }
  void SetLog(CLogWriter* log) { m_pLog = log; }

  // Starts an upload in a new dialog; on success hands back its compressed flag and server folder.
  BOOL StartSending(uint32_t dialogId, uint32_t shareFolder, uint8_t flag, const std::string& title, uint32_t width,
                    uint32_t height, const std::vector<std::string>& pageFiles, uint8_t& compressed,
                    std::string& serverFolder);
  void StopSending(uint32_t dialogId);
  // Starts a download in a new, shown dialog; while another download runs it waits for its turn
  // (TRUE). FALSE when it cannot start, or when kMaxWaitingDownloads wait already (a log line).
  BOOL StartReceiving(const char* server, uint32_t dialogId, uint8_t flag, uint8_t compressed,
                      const std::vector<std::string>& localFiles, const char* serverFolder);
  // Stops the download with that id, running or waiting.
  void StopReceiving(uint32_t dialogId);
  // Stops every transfer, then destroys its dialog; both lists end empty, no download waits, and a
  // dialog still showing the notice of its ended transfer reports nothing any more.
  void CloseAll();

  // IWBTransferReport: called by the dialogs.
  void OnSendingDone(CDlgWBFileSending* dlg, int success) override;
  void OnReceivingDone(CDlgWbFileReceiving* dlg, int success) override;
  void OnPageDownloaded(uint32_t pageId, uint32_t index) override;
  void OnDialogGone(void* dlg) override;

  // Downloads that may wait for their turn: more than the whiteboard's pages (kWBMaxPages).
  static constexpr size_t kMaxWaitingDownloads = 64;

  // For tests and tools: the running dialogs, and the downloads waiting.
  size_t SendingCount() const { return m_sending.size(); }
  size_t ReceivingCount() const { return m_receiving.size(); }
  size_t WaitingCount() const { return m_waiting.size(); }
  CDlgWBFileSending* SendingAt(size_t i) const { return m_sending.at(i); }
  CDlgWbFileReceiving* ReceivingAt(size_t i) const { return m_receiving.at(i); }

 private:
  struct WaitingDownload {
    std::string server;
    uint32_t dialogId = 0;
    uint8_t flag = 0;
    uint8_t compressed = 0;
    std::vector<std::string> localFiles;
    std::string serverFolder;
  };
  BOOL StartNow(const WaitingDownload& download);
  // Starts the next waiting download from the event loop once nothing is downloading (not from
  // inside the window of the one that ended, which is being destroyed).
  void ScheduleNext();
  void StartWaiting();
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  std::vector<CDlgWBFileSending*> m_sending;      // running uploads; each dialog owns itself
  std::vector<CDlgWbFileReceiving*> m_receiving;  // the running download (one at most)
  std::deque<WaitingDownload> m_waiting;          // downloads waiting for their turn, in order
  // Dialogs whose transfer ended and whose window is still up (a failure notice shows): detached
  // when the list goes first, so that they never report to it afterwards.
  std::vector<CDlgWBFileSending*> m_endedSending;
  std::vector<CDlgWbFileReceiving*> m_endedReceiving;
  std::unique_ptr<QObject> m_scheduler;           // the scheduled start goes with it
  bool m_bNextScheduled = false;
  // A picture that could not be written (a full disk) was told, and no picture has arrived since:
  // the next downloads that fail the same way end without a notice of their own.
  bool m_bPictureFailureTold = false;
  PageDownloaded m_onPageDownloaded;
  CCommandManager* m_pCommands;  // not owned
  CLogWriter* m_pLog = nullptr;  // not owned; may be null
};
