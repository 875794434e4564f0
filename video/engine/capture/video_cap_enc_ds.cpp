/*
 * Joins the capture device to the capture-encoder pipeline: StartDevice opens the device, and
 * OnCaptureData hands each picture to Intake.
 */
#include "video_cap_enc_ds.h"

#include "capture_registry.h"

CVideoCapEncDS::CVideoCapEncDS(void* user, VideoFrameCallback callback)
    : CVideoCapEncBase(user, callback, "CVideoCapEncDS", false) {}

CVideoCapEncDS::~CVideoCapEncDS() { CVideoCapEncBase::Stop(); }

void CVideoCapEncDS::StopCapture() { CVideoCapEncBase::Stop(); }

void CVideoCapEncDS::OnCaptureData(double, const BYTE* buffer, size_t length) { Intake(buffer, length); }

int CVideoCapEncDS::StartDevice(const VIDEO_CAPENC_PARAM& param, BITMAPINFOHEADER& captured, bool& topFirst) {
  // Called for its effect, not its count: StartCapture accepts only sizes in the table built here.
  vidcore::GetVideoSizesCount(param.dwDevice);
  vidcore::CaptureStartParam start;
  start.device = param.dwDevice;
  start.width = param.dwWidth;
  start.height = param.dwHeight;
  start.frameRate = param.dwFrameRate;
  start.input = param.dwInput;
  if (!StartCapture(start)) return 0;
  captured = GetCapturedFormat();
  topFirst = IsTopFirst();
  return 1;
}

// Qualified, because the overridden StopCapture would lead back into the pipeline's Stop.
void CVideoCapEncDS::StopDevice() { vidcore::CDSCapture::StopCapture(); }

void CVideoCapEncDS::RouteInput(DWORD input) { SetInputIndex(input); }
