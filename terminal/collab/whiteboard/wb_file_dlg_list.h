// CWBFileDlgList: the whiteboard window's running transfer dialogs, one list of uploads and one
// of downloads, found by the id each was started with (the whiteboard page's id). It starts and
// stops them, announces an uploaded document to the server's whiteboard list, tells the
// whiteboard (through the callback it installs) which pictures of a page have arrived, and
// closes them all when the whiteboard is torn down. UI thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "afx.h"
#include "wb_transfer_report.h"

class CCommandManager;
class CLogWriter;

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
  // Starts a download in a new, shown dialog.
  BOOL StartReceiving(const char* server, uint32_t dialogId, uint8_t flag, uint8_t compressed,
                      const std::vector<std::string>& localFiles, const char* serverFolder);
  void StopReceiving(uint32_t dialogId);
  // Stops every transfer, then destroys its dialog; both lists end empty.
  void CloseAll();

  // IWBTransferReport: called by the dialogs.
  void OnSendingDone(CDlgWBFileSending* dlg, int success) override;
  void OnReceivingDone(CDlgWbFileReceiving* dlg, int success) override;
  void OnPageDownloaded(uint32_t pageId, uint32_t index) override;
  void OnDialogGone(void* dlg) override;

  // For tests and tools: the running dialogs.
  size_t SendingCount() const { return m_sending.size(); }
  size_t ReceivingCount() const { return m_receiving.size(); }
  CDlgWBFileSending* SendingAt(size_t i) const { return m_sending.at(i); }
  CDlgWbFileReceiving* ReceivingAt(size_t i) const { return m_receiving.at(i); }

 private:
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  std::vector<CDlgWBFileSending*> m_sending;      // running uploads; each dialog owns itself
  std::vector<CDlgWbFileReceiving*> m_receiving;  // running downloads
  PageDownloaded m_onPageDownloaded;
  CCommandManager* m_pCommands;  // not owned
  CLogWriter* m_pLog = nullptr;  // not owned; may be null
};
