/*
 * Turns camera operations into the byte frames of three serial protocols and writes them to the
 * port. The VISCA and PELCO-D controllers share a base class whose two running flags decide
 * whether a frame goes out, while the derived class picks its bytes from constant tables. The TAC
 * controller keeps no such flags and builds each frame, checksum included, when it sends it.
 */
#include "serial_cameras.h"

namespace {

// VISCA: 8x 01 06 01 pan-speed tilt-speed pan tilt FF for pan and tilt, 8x 01 04 07 p FF for zoom.
constexpr BYTE kViscaLeft[] = {0x81, 0x01, 0x06, 0x01, 0x09, 0x10, 0x01, 0x03, 0xFF};
// The two bytes before FF are the pan and tilt directions, and 03 means no motion on that axis:
// left is 01 03, up is 03 01, stop is 03 03.
constexpr BYTE kViscaRight[] = {0x81, 0x01, 0x06, 0x01, 0x09, 0x10, 0x02, 0x03, 0xFF};
constexpr BYTE kViscaUp[] = {0x81, 0x01, 0x06, 0x01, 0x03, 0x07, 0x03, 0x01, 0xFF};
constexpr BYTE kViscaDown[] = {0x81, 0x01, 0x06, 0x01, 0x03, 0x07, 0x03, 0x02, 0xFF};
constexpr BYTE kViscaMoveStop[] = {0x81, 0x01, 0x06, 0x01, 0x10, 0x10, 0x03, 0x03, 0xFF};
constexpr BYTE kViscaZoomIn[] = {0x81, 0x01, 0x04, 0x07, 0x24, 0xFF};   // tele, speed 4
constexpr BYTE kViscaZoomOut[] = {0x81, 0x01, 0x04, 0x07, 0x34, 0xFF};  // wide, speed 4
constexpr BYTE kViscaZoomStop[] = {0x81, 0x01, 0x04, 0x07, 0x00, 0xFF};

// PELCO-D: FF, address, command 1, command 2, pan speed, tilt speed, sum of bytes 1..5.
constexpr BYTE kPelcoLeft[] = {0xFF, 0x01, 0x00, 0x04, 0x20, 0x00, 0x25};
constexpr BYTE kPelcoRight[] = {0xFF, 0x01, 0x00, 0x02, 0x20, 0x00, 0x23};
constexpr BYTE kPelcoUp[] = {0xFF, 0x01, 0x00, 0x08, 0x00, 0x20, 0x29};
constexpr BYTE kPelcoDown[] = {0xFF, 0x01, 0x00, 0x10, 0x00, 0x20, 0x31};
constexpr BYTE kPelcoZoomIn[] = {0xFF, 0x01, 0x00, 0x20, 0x0A, 0x0A, 0x35};
constexpr BYTE kPelcoZoomOut[] = {0xFF, 0x01, 0x00, 0x40, 0x0A, 0x0A, 0x55};
constexpr BYTE kPelcoStop[] = {0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01};  // pan, tilt and zoom

constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

// While m_bMoving is set the other directions are refused too: right after left returns 0 and
// sends nothing until Stop has run. Zoom has its own flag, so it can start during a pan.
BOOL CMotionStateCamera::Move(Frame frame) {
  if (m_bMoving) return 0;
  m_bMoving = TRUE;
  Send(frame);
  return 1;
}

BOOL CMotionStateCamera::Zoom(Frame frame) {
  if (m_bZooming) return 0;
  m_bZooming = TRUE;
  Send(frame);
  return 1;
}

void CMotionStateCamera::Stop() {
  // The flags are tested before they are cleared, so a second Stop sends nothing. On PELCO-D a
  // running pan plus a running zoom send the same stop frame twice.
  if (m_bMoving) Send(Frame::MoveStop);
  if (m_bZooming) Send(Frame::ZoomStop);
  m_bMoving = FALSE;
  m_bZooming = FALSE;
}

void CMotionStateCamera::Send(Frame frame) {
  const std::span<const BYTE> bytes = FrameBytes(frame);
  m_port.Write(bytes.data(), static_cast<DWORD>(bytes.size()));
}

std::span<const BYTE> CViscaCamera::FrameBytes(Frame frame) const {
  switch (frame) {
    case Frame::Left: return kViscaLeft;
    case Frame::Right: return kViscaRight;
    case Frame::Up: return kViscaUp;
    case Frame::Down: return kViscaDown;
    case Frame::ZoomIn: return kViscaZoomIn;
    case Frame::ZoomOut: return kViscaZoomOut;
    case Frame::MoveStop: return kViscaMoveStop;
    case Frame::ZoomStop: return kViscaZoomStop;
  }
  return {};
}

std::span<const BYTE> CPelcoDCamera::FrameBytes(Frame frame) const {
  switch (frame) {
    case Frame::Left: return kPelcoLeft;
    case Frame::Right: return kPelcoRight;
    case Frame::Up: return kPelcoUp;
    case Frame::Down: return kPelcoDown;
    case Frame::ZoomIn: return kPelcoZoomIn;
    case Frame::ZoomOut: return kPelcoZoomOut;
    case Frame::MoveStop:
    case Frame::ZoomStop: return kPelcoStop;
  }
  return {};
}

CTacCamera::~CTacCamera() {
  // Must come before Close, because Write sends nothing on a closed port.
  Stop();
  m_port.Close();
}

std::array<BYTE, CTacCamera::kFrameSize> CTacCamera::BuildFrame(BYTE b3, BYTE b4, BYTE b5, BYTE b6, BYTE b7,
                                                                BYTE b8) {
  std::array<BYTE, kFrameSize> f{'*', '0', '0', b3, b4, b5, b6, b7, b8, 0, 0};
  unsigned sum = 0;
  // Sums the nine bytes before the two digits. For Stop ('7' '5' '0' '9' '0' '0') that is 0x1BF,
  // cut to 0xBF and sent as 'B' 'F'.
  for (size_t i = 0; i < 9; ++i) sum += f[i];
  sum &= 0xFF;
  // Two upper-case digits, high first; a sum below 0x10 keeps its leading '0'.
  f[9] = static_cast<BYTE>(kHexDigits[sum >> 4]);
  f[10] = static_cast<BYTE>(kHexDigits[sum & 0x0F]);
  return f;
}

BOOL CTacCamera::Send(BYTE b3, BYTE b4, BYTE b5, BYTE b6, BYTE b7, BYTE b8) {
  m_frame = BuildFrame(b3, b4, b5, b6, b7, b8);
  return m_port.Write(m_frame.data(), kFrameSize) == kFrameSize;
}
