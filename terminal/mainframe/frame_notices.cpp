#include "frame_notices.h"

#include "auto_dialog.h"

namespace {

class CNoticeDialog final : public CAutoDialog {
 public:
  CNoticeDialog(const DispatchNotice& notice, HWND frame)
      : CAutoDialog(notice.seconds, notice.text.c_str(), nullptr),
        m_bWaits(notice.seconds <= 0),
        m_bQuestion(notice.question),
        m_hCloseOnEnd(notice.endsMeeting ? frame : nullptr) {
    if (!notice.question) m_hIcon = LoadIcon(nullptr, IDI_INFORMATION);
  }

 protected:
  BOOL OnInitDialog() override {
    CAutoDialog::OnInitDialog();
    if (m_bWaits) KillTimer(kPromptTimerId);
    // A message has OK alone.
    if (!m_bQuestion) m_btnCancel.ShowWindow(SW_HIDE);
    return TRUE;
  }
  void PostNcDestroy() override {
    if (m_hCloseOnEnd && IsWindow(m_hCloseOnEnd)) ::PostMessage(m_hCloseOnEnd, WM_CLOSE, 0, 0);
    CAutoDialog::PostNcDestroy();  // deletes the object
  }

 private:
  bool m_bWaits;
  bool m_bQuestion;
  HWND m_hCloseOnEnd;
};

}  // namespace

void CFrameNotices::ShowNotice(const DispatchNotice& notice) {
  m_shown.push_back(notice.text);
  auto* box = new CNoticeDialog(notice, m_frame ? m_frame->GetSafeHwnd() : nullptr);
  if (!box->Create(IDD_AUTO_DIALOG, m_frame)) {
    delete box;
    // The meeting still ends when the notice cannot be shown.
    if (notice.endsMeeting && m_frame && m_frame->GetSafeHwnd()) m_frame->PostMessage(WM_CLOSE);
    return;
  }
  m_open.push_back(box->m_hWnd);
}

std::vector<HWND> CFrameNotices::OpenNotices() const {
  std::vector<HWND> open;
  for (HWND h : m_open)
    if (IsWindow(h)) open.push_back(h);
  return open;
}
