// CVideoMVCapEncDS: the capture encoder over the capture card (CMVCapture): 32-bit RGB pictures of
// the parameter size, rows bottom first, through the capture-encoder pipeline; its Close is the
// pipeline's whole stop.
#pragma once
#include "mv_capture.h"
#include "video_cap_enc.h"

class CVideoMVCapEncDS final : public vidcore::CMVCapture, public CVideoCapEncBase {
 public:
  CVideoMVCapEncDS(void* user, VideoFrameCallback callback);
  ~CVideoMVCapEncDS() override;

  void Close() override;
  void OnFrame(const BYTE* data, DWORD length) override;

  unsigned DevInputCount() override { return static_cast<unsigned>(GetInputCount()); }
  unsigned DevInputName(unsigned index, char* buffer, unsigned size) override { return GetInputName(index, buffer, size); }
  int DevSetInputIndex(unsigned index) override { return SetInputIndex(index); }
  int DevSetInputType(long type) override { return SetInputType(type); }
  int DevGetVideoColor(int which, long& value) override { return GetVideoColor(which, value); }
  int DevSetVideoColor(int which, long value) override { return SetVideoColor(which, value); }
  int DevGetVideoStandand(int& standard) override { return GetVideoStandand(standard); }
  int DevSetVideoStandand(int standard) override { return SetVideoStandand(standard); }

 protected:
  int StartDevice(const VIDEO_CAPENC_PARAM& param, BITMAPINFOHEADER& captured, bool& topFirst) override;
  void StopDevice() override;
  void RouteInput(DWORD input) override;
};
