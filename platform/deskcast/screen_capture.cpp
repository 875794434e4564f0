/*
 * Takes pictures of an X11 root window as rows of B, G, R, 0xFF pixels. Open connects, checks the
 * screen and pixel format, then tries to set up a shared memory segment; a failure there is not an
 * error. Grab uses the segment when there is one and falls back to plain image requests, and both
 * paths end in CopyRows. The screen size is read once, in Open, and the segment, requests and
 * copies all rely on it.
 */
#include "screen_capture.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace deskcast {

namespace {

// Copies rows of the server's 32-bit pixels into the frame with the unused byte set to 0xFF.
void CopyRows(const uint8_t* src, size_t srcStride, int width, int y0, int rows, ScreenFrame* frame) {
  for (int y = 0; y < rows; ++y) {
    const uint8_t* s = src + srcStride * static_cast<size_t>(y);
    uint8_t* d = frame->Row(y0 + y);
    std::memcpy(d, s, static_cast<size_t>(width) * 4);
    // The tile encoder compares all four bytes of a pixel, so a varying fourth byte would make
    // unchanged tiles look changed.
    for (int x = 0; x < width; ++x) d[x * 4 + 3] = 0xFF;
  }
}

}  // namespace

std::unique_ptr<CX11ScreenCapture> CX11ScreenCapture::Open(const char* display, std::string* error,
                                                            bool useSharedMemory) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<CX11ScreenCapture> {
    if (error) *error = why;
    return nullptr;
  };
  const char* name = display ? display : std::getenv("DISPLAY");
  if (!name || !*name) return fail("no X display (DISPLAY is not set)");
  int screenNumber = 0;
  xcb_connection_t* conn = xcb_connect(name, &screenNumber);
  if (!conn || xcb_connection_has_error(conn)) {
    // xcb_connect reports failure through a connection object in an error state, which still has
    // to be released.
    if (conn) xcb_disconnect(conn);
    return fail(std::string("cannot connect to X display ") + name);
  }
  // From here the object owns the connection, so each failing return below closes it through the
  // destructor.
  std::unique_ptr<CX11ScreenCapture> capture(new CX11ScreenCapture());
  capture->m_conn = conn;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
  // For display :0.1 screenNumber is 1 and one step is taken; rem reaches 0 when the server has
  // fewer screens.
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) return fail("the X display has no such screen");
  const xcb_screen_t* screen = it.data;
  if (screen->root_depth != 24 && screen->root_depth != 32)
    return fail("unsupported screen depth " + std::to_string(screen->root_depth));
  // The pixmap format of the root depth must be 32 bits a pixel (B, G, R, X in memory).
  bool format32 = false;
  const xcb_setup_t* setup = xcb_get_setup(conn);
  for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
    if (f.data->depth == screen->root_depth) format32 = f.data->bits_per_pixel == 32;
  }
  if (!format32 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
    return fail("unsupported pixel format of the X display");
  capture->m_root = screen->root;
  capture->m_width = screen->width_in_pixels;
  capture->m_height = screen->height_in_pixels;
  if (capture->m_width < 1 || capture->m_height < 1 || capture->m_width > kMaxSide || capture->m_height > kMaxSide)
    return fail("screen size outside 1..8192");
  if (useSharedMemory) capture->SetUpSharedMemory();
  return capture;
}

void CX11ScreenCapture::SetUpSharedMemory() {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(m_conn, &xcb_shm_id);
  if (!ext || !ext->present) return;
  xcb_shm_query_version_reply_t* version = xcb_shm_query_version_reply(m_conn, xcb_shm_query_version(m_conn), nullptr);
  if (!version) return;
  std::free(version);
  const size_t bytes = static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * 4;
  const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return;
  void* data = shmat(id, nullptr, 0);
  if (data == reinterpret_cast<void*>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    return;
  }
  const uint32_t segment = xcb_generate_id(m_conn);
  // The check waits for the server's answer, so the attach is settled before the segment is marked
  // for removal.
  xcb_generic_error_t* err = xcb_request_check(m_conn, xcb_shm_attach_checked(m_conn, segment, id, 0));
  // Once the server holds it (or failed to), the segment is marked for removal: it goes away with
  // the last detach, also when this process dies.
  shmctl(id, IPC_RMID, nullptr);
  if (err) {
    std::free(err);
    shmdt(data);
    return;
  }
  // Set only after every step worked: a nonzero m_shmSegment tells Grab and the destructor that
  // the segment is attached on both sides.
  m_shmId = id;
  m_shmSegment = segment;
  m_shmData = static_cast<uint8_t*>(data);
}

CX11ScreenCapture::~CX11ScreenCapture() {
  // The detach request is only queued; the flush sends it before the local mapping and the
  // connection go away.
  if (m_shmSegment) xcb_shm_detach(m_conn, m_shmSegment);
  if (m_conn) xcb_flush(m_conn);
  if (m_shmData) shmdt(m_shmData);
  if (m_conn) xcb_disconnect(m_conn);
}

bool CX11ScreenCapture::Grab(ScreenFrame* frame) {
  if (!m_conn || xcb_connection_has_error(m_conn)) return false;
  if (frame->width != m_width || frame->height != m_height) frame->Resize(m_width, m_height);
  // A failed shared grab costs only this picture its fast path; the next call tries the segment
  // again.
  if (m_shmSegment && GrabShared(frame)) return true;
  return GrabPlain(frame);
}

bool CX11ScreenCapture::GrabShared(ScreenFrame* frame) {
  xcb_generic_error_t* err = nullptr;
  xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(
      m_conn,
      xcb_shm_get_image(m_conn, m_root, 0, 0, static_cast<uint16_t>(m_width), static_cast<uint16_t>(m_height), ~0u,
                        XCB_IMAGE_FORMAT_Z_PIXMAP, m_shmSegment, 0),
      &err);
  if (!reply) {
    std::free(err);
    return false;
  }
  // The pixels are already in the segment; the reply holds only details about the image.
  std::free(reply);
  CopyRows(m_shmData, static_cast<size_t>(m_width) * 4, m_width, 0, m_height, frame);
  return true;
}

bool CX11ScreenCapture::GrabPlain(ScreenFrame* frame) {
  // Bands of rows keep each reply well below the server's request limits.
  const int band = 64;
  // A height of 1080 gives 16 bands of 64 rows and a last one of 56. A failure in a later band
  // leaves the earlier ones already written to the frame.
  for (int y = 0; y < m_height; y += band) {
    const int rows = m_height - y < band ? m_height - y : band;
    xcb_get_image_reply_t* reply =
        xcb_get_image_reply(m_conn,
                            xcb_get_image(m_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, 0, static_cast<int16_t>(y),
                                          static_cast<uint16_t>(m_width), static_cast<uint16_t>(rows), ~0u),
                            nullptr);
    if (!reply) return false;
    const size_t need = static_cast<size_t>(m_width) * 4 * static_cast<size_t>(rows);
    // CopyRows reads this many bytes without a check of its own; 64 rows of 1920 pixels need
    // 491520.
    if (static_cast<size_t>(xcb_get_image_data_length(reply)) < need) {
      std::free(reply);
      return false;
    }
    CopyRows(xcb_get_image_data(reply), static_cast<size_t>(m_width) * 4, m_width, y, rows, frame);
    std::free(reply);
  }
  return true;
}

}  // namespace deskcast
