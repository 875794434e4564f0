/*
 * Turns a stream of records into counters, layout state and whiteboard pages, and prints them as
 * text. OnRecord is the way in: it calls the observer, takes m_lock and sorts by kind, sending
 * commands on to OnCommand, which edits m_layout, and board data to m_pages. Records are refused
 * before Create and after Stop. GetLayout and WithPages reach the same state under the same lock,
 * and the two Describe methods build on them, so none of these may be called with m_lock held.
 */
#include "headless_player_sink.h"

#include <algorithm>
#include <cstdio>

#include "byte_order.h"
#include "log_writer.h"
#include "player_commands.h"
#include "smr_format.h"
#include "wb_dump.h"

CHeadlessPlayerSink::CHeadlessPlayerSink(CLogWriter* log, bool olderLogLines)
    : m_log(log), m_olderLogLines(olderLogLines) {}

bool CHeadlessPlayerSink::Create(HWND) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_created = true;
  return true;
}

void CHeadlessPlayerSink::Stop() {
  std::lock_guard<std::mutex> lock(m_lock);
  // This only closes the way in: layout and pages stay as they were and can still be described
  // afterwards.
  m_created = false;
  if (m_log && !m_olderLogLines) m_log->Log(1, "void TMeetingPlayer::Stop()");
}

void CHeadlessPlayerSink::SetWindowRect(const RECT& rect) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_rect = rect;
}

void CHeadlessPlayerSink::Reset() {
  std::lock_guard<std::mutex> lock(m_lock);
  // The count outlives the fresh Layout: after a third reset it reads 3, while renderers, sources
  // and counters start empty.
  const uint64_t resets = m_layout.resets + 1;
  const bool boardVisible = m_layout.boardVisible;  // the frame's window keeps its visibility
  m_layout = Layout{};
  m_layout.boardVisible = boardVisible;
  m_layout.resets = resets;
  m_pages.RemoveAllPages();
}

// The caller holds m_lock; the pointer is good only until the renderer list changes.
CHeadlessPlayerSink::Renderer* CHeadlessPlayerSink::FindRenderer(uint32_t id) {
  for (auto& r : m_layout.renderers)
    if (r.id == id) return &r;
  return nullptr;
}

bool CHeadlessPlayerSink::OnRecord(uint32_t kind, uint32_t time, const uint8_t* body, uint32_t length) {
  // Runs before the lock is taken, so the observer may call GetLayout or WithPages; it sees
  // refused records too.
  if (m_observer) m_observer(kind, time, body, length);
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_created) return false;
  switch (kind) {
    case smr::kAudio: {
      // Eight bytes precede the payload, with the source id in the first four, so a body of 8 has
      // no payload and is refused, while one of 9 counts.
      if (!body || length <= 8) return false;
      const uint32_t source = GetU32(body);
      // Counted whether or not a command added the source; operator[] starts a new id at 0.
      ++m_layout.audioPayloads[source];
      return true;
    }
    case smr::kVideo: {
      if (!body || length <= 4) return false;
      // A frame for an id with no renderer is dropped, but the record still counts as taken.
      if (Renderer* r = FindRenderer(GetU32(body))) ++r->frames;
      return true;
    }
    case smr::kWhiteboard: {
      if (!body || length == 0) return false;
      // The replay frame applies the block's records in turn; a short or unknown record ends it.
      size_t used = 0;
      while (used < length) {
        const size_t n = m_pages.OnReceiveRecords(body + used, length - used);
        if (n == 0) {
          if (m_log) m_log->Log(1, "whiteboard record at %u ms: %zu of %u bytes applied\n", time, used, length);
          break;
        }
        used += n;
      }
      // True even when the block was applied only in part; the records before the bad one stay in
      // effect.
      return true;
    }
    case smr::kCommand:
      return OnCommand(body, length);
    case smr::kChat:
      ++m_layout.chatRecords;  // taken and dropped
      return true;
    default:
      return true;
  }
}

bool CHeadlessPlayerSink::OnCommand(const uint8_t* body, uint32_t length) {
  PlayerCommand c;
  if (!DecodePlayerCommand(body, length, c)) return false;
  if (!c.fits) return true;  // a command too short for its op changes nothing
  Layout& L = m_layout;
  const uint32_t id = c.id;
  auto enableAll = [&] {
    for (auto& r : L.renderers) r.enabled = true;
    L.fullMode = false;
  };
  auto find = [&](uint32_t v) {
    return std::find_if(L.renderers.begin(), L.renderers.end(), [v](const Renderer& r) { return r.id == v; });
  };
  switch (c.op) {
    case smr::kAddVideo:
      if (L.renderers.size() >= kMaxRenderers) {
        if (m_log) m_log->Log(1, "video %u: already %zu renderers, not added\n", id, L.renderers.size());
        break;
      }
      L.renderers.push_back(Renderer{id, true, 0});
      break;
    case smr::kDeleteVideo: {
      auto it = find(id);
      if (it == L.renderers.end()) break;
      // Removing the renderer shown in full would leave the rest disabled, so they are all enabled
      // first.
      if (L.fullMode && L.fullId == id) enableAll();
      L.renderers.erase(it);
      break;
    }
    case smr::kMainVideo: {
      auto it = find(id);
      // Moves the renderer to the front and shifts those before it back by one: 5, 7, 9 with main
      // 9 becomes 9, 5, 7.
      if (it != L.renderers.end()) std::rotate(L.renderers.begin(), it, it + 1);
      break;
    }
    case smr::kFullVideo: {
      auto it = find(id);
      if (it == L.renderers.end()) break;
      if (c.flag) {
        for (auto& r : L.renderers) r.enabled = false;
        it->enabled = true;
        L.fullMode = true;
        L.fullId = id;
      } else {
        enableAll();
      }
      L.fullVideo = c.flag;
      break;
    }
    case smr::kSwapVideos: {
      auto a = find(id), b = find(c.id2);
      if (a != L.renderers.end() && b != L.renderers.end()) std::iter_swap(a, b);
      break;
    }
    case smr::kLastVideo: {
      auto it = find(id);
      // The mirror of the main video case: 5, 7, 9 with id 5 becomes 7, 9, 5.
      if (it != L.renderers.end()) std::rotate(it, it + 1, L.renderers.end());
      break;
    }
    case smr::kSplitVideoWindow:
      L.showBoard = 0;
      L.showChat = 0;
      L.showVideo = 1;
      L.splitCount = c.flag;
      break;
    case smr::kShowVideoWindow:
      L.showVideo = c.flag;
      break;
    case smr::kShowWhiteboardWindow:
      // The whiteboard frame's visibility decides, as in the player windows: command 16 clears
      // the flag without hiding the frame.
      L.showBoard = c.flag ? 1 : 0;
      L.boardVisible = c.flag != 0;
      break;
    case smr::kShowChatWindow:
      L.showChat = c.flag;
      break;
    case smr::kAddAudioSource:
      // Duplicates are tested before the limit, so adding a known source to a full list logs
      // nothing.
      if (std::find(L.audioSources.begin(), L.audioSources.end(), id) != L.audioSources.end()) break;
      if (L.audioSources.size() >= kMaxAudioSources) {
        if (m_log) m_log->Log(1, "audio source %u: already %zu sources, not added\n", id, L.audioSources.size());
        break;
      }
      L.audioSources.push_back(id);
      break;
    case smr::kDeleteAudioSource:
      // The payload count stays in audioPayloads, so a source added again goes on from its old
      // total.
      L.audioSources.erase(std::remove(L.audioSources.begin(), L.audioSources.end(), id), L.audioSources.end());
      break;
    default:
      break;  // op 3 (float) and unknown ops change nothing
  }
  return true;
}

CHeadlessPlayerSink::Layout CHeadlessPlayerSink::GetLayout() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_layout;
}

void CHeadlessPlayerSink::WithPages(const std::function<void(CWBPageSet&)>& f) {
  std::lock_guard<std::mutex> lock(m_lock);
  f(m_pages);
}

std::string CHeadlessPlayerSink::DescribeLayout() {
  // Works on a copy, so the lock is not held while the text is built.
  const Layout L = GetLayout();
  std::string out;
  char line[256];
  snprintf(line, sizeof line, "layout: split %d, show video %d whiteboard %d chat %d, full %d, whiteboard %s\n",
           L.splitCount, L.showVideo, L.showBoard, L.showChat, L.fullVideo, L.boardVisible ? "shown" : "hidden");
  out += line;
  for (const auto& r : L.renderers) {
    snprintf(line, sizeof line, "  video %u %s, %llu frames\n", r.id, r.enabled ? "enabled" : "disabled",
             static_cast<unsigned long long>(r.frames));
    out += line;
  }
  for (uint32_t s : L.audioSources) {
    auto it = L.audioPayloads.find(s);
    snprintf(line, sizeof line, "  audio source %u, %llu payloads\n", s,
             static_cast<unsigned long long>(it == L.audioPayloads.end() ? 0 : it->second));
    out += line;
  }
  snprintf(line, sizeof line, "  chat records %llu\n", static_cast<unsigned long long>(L.chatRecords));
  out += line;
  return out;
}

std::string CHeadlessPlayerSink::DescribeBoard() {
  std::string out;
  // The whole text is built under the lock, because a record applied meanwhile could change the
  // pages that the loop refers to.
  WithPages([&](CWBPageSet& pages) {
    char line[512];
    snprintf(line, sizeof line, "whiteboard: %zu pages, zoom %d/%d\n", pages.GetPages().size(),
             pages.GetZoomNumerator(), pages.GetZoomDenominator());
    out += line;
    for (const auto& page : pages.GetPages()) {
      snprintf(line, sizeof line, "page 0x%08x \"%s\" %dx%d, %d sub-pages%s\n", page->id, page->title.c_str(),
               page->size.cx, page->size.cy, page->doc->GetSubPageCount(),
               page.get() == pages.GetActivePage() ? " (shown)" : "");
      out += line;
      out += DescribeSubPages(*page->doc);
    }
  });
  return out;
}
