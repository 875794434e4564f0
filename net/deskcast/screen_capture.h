// Capture of the X11 root window through XCB, on a connection of its own (the capture thread's,
// never the UI's): MIT-SHM's xcb_shm_get_image into a shared segment when the server offers the
// extension, plain xcb_get_image in bands otherwise. Screens of depth 24 or 32 at 32 bits a pixel.
// Where the server has the DAMAGE extension it reports what was drawn, and GrabChanges fetches
// only those parts (nothing while the screen stands still).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "tile_codec.h"

struct xcb_connection_t;

namespace deskcast {

// Where screen pictures come from (the X11 capture; tests and benchmarks give their own).
class IScreenSource {
 public:
  virtual ~IScreenSource() = default;
  // Fills the frame with the current screen (pixels B, G, R, 0xFF); false when it failed.
  virtual bool Grab(ScreenFrame* frame) = 0;
  // Brings a frame that holds the last picture taken up to date and says where it may have
  // changed (`changed` empty: nowhere). By default the whole screen is taken again.
  virtual bool GrabChanges(ScreenFrame* frame, std::vector<TileRect>* changed) {
    if (!Grab(frame)) return false;
    changed->assign(1, TileRect{0, 0, frame->width, frame->height});
    return true;
  }
};

class CX11ScreenCapture : public IScreenSource {
 public:
  // Connects to the display (null: $DISPLAY); null with a reason when there is no usable X server
  // (no DISPLAY, a Wayland-only session, an unsupported pixel format). Without useSharedMemory
  // every picture takes the plain path.
  static std::unique_ptr<CX11ScreenCapture> Open(const char* display, std::string* error,
                                                 bool useSharedMemory = true);
  ~CX11ScreenCapture() override;

  bool Grab(ScreenFrame* frame) override;
  // With DAMAGE: the first call and any after a lost track take the whole screen, later ones the
  // bands of 64 x 64 tiles the server reported drawn into since. Without it, the whole screen.
  bool GrabChanges(ScreenFrame* frame, std::vector<TileRect>* changed) override;
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  bool UsesSharedMemory() const { return m_shmSegment != 0; }
  bool UsesDamage() const { return m_damage != 0; }

 private:
  CX11ScreenCapture() = default;
  void SetUpSharedMemory();
  void SetUpDamage();
  // The part (x, y, w, h) of the screen into the frame.
  bool GrabPart(ScreenFrame* frame, const TileRect& part);
  bool GrabShared(ScreenFrame* frame, const TileRect& part);
  bool GrabPlain(ScreenFrame* frame, const TileRect& part);

  ::xcb_connection_t* m_conn = nullptr;
  uint32_t m_root = 0;
  int m_width = 0;
  int m_height = 0;
  uint32_t m_shmSegment = 0;
  int m_shmId = -1;
  uint8_t* m_shmData = nullptr;
  uint32_t m_damage = 0;
  uint8_t m_damageEvent = 0;  // the first event code of the extension
  bool m_tracking = false;    // a whole picture was taken since the damage object exists
  std::vector<uint8_t> m_dirty;  // tiles drawn into since the last grab, one flag a tile
};

}  // namespace deskcast
