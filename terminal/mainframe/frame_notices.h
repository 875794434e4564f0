// The notices the main window raises while it handles server events: modeless boxes (the next
// server message is handled while one is open) that close themselves after their time, or wait
// for OK when they have none; a notice that ends the meeting closes the main window when it ends.
#pragma once
#include <string>
#include <vector>

#include "notice_sink.h"
#include "ui.h"

class CFrameNotices final : public INotices {
 public:
  explicit CFrameNotices(CWnd* frame) : m_frame(frame) {}
  // seconds 0: no time-out, the notice waits for OK.
  void ShowNotice(const DispatchNotice& notice) override;

  // Every notice shown, in order (texts).
  const std::vector<std::string>& Shown() const { return m_shown; }
  // The notices still open.
  std::vector<HWND> OpenNotices() const;

 private:
  CWnd* m_frame;
  std::vector<std::string> m_shown;
  std::vector<HWND> m_open;
};
