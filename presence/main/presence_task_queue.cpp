#include "presence_task_queue.h"

void CPresenceTaskQueue::Post(std::function<void()> task) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_tasks.push_back(std::move(task));
  if (m_hwnd && !m_pending) {
    m_pending = true;
    ::PostMessage(m_hwnd, WM_PRESENCE_TASK, 0, 0);
  }
}

void CPresenceTaskQueue::Attach(HWND hwnd) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_hwnd = hwnd;
  m_pending = !m_tasks.empty();
  if (m_pending) ::PostMessage(m_hwnd, WM_PRESENCE_TASK, 0, 0);
}

void CPresenceTaskQueue::Detach() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_hwnd = nullptr;
    m_pending = false;
    dropped.swap(m_tasks);
  }
  // The copies go here, outside the lock.
}

void CPresenceTaskQueue::RunOne() {
  std::function<void()> task;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_pending = false;
    if (m_tasks.empty()) return;
    task = std::move(m_tasks.front());
    m_tasks.pop_front();
    // The message for the next task goes now: it is handled after what else waits (the task may
    // also open a modal loop, which then runs it).
    if (!m_tasks.empty() && m_hwnd) {
      m_pending = true;
      ::PostMessage(m_hwnd, WM_PRESENCE_TASK, 0, 0);
    }
  }
  task();
}

size_t CPresenceTaskQueue::Waiting() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_tasks.size();
}
