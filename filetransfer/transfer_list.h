// The lists of running transfers, one per kind. A list owns its transfers; its lock is held for
// a lookup, an insertion, a stop (including the join of the transfer's thread) and the emptying.
// Transfer threads never take a list lock.
#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

template <typename T>
class CTransferList {
 public:
  CTransferList() = default;
  CTransferList(const CTransferList&) = delete;
  CTransferList& operator=(const CTransferList&) = delete;
  virtual ~CTransferList() { RemoveAll(); }

  // Appends a started transfer. When its handle is listed already the transfer is stopped and
  // false returned.
  bool Add(std::unique_ptr<T> transfer) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (!FindLocked(transfer->GetHandle())) {
        m_items.push_back(std::move(transfer));
        return true;
      }
    }
    transfer->Stop();
    return false;
  }

  bool Contains(uint32_t handle) {
    std::lock_guard<std::mutex> guard(m_lock);
    return FindLocked(handle) != nullptr;
  }

  // Runs f on the transfer with the handle under the lock; false when it is not listed.
  template <typename F>
  bool With(uint32_t handle, F&& f) {
    std::lock_guard<std::mutex> guard(m_lock);
    T* transfer = FindLocked(handle);
    if (!transfer) return false;
    f(*transfer);
    return true;
  }

  // Takes the transfer out of the list, stops and deletes it; an unknown handle is ignored.
  void Stop(uint32_t handle) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
      if ((*it)->GetHandle() != handle) continue;
      std::unique_ptr<T> transfer = std::move(*it);
      m_items.erase(it);
      transfer->Stop();
      return;
    }
  }

  // Stops and deletes every transfer.
  void RemoveAll() {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& transfer : m_items) transfer->Stop();
    m_items.clear();
  }

  size_t Count() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_items.size();
  }

  // The list's handle counter (web page and whiteboard kinds): the value for the next transfer
  // that got as far as taking a handle.
  uint32_t NextHandle() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_counter++;
  }

 private:
  T* FindLocked(uint32_t handle) {
    for (auto& transfer : m_items)
      if (transfer->GetHandle() == handle) return transfer.get();
    return nullptr;
  }

  std::mutex m_lock;
  std::list<std::unique_ptr<T>> m_items;
  uint32_t m_counter = 0;
};
