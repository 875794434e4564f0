// CTextBacklogNotice: the one notice that says how many texts wait for a conversation window
// (lobby's message box "提示", OK only, modeless). The main window keeps at most one, changes its
// text as the backlog changes and closes it when nothing waits; OK or its close button closes it
// too, and the main window is told, so it can show one again for texts that come later.
#pragma once
#include <functional>
#include <string>

#include "dlg_presence_msgbox.h"

// "另有 N 位用户的 M 条文字消息等待显示，关闭一个对话窗口后依次打开。" (and the number dropped).
std::string FormatTextBacklogNotice(size_t senders, size_t texts, size_t dropped);

class CTextBacklogNotice : public CDlgPresenceMsgBox {
 public:
  // Creates and shows one; null when the window cannot be made. `closed` runs when the user
  // closes it (never when the owner destroys it).
  static CTextBacklogNotice* Open(const std::string& text, CWnd* owner, std::function<void()> closed);
  void SetText(const std::string& text);

  void OnOK() override;
  void OnCancel() override;

 protected:
  CTextBacklogNotice(std::string text, CWnd* owner, std::function<void()> closed);
  void PostNcDestroy() override;

 private:
  std::function<void()> m_closed;
};
