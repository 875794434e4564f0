// Capture of the X11 root window through XCB, on a connection of its own (the capture thread's,
// never the UI's): MIT-SHM's xcb_shm_get_image into a shared segment when the server offers the
// extension, plain xcb_get_image in bands otherwise. Screens of depth 24 or 32 at 32 bits a pixel.
#pragma once
#include <memory>
#include <string>

#include "tile_codec.h"

struct xcb_connection_t;

namespace deskcast {

// Where screen pictures come from (the X11 capture; tests and benchmarks give their own).
class IScreenSource {
 public:
  virtual ~IScreenSource() = default;
  // Fills the frame with the current screen (pixels B, G, R, 0xFF); false when it failed.
  virtual bool Grab(ScreenFrame* frame) = 0;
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
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  bool UsesSharedMemory() const { return m_shmSegment != 0; }

 private:
  CX11ScreenCapture() = default;
  void SetUpSharedMemory();
  bool GrabShared(ScreenFrame* frame);
  bool GrabPlain(ScreenFrame* frame);

  ::xcb_connection_t* m_conn = nullptr;
  uint32_t m_root = 0;
  int m_width = 0;
  int m_height = 0;
  uint32_t m_shmSegment = 0;
  int m_shmId = -1;
  uint8_t* m_shmData = nullptr;
};

}  // namespace deskcast
