// The three controllers that speak a camera protocol on the serial port: Sony VISCA (camera
// address 1), PELCO-D (address 1) and the "TAC" protocol. VISCA and PELCO-D send a motion frame
// once and its stop frame once, however often a held button repeats the operation; TAC sends
// every operation's frame each time and its stop frame when the controller is deleted.
#pragma once
#include <array>
#include <span>

#include "camera_control.h"

// VISCA and PELCO-D: a pan or tilt frame is sent only while no pan or tilt is running, likewise
// for zoom; Stop sends the stop frame of whatever is running.
class CMotionStateCamera : public CCameraControl {
 public:
  BOOL Open(DWORD port, DWORD baud) override { return m_port.Open(port, baud); }
  BOOL PanLeft() override { return Move(Frame::Left); }
  BOOL PanRight() override { return Move(Frame::Right); }
  BOOL TiltUp() override { return Move(Frame::Up); }
  BOOL TiltDown() override { return Move(Frame::Down); }
  BOOL ZoomIn() override { return Zoom(Frame::ZoomIn); }
  BOOL ZoomOut() override { return Zoom(Frame::ZoomOut); }
  void Stop() override;

  enum class Frame { Left, Right, Up, Down, ZoomIn, ZoomOut, MoveStop, ZoomStop };
  // The bytes of one frame of this protocol.
  virtual std::span<const BYTE> FrameBytes(Frame frame) const = 0;

 protected:
  BOOL Move(Frame frame);
  BOOL Zoom(Frame frame);
  void Send(Frame frame);

  BOOL m_bMoving = FALSE;   // a pan or tilt frame went out and was not stopped yet
  BOOL m_bZooming = FALSE;  // likewise for zoom
};

class CViscaCamera final : public CMotionStateCamera {
 public:
  std::span<const BYTE> FrameBytes(Frame frame) const override;
};

class CPelcoDCamera final : public CMotionStateCamera {
 public:
  std::span<const BYTE> FrameBytes(Frame frame) const override;
};

class CTacCamera final : public CCameraControl {
 public:
  ~CTacCamera() override;  // sends the stop frame, then closes the port
  BOOL Open(DWORD port, DWORD baud) override { return m_port.Open(port, baud); }
  BOOL PanLeft() override { return Send('6', 0x03, '0', '0', '2', 0x00); }
  BOOL PanRight() override { return Send('6', 0x04, '0', '0', '2', 0x00); }
  BOOL TiltUp() override { return Send('6', 0x01, '2', 0x00, '0', '0'); }
  BOOL TiltDown() override { return Send('6', 0x02, '2', 0x00, '0', '0'); }
  BOOL ZoomIn() override { return Send('7', '5', '0', '4', '0', '0'); }
  BOOL ZoomOut() override { return Send('7', '5', '0', '2', '0', '0'); }
  void Stop() override { Send('7', '5', '0', '9', '0', '0'); }

  static constexpr size_t kFrameSize = 11;
  // The frame of bytes 3 to 8: '*', "00", the six bytes, and the two-digit hexadecimal sum.
  static std::array<BYTE, kFrameSize> BuildFrame(BYTE b3, BYTE b4, BYTE b5, BYTE b6, BYTE b7, BYTE b8);

 private:
  BOOL Send(BYTE b3, BYTE b4, BYTE b5, BYTE b6, BYTE b7, BYTE b8);
  std::array<BYTE, kFrameSize> m_frame{};
};
