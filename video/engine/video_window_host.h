// IVideoWindowHost: what the renderers need of the window layer. The default is the window layer
// the process links (its windows, its posted messages and its video layers); a process that made no
// window-layer application has no windows, so renderers there never draw. Tests install a host of
// their own.
#pragma once
#include <cstdint>
#include <memory>

#include "afx_geometry.h"
#include "afx_types.h"

// One picture for a layer: 32-bit RGB rows (B, G, R, unused byte), `stride` bytes apart.
struct VideoLayerPicture {
  const BYTE* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
  bool topFirst = true;    // false: the first row in memory is the picture's bottom row
  RECT source = {0, 0, 0, 0};  // the part of the upright picture shown (scale-mode crop)
  // Set when the pixels stay unchanged for as long as it is held: the layer may keep it and show
  // the pixels where they are instead of copying them.
  std::shared_ptr<const BYTE> hold;
};

// Every call may come from any thread and must not wait for the UI thread.
class IVideoWindowHost {
 public:
  virtual ~IVideoWindowHost() = default;
  virtual BOOL IsWindow(HWND hwnd) = 0;
  virtual BOOL GetClientRect(HWND hwnd, RECT* rect) = 0;
  virtual BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) = 0;
  // A layer of the window that shows presented pictures; 0 when hwnd is not a window.
  virtual uint32_t CreateLayer(HWND hwnd) = 0;
  virtual void DestroyLayer(uint32_t layer) = 0;
  virtual void SetLayerTarget(uint32_t layer, const RECT& target) = 0;
  // UTF-8 label over the picture; null removes it.
  virtual void SetLayerLabel(uint32_t layer, const char* text) = 0;
  virtual void PresentLayer(uint32_t layer, const VideoLayerPicture& picture) = 0;
};

// The installed host, or the window layer's.
IVideoWindowHost* GetVideoWindowHost();
// Installs a host for renderers created afterwards; null returns to the window layer's.
void SetVideoWindowHost(IVideoWindowHost* host);
