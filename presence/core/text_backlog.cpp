/*
 * Queues waiting texts per sender in a deque whose front has waited longest, and keeps m_bytes
 * equal to the summed size of the texts held. Add fills the queue, while TakeOldest and TakeSender
 * empty it; each must adjust m_bytes along with the texts it moves.
 */
#include "text_backlog.h"

#include <algorithm>

bool CTextBacklog::Add(uint32_t senderId, const std::string& text) {
  auto it = std::find_if(m_senders.begin(), m_senders.end(), [&](const Sender& s) { return s.userId == senderId; });
  if (it == m_senders.end()) {
    if (m_senders.size() >= kMaxSenders) {
      ++m_dropped;
      return false;
    }
    m_senders.push_back({senderId, {}});
    it = m_senders.end() - 1;
  }
  std::vector<std::string>& texts = it->texts;
  // A sender who writes more than is kept loses his oldest lines first.
  while (!texts.empty() && (texts.size() >= kMaxTextsPerSender || m_bytes + text.size() > kMaxBytes)) {
    m_bytes -= texts.front().size();
    texts.erase(texts.begin());
    ++m_dropped;
  }
  // True only when this sender has no texts left to give up; other senders' texts are not evicted
  // for him. With 1,048,000 bytes held by others, a 1,000-byte text passes the 1,048,576 limit and
  // is refused.
  if (m_bytes + text.size() > kMaxBytes) {
    // Keeps the rule that a queued sender has at least one text.
    if (texts.empty()) m_senders.erase(it);
    ++m_dropped;
    return false;
  }
  m_bytes += text.size();
  texts.push_back(text);
  return true;
}

std::optional<CTextBacklog::Sender> CTextBacklog::TakeOldest() {
  if (m_senders.empty()) return std::nullopt;
  Sender s = std::move(m_senders.front());
  m_senders.pop_front();
  for (const std::string& t : s.texts) m_bytes -= t.size();
  return s;
}

std::vector<std::string> CTextBacklog::TakeSender(uint32_t senderId) {
  auto it = std::find_if(m_senders.begin(), m_senders.end(), [&](const Sender& s) { return s.userId == senderId; });
  if (it == m_senders.end()) return {};
  std::vector<std::string> texts = std::move(it->texts);
  for (const std::string& t : texts) m_bytes -= t.size();
  m_senders.erase(it);
  return texts;
}

size_t CTextBacklog::Texts() const {
  size_t n = 0;
  for (const Sender& s : m_senders) n += s.texts.size();
  return n;
}
