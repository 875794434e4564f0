// CVideoCapEncDS: the capture encoder over a capture device (CDSCapture): its pictures go through
// the capture-encoder pipeline; its stop is the pipeline's whole stop.
#pragma once
#include "ds_capture.h"
#include "video_cap_enc.h"

// Combines two bases: CDSCapture supplies the device and its pictures, CVideoCapEncBase the
// pipeline. The Dev methods let code that holds only the pipeline base reach the device's inputs,
// colours and standard, and each forwards to the CDSCapture method of the same purpose.
// StartDevice, StopDevice and RouteInput are the pipeline's hooks into the device. StopCapture is
// overridden, so a stop through either base ends the whole pipeline.
class CVideoCapEncDS final : public vidcore::CDSCapture, public CVideoCapEncBase {
 public:
  CVideoCapEncDS(void* user, VideoFrameCallback callback);
  ~CVideoCapEncDS() override;

  void StopCapture() override;
  void OnCaptureData(double sampleTime, const BYTE* buffer, size_t length) override;

  unsigned DevInputCount() override { return static_cast<unsigned>(GetInputCount()); }
  unsigned DevInputName(unsigned index, char* buffer, unsigned size) override { return GetInputName(index, buffer, size); }
  int DevSetInputIndex(unsigned index) override { return SetInputIndex(index); }
  int DevSetInputType(long type) override { return SetInputType(type); }
  int DevGetVideoColor(int which, long& value) override { return GetVideoColor(which, value); }
  int DevSetVideoColor(int which, long value) override { return SetVideoColor(which, value); }
  int DevGetVideoStandand(int& standard) override { return GetVideoStandand(standard); }
  int DevSetVideoStandand(int standard) override { return SetVideoStandand(standard); }
  capture::ICaptureDevice* DevDevice() override { return GetDevice(); }

 protected:
  int StartDevice(const VIDEO_CAPENC_PARAM& param, BITMAPINFOHEADER& captured, bool& topFirst) override;
  void StopDevice() override;
  void RouteInput(DWORD input) override;
};
