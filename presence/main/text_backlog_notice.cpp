/*
 * Words the backlog notice and runs it as a modeless box that owns itself. Open creates it on the
 * heap, SetText changes it in place, and closing it ends in PostNcDestroy, so a caller must drop
 * its pointer once `closed` runs.
 */
#include "text_backlog_notice.h"

#include "presence_templates.h"

std::string FormatTextBacklogNotice(size_t senders, size_t texts, size_t dropped) {
  std::string text = "另有 " + std::to_string(senders) + " 位用户的 " + std::to_string(texts) +
                     " 条文字消息等待显示，关闭一个对话窗口后依次打开。";
  // With (2, 5, 0) the text ends after the first sentence; (2, 5, 3) adds the bracket with 3.
  if (dropped > 0) text += "（" + std::to_string(dropped) + " 条因太多未能保留）";
  return text;
}

CTextBacklogNotice::CTextBacklogNotice(std::string text, CWnd* owner, std::function<void()> closed)
    : CDlgPresenceMsgBox(std::move(text), false, owner), m_closed(std::move(closed)) {}

CTextBacklogNotice* CTextBacklogNotice::Open(const std::string& text, CWnd* owner, std::function<void()> closed) {
  auto* notice = new CTextBacklogNotice(text, owner, std::move(closed));
  if (!notice->Create(IDD_PRESENCE_MSGBOX, owner)) {
    if (notice->m_hWnd) notice->DestroyWindow();  // PostNcDestroy deletes it
    else delete notice;
    return nullptr;
  }
  notice->ShowWindow(SW_SHOWNOACTIVATE);
  return notice;
}

void CTextBacklogNotice::SetText(const std::string& text) {
  m_strText = text;
  SetDlgItemText(this, IDC_MSGBOX_TEXT, text.c_str());
}

void CTextBacklogNotice::OnOK() {
  // Moved to a local first, since the member is gone after DestroyWindow.
  std::function<void()> closed = std::move(m_closed);
  DestroyWindow();  // deletes this object
  if (closed) closed();
}

void CTextBacklogNotice::OnCancel() { OnOK(); }

void CTextBacklogNotice::PostNcDestroy() { delete this; }
