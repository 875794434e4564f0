// The base of the four transfer dialogs: a modeless skinned dialog with a status line (599), a
// progress bar (564, 0..100) and Cancel, owned by the main window and centred on it, that polls
// its transfer with timer 1000 every 200 ms and deletes itself when its window is gone.
//
// The common rule of a poll: state 0 moves the bar; 1 stops the transfer, reports success and
// closes; anything else stops, reports failure, shows the dialog's failure text for 5 s and
// closes. Cancel stops, reports failure and closes. UI thread only.
#pragma once
#include <string>

#include "skin_button.h"
#include "skin_dialog.h"
#include "transfer_resources.h"
#include "ui_common_controls.h"

class CTransferDialog : public CSkinDialog {
 public:
  CTransferDialog(UINT templateId, const char* name);
  ~CTransferDialog() override;
  // Creates the window (hidden unless the template says otherwise), owned by the main window
  // when parent is null.
  BOOL Create(UINT templateId = 0, CWnd* parent = nullptr) override;

  // Sets the status line and repaints it.
  void SetStatusText(const char* text);
  CString GetStatusText() const;
  int GetProgressPos() const;
  // True while a started transfer is polled.
  bool IsPolling() const { return m_bPolling; }

 protected:
  // One look at the library: the state (0 running, 1 done, other failed) and the bar's percent.
  virtual int PollTransfer(int& percent) = 0;
  // The library's stop for the transfer's handle (called once, only after a successful start).
  virtual void StopTransfer() = 0;
  // Tells the owner how the transfer ended (not called on a plain Stop or destruction).
  virtual void ReportEnd(BOOL ok) {}
  // The text shown when the transfer fails, for FailureNoticeMs (kNoTimeout: until it is closed);
  // nothing is shown when TellsFailure is false (the owner told it already).
  virtual CString FailureText() const = 0;
  virtual UINT FailureNoticeMs() const { return kTransferNoticeMs; }
  virtual bool TellsFailure() const { return true; }

  // Marks the transfer started and begins polling.
  void StartPolling();
  // Kills the timer and stops a started transfer (idempotent).
  void StopPolling();
  // The end of a transfer by the rule: stop, report, show the failure text when not ok, close.
  void EndTransfer(BOOL ok);
  // The "连接服务器失败!" notice of a failed start.
  static void ShowConnectFailed();

  BOOL OnInitDialog() override;
  void OnCancel() override;
  void OnOK() override {}
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;
  void PostNcDestroy() override;

  CCommonButton m_btnCancel;
  CProgressCtrl m_progress;
  CStatic m_status;

 private:
  bool m_bStarted = false;  // the library holds a transfer for this dialog
  bool m_bPolling = false;
  bool m_bEnded = false;    // reported once; later polls, Cancel and results do nothing
  UINT m_nTemplate;
};

// The text of a string-table entry with each "%s" replaced by the next argument (as plain text:
// a '%' inside an argument is not read as a format).
CString FormatStringId(UINT id, const std::string& first, const std::string& second = {});
