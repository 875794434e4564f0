// The requests of the command channel: each sender checks its length rules, then builds its
// message field by field in the send buffer (spare bytes zero) under the send lock.
#include <cstring>

#include "command_codes.h"
#include "command_manager.h"
#include "command_requests.h"
#include "text_cp936.h"
#include "wire_bytes.h"

namespace {

constexpr DWORD kSendBuffer = CCommandManager::kBufferSize;
// In a relay's count field this value means that no id list follows; SendToUsers then ignores its
// ids pointer.
constexpr WORD kEverybody = 0xFFFF;

}  // namespace

// Bytes 5 to 7 are assigned nowhere below, so it is the memset that keeps whatever the buffer held
// before out of the message. Read uses the same offsets; change both together.
void LayoutRecord::Write(BYTE* out) const {
  std::memset(out, 0, kSize);
  out[0] = singleVideo;
  out[1] = fullScreen;
  out[2] = wideWall;
  out[3] = dataTabIndex;
  out[4] = splitCount;
  PutU32(out, 8, mainVideoUserId);
  PutU32(out, 12, dataPaneShown);
}

// Values are taken as they come, with no range check, so dataPaneShown can come back as something
// other than 0 or 1.
LayoutRecord LayoutRecord::Read(const BYTE* in) {
  LayoutRecord r;
  r.singleVideo = in[0];
  r.fullScreen = in[1];
  r.wideWall = in[2];
  r.dataTabIndex = in[3];
  r.splitCount = in[4];
  r.mainVideoUserId = GetU32(in, 8);
  r.dataPaneShown = GetU32(in, 12);
  return r;
}

// The text goes first because it is the one field that can fail: on a false return no code, colour
// or count has been written.
bool RelaySubtitle::Write(BYTE* out) const {
  std::memset(out, 0, kSize);
  if (!PutCp936Field(out + 16, kTextField, text)) return false;
  PutU16(out, 0, RELAY_SUBTITLE);
  PutU32(out, 4, textColour);
  PutU32(out, 8, backColour);
  // Negative values survive the trip: -1 is stored as 0xFFFF, and the cast to int16_t in Read
  // turns it back into -1.
  PutU16(out, 12, static_cast<WORD>(scrollRepeats));
  PutU16(out, 14, static_cast<WORD>(holdSeconds));
  return true;
}

// The code at offset 0 is not looked at, so the caller must already know that the record is a
// subtitle.
RelaySubtitle RelaySubtitle::Read(const BYTE* in) {
  RelaySubtitle r;
  r.textColour = GetU32(in, 4);
  r.backColour = GetU32(in, 8);
  r.scrollRepeats = static_cast<int16_t>(GetU16(in, 12));
  r.holdSeconds = static_cast<int16_t>(GetU16(in, 14));
  r.text = GetCp936Field(in + 16, kTextField);
  return r;
}

// Fills the caller's buffer and uses neither m_sendBuffer nor m_sendLock; sending the result is
// left to the caller.
void BuildKnockAnswer(DWORD requestId, bool admit, BYTE* out) {
  std::memset(out, 0, kKnockAnswerSize);
  PutU16(out, 0, CMD_KNOCK);
  PutU32(out, 4, requestId);
  PutU32(out, 8, admit ? 1 : 0);
}

// The length must be the one given to BeginRequest: bytes past it were not cleared and may still
// hold part of an earlier message.
BOOL CCommandManager::SendBuilt(DWORD length) {
  // With m_sendLock held; the frame goes out whole or not at all.
  return SendFrame(m_sendBuffer, length);
}

// The caller must hold m_sendLock until the message is sent, since the buffer is shared by the
// senders. The length is not checked here: it must be at least 2 for the code and at most
// kSendBuffer.
BYTE* CCommandManager::BeginRequest(WORD code, DWORD length) {
  std::memset(m_sendBuffer, 0, length);
  PutU16(m_sendBuffer, 0, code);
  return m_sendBuffer;
}

// The two bytes are built on the stack, so the lock is needed just for the SendFrame call.
BOOL CCommandManager::SendCodeOnly(WORD code) {
  BYTE message[2];
  PutU16(message, 0, code);
  std::lock_guard<std::mutex> guard(m_sendLock);
  return SendFrame(message, sizeof message);
}

// The id sits at 4 and the byte at 8; bytes 2, 3 and 9 to 11 stay zero. The id is a user for the
// floor and video requests, but a share item for DeleteShareItem.
BOOL CCommandManager::SendIdAndByte(WORD code, DWORD userId, BYTE value) {
  std::lock_guard<std::mutex> guard(m_sendLock);
  BYTE* p = BeginRequest(code, 12);
  PutU32(p, 4, userId);
  p[8] = value;
  return SendBuilt(12);
}

BOOL CCommandManager::SendByteAt2(WORD code, BYTE value) {
  std::lock_guard<std::mutex> guard(m_sendLock);
  BYTE* p = BeginRequest(code, 4);
  p[2] = value;
  return SendBuilt(4);
}

BOOL CCommandManager::SendHeartbeat() { return SendCodeOnly(CMD_HEARTBEAT); }

BOOL CCommandManager::ReportDeviceInfo(BYTE hasVideo, BYTE hasAudio, BYTE deviceCount, BYTE deviceIndex) {
  std::lock_guard<std::mutex> guard(m_sendLock);
  BYTE* p = BeginRequest(CMD_DEVICE_INFO, 6);
  // The message has audio before video, the reverse of the parameters. Both are BYTE, so a swap
  // here would compile unnoticed.
  p[2] = hasAudio;
  p[3] = hasVideo;
  p[4] = deviceCount;
  p[5] = deviceIndex;
  return SendBuilt(6);
}

BOOL CCommandManager::SetMeetingMode(BYTE mode) { return SendByteAt2(CMD_MEETING_MODE, mode); }
BOOL CCommandManager::LockRoom(BYTE locked) { return SendByteAt2(CMD_LOCK_ROOM, locked); }
BOOL CCommandManager::SetScreenBroadcast(BYTE on) { return SendByteAt2(CMD_SCREEN_BROADCAST, on); }

// Not built with SendIdAndByte because the value takes two bytes, 8 and 9.
BOOL CCommandManager::ExpelMember(DWORD userId, WORD value) {
  std::lock_guard<std::mutex> guard(m_sendLock);
  BYTE* p = BeginRequest(CMD_EXPEL, 12);
  PutU32(p, 4, userId);
  PutU16(p, 8, value);
  return SendBuilt(12);
}

BOOL CCommandManager::GrantFloor(DWORD userId, BYTE on) { return SendIdAndByte(CMD_GRANT_FLOOR, userId, on); }
BOOL CCommandManager::BroadcastVideo(DWORD userId, BYTE on) { return SendIdAndByte(CMD_BROADCAST_VIDEO, userId, on); }
BOOL CCommandManager::GrantDataControl(DWORD userId, BYTE on) {
  return SendIdAndByte(CMD_GRANT_DATA_CONTROL, userId, on);
}
BOOL CCommandManager::SwitchMemberVideoDevice(DWORD userId, BYTE deviceIndex) {
  return SendIdAndByte(CMD_SWITCH_VIDEO_DEVICE, userId, deviceIndex);
}
BOOL CCommandManager::DeleteShareItem(DWORD itemId, BYTE list) { return SendIdAndByte(CMD_SHARE_DELETE, itemId, list); }
BOOL CCommandManager::RequestShareList(DWORD id, BYTE flag) { return SendIdAndByte(CMD_SHARE_LIST_REQUEST, id, flag); }

BOOL CCommandManager::RequestFloor() { return SendCodeOnly(CMD_REQUEST_FLOOR); }
BOOL CCommandManager::ReleaseFloor() { return SendCodeOnly(CMD_RELEASE_FLOOR); }
BOOL CCommandManager::RequestDataControl() { return SendCodeOnly(CMD_REQUEST_DATA_CONTROL); }
BOOL CCommandManager::ReleaseDataControl() { return SendCodeOnly(CMD_RELEASE_DATA_CONTROL); }

BOOL CCommandManager::OpenVideo(DWORD userId) {
  std::lock_guard<std::mutex> guard(m_sendLock);
  BYTE* p = BeginRequest(CMD_OPEN_VIDEO, 8);
  PutU32(p, 4, userId);
  return SendBuilt(8);
}

// Four bytes longer than the request of OpenVideo; bytes 8 to 11 go out as zero.
BOOL CCommandManager::CloseVideo(DWORD userId) {
  std::lock_guard<std::mutex> guard(m_sendLock);
  BYTE* p = BeginRequest(CMD_CLOSE_VIDEO, 12);
  PutU32(p, 4, userId);
  return SendBuilt(12);
}

BOOL CCommandManager::SendLayout(const void* record, DWORD n) {
  // The length travels in the single byte at offset 2, hence the limit of 255. That test comes
  // before n + 4, so the sum cannot wrap.
  if ((!record && n) || n > 0xFF || n + 4 > kSendBuffer) return Refuse("layout", n);
  std::lock_guard<std::mutex> guard(m_sendLock);
  BYTE* p = BeginRequest(CMD_LAYOUT, 4 + n);
  p[2] = static_cast<BYTE>(n);
  // A null record is accepted when n is 0, and memcpy must not be given a null pointer even for
  // zero bytes.
  if (n) std::memcpy(p + 4, record, n);
  return SendBuilt(4 + n);
}

BOOL CCommandManager::SendLayout(const LayoutRecord& layout) {
  // With the 16-byte record the message is 20 bytes long and its byte 2 holds 16.
  BYTE record[LayoutRecord::kSize];
  layout.Write(record);
  return SendLayout(record, sizeof record);
}

BOOL CCommandManager::SendData(const void* data, DWORD n) {
  if ((!data && n) || n + 4 > kSendBuffer) return Refuse("data", n);
  std::lock_guard<std::mutex> guard(m_sendLock);
  BYTE* p = BeginRequest(CMD_DATA, 4 + n);
  PutU16(p, 2, static_cast<WORD>(n));
  if (n) std::memcpy(p + 4, data, n);
  return SendBuilt(4 + n);
}

// The text is converted before the lock is taken, so a refusal touches nothing shared. The length
// counts CP936 bytes: two Chinese characters are 6 bytes in UTF-8 but 4 here, which makes a
// message of 24. No NUL is sent, so the length at offset 16 marks the end of the text.
BOOL CCommandManager::SendChat(DWORD toUserId, COLORREF colour, std::string_view text) {
  std::string bytes;
  if (!Utf8ToCp936(text, bytes)) return Refuse("chat text that CP936 cannot hold", static_cast<DWORD>(text.size()));
  const DWORD n = static_cast<DWORD>(bytes.size());
  if (n + 20 > kSendBuffer) return Refuse("chat", n);
  std::lock_guard<std::mutex> guard(m_sendLock);
  BYTE* p = BeginRequest(CMD_CHAT, 20 + n);
  PutU32(p, 4, toUserId);
  PutU32(p, 8, m_info.ownUserId);
  PutU32(p, 12, colour);
  PutU16(p, 16, static_cast<WORD>(n));
  if (n) std::memcpy(p + 20, bytes.data(), n);
  return SendBuilt(20 + n);
}

BOOL CCommandManager::SendCameraControl(DWORD targetUserId, const void* data, DWORD n) {
  // The length goes into the one byte at offset 8, so the longest message is 12 + 255 = 267 bytes.
  if ((!data && n) || n > 0xFF) return Refuse("camera control", n);
  std::lock_guard<std::mutex> guard(m_sendLock);
  BYTE* p = BeginRequest(CMD_CAMERA_CONTROL, 12 + n);
  PutU32(p, 4, targetUserId);
  p[8] = static_cast<BYTE>(n);
  if (n) std::memcpy(p + 12, data, n);
  return SendBuilt(12 + n);
}

BOOL CCommandManager::SendToUsers(const DWORD* ids, WORD count, const void* data, DWORD n) {
  // Everybody has no list, yet the count field still carries 0xFFFF. For three users and 10 bytes
  // of data the length is 6 + 12 + 10 = 28, with the data starting at 18.
  const DWORD listed = count == kEverybody ? 0 : count;
  if (!data || n == 0 || n > kMaxRelayData || (listed && !ids) || 6 + 4 * listed + n > kSendBuffer)
    return Refuse("relay", n);
  std::lock_guard<std::mutex> guard(m_sendLock);
  const DWORD length = 6 + 4 * listed + n;
  BYTE* p = BeginRequest(CMD_RELAY, length);
  PutU16(p, 2, count);
  PutU16(p, 4, static_cast<WORD>(n));
  for (DWORD i = 0; i < listed; ++i) PutU32(p, 6 + 4 * i, ids[i]);
  std::memcpy(p + 6 + 4 * listed, data, n);
  return SendBuilt(length);
}

// Takes no lock itself: SendToUsers locks m_sendLock, and a std::mutex must not be locked twice by
// one thread. The message is 6 + 216 = 222 bytes.
BOOL CCommandManager::SendSubtitle(const RelaySubtitle& subtitle) {
  BYTE record[RelaySubtitle::kSize];
  if (!subtitle.Write(record)) return Refuse("subtitle text", static_cast<DWORD>(subtitle.text.size()));
  return SendToUsers(nullptr, kEverybody, record, sizeof record);
}

namespace {

// A string of a share request in CP936 with its NUL; nothing (length 0) for a null string.
bool ShareString(const char* utf8, std::string& out, DWORD& length) {
  out.clear();
  length = 0;
  // Null and "" differ in the message: null has length 0 and adds no byte, while "" has length 1
  // for its NUL.
  if (!utf8) return true;
  if (!Utf8ToCp936(utf8, out)) return false;
  out.push_back('\0');
  length = static_cast<DWORD>(out.size());
  return true;
}

}  // namespace

BOOL CCommandManager::SendShareCreate(BYTE list, BYTE nodeType, DWORD parentId, BYTE kind, WORD v1, WORD v2, WORD v3,
                                      const char* s1, const char* s2, const char* s3) {
  std::string b1, b2, b3;
  DWORD n1, n2, n3;
  // The chain stops at the first failure and can leave n2 and n3 unset, which is why this refusal
  // reports 0 and not their sum.
  if (!ShareString(s1, b1, n1) || !ShareString(s2, b2, n2) || !ShareString(s3, b3, n3))
    return Refuse("share item text that CP936 cannot hold", 0);
  // Each limit follows the width of its length field: one byte for the first string, two for the
  // others. The NUL counts, so the first string holds at most 254 bytes of text.
  if (n1 > 0xFF || n2 > 0xFFFF || n3 > 0xFFFF || 24 + n1 + n2 + n3 > kSendBuffer)
    return Refuse("share item", n1 + n2 + n3);
  std::lock_guard<std::mutex> guard(m_sendLock);
  const DWORD length = 24 + n1 + n2 + n3;
  BYTE* p = BeginRequest(CMD_SHARE_CREATE, length);
  p[2] = list;
  p[3] = nodeType;
  PutU32(p, 4, parentId);
  p[8] = kind;
  PutU16(p, 10, v1);
  PutU16(p, 12, v2);
  PutU16(p, 14, v3);
  p[16] = static_cast<BYTE>(n1);
  PutU16(p, 18, static_cast<WORD>(n2));
  PutU16(p, 20, static_cast<WORD>(n3));
  // The strings are packed without gaps, so the three lengths are needed to find them. With "ab",
  // null and "c" the lengths are 3, 0 and 2: the third string starts at 27 and the message is 29
  // bytes long.
  std::memcpy(p + 24, b1.data(), n1);
  std::memcpy(p + 24 + n1, b2.data(), n2);
  std::memcpy(p + 24 + n1 + n2, b3.data(), n3);
  return SendBuilt(length);
}

// Of v2 and v3 just the low 16 bits are sent: 0x12345 goes out as 0x2345.
BOOL CCommandManager::CreateBoardShareItem(BYTE nodeType, DWORD parentId, BYTE kind, WORD v1, DWORD v2, DWORD v3,
                                           const char* name, const char* serverPath) {
  // Whiteboard items always carry both strings (a missing one as an empty string).
  return SendShareCreate(1, nodeType, parentId, kind, v1, static_cast<WORD>(v2 & 0xFFFF),
                         static_cast<WORD>(v3 & 0xFFFF), name ? name : "", serverPath ? serverPath : "", nullptr);
}

// Null strings are passed on as null, so unlike in a whiteboard item they take no byte in the
// message.
BOOL CCommandManager::CreateWebShareItem(BYTE nodeType, DWORD parentId, BYTE kind, const char* name,
                                         const char* webAddress, const char* serverPath) {
  return SendShareCreate(0, nodeType, parentId, kind, 0, 0, 0, name, webAddress, serverPath);
}

BOOL CCommandManager::RenameShareItem(DWORD itemId, BYTE list, const char* name) {
  std::string bytes;
  DWORD n;
  // A null name is sent as an empty one, so n is at least 1.
  if (!ShareString(name ? name : "", bytes, n)) return Refuse("share name that CP936 cannot hold", 0);
  if (n > 0xFF) return Refuse("share name", n);
  std::lock_guard<std::mutex> guard(m_sendLock);
  BYTE* p = BeginRequest(CMD_SHARE_RENAME, 12 + n);
  PutU32(p, 4, itemId);
  p[8] = list;
  p[9] = static_cast<BYTE>(n);
  std::memcpy(p + 12, bytes.data(), n);
  return SendBuilt(12 + n);
}

BOOL CCommandManager::MoveShareItem(DWORD itemId, BYTE list, DWORD oldParentId, DWORD newParentId) {
  std::lock_guard<std::mutex> guard(m_sendLock);
  BYTE* p = BeginRequest(CMD_SHARE_MOVE, 20);
  PutU32(p, 4, itemId);
  p[8] = list;
  PutU32(p, 12, oldParentId);
  PutU32(p, 16, newParentId);
  return SendBuilt(20);
}

// The senders call this before they take the lock or touch the send buffer, and return its FALSE
// directly. For text that cannot be converted, n is the UTF-8 size or 0, not a message length.
BOOL CCommandManager::Refuse(const char* what, DWORD n) {
  Log("refused to send %s of %u bytes: it does not fit its message\n", what, n);
  return FALSE;
}
