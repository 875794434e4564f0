/*
 * Sends typed text to one user through the presence client and keeps both sides of the talk in a
 * rich edit history. Received text enters through AddMessage and typed text through Send, and both
 * end in Append, which colours one piece at a time. Closing leaves the window to the owner if
 * there is one, else destroys it directly; PostNcDestroy then deletes the object.
 */
#include "dlg_text_message.h"

#include "dlg_presence_msgbox.h"
#include "presence_skin.h"
#include "presence_templates.h"

CDlgTextMessage::CDlgTextMessage(CPresenceClient& client, TextPartner partner, ITextMessageOwner* owner,
                                 CWnd* parent)
    : CPresenceDialog(IDD_TEXT_MESSAGE, parent), m_client(client), m_partner(std::move(partner)), m_owner(owner) {}

CDlgTextMessage* CDlgTextMessage::Open(CPresenceClient& client, TextPartner partner, ITextMessageOwner* owner,
                                       CWnd* parentWnd) {
  auto* dlg = new CDlgTextMessage(client, std::move(partner), owner, parentWnd);
  if (!dlg->Create(IDD_TEXT_MESSAGE, parentWnd)) {
    if (dlg->m_hWnd) dlg->DestroyWindow();
    else delete dlg;
    return nullptr;
  }
  dlg->ShowWindow(SW_SHOW);
  return dlg;
}

BOOL CDlgTextMessage::OnInitDialog() {
  CPresenceDialog::OnInitDialog();
  m_editHistory.SubclassDlgItem(IDC_MESSAGE_HISTORY, this);
  m_editInput.SubclassDlgItem(IDC_MESSAGE_INPUT, this);
  m_editInput.LimitText(kMessageMaxChars);
  SetTitle(m_partner.name ? ("文字消息 - " + *m_partner.name).c_str() : "发送信息");
  m_editInput.SetFocus();
  // FALSE keeps the focus just given to the input; TRUE would let the system move it to the
  // dialog's default control.
  return FALSE;
}

BOOL CDlgTextMessage::PreTranslateMessage(MSG* msg) {
  // GetKeyState is negative while the key is down. Taking the message here keeps the Enter from
  // reaching the input as a line break.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && GetKeyState(VK_CONTROL) < 0) {
    Send();
    return TRUE;
  }
  return CPresenceDialog::PreTranslateMessage(msg);
}

void CDlgTextMessage::OnOK() { Send(); }

void CDlgTextMessage::Send() {
  const std::string text = m_editInput.GetWindowText().str();
  if (text.empty()) {
    PresenceMessageBox(this, kTextEmptyMessage);
    return;
  }
  std::string error;
  if (!m_client.SendPresenceText(m_partner.userId, text, &error)) {
    // Nothing went out (a text CP936 cannot hold, or no connection): the input stays as typed.
    PresenceLog().Print("%s", ("Text to user " + std::to_string(m_partner.userId) + " not sent: " + error).c_str());
    PresenceMessageBox(this, error);
    return;
  }
  Append(kTextYouSaid, kHistoryHeaderColour);
  Append(text + "\r\n", kHistoryTextColour);
  m_editInput.SetWindowText("");
}

void CDlgTextMessage::AddMessage(const std::string& text) {
  // Header and text are separate calls because one Append has one colour. No break lies between
  // them, so "好的" from bob reads "bob说：好的" on one line. Without a name only the text goes in.
  if (m_partner.name) Append(*m_partner.name + kTextSaidSuffix, kHistoryHeaderColour);
  Append(text + "\r\n", kHistoryTextColour);
}

void CDlgTextMessage::Append(const std::string& text, COLORREF colour) {
  // The caret to the end, the text inserted, what was inserted selected and coloured.
  long start = 0, end = 0, after = 0;
  // Selecting everything is how the end position is found. If end comes back as 10 and 5
  // characters go in, after is 15, and the range 10 to 15 is selected and coloured.
  m_editHistory.SetSel(0, -1);
  m_editHistory.GetSel(start, end);
  m_editHistory.SetSel(end, end);
  m_editHistory.ReplaceSel(text.c_str());
  m_editHistory.GetSel(start, after);
  m_editHistory.SetSel(end, after);
  CHARFORMAT cf;
  cf.dwMask = CFM_COLOR | CFM_BOLD | CFM_UNDERLINE;
  cf.dwEffects = 0;  // bold, underline and the automatic colour off
  cf.crTextColor = colour;
  m_editHistory.SetSelectionCharFormat(cf);
  m_editHistory.HideSelection(TRUE);
  m_editHistory.LineScroll(1);
}

void CDlgTextMessage::OnCancel() {
  m_editHistory.SetWindowText("");
  if (m_owner) {
    // The owner destroys the window; this object is gone when the call returns.
    m_owner->RemoveConversation(m_partner.userId);
    return;
  }
  DestroyWindow();
}

void CDlgTextMessage::PostNcDestroy() { delete this; }
