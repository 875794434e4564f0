/*
 * Stands in for the dispatcher's panes, commands and libraries, turning the calls it receives into
 * text lines handed to Add, so that their order and arguments can be read afterwards. Panes and
 * EntryPoints give out tables that refer back to this object, which must therefore outlive them.
 * Where a caller expects an answer, it comes from a field such as addVideoResult or is a fixed 1.
 * Record bytes go through the replaceable consume function, which starts out as ConsumeOwnKind and
 * decides how many of them a frame took.
 */
#include "dispatch_trace.h"

#include <string>

namespace {

// Widening to long long lets one helper print BYTE, BOOL, int and DWORD values; a DWORD of
// 0xFFFFFFFF comes out as 4294967295, not -1.
std::string N(long long v) { return std::to_string(v); }

}  // namespace

// Writes two lower-case digits per byte, high half first and without separators: the bytes 0x1F
// 0x00 become "1f00", and an empty span becomes an empty string.
std::string HexBytes(std::span<const BYTE> bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (BYTE b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// The letter given to each page frame is what it passes to consume; the word is the prefix of its
// trace lines.
CDispatchTrace::CDispatchTrace() : consume(ConsumeOwnKind), m_document(*this, 'd', "doc"), m_web(*this, 'w', "web") {}

// Adds up the whole records at the start that belong to the frame. A record is a kind byte, a
// length byte and that many payload bytes, and the upper half of the kind byte selects the frame.
// For 'd', the bytes 10 02 AA BB 11 00 20 00 give 4 + 2 = 6, because the record starting with 20
// is of another kind.
size_t CDispatchTrace::ConsumeOwnKind(char frame, std::span<const BYTE> records) {
  // Any letter other than 'b' and 'd' is treated as the web frame's.
  const BYTE kind = frame == 'b' ? 0x00 : frame == 'd' ? 0x10 : 0x20;
  size_t used = 0;
  // At least two bytes must remain before the kind and length are read. The subtraction cannot
  // wrap, since used grows only by sizes that were checked to fit.
  while (records.size() - used >= 2 && (records[used] & 0xF0) == kind) {
    const size_t size = 2 + static_cast<size_t>(records[used + 1]);
    // A record cut short is left uncounted: for 'b', the bytes 00 05 01 announce 7 bytes but hold
    // 3, so the result is 0.
    if (size > records.size() - used) break;
    used += size;
  }
  return used;
}

// This object fills nearly every role itself. The document and web frames are separate objects, so
// that calls to them can be told apart in the trace and each passes its own letter to consume.
DispatchPanes CDispatchTrace::Panes() {
  DispatchPanes p;
  p.leftPanel = this;
  p.videoWall = this;
  p.layout = this;
  p.chat = this;
  p.board = this;
  p.documentFrame = &m_document;
  p.webFrame = &m_web;
  p.shareTree = this;
  p.shareManager = this;
  p.screen = this;
  p.knock = this;
  p.remoteSettings = this;
  p.subtitle = this;
  p.statusBar = this;
  p.notices = this;
  p.devices = this;
  p.commands = this;
  return p;
}

// The lambdas capture this and read startSendResult at the time of the call, so changing the field
// also affects tables already given out.
DispatchEntryPoints CDispatchTrace::EntryPoints() {
  DispatchEntryPoints e;
  e.audio.AddSource = [this](uint32_t id) { Add("audio.AddSource(" + N(id) + ")"); return 1; };
  e.audio.DelSource = [this](uint32_t id) { Add("audio.DelSource(" + N(id) + ")"); return 1; };
  e.video.StartSend = [this](int id, const char* address, uint16_t port) {
    // The address is appended as a C string, so it must not be null.
    Add("video.StartSend(" + N(id) + "," + address + "," + N(port) + ")");
    return startSendResult;
  };
  e.video.StopSend = [this] { Add("video.StopSend()"); };
  e.recorder.AddAudio = [this](int id) { Add("rec.AddAudio(" + N(id) + ")"); return 1; };
  e.recorder.DelAudio = [this](int id) { Add("rec.DelAudio(" + N(id) + ")"); return 1; };
  e.recorder.WriteBoardData = [this](unsigned char* data, int length) {
    // The length is converted to size_t, so it must not be negative. The bytes are turned into
    // text at once and no pointer to them is kept.
    Add("rec.WriteBoardData(" + HexBytes(std::span<const BYTE>(data, static_cast<size_t>(length))) + ")");
    return 1;
  };
  e.history.Add = [this](const BYTE* record, size_t length) {
    Add("history.Add(" + HexBytes(std::span<const BYTE>(record, length)) + ")");
  };
  e.history.RemovePage = [this](DWORD page) { Add("history.RemovePage(" + N(page) + ")"); };
  return e;
}

void CDispatchTrace::AddMember(DWORD id) { Add("left.AddMember(" + N(id) + ")"); }
void CDispatchTrace::RemoveMember(DWORD id) { Add("left.RemoveMember(" + N(id) + ")"); }
void CDispatchTrace::RefreshMember(DWORD id) { Add("left.RefreshMember(" + N(id) + ")"); }
void CDispatchTrace::SetFloorButtons(BYTE state) { Add("left.SetFloorButtons(" + N(state) + ")"); }
void CDispatchTrace::SetDataControlButtons(BYTE state) { Add("left.SetDataControlButtons(" + N(state) + ")"); }
void CDispatchTrace::SetLockButtons(BOOL locked) { Add("left.SetLockButtons(" + N(locked) + ")"); }

// The call is recorded whatever answer addVideoResult makes it return, so a refused video still
// appears in the trace.
BOOL CDispatchTrace::AddVideo(const std::string& name, DWORD id) {
  Add("wall.AddVideo(" + name + "," + N(id) + ")");
  return addVideoResult;
}
void CDispatchTrace::RemoveVideo(DWORD id) { Add("wall.RemoveVideo(" + N(id) + ")"); }
void CDispatchTrace::SetVideoPort(DWORD id, WORD port) { Add("wall.SetVideoPort(" + N(id) + "," + N(port) + ")"); }
void CDispatchTrace::CloseNonBroadcastVideos() { Add("wall.CloseNonBroadcastVideos()"); }
void CDispatchTrace::OnRemoteCameraControl(std::span<const BYTE> commands) {
  Add("wall.OnRemoteCameraControl(" + HexBytes(commands) + ")");
}

void CDispatchTrace::EnableLayoutMaster() { Add("layout.EnableLayoutMaster()"); }
void CDispatchTrace::DisableLayoutMaster() { Add("layout.DisableLayoutMaster()"); }
void CDispatchTrace::ApplyLayout(std::span<const BYTE> record) { Add("layout.ApplyLayout(" + HexBytes(record) + ")"); }

void CDispatchTrace::AddUser(DWORD id) { Add("chat.AddUser(" + N(id) + ")"); }
void CDispatchTrace::RemoveUser(DWORD id) { Add("chat.RemoveUser(" + N(id) + ")"); }
void CDispatchTrace::AddSystemMessage(const std::string& text, COLORREF colour) {
  Add("chat.AddSystemMessage(" + text + "," + N(colour) + ")");
}
void CDispatchTrace::OnChatMessage(DWORD to, DWORD from, COLORREF colour, const std::string& text) {
  Add("chat.OnChatMessage(" + N(to) + "," + N(from) + "," + N(colour) + "," + text + ")");
}

size_t CDispatchTrace::OnReceiveRecords(std::span<const BYTE> records) {
  // The full input is written before consume runs, so the line also shows bytes the frame then
  // leaves untaken.
  Add("board.OnReceiveRecords(" + HexBytes(records) + ")");
  // With consume emptied the frame takes nothing, which is how a short or unknown first record is
  // reported.
  return consume ? consume('b', records) : 0;
}
void CDispatchTrace::EnableDrawing(BOOL enable) { Add("board.EnableDrawing(" + N(enable) + ")"); }
void CDispatchTrace::SendCurrentSubPage() { Add("board.SendCurrentSubPage()"); }

void CDispatchTrace::EnableEdit(BOOL enable) { Add("tree.EnableEdit(" + N(enable) + ")"); }
void CDispatchTrace::Refresh() { Add("tree.Refresh()"); }
void CDispatchTrace::OnShareCreated(const ShareCreatedMsg& r) {
  Add("tree.OnShareCreated(" + N(r.result) + "," + N(r.item.itemId) + "," + r.item.name + ")");
}
void CDispatchTrace::OnShareDeleted(const ShareDeletedMsg& r) {
  Add("tree.OnShareDeleted(" + N(r.result) + "," + N(r.itemId) + "," + N(r.list) + ")");
}
void CDispatchTrace::OnShareRenamed(const ShareRenamedMsg& r) {
  Add("tree.OnShareRenamed(" + N(r.result) + "," + N(r.itemId) + "," + r.name + ")");
}
void CDispatchTrace::OnShareList(const ShareListMsg& r) {
  // Just the number of items is written, not their contents.
  Add("tree.OnShareList(" + N(r.result) + "," + N(static_cast<long long>(r.items.size())) + ")");
}
void CDispatchTrace::OnShareMoved(const ShareMovedMsg& r) {
  Add("tree.OnShareMoved(" + N(r.itemId) + "," + N(r.oldParentId) + "," + N(r.newParentId) + ")");
}

void CDispatchTrace::OnFileOffer(DWORD sender, DWORD value, DWORD transfer, const std::string& name) {
  Add("share.OnFileOffer(" + N(sender) + "," + N(value) + "," + N(transfer) + "," + name + ")");
}
void CDispatchTrace::StopUpload() { Add("share.StopUpload()"); }

void CDispatchTrace::StartReceive() { Add("screen.StartReceive()"); }
void CDispatchTrace::StopReceive() { Add("screen.StopReceive()"); }
// This query adds no line to the trace; HasVideo, HasAudio and VideoDeviceCount below are equally
// silent.
BOOL CDispatchTrace::IsBroadcasting() { return broadcasting; }
void CDispatchTrace::StopBroadcast() { Add("screen.StopBroadcast()"); }

void CDispatchTrace::OnKnock(const KnockMsg& k) {
  // The name is written in full, but head only as its size.
  Add("knock.OnKnock(" + N(k.requestId) + "," + k.name + "," + N(static_cast<long long>(k.head.size())) + ")");
}

void CDispatchTrace::OnParamQuery(DWORD sender, std::span<const BYTE> p) {
  // The three parameter calls write the payload's size instead of its bytes, so payloads of equal
  // length look the same in the trace.
  Add("remote.OnParamQuery(" + N(sender) + "," + N(static_cast<long long>(p.size())) + ")");
}
void CDispatchTrace::OnParamData(DWORD sender, std::span<const BYTE> p) {
  Add("remote.OnParamData(" + N(sender) + "," + N(static_cast<long long>(p.size())) + ")");
}
void CDispatchTrace::OnParamApply(DWORD sender, std::span<const BYTE> p) {
  Add("remote.OnParamApply(" + N(sender) + "," + N(static_cast<long long>(p.size())) + ")");
}

void CDispatchTrace::ShowSubtitle(const std::string& text) { Add("subtitle.ShowSubtitle(" + text + ")"); }

void CDispatchTrace::SetMemberCount(int count) { Add("status.SetMemberCount(" + N(count) + ")"); }
void CDispatchTrace::SetMeetingMode(BYTE mode) { Add("status.SetMeetingMode(" + N(mode) + ")"); }
void CDispatchTrace::SetRoomLocked(BOOL locked) { Add("status.SetRoomLocked(" + N(locked) + ")"); }

void CDispatchTrace::ShowNotice(const DispatchNotice& n) {
  // A flag adds its word only when set: text "Hi" with 5 seconds and question set gives
  // "notice(Hi,5,question)", and without flags "notice(Hi,5)".
  Add("notice(" + n.text + "," + N(n.seconds) + (n.question ? ",question" : "") + (n.endsMeeting ? ",close" : "") +
      ")");
}

BOOL CDispatchTrace::SwitchCaptureDevice(int index) {
  Add("devices.SwitchCaptureDevice(" + N(index) + ")");
  return switchResult;
}
BYTE CDispatchTrace::HasVideo() { return hasVideo; }
BYTE CDispatchTrace::HasAudio() { return hasAudio; }
BYTE CDispatchTrace::VideoDeviceCount() { return deviceCount; }

void CDispatchTrace::ReportDeviceInfo(BYTE v, BYTE a, BYTE count, BYTE index) {
  Add("cmd.ReportDeviceInfo(" + N(v) + "," + N(a) + "," + N(count) + "," + N(index) + ")");
}
void CDispatchTrace::SetScreenBroadcast(BYTE on) { Add("cmd.SetScreenBroadcast(" + N(on) + ")"); }

// Lines go to the owning trace, so calls to the page frames keep their order among all others.
// With the default consume, the web frame given the bytes 20 00 writes
// "web.OnReceiveRecords(2000)" and returns 2.
size_t CDispatchTrace::PageFrame::OnReceiveRecords(std::span<const BYTE> records) {
  m_trace.Add(std::string(m_name) + ".OnReceiveRecords(" + HexBytes(records) + ")");
  return m_trace.consume ? m_trace.consume(m_frame, records) : 0;
}
void CDispatchTrace::PageFrame::EnableControl(BOOL enable) {
  m_trace.Add(std::string(m_name) + ".EnableControl(" + N(enable) + ")");
}
