// Shows pictures on an X screen for the capture tests, benchmarks and demos: one override-redirect
// window over the whole screen, filled with put_image in bands of rows.
#pragma once
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "tile_codec.h"

class CX11ScreenPainter {
 public:
  explicit CX11ScreenPainter(const std::string& display) {
    int screenNumber = 0;
    m_conn = xcb_connect(display.c_str(), &screenNumber);
    if (xcb_connection_has_error(m_conn)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
    m_window = xcb_generate_id(m_conn);
    const uint32_t values[] = {screen->black_pixel, 1};
    xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, screen->width_in_pixels,
                      screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(m_conn, m_window);
    m_gc = xcb_generate_id(m_conn);
    xcb_create_gc(m_conn, m_gc, m_window, 0, nullptr);
    m_depth = screen->root_depth;
    m_ok = true;
  }
  ~CX11ScreenPainter() { xcb_disconnect(m_conn); }
  CX11ScreenPainter(const CX11ScreenPainter&) = delete;
  CX11ScreenPainter& operator=(const CX11ScreenPainter&) = delete;

  bool Ok() const { return m_ok; }
  void Show(const deskcast::ScreenFrame& f) { ShowRect(f, 0, 0, f.width, f.height); }
  // Puts the part (x, y, w, h) of the picture at the same place and waits until the server has it.
  void ShowRect(const deskcast::ScreenFrame& f, int x, int y, int w, int h) {
    if (!m_ok) return;
    const int rows = std::max(1, 200000 / std::max(1, w * 4));  // well under the core request limit
    std::string band;
    for (int top = y; top < y + h; top += rows) {
      const int n = std::min(rows, y + h - top);
      band.resize(static_cast<size_t>(w) * 4 * static_cast<size_t>(n));
      for (int r = 0; r < n; ++r)
        std::copy_n(f.Row(top + r) + static_cast<size_t>(x) * 4, static_cast<size_t>(w) * 4,
                    band.data() + static_cast<size_t>(r) * static_cast<size_t>(w) * 4);
      xcb_put_image(m_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, m_gc, static_cast<uint16_t>(w),
                    static_cast<uint16_t>(n), static_cast<int16_t>(x), static_cast<int16_t>(top), 0, m_depth,
                    static_cast<uint32_t>(band.size()), reinterpret_cast<const uint8_t*>(band.data()));
    }
    free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));  // round trip
  }

 private:
  xcb_connection_t* m_conn = nullptr;
  xcb_window_t m_window = 0;
  xcb_gcontext_t m_gc = 0;
  uint8_t m_depth = 24;
  bool m_ok = false;
};
