/*
 * Turns a knock message into a modeless question and sends the reply. Open decodes the bytes,
 * enters a heap-allocated dialog in a shared map under its request id and creates its window.
 * Either button leads to Answer, which sends one frame and destroys the window; PostNcDestroy then
 * deletes the object, and the destructor takes it out of the map.
 */
#include "dlg_knock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "command_manager.h"
#include "login_resources.h"
#include "command_requests.h"

namespace {

// The open questions by request id (UI thread only).
std::map<DWORD, CDlgKnock*>& OpenDialogs() {
  static std::map<DWORD, CDlgKnock*> open;
  return open;
}

}  // namespace

CDlgKnock* CDlgKnock::Open(const BYTE* message, size_t length, CWnd* parent) {
  return Open(message, length, g_CommandManager, parent);
}

CDlgKnock* CDlgKnock::Open(const BYTE* message, size_t length, CCommandManager& commands, CWnd* parent) {
  ServerMessage decoded;
  if (DecodeServerMessage(message, length, decoded) != DecodeStatus::Accepted) return nullptr;
  const auto* knock = std::get_if<KnockMsg>(&decoded.body);
  return knock ? Open(*knock, commands, parent) : nullptr;
}

CDlgKnock* CDlgKnock::Open(const KnockMsg& knock, CCommandManager& commands, CWnd* parent) {
  auto& open = OpenDialogs();
  if (open.count(knock.requestId) != 0 || open.size() >= kMaxOpen) return nullptr;
  auto* dialog = new CDlgKnock(commands, parent);
  // The smaller size bounds the copy: a longer head is cut, a shorter one leaves the tail zero.
  std::memcpy(dialog->m_message.data(), knock.head.data(), std::min(knock.head.size(), dialog->m_message.size()));
  dialog->m_requestId = knock.requestId;
  dialog->m_userName = knock.name;
  open[knock.requestId] = dialog;
  if (!dialog->Create(IDD_KNOCK, parent)) {
    open.erase(knock.requestId);
    delete dialog;
    return nullptr;
  }
  dialog->ShowWindow(SW_SHOW);
  return dialog;
}

size_t CDlgKnock::OpenCount() { return OpenDialogs().size(); }

CDlgKnock::CDlgKnock(CCommandManager& commands, CWnd* parent)
    : CSkinDialog(IDD_KNOCK, "CDlgKnock", parent), m_commands(commands) {
  RegisterLoginResources();
}

CDlgKnock::~CDlgKnock() {
  auto& open = OpenDialogs();
  auto it = open.find(m_requestId);
  // The pointer check matters for a dialog built directly through the public constructor: its id
  // is 0 and it must not remove another dialog's entry.
  if (it != open.end() && it->second == this) open.erase(it);
}

BOOL CDlgKnock::OnInitDialog() {
  CSkinDialog::OnInitDialog();
  m_text.SubclassDlgItem(IDC_KNOCK_TEXT, this);
  m_admitButton.SubclassDlgItem(IDOK, this);
  m_refuseButton.SubclassDlgItem(IDCANCEL, this);
  char text[128];
  std::snprintf(text, sizeof text, kKnockQuestionFormat, m_userName.c_str());
  m_text.SetWindowText(text);
  return TRUE;
}

void CDlgKnock::Answer(bool admit) {
  if (m_answered) return;
  // Set before sending, so a second call returns without another frame.
  m_answered = true;
  BYTE answer[kKnockAnswerSize];
  BuildKnockAnswer(m_requestId, admit, answer);
  m_commands.SendFrame(answer, static_cast<DWORD>(sizeof answer));
  // Destroying the window ends in "delete this", so no member may be touched after this line.
  DestroyWindow();
}

void CDlgKnock::OnOK() { Answer(true); }
void CDlgKnock::OnCancel() { Answer(false); }
void CDlgKnock::OnClose() { DestroyWindow(); }

void CDlgKnock::PostNcDestroy() { delete this; }
