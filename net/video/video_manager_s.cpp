/*
 * Carries coded frames from the capture encoder to the record tap and the network, and drives the
 * local preview. Frames enter through OnFrame on the encoder's thread, are copied into m_queue,
 * and leave through m_session on the send thread in Run. Control calls such as StartCapture and
 * StartSend hold m_lock, which is recursive because they call one another; where m_tapLock is
 * needed as well, it is taken second. HandleFrame and Run do not take m_lock, so StopSendLocked
 * can join the send thread while holding it.
 */
#include "video_manager_s.h"

#include <arpa/inet.h>

#include "ui_wnd.h"
#include "vidlink.h"
#include "vidlink_log.h"

namespace {
// Frames the transport carries (a VIDEO_FRAME_HEAD and a picture of at most 64 KiB in all).
constexpr DWORD kMaxSendFrame = 65536;
}  // namespace

CVideoManagerS::CVideoManagerS() : CWorkerThread("CVideoManagerS") {
  m_param.dwQuality = 100;
}

// Run is virtual and uses the queue and the session, so the thread has to be joined here, before
// the members are destroyed.
CVideoManagerS::~CVideoManagerS() { Shutdown(); }

// The low 24 bits of the rate are kept and multiplied by 1024: 512 is stored as 524288.
void CVideoManagerS::StoreKbitRate(VIDEO_CAPENC_PARAM& p, int kbitRate) {
  p.dwBitRate = (static_cast<uint32_t>(kbitRate) & 0xFFFFFFu) * 1024u;
}

// The key interval does not go below 18: a rate of 10 stores 10 and 18, a rate of 25 stores 25 and
// 25.
void CVideoManagerS::StoreFrameRate(VIDEO_CAPENC_PARAM& p, int frameRate) {
  p.dwFrameRate = static_cast<uint32_t>(frameRate);
  p.dwKeyInterval = frameRate <= 18 ? 18 : static_cast<uint32_t>(frameRate);
}

// Changes the parameters of an existing encoder, or creates one. Either way the input goes back to
// 0, and the frame rate is stored as given, without the range check SetFrameRate makes.
int CVideoManagerS::StartCapture(int device, int encoder, int rateControl, int kbitRate, int frameRate, int width,
                                 int height) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  VIDEO_CAPENC_PARAM p = m_param;
  p.dwDevice = static_cast<uint32_t>(device);
  p.dwWidth = static_cast<uint32_t>(width);
  p.dwHeight = static_cast<uint32_t>(height);
  p.dwInput = 0;
  p.dwEncoder = static_cast<uint32_t>(encoder);
  p.dwRateControl = static_cast<uint32_t>(rateControl);
  p.dwQuality = 100;
  StoreKbitRate(p, kbitRate);
  StoreFrameRate(p, frameRate);
  m_param = p;
  if (m_capture) {
    if (!VIDEO_CapDS_SetParam(m_capture, m_param)) {
      vidlink::Log().Log(1, "StartCapture: the capture encoder refused the parameters %ux%u", p.dwWidth, p.dwHeight);
      return 0;
    }
  } else {
    m_capture = VIDEO_CapDS_Create(m_param, this, &CVideoManagerS::OnFrame, kVideoAccessString);
    if (!m_capture) {
      vidlink::Log().Log(1, "StartCapture: no capture encoder for device %d (%dx%d)", device, width, height);
      return 0;
    }
    // EnableOverlay may have been called before there was an encoder, so the kept value is passed
    // on now.
    VIDEO_CapDS_EnableOverlayRender(m_capture, m_overlay);
  }
  vidlink::Log().Log(3, "StartCapture: device %d, encoder %d, %d kbit/s, %d fps, %dx%d", device, encoder, kbitRate,
                     frameRate, width, height);
  if (m_previewActive.load()) {
    // The preview is attached again with the settings it had.
    const int render = m_render;
    const RECT rect = m_previewRect;
    const int show = m_labelShow;
    const std::string text = m_labelText;
    const bool haveLabel = m_haveLabel;
    // This replaces the renderer and its id, so the settings below must come after it. The label
    // is passed from a copy because DrawText assigns to m_labelText.
    StartPreview(m_previewParam, m_previewWindow, m_previewMessage);
    SetRender(render);
    SetPreviewPos(rect);
    DrawText(haveLabel ? text.c_str() : nullptr, show);
  }
  // Sending or recording may have been switched on before this encoder existed.
  UpdateDataCallback();
  return 1;
}

// The handle is cleared first, so StopPreview does not try to remove a renderer from an encoder
// that is gone. The data callback flag is cleared with it, as it may be true only while there is
// an encoder.
void CVideoManagerS::StopCapture() {
  {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (m_capture) vidlink::Log().Log(3, "StopCapture");
    VIDEO_CapDS_Destroy(m_capture);
    m_capture = nullptr;
    m_dataCallbackOn = false;
  }
  StopPreview();
  StopSend();
}

bool CVideoManagerS::HasCapture() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return m_capture != nullptr;
}

// The caller holds m_lock. Without an encoder the change stays in m_param.
void CVideoManagerS::ApplyParamLocked() {
  if (m_capture) VIDEO_CapDS_SetParam(m_capture, m_param);
}

// The sizes are only tested: the call does nothing when both are zero or negative, and otherwise
// m_param goes out with the size StartCapture stored.
void CVideoManagerS::ReapplyParam(int width, int height) {
  if (width <= 0 && height <= 0) return;
  std::lock_guard<std::recursive_mutex> g(m_lock);
  ApplyParamLocked();
}

// Coded frames are wanted while sending or recording is on; a preview alone does not ask for them.
// Call this after each change of m_sending, m_recordSwitch or m_capture, since the encoder is told
// nothing otherwise.
void CVideoManagerS::UpdateDataCallback() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  const bool on = m_sending.load() || m_recordSwitch.load();
  if (m_capture) VIDEO_CapDS_EnableDataCallback(m_capture, on ? 1 : 0);
  m_dataCallbackOn = m_capture != nullptr && on;
}

// Attaches the window in place of an earlier one. The three arguments are kept because
// StartCapture repeats this call when it changes a running capture.
int CVideoManagerS::StartPreview(void* param, HWND window, UINT message) {
  StopPreview();
  std::lock_guard<std::recursive_mutex> g(m_lock);
  m_renderId = m_capture ? VIDEO_CapDS_AddRender(m_capture, window) : 0;
  if (::IsWindow(window)) ::PostMessage(window, message, reinterpret_cast<WPARAM>(param), 0);
  {
    std::lock_guard<std::recursive_mutex> t(m_tapLock);
    m_previewActive = m_renderId != 0;
  }
  m_previewParam = param;
  m_previewWindow = window;
  m_previewMessage = message;
  return m_previewActive.load() ? 1 : 0;
}

// Removes the renderer but keeps the window, position and label settings. Clearing m_previewActive
// also silences the record tap, which HandleFrame calls only while a preview is attached.
void CVideoManagerS::StopPreview() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (m_capture && m_renderId) VIDEO_CapDS_RemoveRender(m_capture, m_renderId);
  m_renderId = 0;
  std::lock_guard<std::recursive_mutex> t(m_tapLock);  // a running tap call ends first
  m_previewActive = false;
}

void CVideoManagerS::SetPreviewPos(const RECT& rect) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  // Stored before the encoder is checked, so StartCapture can set it again on a new renderer.
  m_previewRect = rect;
  if (m_capture) VIDEO_CapDS_SetRenderPos(m_capture, m_renderId, rect);
}

void CVideoManagerS::SetRender(int on) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  m_render = on;
  if (m_capture) VIDEO_CapDS_EnableRender(m_capture, m_renderId, on);
}

void CVideoManagerS::SetLocalHwnd(HWND window) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (m_capture) VIDEO_CapDS_SetLocalHwnd(m_capture, window);
}

void CVideoManagerS::DrawText(const char* text, int show) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  m_labelShow = show;
  // A null text leaves the stored label as it was. With show 0 a new text is still stored, but the
  // renderer gets null.
  if (text) {
    m_labelText = text;
    m_haveLabel = true;
  }
  if (m_capture) VIDEO_CapDS_SetRenderText(m_capture, m_renderId, show ? text : nullptr);
}

void CVideoManagerS::DrawText(const char* text, POINT at, int show) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  m_labelShow = show;
  if (text) {
    m_labelText = text;
    m_haveLabel = true;
  }
  if (m_capture) VIDEO_CapDS_SetRenderText(m_capture, m_renderId, show ? text : nullptr, at);
}

void CVideoManagerS::DrawImage(const char* file, IMG_DISPLAYMODE mode, int show) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (m_capture) VIDEO_CapDS_SetImage(m_capture, m_renderId, file, show ? mode : static_cast<IMG_DISPLAYMODE>(254));
}

void CVideoManagerS::DrawImage(const char* file, POINT at, int show) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (m_capture) VIDEO_CapDS_SetImage(m_capture, m_renderId, show ? file : nullptr, at);
}

int CVideoManagerS::SavePicture(const char* path) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return m_capture ? VIDEO_CapDS_SavePicture(m_capture, m_renderId, path) : 0;
}

// Opens the session, then adds the destination, empties the queue and starts the thread; a failure
// after the opening closes the session again.
int CVideoManagerS::StartSend(DWORD sourceId, const char* address, WORD port) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  // An open session means a stream is running: it keeps its destination and its source id.
  const int created = m_session.Create(kFirstPort);
  if (created != CRtpSession::RTP_OK) {
    vidlink::Log().Log(1, "StartSend: the sending session cannot be opened (%d)", created);
    return 0;
  }
  m_session.SetHistory(true);
  in_addr a{};
  if (address == nullptr || inet_pton(AF_INET, address, &a) != 1 ||
      m_session.AddDestination(ntohl(a.s_addr), port) != CRtpSession::RTP_OK) {
    vidlink::Log().Log(1, "StartSend: \"%s\" is not a dotted IPv4 address", address ? address : "(null)");
    m_session.Close();  // so that a later StartSend can open it
    return 0;
  }
  // A callback that had passed the m_sending check before the last stop may have queued a frame
  // after that stop emptied the queue. Dropping again keeps it out of this stream.
  m_queue.Drop(m_queue.GetFullCount());
  // StopSendLocked leaves the quit mark set, and Run would end at its first empty wait if it
  // stayed.
  m_queue.ClearQuit();
  m_sourceId = sourceId;
  if (!Start()) {
    vidlink::Log().Log(1, "StartSend: the send thread did not start");
    m_session.Close();
    return 0;
  }
  // Set last, so HandleFrame queues nothing until the source id is stored and the thread runs.
  m_sending = true;
  vidlink::Log().Log(3, "StartSend: source %u to %s:%u from port %u", sourceId, address, port, m_session.GetPort());
  UpdateDataCallback();
  return 1;
}

// The caller holds m_lock. The order matters: first no new frames are accepted, then the thread is
// told to quit and joined, and only then is the session it uses closed.
void CVideoManagerS::StopSendLocked() {
  const bool wasSending = m_sending.exchange(false);
  m_queue.SetQuit();
  Join();
  m_session.Close();
  m_session.ClearDestinations();
  m_queue.Drop(m_queue.GetFullCount());
  if (wasSending) vidlink::Log().Log(3, "StopSend");
  UpdateDataCallback();
}

void CVideoManagerS::StopSend() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  StopSendLocked();
}

// Removing one destination ends the whole stream, because StopSendLocked also clears the others.
void CVideoManagerS::DeleteDestination(DWORD address, WORD port) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  m_session.DeleteDestination(address, port);
  StopSendLocked();
}

// Switch, user and callback change together under m_tapLock, so a tap call cannot pair an old
// callback with a new user.
void CVideoManagerS::SetRecord(int on, void* user, VideoRecordCallback callback) {
  {
    std::lock_guard<std::recursive_mutex> t(m_tapLock);  // a running tap call ends first
    m_recordOn = on != 0;
    m_recordUser = user;
    m_recordCallback = callback;
  }
  // Done after m_tapLock is released: UpdateDataCallback takes m_lock, and StopPreview takes the
  // two in the order m_lock, m_tapLock. The reverse order here could deadlock.
  m_recordSwitch = on != 0;
  UpdateDataCallback();
}

void CVideoManagerS::SetBitRate(int kbitRate) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  m_param.dwBitRate = static_cast<uint32_t>(kbitRate) * 1024u;
  ApplyParamLocked();
}

// A rate outside 1 to 30 becomes 18, so 0 and 45 both store 18, while 30 is kept.
int CVideoManagerS::SetFrameRate(int frameRate) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  StoreFrameRate(m_param, frameRate < 1 || frameRate > 30 ? 18 : frameRate);
  ApplyParamLocked();
  return 1;
}

// The level goes both to the session's pacing and to the encoder; the session takes it even
// without a capture.
void CVideoManagerS::SetNetBandWidth(DWORD level) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  m_session.SetPacingLevel(level);
  if (m_capture) VIDEO_Net_BandWidth(m_capture, level);
}

void CVideoManagerS::EnableOverlay(int on) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  m_overlay = on;
  if (m_capture) VIDEO_CapDS_EnableOverlayRender(m_capture, on);
}

void CVideoManagerS::ShowPropertyPage(HWND parent) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (m_capture) VIDEO_CapDS_ShowPropertyPage(m_capture, parent);
}

// The list is emptied first, so without an encoder the caller gets an empty list and 0. Inputs
// with an empty name are left out, and the result can be below the encoder's own count.
int CVideoManagerS::GetVideoSource(CStringList& names) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  names.RemoveAll();
  if (!m_capture) return 0;
  const unsigned count = VIDEO_CapDS_GetInputCount(m_capture);
  for (unsigned i = 0; i < count; ++i) {
    char name[260] = {};
    VIDEO_CapDS_GetInputName(m_capture, i, name, sizeof name);
    name[sizeof name - 1] = '\0';
    if (name[0]) names.AddTail(name);
  }
  return names.GetCount();
}

// The index is also put into m_param, so that later parameter changes carry the same input.
// StartCapture sets it back to 0.
int CVideoManagerS::SetVideoSourceIndex(int index) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  const int r = m_capture ? VIDEO_CapDS_SetInputIndex(m_capture, static_cast<unsigned>(index)) : 0;
  m_param.dwInput = static_cast<uint32_t>(index);
  ApplyParamLocked();
  return r;
}

// A result of 0 can be the real value or a failure; the caller cannot tell them apart.
int32_t CVideoManagerS::GetVideoColor(VIDEO_COLOR_PARAM which) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  int32_t value = 0;
  if (!m_capture || !VIDEO_CapDS_GetVideoColor(m_capture, which, value)) return 0;
  return value;
}

int CVideoManagerS::SetVideoColor(VIDEO_COLOR_PARAM which, int32_t value) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return m_capture ? VIDEO_CapDS_SetVideoColor(m_capture, which, value) : 0;
}

VIDEO_STANDAND_PARAM CVideoManagerS::GetVideoStandand() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  VIDEO_STANDAND_PARAM s = static_cast<VIDEO_STANDAND_PARAM>(0);
  if (!m_capture || !VIDEO_CapDS_GetVideoStandand(m_capture, s)) return static_cast<VIDEO_STANDAND_PARAM>(0);
  return s;
}

int CVideoManagerS::SetVideoStandand(VIDEO_STANDAND_PARAM standard) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return m_capture ? VIDEO_CapDS_SetVideoStandand(m_capture, standard) : 0;
}

int CVideoManagerS::SetVideoInputType(int32_t type) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return m_capture ? VIDEO_CapDS_SetInputType(m_capture, type) : 0;
}

void CVideoManagerS::Shutdown() {
  StopSend();
  StopCapture();
}

VIDEO_CAPENC_PARAM CVideoManagerS::GetParam() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return m_param;
}

// Reads the counters one by one without a lock, so the figures need not belong to the same
// instant.
void CVideoManagerS::GetStatistics(VIDLINK_SEND_STATS& s) const {
  s.framesIn = m_framesIn.load();
  s.framesQueued = m_framesQueued.load();
  s.framesDropped = m_framesDropped.load();
  s.framesFlushed = m_framesFlushed.load();
  s.framesOversized = m_framesOversized.load();
  s.framesSent = m_framesSent.load();
  s.resendRequests = m_resendRequests.load();
  s.resentPackets = m_session.GetResentPackets();
  s.resentBytes = m_session.GetResentBytes();
}

int32_t CVideoManagerS::OnFrame(void* user, unsigned char* frame, uint32_t length, unsigned char key) {
  if (user == nullptr || frame == nullptr) return static_cast<int32_t>(length);
  return static_cast<CVideoManagerS*>(user)->HandleFrame(frame, length, key != 0);
}

// Runs on the encoder's thread. The tap comes before the sending and size checks, so recording
// works without a stream and also sees frames too large to send.
int32_t CVideoManagerS::HandleFrame(const BYTE* frame, DWORD length, bool key) {
  ++m_framesIn;
  {
    std::lock_guard<std::recursive_mutex> t(m_tapLock);
    if (m_previewActive.load() && m_recordOn && m_recordCallback)
      m_recordCallback(m_recordUser, const_cast<BYTE*>(frame), length);
  }
  if (!m_sending.load()) return static_cast<int32_t>(length);
  // The lower limit of 4 leaves room for the source id written over the first four bytes below.
  if (length > kMaxSendFrame || length < 4) {
    ++m_framesOversized;
    vidlink::Log().Log(1, "a coded frame of %u bytes cannot be sent (the transport carries 4 to 65536): not sent",
                       length);
    return static_cast<int32_t>(length);
  }
  // Decoding can start afresh at a key frame, so older frames still waiting are not worth sending.
  // This also frees buffers: with 18 waiting, all 18 go back and the key frame finds room.
  if (key) m_framesFlushed += m_queue.Drop(m_queue.GetFullCount());
  CDataBuffer* b = m_queue.GetFree(0);
  if (b == nullptr) {
    ++m_framesDropped;
    return static_cast<int32_t>(length);
  }
  if (!CVideoSendQueue::Fill(*b, frame, length)) {
    // Without this the queue would lose one of its buffers for good.
    m_queue.PutFree(b);
    ++m_framesDropped;
    vidlink::Log().Log(1, "no memory for a coded frame of %u bytes: not sent", length);
    return static_cast<int32_t>(length);
  }
  // The queued copy carries the own source id (dwSourceId, little endian); vidcore's buffer keeps 0.
  const DWORD id = m_sourceId.load();
  BYTE* data = b->GetData();
  // Lowest byte first: id 0x00012345 is written as 45 23 01 00.
  data[0] = static_cast<BYTE>(id);
  data[1] = static_cast<BYTE>(id >> 8);
  data[2] = static_cast<BYTE>(id >> 16);
  data[3] = static_cast<BYTE>(id >> 24);
  m_queue.PutFull(b);
  // The send thread may already have sent the frame by now, so framesSent can briefly be ahead of
  // framesQueued.
  ++m_framesQueued;
  return static_cast<int32_t>(length);
}

void CVideoManagerS::SetBeforeTake(std::function<void()> hook) {
  std::lock_guard<std::mutex> g(m_hookLock);
  m_beforeTake = std::move(hook);
}

// Takes requests until none is left. Packets shorter than kRtpResendReqBytes are passed to Resend
// too but not counted.
void CVideoManagerS::AnswerRequests() {
  m_session.Poll();
  while (auto request = m_session.TakeFrame()) {
    if (request->payloadLength >= kRtpResendReqBytes) ++m_resendRequests;
    m_session.Resend(*request);
  }
}

// The wait for a frame is limited to kSendWaitMs, so requests are answered even when no frames
// come. The quit mark is looked at only when the wait gives no buffer.
DWORD CVideoManagerS::Run() {
  for (;;) {
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> g(m_hookLock);
      hook = m_beforeTake;
    }
    // Called on a copy, outside m_hookLock, so SetBeforeTake can replace the hook while this one
    // is holding the thread.
    if (hook) hook();
    CDataBuffer* b = m_queue.GetFull(kSendWaitMs);
    // Requests that arrived before this frame was queued are answered before it goes.
    AnswerRequests();
    if (b == nullptr) {
      if (m_queue.IsQuit()) break;
      continue;
    }
    const DWORD length = b->GetLength();
    if (length >= 1 && length <= kMaxSendFrame) {
      m_session.SendFrame(b->GetData(), length, kRtpVideoPayloadType, false, kRtpTimestampStep);
      ++m_framesSent;
    }
    // Each buffer taken goes back here, whether or not its length allowed sending.
    m_queue.PutFree(b);
  }
  return kRunExitCode;
}
