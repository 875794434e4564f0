/*
 * Closes the serial port and shares one log with it.
 */
#include "camera_control.h"

CCameraControl::~CCameraControl() { m_port.Close(); }

BOOL CCameraControl::Close() {
  m_port.Close();
  return 1;
}

void CCameraControl::SetLogWriter(CLogWriter* log) {
  m_log = log;
  m_port.SetLogWriter(log);
}
