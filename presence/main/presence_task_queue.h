// The FIFO through which other threads reach lobby's main window: one WM_PRESENCE_TASK message at a
// time is on its way to the window, which runs the task at the front and sends the message for
// the next one. So however many tasks a busy server queues at once, everything else the window has
// to do (painting, input, the test probe) gets its turn between two tasks. Tasks posted before the
// window exists wait for it; when the window goes, every task still waiting goes with it (the
// copies it holds are freed, nothing runs).
#pragma once
#include <deque>
#include <functional>
#include <mutex>

#include "ui.h"

inline constexpr UINT WM_PRESENCE_TASK = WM_USER + 120;

class CPresenceTaskQueue {
 public:
  // Any thread.
  void Post(std::function<void()> task);
  // The window that runs the tasks (UI thread).
  void Attach(HWND hwnd);
  // The window is going (UI thread): waiting tasks are dropped, later ones wait for a new window.
  void Detach();
  // Runs the task at the front, if any (UI thread, on WM_PRESENCE_TASK).
  void RunOne();
  size_t Waiting() const;

 private:
  mutable std::mutex m_lock;  // guards everything below
  std::deque<std::function<void()>> m_tasks;
  HWND m_hwnd = nullptr;
  bool m_pending = false;  // a WM_PRESENCE_TASK is on its way
};
