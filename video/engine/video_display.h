// CVideoDisplay: the drawing surface of one video window. Its owner creates it for a window and a
// picture size, reads back the format it takes (always 32-bit RGB here) and hands it one picture
// at a time; the display shows it in the owner's target rectangle through a video layer of the
// window (IVideoWindowHost), cropped by the process-wide scale mode, with the text label drawn over
// it by the layer (never into the picture).
#pragma once
#include <memory>
#include <mutex>

#include "video_types.h"
#include "video_window_host.h"

// The process-wide scale mode of VIDEO_Show_Scale: 1 crops to 4:3, 2 to 16:9, others show all.
void SetVideoShowScale(short mode);
short GetVideoShowScale();
// The part of a width x height picture shown in a scale mode (left and top edges kept).
RECT VideoScaleSource(int width, int height, short mode);

class CVideoDisplay {
 public:
  explicit CVideoDisplay(IVideoWindowHost* host = nullptr);
  ~CVideoDisplay();
  CVideoDisplay(const CVideoDisplay&) = delete;
  CVideoDisplay& operator=(const CVideoDisplay&) = delete;

  // 1 when the display can draw into the window (a layer was made), else 0. The requested format
  // gives the picture size; GetFormat then gives what Draw takes.
  int Create(HWND window, const VIDEO_BITMAP_FORMAT& requested);
  // Releases the layer; the display can be created again (target and label are kept).
  void Destroy();
  // Shows one picture in the display's format; nothing without a layer or with a null pointer.
  // With `hold`, which keeps the picture unchanged while it is held, the layer may show it
  // without a copy.
  void Draw(const BYTE* picture, std::shared_ptr<const BYTE> hold = nullptr);
  // The target rectangle in the window's client coordinates.
  void SetWindowPos(const RECT& rect);
  // UTF-8 label (at most 255 bytes kept, cut on a character boundary); null removes it.
  void SetText(const char* text);
  void GetFormat(VIDEO_BITMAP_FORMAT& format) const;
  // The picture's row order for the next Draw: 1 top row first, 0 bottom row first.
  void SetRowsTopFirst(int topFirst) { m_topFirst = topFirst; }
  int GetRowsTopFirst() const { return m_topFirst; }
  bool HasRoutine() const { return m_layer != 0; }
  const RECT& GetTarget() const { return m_target; }

 private:
  IVideoWindowHost* m_host;
  uint32_t m_layer = 0;
  HWND m_window = nullptr;
  VIDEO_BITMAP_FORMAT m_format;
  RECT m_target = {0, 0, 1, 1};
  int m_topFirst = 0;
  mutable std::mutex m_labelLock;  // guards the label text and presence
  bool m_labelPresent = false;
  char m_text[256] = {};
};
