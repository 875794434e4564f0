// The notices the main window raises (server events, the start-up's device checks, the panes):
// modeless boxes (the next server message is handled while one is open) that close themselves
// after their time, or wait for OK when they have none; a notice that ends the meeting closes the
// main window when it ends. One notice shows at a time: the others wait in line and each shows
// when the one before it has closed (its time counts from then), so several raised together (no
// camera, no sound card) never lie on top of each other. A notice that ends the meeting goes to
// the front of the line.
#pragma once
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "notice_sink.h"
#include "ui.h"

class CFrameNotices final : public INotices {
 public:
  explicit CFrameNotices(CWnd* frame) : m_frame(frame) {}
  ~CFrameNotices() override;
  // seconds 0: no time-out, the notice waits for OK.
  void ShowNotice(const DispatchNotice& notice) override;

  // Every notice raised, in order (texts), shown or still waiting.
  const std::vector<std::string>& Shown() const { return m_shown; }
  // The notice on screen (at most one).
  std::vector<HWND> OpenNotices() const;
  // How many notices wait for the one on screen to close.
  size_t Waiting() const { return m_waiting.size(); }

 private:
  // Shows the next waiting notice when none is on screen.
  void ShowNext();

  CWnd* m_frame;
  std::vector<std::string> m_shown;
  std::deque<DispatchNotice> m_waiting;
  HWND m_open = nullptr;
  // The boxes reach this object through it; it goes with this object.
  std::shared_ptr<CFrameNotices*> m_self = std::make_shared<CFrameNotices*>(this);
};
