// CVideoItem: one video of the wall, the picture of one member inside a rectangle of the wall's
// window. The own video drives the local preview of the video sender; any other member's owns one
// receiver of the network video library. The renderer is told the item's generation number as its
// context (never the item's address), so a status message that outlives the item names nothing.
// While a recording runs, the record tap hands the compressed frames to the recorder.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "afx_constants.h"
#include "afx_geometry.h"
#include "recorder_calls.h"
#include "video_library.h"

class CWnd;
class CDC;

inline constexpr UINT WM_VIDEO_STATUS = WM_USER + 103;
inline constexpr UINT IDS_VIDEO_CONNECTING = 61519;  // "正在连接视频信息"
inline constexpr COLORREF kVideoWaitingColour = 0x0F0000;

// What an item needs besides the library: the login's ids and the server's address, the recorder.
struct VideoItemContext {
  IVideoLibrary* library = nullptr;
  IRecorderCalls* recorder = nullptr;
  DWORD ownUserId = 0;
  DWORD conferenceId = 0;
  std::string serverAddress;
};

class CVideoItem {
 public:
  CVideoItem(const std::string& name, DWORD userId, CWnd* parent, const VideoItemContext& context,
             uint32_t generation);
  virtual ~CVideoItem();
  CVideoItem(const CVideoItem&) = delete;
  CVideoItem& operator=(const CVideoItem&) = delete;

  BOOL Start();
  // Why the last Start failed (for the wall's log line).
  const char* StartFailure() const { return m_startFailure; }
  void SetPos(int left, int top, int right, int bottom);
  CRect GetRect();
  void Show(BOOL on);
  void SetNameText(BOOL on);
  void OnVideoArrived();
  BOOL ConnectToServer(WORD serverPort);
  void SetRecord(BOOL on);
  void PaintPlaceholder(CDC* dc, BOOL inset);
  // Saves the current picture as a BMP file; 0 on failure.
  int SavePicture(const char* path);
  std::string GetName() const { return m_strName; }

  DWORD GetUserId() const { return m_dwUserId; }
  uint32_t GetGeneration() const { return m_generation; }
  BOOL IsLocal() const { return m_dwUserId == m_context.ownUserId; }
  BOOL IsConnected();
  BOOL IsShown();
  DWORD GetLocalPort() const { return m_dwLocalPort; }
  // The wall's keyboard focus (read and written by the wall under its lock).
  BOOL m_bFocused = FALSE;

 private:
  static void RecordTap(void* context, BYTE* frame, DWORD length);
  void* Context() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(m_generation)); }

  const std::string m_strName;
  const DWORD m_dwUserId;
  CWnd* m_pParent;
  VideoItemContext m_context;
  const uint32_t m_generation;
  void* m_hReceiver = nullptr;
  BOOL m_bConnected = FALSE;
  BOOL m_bShown = FALSE;
  CRect m_rect;
  BOOL m_bNameText = FALSE;
  std::recursive_mutex m_lock;
  DWORD m_dwLocalPort = 0;
  std::atomic<bool> m_bRecordTap{false};
  const char* m_startFailure = "";
};
