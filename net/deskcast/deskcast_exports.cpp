// The 13 deskcast functions over the sender, the receiver and the window layer.
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <memory>
#include <mutex>

#include "deskcast.h"
#include "deskcast_log.h"
#include "deskcast_receiver.h"
#include "deskcast_sender.h"
#include "deskcast_wire.h"
#include "ui_dc.h"
#include "ui_wnd.h"

using namespace deskcast;

namespace {

constexpr int kStripHeight = 25;  // the pane's button strip
constexpr UINT kStateMessage = WM_USER + 100;

// autoFit and leftTop live here and not in the receiver, so a view setting made before
// deskcast_StartRecv already applies to its first picture.
struct State {
  std::mutex lock;  // guards the members below (not the window handle)
  std::unique_ptr<CDeskcastSender> sender;
  std::unique_ptr<CDeskcastReceiver> receiver;
  bool autoFit = true;
  POINT leftTop{0, 0};
};

State& Lib() {
  static State state;
  return state;
}

// Read by the worker threads without the lock.
std::atomic<HWND> g_hwnd{nullptr};

// Runs on a sender thread and must not take the State lock: deskcast_StartBroadCast joins an ended
// sender's threads while holding it, and the two would wait for each other.
void PostStopped() {
  if (HWND hwnd = g_hwnd.load()) PostMessage(hwnd, kStateMessage, 0, 0);
}

void Repaint() {
  if (HWND hwnd = g_hwnd.load()) InvalidateRect(hwnd, nullptr, TRUE);
}

// Returns a stream that is connected and has sent its hello, the state in which the sender and the
// receiver take it over, or null after logging the step that failed.
std::unique_ptr<CTcpStream> ConnectRelay(uint32_t conference, uint32_t userId, const char* server,
                                         unsigned short port, Role role) {
  if (!server || !*server) {
    Log().Log(1, "deskcast: no server address");
    return nullptr;
  }
  auto stream = std::make_unique<CTcpStream>(2);
  if (!stream->Connect(server, port)) {
    Log().Log(1, "deskcast: cannot reach the relay at %s:%u", server, port);
    return nullptr;
  }
  Hello hello;
  hello.conference = conference;
  hello.userId = userId;
  hello.role = role;
  const std::vector<uint8_t> bytes = EncodeHello(hello);
  if (!stream->Send(bytes.data(), static_cast<DWORD>(bytes.size()))) {
    Log().Log(1, "deskcast: the relay at %s:%u took no hello", server, port);
    return nullptr;
  }
  return stream;
}

}  // namespace

int deskcast_Listen(unsigned short port) {
  Log().Log(1, "deskcast: not listening on port %u; screens go through the relay", port);
  return 1;
}

void deskcast_SetHwnd(HWND hwnd) { g_hwnd = hwnd; }

int deskcast_StartBroadCast(uint32_t conference, uint32_t userId, char* serverAddress, unsigned short port) {
  State& s = Lib();
  std::lock_guard<std::mutex> lock(s.lock);
  // A start while broadcasting succeeds without looking at its arguments, so moving to another
  // conference or server needs a stop first.
  if (s.sender && s.sender->Running()) return 1;
  // A sender that ended on its own is still held here; destroying it joins its threads before a
  // new one takes its place.
  s.sender.reset();
  std::string error;
  // The display is opened before the relay is contacted, so a machine that cannot capture does not
  // announce itself as a broadcaster.
  std::unique_ptr<CX11ScreenCapture> capture = CX11ScreenCapture::Open(nullptr, &error);
  if (!capture) {
    Log().Log(1, "deskcast: cannot broadcast: %s", error.c_str());
    return 0;
  }
  std::unique_ptr<CTcpStream> stream = ConnectRelay(conference, userId, serverAddress, port, kRoleBroadcaster);
  if (!stream) return 0;
  s.sender = std::make_unique<CDeskcastSender>(std::move(capture), std::move(stream), SenderTimings{}, [] {
    PostStopped();
  });
  s.sender->Start();
  return 1;
}

void deskcast_StopBroadCast() {
  State& s = Lib();
  std::unique_ptr<CDeskcastSender> sender;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    // Moved out under the lock and joined after it is released, so calls such as
    // deskcast_IsBroadCast need not wait for the threads to end.
    sender = std::move(s.sender);
  }
  if (sender) sender->Stop();
}

int deskcast_StartRecv(uint32_t conference, uint32_t userId, char* serverAddress, unsigned short port) {
  State& s = Lib();
  std::lock_guard<std::mutex> lock(s.lock);
  if (s.receiver && s.receiver->Running()) return 1;
  // The ended receiver's last picture goes with it, so deskcast_GetScreenInfo reports width 0
  // until the new receiver has completed one.
  s.receiver.reset();
  std::unique_ptr<CTcpStream> stream = ConnectRelay(conference, userId, serverAddress, port, kRoleReceiver);
  if (!stream) return 0;
  // Receiving that ends on its own only repaints (the pane then shows its idle look); the
  // broadcast buttons follow broadcasting alone.
  s.receiver = std::make_unique<CDeskcastReceiver>(std::move(stream), [] { Repaint(); }, [] { Repaint(); });
  s.receiver->Start();
  return 1;
}

void deskcast_StopRecv() {
  State& s = Lib();
  std::unique_ptr<CDeskcastReceiver> receiver;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    receiver = std::move(s.receiver);
  }
  if (receiver) receiver->Stop();
}

int deskcast_IsBroadCast() {
  State& s = Lib();
  std::lock_guard<std::mutex> lock(s.lock);
  return s.sender && s.sender->Running() ? 1 : 0;
}

int deskcast_IsRecvBroadCast() {
  State& s = Lib();
  std::lock_guard<std::mutex> lock(s.lock);
  return s.receiver && s.receiver->Running() ? 1 : 0;
}

void deskcast_GetScreenInfo(int& width, int& height) {
  State& s = Lib();
  std::lock_guard<std::mutex> lock(s.lock);
  width = 0;
  height = 0;
  if (s.receiver) s.receiver->GetScreenSize(&width, &height);
}

void deskcast_SetAutoFit(int fit) {
  State& s = Lib();
  {
    std::lock_guard<std::mutex> lock(s.lock);
    s.autoFit = fit != 0;
  }
  // Called after the lock is released, since deskcast_EraseBkgnd takes the same non-recursive
  // mutex to redraw.
  Repaint();
}

void deskcast_SetLeftTop(POINT leftTop) {
  State& s = Lib();
  {
    std::lock_guard<std::mutex> lock(s.lock);
    s.leftTop = leftTop;
  }
  Repaint();
}

void deskcast_EraseBkgnd() {
  HWND hwnd = g_hwnd.load();
  CWnd* wnd = hwnd ? CWnd::FromHandle(hwnd) : nullptr;
  if (!wnd) return;
  CRect client;
  wnd->GetClientRect(&client);
  // A client area of 300 x 200 leaves 300 x 175 starting at y 25.
  const QRect area(0, kStripHeight, client.Width(), client.Height() - kStripHeight);
  if (area.width() <= 0 || area.height() <= 0) return;
  CClientDC dc(wnd);
  QImage* target = nullptr;
  QPoint base;
  QRegion clip;
  if (!dc.GetTarget(&target, &base, &clip)) return;

  State& s = Lib();
  // Held until the drawing is done, so deskcast_StopRecv cannot take the receiver away in the
  // middle. The picture lock is taken inside this one.
  std::lock_guard<std::mutex> lock(s.lock);
  if (clip.isEmpty()) return;
  QPainter painter(target);
  // The clip has to be set before the translation because it is not relative to the window; area
  // is, so it is intersected afterwards.
  painter.setClipRegion(clip);  // device coordinates
  painter.translate(base);
  painter.setClipRect(area, Qt::IntersectClip);
  painter.fillRect(area, Qt::white);
  if (!s.receiver) return;
  const bool fit = s.autoFit;
  const POINT offset = s.leftTop;
  s.receiver->WithPicture([&](const ScreenFrame& frame) {
    if (frame.width <= 0) return;
    // The QImage wraps the frame's pixels without copying them, so it must not outlive this
    // callback, which runs under the picture lock.
    const QImage picture(frame.pixels.data(), frame.width, frame.height, frame.width * 4, QImage::Format_RGB32);
    if (fit) {
      painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
      // Each direction is scaled on its own to fill the area: 1920 x 1080 drawn into 960 x 675
      // shrinks to 0.5 across and 0.625 down.
      painter.drawImage(area, picture);
    } else {
      // An offset of (100, 40) puts the picture's corner at (-100, -15), so its pixel (100, 40)
      // lands on the area's corner (0, 25).
      painter.drawImage(QPoint(area.left() - offset.x, area.top() - offset.y), picture);
    }
  });
}

void deskcast_Close() {
  deskcast_StopBroadCast();
  deskcast_StopRecv();
  // Cleared last, when the stops above have joined the threads that read it.
  g_hwnd = nullptr;
}
