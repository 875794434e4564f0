// The libraries the server event dispatcher drives, as tables of entry points: the audio manager
// (sndlink), the video sender (vidlink), the recorder (tapedeck) and the whiteboard's data history.
// The terminal fills them with the libraries' exports (RealDispatchEntryPoints); tests and tools
// fill them with recording stand-ins. An empty entry is skipped.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "win32_types.h"

struct AudioManagerEntries {
  std::function<int(uint32_t sourceId)> AddSource;  // AUDIO_MGR_AddSource
  std::function<int(uint32_t sourceId)> DelSource;  // AUDIO_MGR_DelSource
};

struct VideoSenderEntries {
  // VIDEO_SMGR_StartSend: 1 when sending started.
  std::function<int(int sourceId, const char* address, uint16_t port)> StartSend;
  std::function<void()> StopSend;  // VIDEO_SMGR_StopSend
};

struct RecorderEntries {
  std::function<int(int sourceId)> AddAudio;                        // MTR_AddAudio
  std::function<int(int sourceId)> DelAudio;                        // MTR_DelAudio
  std::function<int(unsigned char* data, int length)> WriteBoardData;  // MTR_WriteBoardData
};

// The whiteboard's data history (kept for members who join later and for recordings that start
// later). Called only with the application lock held.
struct BoardHistoryEntries {
  std::function<void(const BYTE* record, size_t length)> Add;  // WBHistoryAdd: copies the record
  std::function<void(DWORD pageId)> RemovePage;                 // WBHistoryRemovePage
};

struct DispatchEntryPoints {
  AudioManagerEntries audio;
  VideoSenderEntries video;
  RecorderEntries recorder;
  BoardHistoryEntries history;
};

// The audio manager, video sender and recorder exports, and the whiteboard's data history.
DispatchEntryPoints RealDispatchEntryPoints();
