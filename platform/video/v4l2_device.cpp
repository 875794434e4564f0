/*
 * Drives one video node from finding it to handing its pictures to a callback. The descriptor is
 * opened on first need and shared by the queries, the controls and the streaming, with requests on
 * it going through Ioctl. Open settles the format and row sizes that Start and the device thread
 * then rely on, so it comes before Start. Start maps the driver's buffers and launches Run, which
 * takes filled buffers, delivers their pictures and queues them again. Stop undoes Start but keeps
 * the descriptor; Close lets go of that as well.
 */
#include "v4l2_device.h"

#include <dirent.h>
#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pixel_formats.h"
#include "v4l2_controls.h"
#include "thread_util.h"

namespace capture {

// Format codes pass between this layer and the driver unconverted, so a differing constant must
// stop the build.
static_assert(PIX_YUV420 == V4L2_PIX_FMT_YUV420 && PIX_YVU420 == V4L2_PIX_FMT_YVU420 && PIX_YUYV == V4L2_PIX_FMT_YUYV &&
              PIX_YVYU == V4L2_PIX_FMT_YVYU && PIX_UYVY == V4L2_PIX_FMT_UYVY && PIX_BGR24 == V4L2_PIX_FMT_BGR24 &&
              PIX_RGB24 == V4L2_PIX_FMT_RGB24 && PIX_BGR32 == V4L2_PIX_FMT_BGR32 && PIX_XBGR32 == V4L2_PIX_FMT_XBGR32 &&
              PIX_RGB555 == V4L2_PIX_FMT_RGB555 && PIX_MJPEG == V4L2_PIX_FMT_MJPEG);

namespace {

uint32_t ControlId(ColorControl c) {
  switch (c) {
    case ColorControl::Brightness: return V4L2_CID_BRIGHTNESS;
    case ColorControl::Hue: return V4L2_CID_HUE;
    case ColorControl::Contrast: return V4L2_CID_CONTRAST;
    case ColorControl::Saturation: return V4L2_CID_SATURATION;
    case ColorControl::Gamma: return V4L2_CID_GAMMA;
  }
  return 0;
}

// The automatic control that overrides a colour control, 0 when there is none.
uint32_t AutoControlId(ColorControl c) {
  switch (c) {
    case ColorControl::Brightness: return V4L2_CID_AUTOBRIGHTNESS;
    case ColorControl::Hue: return V4L2_CID_HUE_AUTO;
    default: return 0;
  }
}

bool CanCapture(int fd) {
  v4l2_capability cap{};
  if (v4l2_ioctl(fd, VIDIOC_QUERYCAP, &cap) < 0) return false;
  // With V4L2_CAP_DEVICE_CAPS set, `capabilities` covers the whole physical device and only
  // `device_caps` describes this node. Without the choice, a node that carries no video could pass
  // because a sibling node does.
  const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  // Streaming is required because Start works with memory-mapped buffers and has no read() path.
  return (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
}

}  // namespace

std::vector<std::string> ListV4l2Devices() {
  std::vector<std::string> paths;
  DIR* dir = opendir("/dev");
  if (dir == nullptr) return paths;
  while (dirent* e = readdir(dir))
    if (std::strncmp(e->d_name, "video", 5) == 0) paths.push_back(std::string("/dev/") + e->d_name);
  closedir(dir);
  // Shorter paths go first, so /dev/video2 comes before /dev/video10; plain text order would put
  // it after.
  std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  std::vector<std::string> capture;
  for (const std::string& p : paths) {
    const int fd = v4l2_open(p.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) continue;
    if (CanCapture(fd)) capture.push_back(p);
    v4l2_close(fd);
  }
  return capture;
}

std::string V4l2DeviceName(const std::string& path) {
  const int fd = v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK);
  if (fd < 0) return {};
  v4l2_capability cap{};
  std::string name;
  // The length is bounded by the field size, so a name that fills the whole field needs no
  // terminating zero.
  if (v4l2_ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0)
    name.assign(reinterpret_cast<const char*>(cap.card), strnlen(reinterpret_cast<const char*>(cap.card), sizeof cap.card));
  v4l2_close(fd);
  return name;
}

// The name is read through a brief open of its own, so m_fd stays -1 until a method calls
// EnsureOpen.
CV4l2Device::CV4l2Device(std::string path) : m_path(std::move(path)) { m_name = V4l2DeviceName(m_path); }

CV4l2Device::~CV4l2Device() { Close(); }

bool CV4l2Device::EnsureOpen() {
  if (m_fd >= 0) return true;
  m_fd = v4l2_open(m_path.c_str(), O_RDWR | O_NONBLOCK);
  return m_fd >= 0;
}

// The lock is held for one request at a time. The descriptor is non-blocking, so taking a buffer
// with none ready returns at once instead of keeping control changes waiting; the waiting is done
// by poll in Run, outside the lock. A request interrupted by a signal is repeated.
int CV4l2Device::Ioctl(unsigned long request, void* arg) {
  std::lock_guard<std::mutex> g(m_ioctlLock);
  int r;
  do r = v4l2_ioctl(m_fd, request, arg);
  while (r < 0 && errno == EINTR);
  return r;
}

std::vector<Capability> CV4l2Device::Capabilities() {
  std::vector<Capability> caps;
  if (!EnsureOpen()) return caps;
  // Both loops count up until the driver refuses an index, which is how V4L2 marks the end of a
  // list. A format whose sizes cannot be enumerated adds no entry.
  for (uint32_t fi = 0;; ++fi) {
    v4l2_fmtdesc fmt{};
    fmt.index = fi;
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(VIDIOC_ENUM_FMT, &fmt) < 0) break;
    for (uint32_t si = 0;; ++si) {
      v4l2_frmsizeenum size{};
      size.index = si;
      size.pixel_format = fmt.pixelformat;
      if (Ioctl(VIDIOC_ENUM_FRAMESIZES, &size) < 0) break;
      Capability c;
      c.pixelFormat = fmt.pixelformat;
      if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        c.width = static_cast<int>(size.discrete.width);
        c.height = static_cast<int>(size.discrete.height);
        v4l2_frmivalenum ival{};
        ival.pixel_format = fmt.pixelformat;
        ival.width = size.discrete.width;
        ival.height = size.discrete.height;
        // The index stays 0, so only the first interval the driver lists is recorded, and only
        // when it is a discrete one.
        if (Ioctl(VIDIOC_ENUM_FRAMEINTERVALS, &ival) == 0 && ival.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
          c.intervalNum = ival.discrete.numerator;
          c.intervalDen = ival.discrete.denominator;
        }
        caps.push_back(c);
      } else {
        c.stepwise = true;
        c.minWidth = static_cast<int>(size.stepwise.min_width);
        c.maxWidth = static_cast<int>(size.stepwise.max_width);
        c.stepWidth = static_cast<int>(size.stepwise.step_width);
        c.minHeight = static_cast<int>(size.stepwise.min_height);
        c.maxHeight = static_cast<int>(size.stepwise.max_height);
        c.stepHeight = static_cast<int>(size.stepwise.step_height);
        caps.push_back(c);
        break;  // one stepwise entry describes all sizes of the format
      }
    }
  }
  return caps;
}

bool CV4l2Device::CurrentFormat(OpenedFormat& format) {
  if (!EnsureOpen()) return false;
  v4l2_format f{};
  f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (Ioctl(VIDIOC_G_FMT, &f) < 0) return false;
  format.pixelFormat = f.fmt.pix.pixelformat;
  format.width = static_cast<int>(f.fmt.pix.width);
  format.height = static_cast<int>(f.fmt.pix.height);
  // These are the sizes of packed rows, as Run delivers them for known formats, not the driver's
  // padded ones. Both are 0 for a format that PackedLineBytes does not know.
  format.bytesPerLine = static_cast<int>(PackedLineBytes(format.pixelFormat, format.width));
  format.imageBytes = PackedPictureBytes(format.pixelFormat, format.width, format.height);
  format.topFirst = true;  // V4L2 rows run top first
  format.fps = 15;
  return true;
}

std::vector<Input> CV4l2Device::Inputs() {
  std::vector<Input> inputs;
  if (!EnsureOpen()) return inputs;
  for (uint32_t i = 0;; ++i) {
    v4l2_input in{};
    in.index = i;
    if (Ioctl(VIDIOC_ENUMINPUT, &in) < 0) break;
    inputs.push_back({std::string(reinterpret_cast<const char*>(in.name), strnlen(reinterpret_cast<const char*>(in.name), sizeof in.name)), in.type});
  }
  return inputs;
}

bool CV4l2Device::SetInput(int index) {
  if (!EnsureOpen() || index < 0) return false;
  int i = index;
  return Ioctl(VIDIOC_S_INPUT, &i) == 0;
}

int CV4l2Device::GetInput() {
  if (!EnsureOpen()) return -1;
  int i = -1;
  return Ioctl(VIDIOC_G_INPUT, &i) == 0 ? i : -1;
}

bool CV4l2Device::GetControlRange(ColorControl control, ControlRange& range) {
  if (!EnsureOpen()) return false;
  v4l2_queryctrl q{};
  q.id = ControlId(control);
  if (Ioctl(VIDIOC_QUERYCTRL, &q) < 0 || (q.flags & V4L2_CTRL_FLAG_DISABLED)) return false;
  range = {q.minimum, q.maximum, q.step, q.default_value};
  return true;
}

bool CV4l2Device::GetControl(ColorControl control, long& value) {
  if (!EnsureOpen()) return false;
  v4l2_control c{};
  c.id = ControlId(control);
  if (Ioctl(VIDIOC_G_CTRL, &c) < 0) return false;
  value = c.value;
  return true;
}

// The value goes to the driver as given, cut to 32 bits; fitting it to range and step happens only
// on the SetControlValue path.
bool CV4l2Device::SetControl(ColorControl control, long value) {
  if (!EnsureOpen()) return false;
  v4l2_control c{};
  c.id = ControlId(control);
  c.value = static_cast<int32_t>(value);
  return Ioctl(VIDIOC_S_CTRL, &c) == 0;
}

std::vector<DeviceControl> CV4l2Device::ListControls() {
  if (!EnsureOpen()) return {};
  // Passing Ioctl on gives each request of the walk the lock and the retry. The lock is free
  // between requests, so streaming goes on during a listing.
  return ListV4l2Controls([this](unsigned long request, void* arg) { return Ioctl(request, arg); });
}

bool CV4l2Device::SetControlValue(uint32_t id, long value) {
  if (!EnsureOpen()) return false;
  return SetV4l2Control([this](unsigned long request, void* arg) { return Ioctl(request, arg); }, id, value);
}

bool CV4l2Device::SetAutoControl(ColorControl control, bool on) {
  const uint32_t id = AutoControlId(control);
  // A colour control without an automatic counterpart is refused before the device is opened.
  if (id == 0 || !EnsureOpen()) return false;
  v4l2_control c{};
  c.id = id;
  c.value = on ? 1 : 0;
  return Ioctl(VIDIOC_S_CTRL, &c) == 0;
}

bool CV4l2Device::SetStandard(uint64_t mask) {
  if (!EnsureOpen()) return false;
  v4l2_std_id id = mask;
  return Ioctl(VIDIOC_S_STD, &id) == 0;
}

bool CV4l2Device::GetStandard(uint64_t& mask) {
  if (!EnsureOpen()) return false;
  v4l2_std_id id = 0;
  if (Ioctl(VIDIOC_G_STD, &id) < 0) return false;
  mask = id;
  return true;
}

bool CV4l2Device::Open(const OpenRequest& request, OpenedFormat& opened) {
  // Drivers refuse a new format while buffers are allocated, so streaming ends and the buffers are
  // released first.
  Stop();
  if (!EnsureOpen()) return false;
  v4l2_format f{};
  f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // Starting from the current format lets a request with pixelFormat 0 keep what the device has,
  // and fills the fields that the request does not set.
  if (Ioctl(VIDIOC_G_FMT, &f) < 0) return false;
  if (request.pixelFormat != 0) {
    f.fmt.pix.pixelformat = request.pixelFormat;
    f.fmt.pix.width = static_cast<uint32_t>(request.width);
    f.fmt.pix.height = static_cast<uint32_t>(request.height);
    f.fmt.pix.field = V4L2_FIELD_ANY;
    // The driver may adjust the size or format and writes its choice back into f, so everything
    // below reads f and not the request.
    if (Ioctl(VIDIOC_S_FMT, &f) < 0) return false;
  }
  if (request.fps > 0) {
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    parm.parm.capture.timeperframe.numerator = 1;
    // The driver takes the time per frame, not a rate: 25 frames a second is 1/25.
    parm.parm.capture.timeperframe.denominator = static_cast<uint32_t>(request.fps);
    Ioctl(VIDIOC_S_PARM, &parm);  // a device that keeps its own rate is fine
  }
  m_format.pixelFormat = f.fmt.pix.pixelformat;
  m_format.width = static_cast<int>(f.fmt.pix.width);
  m_format.height = static_cast<int>(f.fmt.pix.height);
  m_driverBytesPerLine = static_cast<int>(f.fmt.pix.bytesperline);
  const size_t line = PackedLineBytes(m_format.pixelFormat, m_format.width);
  // Callers are told the packed row size, while m_driverBytesPerLine keeps the padded one for Run.
  // A 636 pixel YUYV row packs into 1272 bytes even if the driver pads it to 1280. For a format
  // with no known row size the driver's own figures are used.
  m_format.bytesPerLine = line ? static_cast<int>(line) : m_driverBytesPerLine;
  m_format.imageBytes = line ? PackedPictureBytes(m_format.pixelFormat, m_format.width, m_format.height) : f.fmt.pix.sizeimage;
  m_format.topFirst = true;
  m_format.fps = request.fps;
  opened = m_format;
  return true;
}

bool CV4l2Device::Start(FrameCallback callback) {
  Stop();
  if (!EnsureOpen() || !callback) return false;
  v4l2_requestbuffers req{};
  req.count = 4;
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  // The count is a wish: the driver writes back how many buffers it granted, and that number sizes
  // m_buffers.
  if (Ioctl(VIDIOC_REQBUFS, &req) < 0 || req.count == 0) return false;
  m_buffers.assign(req.count, {});
  for (uint32_t i = 0; i < req.count; ++i) {
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    b.index = i;
    if (Ioctl(VIDIOC_QUERYBUF, &b) < 0) return false;
    void* p = v4l2_mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, b.m.offset);
    if (p == MAP_FAILED) return false;
    m_buffers[i] = {p, b.length};
    // Buffers are queued before streaming starts, so that the driver has somewhere to put the
    // first pictures.
    if (Ioctl(VIDIOC_QBUF, &b) < 0) return false;
  }
  v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (Ioctl(VIDIOC_STREAMON, &type) < 0) return false;
  m_streaming = true;
  m_callback = std::move(callback);
  m_packed.assign(m_format.imageBytes, 0);
  // Stop, called at the top, left this flag set. It is cleared, and the callback and packing
  // buffer are put in place, before the thread that uses them starts.
  m_stop = false;
  m_thread = std::thread([this] { Run(); });
  return true;
}

void CV4l2Device::Run() {
  SetCurrentThreadName("v4l2 capture");
  while (!m_stop) {
    pollfd p{m_fd, POLLIN, 0};
    const int r = poll(&p, 1, 20);  // short, so that Stop is seen at once
    if (r <= 0) continue;
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    if (Ioctl(VIDIOC_DQBUF, &b) < 0) continue;
    if (b.index < m_buffers.size()) {
      const BYTE* data = static_cast<const BYTE*>(m_buffers[b.index].start);
      // Bounds the reported length by the mapping, so no later step reads past its end.
      const size_t used = std::min<size_t>(b.bytesused, m_buffers[b.index].length);
      const size_t line = PackedLineBytes(m_format.pixelFormat, m_format.width);
      // Padded rows are copied into m_packed, and a picture too short to repack is dropped. Rows
      // without padding go out directly from the mapped buffer, with no copy.
      if (line && static_cast<size_t>(m_driverBytesPerLine) > line) {
        if (RepackRows(m_format.pixelFormat, m_format.width, m_format.height, m_driverBytesPerLine, data, used, m_packed.data()))
          m_callback(m_packed.data(), m_packed.size());
      } else if (!line || used >= m_format.imageBytes) {
        // A known format is delivered only when the whole picture arrived, and at exactly
        // imageBytes; any other format is passed on with the length the driver reported.
        m_callback(data, line ? m_format.imageBytes : used);
      }
    }
    // Queuing gives the memory back to the driver, so the pointer handed to the callback is good
    // only during the call. Dropped pictures come here too, or the driver would run out of
    // buffers.
    Ioctl(VIDIOC_QBUF, &b);
  }
}

// Also serves as the clean-up before Open and Start, and may be called when nothing runs. It must
// not be called from the frame callback, because the device thread would then join itself.
void CV4l2Device::Stop() {
  m_stop = true;
  // The thread reads the mapped buffers, so it must have ended before they are unmapped below.
  if (m_thread.joinable()) m_thread.join();
  if (m_streaming) {
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    Ioctl(VIDIOC_STREAMOFF, &type);
    m_streaming = false;
  }
  for (Mapping& m : m_buffers) v4l2_munmap(m.start, m.length);
  m_buffers.clear();
  if (m_fd >= 0) {
    v4l2_requestbuffers req{};
    // A count of 0 frees the driver's buffers. This follows the unmapping, since a driver may
    // refuse to free buffers that are still mapped.
    req.count = 0;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    Ioctl(VIDIOC_REQBUFS, &req);
  }
}

void CV4l2Device::Close() {
  Stop();
  if (m_fd >= 0) v4l2_close(m_fd);
  // Marks the device as closed, so the next call that needs it opens the path again.
  m_fd = -1;
}

}  // namespace capture
