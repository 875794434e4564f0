// CAutoDialog: a modeless skinned OK/Cancel question that closes itself after some seconds and
// posts its one answer to an owner window as WM_AUTODIALOG_RESULT (wParam 1 for OK, 2 for Cancel,
// Escape, close or the time-out; lParam 0). Made with new and Create; the object deletes itself
// once its window is gone, so the user keeps no pointer to it.
#pragma once
#include "message_box.h"

inline constexpr UINT WM_AUTODIALOG_RESULT = WM_USER + 106;

class CAutoDialog : public CSkinDialog {
 public:
  // owner: the window that receives the answer (may be null: nobody is told).
  CAutoDialog(int seconds, const char* text, CWnd* owner);
  ~CAutoDialog() override;
  // Creates the window modeless, owned by the main window when parent is null, and shows it.
  BOOL Create(UINT templateId = IDD_AUTO_DIALOG, CWnd* parent = nullptr) override;

  CStatic m_iconStatic;
  CStatic m_textStatic;
  CString m_strText;
  HICON m_hIcon = nullptr;
  CCommonButton m_btnOK;
  CCommonButton m_btnCancel;
  int m_nSeconds;
  int m_nResult = 0;  // 0 none yet, 1 OK, 2 Cancel or timed out
  CWnd* m_pNotifyWnd;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnTimer(UINT_PTR id) override;
  void PostNcDestroy() override;

 private:
  // Ends with the answer: exactly once, posted by handle to the owner while it is a window.
  void Finish(int result);
  HWND m_hNotifyWnd;  // the owner's handle, tested before posting (the object may be gone)
};
