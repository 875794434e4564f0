#include "frame_notices.h"

#include <QTimer>

#include "auto_dialog.h"

namespace {

class CNoticeDialog final : public CAutoDialog {
 public:
  CNoticeDialog(const DispatchNotice& notice, HWND frame, std::weak_ptr<CFrameNotices*> owner,
                std::function<void(CFrameNotices*)> onEnd)
      : CAutoDialog(notice.seconds, notice.text.c_str(), nullptr),
        m_bWaits(notice.seconds <= 0),
        m_bQuestion(notice.question),
        m_hCloseOnEnd(notice.endsMeeting ? frame : nullptr),
        m_owner(std::move(owner)),
        m_onEnd(std::move(onEnd)) {
    if (!notice.question) m_hIcon = LoadIcon(nullptr, IDI_INFORMATION);
  }

 protected:
  BOOL OnInitDialog() override {
    CAutoDialog::OnInitDialog();
    if (m_bWaits) KillTimer(kPromptTimerId);
    // A message has OK alone, in the middle.
    if (!m_bQuestion) {
      m_btnCancel.ShowWindow(SW_HIDE);
      CRect client, ok;
      GetClientRect(&client);
      m_btnOK.GetWindowRect(&ok);
      ScreenToClient(&ok);
      m_btnOK.SetWindowPos(nullptr, (client.Width() - ok.Width()) / 2, ok.top, 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return TRUE;
  }
  void PostNcDestroy() override {
    if (m_hCloseOnEnd && IsWindow(m_hCloseOnEnd)) ::PostMessage(m_hCloseOnEnd, WM_CLOSE, 0, 0);
    // The next notice in line shows once this one is gone.
    if (auto owner = m_owner.lock()) m_onEnd(*owner);
    CAutoDialog::PostNcDestroy();  // deletes the object
  }

 private:
  bool m_bWaits;
  bool m_bQuestion;
  HWND m_hCloseOnEnd;
  std::weak_ptr<CFrameNotices*> m_owner;
  std::function<void(CFrameNotices*)> m_onEnd;
};

}  // namespace

CFrameNotices::~CFrameNotices() { m_self.reset(); }

void CFrameNotices::ShowNotice(const DispatchNotice& notice) {
  m_shown.push_back(notice.text);
  if (notice.endsMeeting) m_waiting.push_front(notice);
  else m_waiting.push_back(notice);
  ShowNext();
}

void CFrameNotices::ShowNext() {
  if (m_open && IsWindow(m_open)) return;
  m_open = nullptr;
  // A frame whose window is gone (its object waits for a handler to return) shows nothing more.
  if (m_frame && !m_frame->GetSafeHwnd()) {
    m_waiting.clear();
    return;
  }
  while (!m_waiting.empty()) {
    const DispatchNotice notice = m_waiting.front();
    m_waiting.pop_front();
    auto* box = new CNoticeDialog(notice, m_frame ? m_frame->GetSafeHwnd() : nullptr, m_self, [](CFrameNotices* self) {
      self->m_open = nullptr;
      // Not from inside the closing box's own destruction: the next one shows on the next turn.
      std::weak_ptr<CFrameNotices*> owner = self->m_self;
      QTimer::singleShot(0, [owner] {
        if (auto alive = owner.lock()) (*alive)->ShowNext();
      });
    });
    if (!box->Create(IDD_AUTO_DIALOG, m_frame)) {
      delete box;
      // The meeting still ends when the notice cannot be shown.
      if (notice.endsMeeting && m_frame && m_frame->GetSafeHwnd()) m_frame->PostMessage(WM_CLOSE);
      continue;
    }
    m_open = box->m_hWnd;
    return;
  }
}

std::vector<HWND> CFrameNotices::OpenNotices() const {
  if (m_open && IsWindow(m_open)) return {m_open};
  return {};
}
