/*
 * Copies the X11 root window into a ScreenFrame and reports which parts changed. Open connects,
 * checks the pixel layout and tries two optional aids, shared memory for the transfer and damage
 * events for the changes; without them GrabPlain and the base class's GrabChanges do the work.
 * With damage events, GrabChanges marks touched tiles in m_dirty, fetches one band for each
 * touched tile row and clears the flags it has served.
 */
#include "screen_capture.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace deskcast {

namespace {

// Copies rows of the server's 32-bit pixels into the frame with the unused byte set to 0xFF.
void CopyRows(const uint8_t* src, size_t srcStride, int x0, int width, int y0, int rows, ScreenFrame* frame) {
  for (int y = 0; y < rows; ++y) {
    // Source rows are packed to the width of the part while the frame's rows span the whole
    // screen, so each side needs its own stride.
    const uint8_t* s = src + srcStride * static_cast<size_t>(y);
    uint8_t* d = frame->Row(y0 + y) + static_cast<size_t>(x0) * 4;
    std::memcpy(d, s, static_cast<size_t>(width) * 4);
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
  // xcb_connect reports failure through an error state on the object it returns, and that object
  // still has to be released.
  if (!conn || xcb_connection_has_error(conn)) {
    if (conn) xcb_disconnect(conn);
    return fail(std::string("cannot connect to X display ") + name);
  }
  std::unique_ptr<CX11ScreenCapture> capture(new CX11ScreenCapture());
  // From here the object owns the connection, so the failure returns below disconnect through its
  // destructor.
  capture->m_conn = conn;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
  // Screens can be reached only by stepping through the list; rem falls to 0 when the display
  // names a screen past the last one.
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
  // The upper limit also keeps coordinates within the signed 16-bit fields of the image requests.
  if (capture->m_width < 1 || capture->m_height < 1 || capture->m_width > kMaxSide || capture->m_height > kMaxSide)
    return fail("screen size outside 1..8192");
  // Both set-ups need the screen size stored above. They give up silently, and the grabbing code
  // then takes the slower way.
  if (useSharedMemory) capture->SetUpSharedMemory();
  capture->SetUpDamage();
  return capture;
}

void CX11ScreenCapture::SetUpDamage() {
  // This reply is cached by the connection and must not be freed, unlike the version reply below.
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(m_conn, &xcb_damage_id);
  if (!ext || !ext->present) return;
  // The Damage extension expects the version exchange before its other requests, so it is needed
  // even though the answer is not looked at.
  xcb_damage_query_version_reply_t* version =
      xcb_damage_query_version_reply(m_conn, xcb_damage_query_version(m_conn, 1, 1), nullptr);
  if (!version) return;
  std::free(version);
  const uint32_t damage = xcb_generate_id(m_conn);
  // At the raw level the server reports each drawing without waiting for earlier damage to be
  // subtracted, so this code has nothing to acknowledge.
  xcb_generic_error_t* err = xcb_request_check(
      m_conn, xcb_damage_create_checked(m_conn, damage, m_root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES));
  if (err) {
    std::free(err);
    return;
  }
  m_damage = damage;
  // Extension event codes are assigned by the server, so the base is kept for telling damage
  // events apart.
  m_damageEvent = ext->first_event;
  // One flag for each 64-pixel tile, row by row: 1920 x 1080 gives 30 x 17 = 510.
  m_dirty.assign(static_cast<size_t>(TileColumns(m_width)) * static_cast<size_t>(TileRows(m_height)), 0);
}

bool CX11ScreenCapture::GrabChanges(ScreenFrame* frame, std::vector<TileRect>* changed) {
  if (!m_damage) return IScreenSource::GrabChanges(frame, changed);
  if (!m_conn || xcb_connection_has_error(m_conn)) return false;
  // A round trip first: every drawing the server did before it has its event queued for us then.
  std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
  const int columns = TileColumns(m_width);
  const int rows = TileRows(m_height);
  // The queue is emptied before pixels are fetched. Drawing that happens during the fetch raises a
  // new event for the next call, so a tile may be fetched twice but its change is not lost.
  while (xcb_generic_event_t* event = xcb_poll_for_event(m_conn)) {
    // The mask removes the top bit, which marks events sent by another client.
    if ((event->response_type & 0x7F) == m_damageEvent + XCB_DAMAGE_NOTIFY) {
      const auto* d = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
      const int x0 = std::max(0, static_cast<int>(d->area.x));
      const int y0 = std::max(0, static_cast<int>(d->area.y));
      const int x1 = std::min(m_width, static_cast<int>(d->area.x) + static_cast<int>(d->area.width));
      const int y1 = std::min(m_height, static_cast<int>(d->area.y) + static_cast<int>(d->area.height));
      // x1 and y1 are exclusive, hence the - 1: an area at x 100 with width 60 ends at 160 and
      // marks columns 1 and 2, while one ending at 128 stops at column 1. Areas clipped to nothing
      // mark no tile.
      for (int r = y0 / kTileSize; x1 > x0 && r <= (y1 - 1) / kTileSize && y1 > y0; ++r)
        for (int c = x0 / kTileSize; c <= (x1 - 1) / kTileSize; ++c) m_dirty[static_cast<size_t>(r) * columns + c] = 1;
    }
    std::free(event);
  }
  if (xcb_connection_has_error(m_conn)) return false;
  // The whole screen is taken on the first call, after a failed band, and when the caller's frame
  // has another size, since bands can only update a frame that already holds the rest.
  if (!m_tracking || frame->width != m_width || frame->height != m_height) {
    if (!Grab(frame)) return false;
    std::fill(m_dirty.begin(), m_dirty.end(), 0);
    m_tracking = true;
    changed->assign(1, TileRect{0, 0, m_width, m_height});
    return true;
  }
  changed->clear();
  for (int r = 0; r < rows; ++r) {
    uint8_t* flags = m_dirty.data() + static_cast<size_t>(r) * columns;
    int first = 0;
    while (first < columns && !flags[first]) ++first;
    if (first == columns) continue;
    // Needs no lower bound, because the flag found at first stops it.
    int last = columns - 1;
    while (!flags[last]) --last;
    const TileRect a = TileAt(first, r, m_width, m_height);
    const TileRect b = TileAt(last, r, m_width, m_height);
    // The band spans from the first to the last marked tile, unmarked ones between them included:
    // tiles 2 and 5 of row 1 give x 128, y 64, width 320 + 64 - 128 = 256, height 64.
    const TileRect band{a.x, a.y, b.x + b.w - a.x, a.h};
    if (!GrabPart(frame, band)) {
      // Bands fetched earlier in this call have lost their flags, yet the caller gets no list of
      // them; taking the whole screen next time makes up for that.
      m_tracking = false;
      return false;
    }
    std::fill(flags, flags + columns, 0);
    changed->push_back(band);
  }
  return true;
}

void CX11ScreenCapture::SetUpSharedMemory() {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(m_conn, &xcb_shm_id);
  if (!ext || !ext->present) return;
  xcb_shm_query_version_reply_t* version = xcb_shm_query_version_reply(m_conn, xcb_shm_query_version(m_conn), nullptr);
  if (!version) return;
  std::free(version);
  // Room for the whole screen, 8294400 bytes at 1920 x 1080, so each part can be written from
  // offset 0.
  const size_t bytes = static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * 4;
  const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return;
  void* data = shmat(id, nullptr, 0);
  if (data == reinterpret_cast<void*>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    return;
  }
  const uint32_t segment = xcb_generate_id(m_conn);
  // Waits for the server's answer, so the removal below cannot overtake the attach. A server that
  // cannot reach this machine's memory answers with an error.
  xcb_generic_error_t* err = xcb_request_check(m_conn, xcb_shm_attach_checked(m_conn, segment, id, 0));
  // Once the server holds it (or failed to), the segment is marked for removal: it goes away with
  // the last detach, also when this process dies.
  shmctl(id, IPC_RMID, nullptr);
  if (err) {
    std::free(err);
    shmdt(data);
    return;
  }
  m_shmId = id;
  m_shmSegment = segment;
  m_shmData = static_cast<uint8_t*>(data);
}

CX11ScreenCapture::~CX11ScreenCapture() {
  if (m_shmSegment) xcb_shm_detach(m_conn, m_shmSegment);
  if (m_damage) xcb_damage_destroy(m_conn, m_damage);
  // The requests above are only queued; the flush sends them before the mapping and the connection
  // go.
  if (m_conn) xcb_flush(m_conn);
  if (m_shmData) shmdt(m_shmData);
  if (m_conn) xcb_disconnect(m_conn);
}

bool CX11ScreenCapture::Grab(ScreenFrame* frame) {
  if (!m_conn || xcb_connection_has_error(m_conn)) return false;
  if (frame->width != m_width || frame->height != m_height) frame->Resize(m_width, m_height);
  return GrabPart(frame, TileRect{0, 0, m_width, m_height});
}

bool CX11ScreenCapture::GrabPart(ScreenFrame* frame, const TileRect& part) {
  // A failed shared grab falls back for this part alone; the segment is tried again for the next
  // one.
  if (m_shmSegment && GrabShared(frame, part)) return true;
  return GrabPlain(frame, part);
}

bool CX11ScreenCapture::GrabShared(ScreenFrame* frame, const TileRect& part) {
  xcb_generic_error_t* err = nullptr;
  // The reply carries no pixels but tells that the server has finished writing them, so the
  // segment must not be read before it arrives.
  xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(
      m_conn,
      xcb_shm_get_image(m_conn, m_root, static_cast<int16_t>(part.x), static_cast<int16_t>(part.y),
                        static_cast<uint16_t>(part.w), static_cast<uint16_t>(part.h), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                        m_shmSegment, 0),
      &err);
  if (!reply) {
    std::free(err);
    return false;
  }
  std::free(reply);
  CopyRows(m_shmData, static_cast<size_t>(part.w) * 4, part.x, part.w, part.y, part.h, frame);
  return true;
}

bool CX11ScreenCapture::GrabPlain(ScreenFrame* frame, const TileRect& part) {
  // Bands of rows keep each reply well below the server's request limits.
  const int band = 64;
  for (int y = part.y; y < part.y + part.h; y += band) {
    // The last band takes what is left: 1080 rows make 16 bands of 64 and one of 56.
    const int rows = part.y + part.h - y < band ? part.y + part.h - y : band;
    xcb_get_image_reply_t* reply =
        xcb_get_image_reply(m_conn,
                            xcb_get_image(m_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, static_cast<int16_t>(part.x),
                                          static_cast<int16_t>(y), static_cast<uint16_t>(part.w),
                                          static_cast<uint16_t>(rows), ~0u),
                            nullptr);
    // Bands copied before a failure stay in the frame, so after false its content may be partly
    // new.
    if (!reply) return false;
    const size_t need = static_cast<size_t>(part.w) * 4 * static_cast<size_t>(rows);
    // A shorter reply would make CopyRows read past its end.
    if (static_cast<size_t>(xcb_get_image_data_length(reply)) < need) {
      std::free(reply);
      return false;
    }
    CopyRows(xcb_get_image_data(reply), static_cast<size_t>(part.w) * 4, part.x, part.w, y, rows, frame);
    std::free(reply);
  }
  return true;
}

}  // namespace deskcast
