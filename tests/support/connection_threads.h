// The threads of a fake server's connections: each is started here, says when it has ended, and is
// joined by the server's accept loop (JoinFinished) or at its stop (JoinAll), so that a closed
// connection keeps no thread.
#pragma once
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace testkit {

class CConnectionThreads {
 public:
  ~CConnectionThreads() { JoinAll(); }

  // Runs body on a thread of its own; body calls Finished(connection) as its last step.
  void Start(int connection, std::function<void()> body) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_threads.emplace(connection, std::thread(std::move(body)));
  }
  void Finished(int connection) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_finished.push_back(connection);
  }
  // Joins the threads that said they have ended.
  void JoinFinished() {
    std::vector<std::thread> done;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      for (int connection : m_finished) {
        auto it = m_threads.find(connection);
        if (it == m_threads.end()) continue;
        done.push_back(std::move(it->second));
        m_threads.erase(it);
      }
      m_finished.clear();
    }
    for (auto& t : done) t.join();
  }
  void JoinAll() {
    std::map<int, std::thread> all;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      all.swap(m_threads);
      m_finished.clear();
    }
    for (auto& [connection, t] : all) t.join();
  }
  // Threads not joined yet.
  size_t Count() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_threads.size();
  }

 private:
  mutable std::mutex m_lock;  // guards both members
  std::map<int, std::thread> m_threads;  // by connection number
  std::vector<int> m_finished;
};

}  // namespace testkit
