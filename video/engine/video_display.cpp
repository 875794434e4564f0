/*
 * Shows pictures of one fixed size in a window through a layer owned by the window host. Create
 * makes the layer and fixes the format, Draw wraps each picture with its stride, row order and
 * crop and presents it, and Destroy gives the layer back. m_layer at 0 means there is nothing to
 * draw on; target and label set in that state are stored and applied by the next Create.
 */
#include "video_display.h"

#include <atomic>
#include <cstring>

namespace {
std::atomic<short> g_showScale{0};
}  // namespace

void SetVideoShowScale(short mode) { g_showScale.store(mode); }
short GetVideoShowScale() { return g_showScale.load(); }

// Compares the ratios by cross-multiplying in 64 bits, which avoids fractions and overflow. In
// mode 1, 1920 x 1080 is too wide (5760 > 4320) and right becomes 1440; in mode 2, 640 x 480 is
// too tall and bottom becomes 360.
RECT VideoScaleSource(int width, int height, short mode) {
  RECT r = {0, 0, width, height};
  const int64_t w = width;
  const int64_t h = height;
  if (mode == 1) {
    if (3 * w > 4 * h) r.right = static_cast<LONG>(4 * h / 3);
    else if (3 * w < 4 * h) r.bottom = static_cast<LONG>(3 * w / 4);
  } else if (mode == 2) {
    if (9 * w > 16 * h) r.right = static_cast<LONG>(16 * h / 9);
    else if (9 * w < 16 * h) r.bottom = static_cast<LONG>(9 * w / 16);
  }
  return r;
}

CVideoDisplay::CVideoDisplay(IVideoWindowHost* host) : m_host(host ? host : GetVideoWindowHost()) {}

CVideoDisplay::~CVideoDisplay() { Destroy(); }

int CVideoDisplay::Create(HWND window, const VIDEO_BITMAP_FORMAT& requested) {
  // Also resets the row order to bottom row first, so SetRowsTopFirst has to be called after
  // Create.
  Destroy();
  m_window = window;
  const int width = requested.bmiHeader.biWidth;
  const int height = requested.bmiHeader.biHeight < 0 ? -requested.bmiHeader.biHeight : requested.bmiHeader.biHeight;
  if (width <= 0 || height <= 0) return 0;
  // One drawing routine: 32-bit RGB pictures handed to the window's video layer.
  m_format = requested;
  m_format.bmiHeader.biWidth = width;
  m_format.bmiHeader.biHeight = height;
  m_format.bmiHeader.biPlanes = 1;
  m_format.bmiHeader.biCompression = BI_RGB;
  m_format.bmiHeader.biBitCount = 32;
  m_format.bmiHeader.biSizeImage = static_cast<DWORD>(width) * static_cast<DWORD>(height) * 4;
  m_format.masks[0] = m_format.masks[1] = m_format.masks[2] = 0;
  m_layer = m_host->CreateLayer(window);
  if (!m_layer) return 0;
  m_host->SetLayerTarget(m_layer, m_target);
  std::lock_guard<std::mutex> lock(m_labelLock);
  if (m_labelPresent) m_host->SetLayerLabel(m_layer, m_text);
  return 1;
}

void CVideoDisplay::Destroy() {
  if (m_layer) m_host->DestroyLayer(m_layer);
  m_layer = 0;
  m_topFirst = 0;
}

void CVideoDisplay::Draw(const BYTE* picture, std::shared_ptr<const BYTE> hold) {
  if (!m_layer || !picture) return;
  VideoLayerPicture p;
  p.pixels = picture;
  p.width = m_format.bmiHeader.biWidth;
  p.height = m_format.bmiHeader.biHeight;
  p.stride = p.width * 4;
  p.topFirst = m_topFirst != 0;
  // The mode is read for each picture, so a change shows at the next Draw.
  p.source = VideoScaleSource(p.width, p.height, GetVideoShowScale());
  p.hold = std::move(hold);
  m_host->PresentLayer(m_layer, p);
}

void CVideoDisplay::SetWindowPos(const RECT& rect) {
  m_target = rect;
  if (m_layer) m_host->SetLayerTarget(m_layer, rect);
}

void CVideoDisplay::SetText(const char* text) {
  std::lock_guard<std::mutex> lock(m_labelLock);
  if (!text) {
    m_labelPresent = false;
    m_text[0] = 0;
    if (m_layer) m_host->SetLayerLabel(m_layer, nullptr);
    return;
  }
  // At most 255 bytes, never ending inside a UTF-8 character.
  size_t n = std::strlen(text);
  // text[n] is the first byte dropped. If a three-byte character fills bytes 253 to 255, n steps
  // back from 255 to its first byte, 253, and the whole character goes.
  if (n > sizeof m_text - 1) {
    n = sizeof m_text - 1;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(m_text, text, n);
  m_text[n] = 0;
  m_labelPresent = true;
  if (m_layer) m_host->SetLayerLabel(m_layer, m_text);
}

void CVideoDisplay::GetFormat(VIDEO_BITMAP_FORMAT& format) const { format = m_format; }
