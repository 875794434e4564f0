// CDSCapture: one capture device set up the way the capture graph was: find the device by index,
// negotiate the format from the size table (or keep the device's own), route the input, reset the
// colour controls to automatic, and hand every picture to OnCaptureData on the device thread. The
// capture encoder derives from it.
#pragma once
#include <memory>

#include "capture_device.h"
#include "crossbar.h"
#include "video_types.h"

namespace vidcore {

struct CaptureStartParam {
  DWORD device = 0;
  DWORD width = 0;
  DWORD height = 0;
  DWORD frameRate = 15;
  DWORD input = 0;
};

class CDSCapture {
 public:
  CDSCapture();
  virtual ~CDSCapture();
  CDSCapture(const CDSCapture&) = delete;
  CDSCapture& operator=(const CDSCapture&) = delete;

  // 1 when capturing; the size must be in the size table built for the device just before.
  virtual int StartCapture(const CaptureStartParam& param);
  virtual int SetFormat(const CaptureStartParam& param);
  virtual void StopCapture();
  // Called on the device thread for every picture; the bytes are valid only during the call.
  virtual void OnCaptureData(double sampleTime, const BYTE* buffer, size_t length) {}

  int StartView();
  void StopView();

  int GetInputCount() const { return m_crossbar ? m_crossbar->GetInputCount() : 0; }
  unsigned GetInputName(unsigned index, char* buffer, unsigned size) const;
  int SetInputIndex(unsigned index);
  int SetInputType(long type);

  // which: 0 defaults (set only), 1 brightness, 2 hue, 3 contrast, 4 saturation, 5 gamma; value 0..50.
  int GetVideoColor(int which, long& value);
  int SetVideoColor(int which, long value);
  // 1 PAL, 2 NTSC, 3 SECAM.
  int GetVideoStandand(int& standard);
  int SetVideoStandand(int standard);

  // The format the pictures really have (size as captured), and their row order.
  const BITMAPINFOHEADER& GetCapturedFormat() const { return m_captured; }
  bool IsTopFirst() const { return m_topFirst; }
  // The open device and its crossbar (null before Init or without inputs to route).
  capture::ICaptureDevice* GetDevice() const { return m_device.get(); }
  CCrossbar* GetCrossbar() const { return m_crossbar.get(); }
  bool UsesDeviceFormat() const { return m_deviceFormat; }
  const CaptureStartParam& GetStartParam() const { return m_param; }

 protected:
  int Init(DWORD device);
  int BuildPreviewGraph();

 private:
  bool SetSizeTableFormat();
  bool SetDeviceFormat();
  void RouteInput();
  void ResetProperty();

  std::unique_ptr<capture::ICaptureDevice> m_device;
  std::unique_ptr<CCrossbar> m_crossbar;
  CaptureStartParam m_param;
  BITMAPINFOHEADER m_captured;
  capture::OpenedFormat m_opened;
  bool m_topFirst = true;
  bool m_deviceFormat = false;
  bool m_running = false;
};

}  // namespace vidcore
