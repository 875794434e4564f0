/*
 * Runs one capture device from format negotiation to picture delivery. StartCapture checks the
 * size against the size table, opens the device, settles format, input, colour controls and video
 * standard in BuildPreviewGraph, and starts the pictures in StartView. The size table has to be
 * filled beforehand, since an empty one ends the start at once. SetFormat repeats the last two
 * steps on the same device, or goes through a full stop and start for another one. Pictures arrive
 * through the callback given to the device, which stamps them and passes them to the virtual
 * OnCaptureData.
 */
#include "ds_capture.h"

#include <chrono>

#include "capture_registry.h"
#include "capture_tables.h"
#include "pixel_formats.h"
#include "vidcore_log.h"

namespace vidcore {

namespace {

// Every number outside 1..4 ends up as gamma, so the callers check the range before they ask.
capture::ColorControl ControlOf(int which) {
  switch (which) {
    case 1: return capture::ColorControl::Brightness;
    case 2: return capture::ColorControl::Hue;
    case 3: return capture::ColorControl::Contrast;
    case 4: return capture::ColorControl::Saturation;
    default: return capture::ColorControl::Gamma;
  }
}

}  // namespace

CDSCapture::CDSCapture() = default;

// The qualified call states that only this class's stop runs here. A derived class has to stop the
// pictures in its own destructor, because its OnCaptureData override is already gone at this
// point.
CDSCapture::~CDSCapture() {
  if (m_device) CDSCapture::StopCapture();
}

int CDSCapture::StartCapture(const CaptureStartParam& param) {
  CLogWriter& log = Log();
  const VideoSizeTable table = CopySizeTable();
  if (table.empty()) return 0;
  std::string name;
  GetDeviceName(param.device, name);
  log.Log(1, "Start capture devices id = %u,width = %u,height = %u,name = %s", param.device, param.width, param.height,
          name.c_str());
  // Stored before the steps below, because the format negotiation and RouteInput read the size,
  // rate and input from m_param.
  m_param = param;
  if (table.find(SizeKey(param.width, param.height)) == table.end()) {
    log.Log(1, "don't support capture size, width = %u, height = %u", param.width, param.height);
    return 0;
  }
  if (!Init(param.device)) {
    log.Log(1, "<CDSCapture::StartCapture>,Init device failed!\n");
    return 0;
  }
  if (!BuildPreviewGraph()) {
    log.Log(1, "<CDSCapture::StartCapture>,BuildPreviewGraph failed!\n");
    // Dropping the device here makes the later calls see "no device" and return 0.
    m_device.reset();
    return 0;
  }
  if (!StartView()) {
    log.Log(1, "<CDSCapture::StartCapture>,StartView failed!\n");
    m_device.reset();
    return 0;
  }
  log.Log(1, "<CDSCapture::StartCapture>,Start capture successed!\n");
  return 1;
}

int CDSCapture::Init(DWORD device) {
  m_device = OpenCaptureDevice(device);
  if (!m_device) {
    Log().Log(1, "<CDSCapture::Init>,Not found video capture device!\n");
    return 0;
  }
  return 1;
}

// Takes the first entry of kCaptureFormats whose bit is in the mask of the wanted size. With mask
// 0x03 the entry of bit 0x01 is opened and 0x02 is not tried. If the device refuses that one
// format, the result is false without a second attempt, and BuildPreviewGraph falls back to the
// device's own format.
bool CDSCapture::SetSizeTableFormat() {
  const VideoSizeTable table = CopySizeTable();
  auto it = table.find(SizeKey(m_param.width, m_param.height));
  if (it == table.end()) return false;
  for (const CaptureFormatEntry& f : kCaptureFormats) {
    if (!(it->second.mask & f.bit)) continue;
    if (f.logLine) Log().Log(1, "%s", f.logLine);
    capture::OpenRequest request;
    request.pixelFormat = f.v4l2Format;
    request.width = static_cast<int>(m_param.width);
    request.height = static_cast<int>(m_param.height);
    request.fps = static_cast<int>(m_param.frameRate);
    if (!m_device->Open(request, m_opened)) return false;
    Log().Log(1, "<CDSCapture::SetValidFormat3>, Compression=0x%x BitCount=%d", f.compression, f.bitCount);
    return true;
  }
  return false;
}

// Fallback of the negotiation: only the frame rate is asked for, so the pictures may have another
// size than m_param. UsesDeviceFormat reports this case.
bool CDSCapture::SetDeviceFormat() {
  capture::OpenRequest request;  // format 0: keep the device's own
  request.fps = static_cast<int>(m_param.frameRate);
  if (!m_device->Open(request, m_opened)) {
    Log().Log(1, "<CDSCapture::SetOrgVideoCaputre>,pSC GetFormat failed!\n");
    return false;
  }
  m_deviceFormat = true;
  return true;
}

// Needs an open m_device and a current m_param. It fills m_opened first, and all that follows
// relies on it. Missing inputs, colour controls or video standards do not fail the build; only the
// format does.
int CDSCapture::BuildPreviewGraph() {
  CLogWriter& log = Log();
  m_deviceFormat = false;
  if (!SetSizeTableFormat() && !SetDeviceFormat()) {
    log.Print("Set All Video param Is Faild \n");
    return 0;
  }
  DWORD compression;
  WORD bitCount;
  // The device may have opened with a format that has no bitmap description, so this is checked
  // before m_captured is filled.
  if (!BitmapCodeForV4l2(m_opened.pixelFormat, compression, bitCount)) {
    char text[5];
    log.Log(1, "<CDSCapture::BuildPreviewGraph>,capture format %s is compressed or unknown; it cannot be converted\n",
            capture::FourccText(m_opened.pixelFormat, text));
    return 0;
  }
  RouteInput();
  // Everything downstream works with what the device really delivers, also when it kept its own size.
  m_captured = BITMAPINFOHEADER{};
  m_captured.biWidth = m_opened.width;
  m_captured.biHeight = m_opened.height;
  m_captured.biBitCount = bitCount;
  m_captured.biCompression = compression;
  m_captured.biSizeImage = static_cast<DWORD>(m_opened.imageBytes);
  m_topFirst = m_opened.topFirst;
  log.Log(1, "<CDSCapture::BuildPreviewGraph>,Capture format:Width = %d,\t\tHeight = %d,Bitcount = %d,Compression = %u\n",
          m_captured.biWidth, m_captured.biHeight, m_captured.biBitCount, m_captured.biCompression);
  ResetProperty();
  SetVideoStandand(1);  // PAL; a camera without standards ignores it
  return 1;
}

// An input number past the last entry falls back to the default entry: input 5 on a crossbar with
// three entries routes the first composite one, or entry 0. A refusal by the device is logged by
// the crossbar and does not stop the build.
void CDSCapture::RouteInput() {
  m_crossbar = CCrossbar::Create(*m_device);
  if (!m_crossbar) return;
  const int index = m_param.input < static_cast<DWORD>(m_crossbar->GetInputCount()) ? static_cast<int>(m_param.input)
                                                                                    : m_crossbar->GetDefaultIndex();
  m_crossbar->SetInputIndex(index);
}

void CDSCapture::ResetProperty() {
  bool any = false;
  const capture::ColorControl controls[] = {capture::ColorControl::Brightness, capture::ColorControl::Contrast,
                                            capture::ColorControl::Saturation, capture::ColorControl::Gamma,
                                            capture::ColorControl::Hue};
  for (capture::ColorControl c : controls) {
    capture::ControlRange range;
    // A control without a range does not exist on this device and is left out; one that exists is
    // enough to keep the message below away.
    if (!m_device->GetControlRange(c, range)) continue;
    any = true;
    m_device->SetAutoControl(c, true);
  }
  if (!any) Log().Log(1, "<CDSCapture::ResetProperty>,Find IAMVideoProcAmp Interface failed!\n");
}

int CDSCapture::StartView() {
  if (!m_device) return 0;
  // Copied into the callback, so sample times are seconds since this start. They begin near 0
  // again after every restart, also one made by SetFormat. The steady clock keeps them from
  // jumping when the system time is set.
  const auto start = std::chrono::steady_clock::now();
  const bool ok = m_device->Start([this, start](const BYTE* data, size_t length) {
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    OnCaptureData(t, data, length);
  });
  if (!ok) {
    Log().Log(1, "<CDSCapture::StartView>,Cannot start graph!\n");
    return 0;
  }
  m_running = true;
  return 1;
}

// Stops the pictures but keeps the device object, so that StartView or a new negotiation can
// follow. Without a device it only clears the flag.
void CDSCapture::StopView() {
  if (m_device) m_device->Stop();
  m_running = false;
}

// The order matters: pictures stop first, then the crossbar goes because it holds a reference to
// the device, and the device is closed and released last. A second call finds no device and only
// logs.
void CDSCapture::StopCapture() {
  Log().Log(1, "<CDSCapture::StopCapture>,Stopping capture!\n");
  m_deviceFormat = false;
  if (m_device) {
    StopView();
    m_crossbar.reset();
    m_device->Close();
    m_device.reset();
  }
  Log().Log(1, "<CDSCapture::StopCapture>,Stoped Capture!\n");
}

int CDSCapture::SetFormat(const CaptureStartParam& param) {
  if (!m_device) {
    Log().Log(1, "<CDSCapture::SetFormat>,m_pCap or m_pCGB2 is NULL\n");
    return 0;
  }
  // Both calls are virtual, so a derived class's StopCapture takes part in the change of device.
  if (param.device != m_param.device) {
    StopCapture();
    return StartCapture(param);
  }
  // On the same device the size is not checked against the table up front as in StartCapture; a
  // size missing there makes the negotiation fall back to the device's own format. The old
  // crossbar is dropped and built anew by RouteInput.
  StopView();
  m_crossbar.reset();
  m_param = param;
  // After a failure here the pictures stay stopped while m_device is still held, so SetFormat can
  // be called again.
  if (!BuildPreviewGraph()) return 0;
  return StartView();
}

unsigned CDSCapture::GetInputName(unsigned index, char* buffer, unsigned size) const {
  return m_crossbar ? m_crossbar->GetInputName(static_cast<int>(index), buffer, size) : 0;
}

int CDSCapture::SetInputIndex(unsigned index) {
  return m_crossbar ? m_crossbar->SetInputIndex(static_cast<int>(index)) : 0;
}

int CDSCapture::SetInputType(long type) { return m_crossbar ? m_crossbar->SetInputType(type) : 0; }

// Reads the control and scales it to 0..50. The caller's value is written only on success, so it
// survives a missing control or a degenerate range.
int CDSCapture::GetVideoColor(int which, long& value) {
  if (!m_device || which < 1 || which > 5) return 0;
  capture::ControlRange range;
  long current;
  if (!m_device->GetControlRange(ControlOf(which), range) || !m_device->GetControl(ControlOf(which), current)) {
    Log().Log(1, "<CDSCapture::SetVideoColor>,Find IAMVideoProcAmp Interface failed!\n");
    return 0;
  }
  long scaled;
  if (!ColorFromDevice(current, range, scaled)) return 0;
  value = scaled;
  return 1;
}

int CDSCapture::SetVideoColor(int which, long value) {
  if (!m_device) return 0;
  if (which > 5) return 0;  // no such setting: nothing done
  // The value is checked for setting 0 too, although the defaults do not use it.
  if (value < 0 || value > 50 || which < 0) return 0;
  if (which == 0) {
    int done = 0;
    // Gamma, number 5, is not part of the reset. Controls the device lacks are skipped, and one
    // accepted default is enough for success: with three of four present, done reaches 3 and the
    // result is 1.
    for (int w = 1; w <= 4; ++w) {
      capture::ControlRange range;
      if (!m_device->GetControlRange(ControlOf(w), range)) continue;
      m_device->SetAutoControl(ControlOf(w), false);
      done += m_device->SetControl(ControlOf(w), range.defaultValue) ? 1 : 0;
    }
    if (done == 0) Log().Log(1, "<CDSCapture::SetVideoColor>,Find IAMVideoProcAmp Interface failed!\n");
    return done ? 1 : 0;
  }
  capture::ControlRange range;
  if (!m_device->GetControlRange(ControlOf(which), range)) {
    Log().Log(1, "<CDSCapture::SetVideoColor>,Find IAMVideoProcAmp Interface failed!\n");
    return 0;
  }
  long device;
  if (!ColorToDevice(value, range, device)) return 0;
  m_device->SetAutoControl(ControlOf(which), false);  // manual control from now on
  return m_device->SetControl(ControlOf(which), device) ? 1 : 0;
}

// The output is 0 on every failure, also when the device reports a standard that belongs to none
// of the three families.
int CDSCapture::GetVideoStandand(int& standard) {
  standard = 0;
  uint64_t mask = 0;
  if (!m_device || !m_device->GetStandard(mask)) return 0;
  standard = StandardFamilyOf(mask);
  return standard ? 1 : 0;
}

int CDSCapture::SetVideoStandand(int standard) {
  const uint64_t family = StandardFamilyMask(standard);
  if (!m_device || family == 0) return 0;
  // The whole family first, then each of its standards in turn until the device takes one.
  if (m_device->SetStandard(family)) return 1;
  // Walks the bits from the lowest up and stops once bit exceeds the family mask. For a mask of 6
  // it skips 1, tries 2 and then 4, and ends at 8.
  for (uint64_t bit = 1; bit <= family; bit <<= 1)
    if ((family & bit) && m_device->SetStandard(bit)) return 1;
  return 0;
}

}  // namespace vidcore
