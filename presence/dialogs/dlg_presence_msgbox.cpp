#include "dlg_presence_msgbox.h"

#include "message_box.h"
#include "presence_templates.h"

namespace {
// How wide the box may grow for a long text, in pixels.
constexpr int kWidenForLongText = 500;

PresenceMessageBoxHandler& Handler() {
  static PresenceMessageBoxHandler handler;
  return handler;
}
}  // namespace

CDlgPresenceMsgBox::CDlgPresenceMsgBox(std::string text, bool offerCancel, CWnd* parent)
    : CPresenceDialog(IDD_PRESENCE_MSGBOX, parent), m_strText(std::move(text)), m_bOfferCancel(offerCancel) {}

BOOL CDlgPresenceMsgBox::OnInitDialog() {
  CPresenceDialog::OnInitDialog();
  SetDlgItemText(this, IDC_MSGBOX_TEXT, m_strText.c_str());
  CWnd* cancel = GetDlgItem(IDCANCEL);
  CWnd* ok = GetDlgItem(IDOK);
  // A text longer than the template holds (a file path, several lines) makes the box larger; the
  // buttons keep their distance from its bottom.
  if (CWnd* text = GetDlgItem(IDC_MSGBOX_TEXT)) {
    CRect before, after;
    GetWindowRect(&before);
    FitPromptText(this, text, CString(m_strText.c_str()), kWidenForLongText);
    GetWindowRect(&after);
    for (CWnd* button : {ok, cancel}) {
      if (!button || after.Height() == before.Height()) continue;
      CRect r;
      button->GetWindowRect(&r);
      ScreenToClient(&r);
      button->SetWindowPos(nullptr, r.left, r.top + after.Height() - before.Height(), 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The caption's close button stays at the right edge.
    if (CWnd* close = GetDlgItem(IDC_PRESENCE_CLOSE); close && after.Width() != before.Width()) {
      CRect r;
      close->GetWindowRect(&r);
      ScreenToClient(&r);
      close->SetWindowPos(nullptr, r.left + after.Width() - before.Width(), r.top, 0, 0,
                          SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (after.Width() != before.Width() || after.Height() != before.Height()) CenterWindow();
  }
  if (!m_bOfferCancel && cancel && ok) {
    cancel->ShowWindow(SW_HIDE);
    CRect client, r;
    GetClientRect(&client);
    ok->GetWindowRect(&r);
    ScreenToClient(&r);
    ok->SetWindowPos(nullptr, (client.Width() - r.Width()) / 2, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return TRUE;
}

int PresenceMessageBox(CWnd* owner, const std::string& text, bool offerCancel) {
  if (Handler()) return Handler()(text, offerCancel);
  CDlgPresenceMsgBox box(text, offerCancel, owner);
  INT_PTR result = box.DoModal();
  return result == IDOK ? IDOK : IDCANCEL;
}

void SetPresenceMessageBoxHandler(PresenceMessageBoxHandler handler) { Handler() = std::move(handler); }
