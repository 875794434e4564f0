// The local preview of a capture encoder: CVideoRenderSet converts every captured I420 picture
// once into 32-bit RGB and draws it into the main local window (CVideoRenderLocal) and into every
// added window (CVideoRenderRaw, known by ids from 1 up, never given twice). Drawing runs on the
// capture encoder's worker thread, the other calls on the caller's threads; the set lock orders them
// and each renderer's own lock guards its display.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "color_converter.h"
#include "video_display.h"

// Pictures above this many pixels are not previewed (32-bit RGB of it fills the set's buffer).
inline constexpr long kRenderSetMaxPixels = 2200000;

class CVideoRenderRaw {
 public:
  explicit CVideoRenderRaw(IVideoWindowHost* host = nullptr);
  ~CVideoRenderRaw();
  CVideoRenderRaw(const CVideoRenderRaw&) = delete;
  CVideoRenderRaw& operator=(const CVideoRenderRaw&) = delete;

  // 1 when a display was made for the window and the source size, else 0.
  int StartRender(HWND window, const BITMAPINFOHEADER& source);
  void StopRender();
  int Restart(const BITMAPINFOHEADER& source);
  // One picture in the display's format; a requested still picture is written with it.
  void Draw(const BYTE* picture);
  void SetWindowPos(const RECT& rect);
  void SetText(const char* text);
  void EnableRender(int on);
  // The next picture drawn is written to `path` as a BMP file (also with drawing off); 1.
  int SavePicture(const char* path);
  void SetRowsTopFirst(int topFirst);
  void GetFormat(VIDEO_BITMAP_FORMAT& format);

 private:
  IVideoWindowHost* m_host;
  CVideoDisplay m_display;
  HWND m_window = nullptr;
  std::mutex m_lock;
  RECT m_target = {0, 0, 1, 1};
  VIDEO_BITMAP_FORMAT m_output;
  BITMAPINFOHEADER m_source;
  int m_render = 1;
  bool m_saveRequested = false;
  std::string m_savePath;
};

class CVideoRenderLocal {
 public:
  explicit CVideoRenderLocal(IVideoWindowHost* host = nullptr) : m_display(host) {}
  // Makes the display for the window (null: none); 1 when it can draw.
  int Create(HWND window, const VIDEO_BITMAP_FORMAT& requested, const RECT& target, int topFirst);
  void Destroy();
  void Draw(const BYTE* picture);
  bool IsSet();
  void GetFormat(VIDEO_BITMAP_FORMAT& format);

 private:
  CVideoDisplay m_display;
  HWND m_window = nullptr;
  std::mutex m_lock;
};

class CVideoRenderSet {
 public:
  // host: where the displays draw (null: the process's window host).
  explicit CVideoRenderSet(IVideoWindowHost* host = nullptr);
  ~CVideoRenderSet();
  CVideoRenderSet(const CVideoRenderSet&) = delete;
  CVideoRenderSet& operator=(const CVideoRenderSet&) = delete;

  uint32_t AddRender(HWND window);
  int RemoveRender(uint32_t id);
  int SetRenderPos(uint32_t id, const RECT& rect);
  int EnableRender(uint32_t id, int on);
  int SetRenderText(uint32_t id, const char* text);
  int SavePicture(uint32_t id, const char* path);
  // Accepted for a known id, nothing shown: 1 when the id is known, else 0.
  int HasRender(uint32_t id);

  // The captured pictures' format and row order (as the capture layer reports it), whenever
  // capture starts or changes.
  void SetFormat(const BITMAPINFOHEADER& format, bool topFirst);
  // The main local window; null removes the main display.
  void SetLocalWindow(HWND window);
  // One captured picture, planar I420 at the format's size.
  void Draw(const BYTE* picture);
  // Stops and deletes every added renderer.
  void Clear();

 private:
  struct Node {
    uint32_t id;
    std::unique_ptr<CVideoRenderRaw> renderer;
  };
  CVideoRenderRaw* FindLocked(uint32_t id);
  void CreateLocalLocked();
  void PrepareConverterLocked();

  IVideoWindowHost* m_host;
  BITMAPINFOHEADER m_source;  // of the pictures Draw takes (I420)
  uint32_t m_nextId = 1;
  std::recursive_mutex m_lock;
  std::vector<Node> m_renders;
  int m_topFirst = 1;
  bool m_tooLarge = false;
  CVideoRenderLocal m_local;
  CVideoColorConverter m_converter;
  bool m_converterReady = false;
  VIDEO_BITMAP_FORMAT m_output;
  std::vector<BYTE> m_buffer;
  HWND m_localWindow = nullptr;
};
