// Texts that wait for their conversation window. lobby opens one conversation window per sender up
// to a bound; a text from a further sender waits here, grouped by sender in arrival order, until a
// window closes and the longest-waiting sender gets one with all his texts. The backlog itself is
// bounded: at most kMaxSenders senders, kMaxTextsPerSender texts each (the oldest of a sender go
// first) and kMaxBytes bytes of text in all; what does not fit is counted as dropped.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

class CTextBacklog {
 public:
  static constexpr size_t kMaxSenders = 256;
  static constexpr size_t kMaxTextsPerSender = 32;
  static constexpr size_t kMaxBytes = 1u << 20;

  struct Sender {
    uint32_t userId = 0;
    std::vector<std::string> texts;  // oldest first
  };

  // Keeps a text from this sender; false when it was dropped (the backlog is full).
  bool Add(uint32_t senderId, const std::string& text);
  // The sender who waited longest, with his texts, taken out of the backlog.
  std::optional<Sender> TakeOldest();
  // Texts of one sender taken out of the backlog (his conversation opened some other way).
  std::vector<std::string> TakeSender(uint32_t senderId);

  bool Empty() const { return m_senders.empty(); }
  size_t Senders() const { return m_senders.size(); }
  size_t Texts() const;
  // Texts dropped since the backlog was made.
  size_t Dropped() const { return m_dropped; }

 private:
  std::deque<Sender> m_senders;  // in the order their first waiting text came
  size_t m_bytes = 0;
  size_t m_dropped = 0;
};
