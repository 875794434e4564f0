#include "dlg_presence_msgbox.h"

#include "presence_templates.h"

namespace {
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
