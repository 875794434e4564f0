#include "presence_task_queue.h"

void CPresenceTaskQueue::Post(std::function<void()> task) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_tasks.push_back(std::move(task));
  if (m_hwnd) ::PostMessage(m_hwnd, WM_PRESENCE_TASK, 0, 0);
}

void CPresenceTaskQueue::Attach(HWND hwnd) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_hwnd = hwnd;
  for (size_t i = 0; i < m_tasks.size(); ++i) ::PostMessage(m_hwnd, WM_PRESENCE_TASK, 0, 0);
}

void CPresenceTaskQueue::Detach() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_hwnd = nullptr;
    dropped.swap(m_tasks);
  }
  // The copies go here, outside the lock.
}

void CPresenceTaskQueue::RunOne() {
  std::function<void()> task;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_tasks.empty()) return;
    task = std::move(m_tasks.front());
    m_tasks.pop_front();
  }
  task();
}

size_t CPresenceTaskQueue::Waiting() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_tasks.size();
}
