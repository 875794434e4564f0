// The local pan/tilt/zoom camera controllers. CCameraControl is the base every controller class
// derives from: a serial port and do-nothing operations. The serial classes (VISCA, PELCO-D, TAC)
// send their frames on the port; the library classes call a camera model's own library. Each
// operation returns 1 when it did its work and 0 otherwise. UI thread only.
#pragma once
#include <string>

#include "serial_port.h"
#include "win32_types.h"

class CCameraControl {
 public:
  CCameraControl() = default;
  virtual ~CCameraControl();  // closes the serial port
  CCameraControl(const CCameraControl&) = delete;
  CCameraControl& operator=(const CCameraControl&) = delete;

  virtual BOOL Open(DWORD port, DWORD baud) { return 1; }
  virtual BOOL PanLeft() { return 1; }
  virtual BOOL PanRight() { return 1; }
  virtual BOOL TiltUp() { return 1; }
  virtual BOOL TiltDown() { return 1; }
  virtual BOOL ZoomOut() { return 1; }
  virtual BOOL ZoomIn() { return 1; }
  virtual void Stop() {}
  virtual void SetValue(DWORD value) { m_dwValue = value; }
  virtual BOOL Close();

  // The serial port the controller writes to (its device name, deadline and log).
  CSerialPort& Port() { return m_port; }
  // Where the controller logs; not owned, may be null.
  virtual void SetLogWriter(CLogWriter* log);

 protected:
  CSerialPort m_port;
  DWORD m_dwValue = 1;
  CLogWriter* m_log = nullptr;
};
