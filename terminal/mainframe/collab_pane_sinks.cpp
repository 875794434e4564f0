/*
 * Passes the dispatcher's calls straight on to the panes, changing just the form of the arguments
 * where a pane takes raw pointers. The pane adapters hold references and no state of their own, so
 * each pane must outlive its adapter.
 */
#include "collab_pane_sinks.h"

#include "dlg_chat.h"
#include "dlg_knock.h"
#include "screen_broadcast_dlg.h"
#include "web_frame.h"

void CChatPaneSink::AddUser(DWORD userId) { m_chat.AddUser(userId); }
void CChatPaneSink::RemoveUser(DWORD userId) { m_chat.RemoveUser(userId); }
void CChatPaneSink::AddSystemMessage(const std::string& text, COLORREF colour) {
  m_chat.AddSystemMessage(text.c_str(), colour);
}
void CChatPaneSink::OnChatMessage(DWORD toId, DWORD fromId, COLORREF colour, const std::string& text) {
  // The length travels with the pointer, so the text does not depend on a closing NUL.
  m_chat.OnChatMessage(toId, fromId, colour, text.data(), static_cast<int>(text.size()));
}

size_t CWebFrameSink::OnReceiveRecords(std::span<const BYTE> records) {
  // The pane's own count goes back to the caller unchanged.
  return m_frame.OnReceiveRecords(records.data(), records.size());
}
void CWebFrameSink::EnableControl(BOOL enable) { m_frame.EnableControl(enable); }

void CScreenBroadcastSink::StartReceive() { m_pane.StartReceive(); }
void CScreenBroadcastSink::StopReceive() { m_pane.StopReceive(); }
BOOL CScreenBroadcastSink::IsBroadcasting() { return m_pane.IsBroadcasting(); }
void CScreenBroadcastSink::StopBroadcast() { m_pane.StopBroadcast(); }

void CKnockQuestions::OnKnock(const KnockMsg& knock) { CDlgKnock::Open(knock, m_commands, m_parent); }
