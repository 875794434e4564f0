// selfupdate's window: template 102 "终端升级", the status text 1000 (centred), the progress bar
// 1001 and, once the upgrade has failed, the button "关闭" that closes it; always on top. The dialog is also the worker thread: Run performs the upgrade and posts
// texts and positions to the dialog, which shows them and its message boxes on the UI thread.
// Closing the dialog cancels the transfer and joins the worker.
#pragma once
#include <deque>
#include <mutex>
#include <string>

#include "ui.h"
#include "upgrade_job.h"
#include "worker_thread.h"

inline constexpr UINT IDD_UPGRADE = 102;
inline constexpr int IDI_UPGRADE_ICON = 128;
inline constexpr int IDC_UPGRADE_STATUS = 1000;
inline constexpr int IDC_UPGRADE_PROGRESS = 1001;
inline constexpr int IDC_UPGRADE_CLOSE = IDCANCEL;  // "关闭", shown once the upgrade has failed
inline constexpr UINT WM_UPGRADE_UPDATE = WM_USER + 1;    // the worker changed the text or the bar
inline constexpr UINT WM_UPGRADE_FINISHED = WM_USER + 2;  // the worker has ended

void RegisterUpgradeDialogTemplate();

class CUpgradeDlg : public CDialog, public CWorkerThread {
 public:
  explicit CUpgradeDlg(UpgradeOptions options, CWnd* parent = nullptr);
  ~CUpgradeDlg() override;

  BOOL OnInitDialog() override;
  void OnCancel() override;
  void OnOK() override {}  // Enter does not end the upgrade
  // 0 after a completed upgrade, 1 otherwise.
  int Result() const { return m_result; }
  CUpgradeJob& Job() { return m_job; }

 protected:
  DWORD Run() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void ApplyUpdate();
  void Finished();
  void ShowCloseButton();
  void StopWorker();

  CUpgradeJob m_job;
  int m_result = 1;
  std::mutex m_lock;  // the worker's latest text, bar and report
  std::deque<std::string> m_texts;  // each text is shown, in order, one per message
  int m_range = 0;
  int m_pos = 0;
  bool m_progressChanged = false;
  UpgradeReport m_report;
};
