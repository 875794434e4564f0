// CHeadlessPlayerSink: the player windows without windows. It keeps what they would show: the
// layout that the recorded commands build (renderers in layout order, split count, full video,
// shown panes, audio sources), how many frames and payloads reached each renderer and source, and
// the whiteboard pages through the player's page set. Audio and video are counted, not played:
// they go to the audio source group and the video renderers once those libraries are linked.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "player_commands.h"
#include "player_sink.h"
#include "wb_page_set.h"

class CLogWriter;

class CHeadlessPlayerSink : public IPlayerSink {
 public:
  static constexpr size_t kMaxRenderers = kMaxPlayerRenderers;
  static constexpr size_t kMaxAudioSources = kMaxPlayerAudioSources;

  struct Renderer {
    uint32_t id = 0;
    bool enabled = true;
    uint64_t frames = 0;
  };
  struct Layout {
    int showVideo = 1, showBoard = 1, showChat = 1;
    int fullVideo = 0;
    bool boardVisible = false;  // the whiteboard frame's window: shown or hidden by command 18 only
    int splitCount = 0;
    bool fullMode = false;
    uint32_t fullId = 0;
    std::vector<Renderer> renderers;
    std::vector<uint32_t> audioSources;
    std::map<uint32_t, uint64_t> audioPayloads;  // per source id
    uint64_t chatRecords = 0;
    uint64_t resets = 0;
  };

  // olderLogLines: the older build's log, which has no line for Stop.
  explicit CHeadlessPlayerSink(CLogWriter* log = nullptr, bool olderLogLines = false);

  bool Create(HWND host) override;
  void Stop() override;
  void SetWindowRect(const RECT& rect) override;
  void Reset() override;
  bool OnRecord(uint32_t kind, uint32_t time, const uint8_t* body, uint32_t length) override;

  // Called on the parser thread with every record before it is applied (tools print them).
  void SetObserver(std::function<void(uint32_t kind, uint32_t time, const uint8_t* body, uint32_t length)> f) {
    m_observer = std::move(f);
  }
  Layout GetLayout();
  // Runs f with the page set under the sink's lock.
  void WithPages(const std::function<void(CWBPageSet&)>& f);
  std::string DescribeLayout();
  std::string DescribeBoard();

 private:
  bool OnCommand(const uint8_t* body, uint32_t length);
  Renderer* FindRenderer(uint32_t id);

  CLogWriter* m_log;
  bool m_olderLogLines;
  std::mutex m_lock;
  bool m_created = false;
  RECT m_rect;
  Layout m_layout;
  CWBPageSet m_pages{WBPagePolicy::Player};
  std::function<void(uint32_t, uint32_t, const uint8_t*, uint32_t)> m_observer;
};
