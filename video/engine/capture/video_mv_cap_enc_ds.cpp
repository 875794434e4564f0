/*
 * Joins the capture card to the capture-encoder pipeline: StartDevice opens the card and describes
 * its pictures, and OnFrame passes each one to Intake.
 */
#include "video_mv_cap_enc_ds.h"

CVideoMVCapEncDS::CVideoMVCapEncDS(void* user, VideoFrameCallback callback)
    : CVideoCapEncBase(user, callback, "CVideoMVCapEncDS", true) {}

CVideoMVCapEncDS::~CVideoMVCapEncDS() { CVideoCapEncBase::Stop(); }

void CVideoMVCapEncDS::Close() { CVideoCapEncBase::Stop(); }

void CVideoMVCapEncDS::OnFrame(const BYTE* data, DWORD length) { Intake(data, length); }

int CVideoMVCapEncDS::StartDevice(const VIDEO_CAPENC_PARAM& param, BITMAPINFOHEADER& captured, bool& topFirst) {
  vidcore::MvOpenParam open;
  open.device = param.dwDevice;
  open.width = param.dwWidth;
  open.height = param.dwHeight;
  open.frameRate = param.dwFrameRate;
  open.input = param.dwInput;
  if (!Open(open)) return 0;
  captured = BITMAPINFOHEADER{};
  captured.biWidth = static_cast<int32_t>(param.dwWidth);
  captured.biHeight = static_cast<int32_t>(param.dwHeight);
  captured.biBitCount = 32;
  captured.biCompression = BI_RGB;
  // Four bytes per pixel without row padding: 640 x 480 gives 1228800 bytes.
  captured.biSizeImage = param.dwWidth * param.dwHeight * 4;
  topFirst = false;  // the card delivers rows bottom first
  return 1;
}

// Qualified, because this class's own Close calls the pipeline's Stop and would lead back there
// instead of closing the card.
void CVideoMVCapEncDS::StopDevice() { vidcore::CMVCapture::Close(); }

void CVideoMVCapEncDS::RouteInput(DWORD input) { SetInputIndex(input); }
