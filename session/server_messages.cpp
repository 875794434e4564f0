/*
 * Turns the raw bytes of one server message into a typed body, chosen by the 16-bit code at offset
 * 0. DecodeServerMessage tests the length a code calls for through Check before it reads the
 * fields, and gathers text repairs from all strings into one flag. ForEachBatchRecord walks a run
 * of records whose sizes only its handler knows. The spans built here view the caller's bytes, so
 * that buffer must stay alive while they are used.
 */
#include "server_messages.h"

#include <cstdio>

#include "command_codes.h"
#include "wire_bytes.h"
#include "wire_text.h"

namespace {

// Tests one message's length and keeps the reason when a test fails. A passing test leaves `why`
// alone, and chains with && stop at the first failure, so the text names the rule that was broken.
struct Check {
  const BYTE* data;
  size_t length;
  WORD code;
  std::string why;

  bool Exact(size_t n) {
    if (length == n) return true;
    Fail(n, "");
    return false;
  }
  bool AtLeast(size_t n) {
    if (length >= n) return true;
    Fail(n, "at least ");
    return false;
  }
  void Fail(size_t n, const char* prefix) {
    char text[160];
    std::snprintf(text, sizeof text, "dropped message 0x%X (%s): %zu bytes, %s%zu expected", code,
                  GetCommandName(code), length, prefix, n);
    why = text;
  }
};

// The local flag keeps a later valid string from clearing a repair noted for an earlier one.
std::string Text(const BYTE* p, size_t n, bool& repaired) {
  bool r = false;
  std::string s = GetWireName(p, n, &r);
  repaired = repaired || r;
  return s;
}

// One ShareItemRecord from `rest`; false when the record does not lie wholly inside it.
bool ReadShareItem(std::span<const BYTE> rest, ShareItem& item, size_t& used, bool& repaired) {
  if (rest.size() < ShareItem::kHeadSize) return false;
  const BYTE* p = rest.data();
  size_t n1 = p[20], n2 = p[21], n3 = GetU16(p, 22);
  // The full lengths count here, even where a string is clipped below, so the next record is found
  // at the right place. With lengths 5, 0 and 3 the record takes kHeadSize + 8 bytes, and the
  // third string starts 5 bytes after the head.
  used = ShareItem::kHeadSize + n1 + n2 + n3;
  // Nothing has been stored in `item` yet when this fails, though `used` is already set.
  if (used > rest.size()) return false;
  item.itemId = GetU32(p, 0);
  item.list = p[4];
  item.nodeType = p[5];
  item.parentId = GetU32(p, 8);
  item.subtype = p[12];
  item.boardValue1 = GetU16(p, 14);
  item.boardValue2 = GetU16(p, 16);
  item.boardValue3 = GetU16(p, 18);
  const BYTE* s = p + ShareItem::kHeadSize;
  auto take = [](size_t n) { return n < ShareItem::kMaxString ? n : ShareItem::kMaxString; };
  item.name = Text(s, take(n1), repaired);
  item.second = Text(s + n1, take(n2), repaired);
  item.third = Text(s + n1 + n2, take(n3), repaired);
  return true;
}

}  // namespace

// Rejected means a length rule was broken, Unknown that no case handles the code; in both,
// out.code is set if the two code bytes were there. `reason` is written only when the message is
// not accepted.
DecodeStatus DecodeServerMessage(const BYTE* data, size_t length, ServerMessage& out, CLogWriter* log,
                                 std::string* reason) {
  out = ServerMessage{};
  if (!data || length < 2) {
    if (reason) *reason = "message shorter than its code";
    if (log) log->Log(1, "dropped a message of %zu bytes: shorter than its code\n", length);
    return DecodeStatus::Rejected;
  }
  const WORD code = GetU16(data, 0);
  out.code = code;
  Check c{data, length, code, {}};
  const BYTE* p = data;
  bool repaired = false;
  // Each case with a length rule assigns its test to `ok` inside the condition, which both guards
  // the reads and carries the result past the switch.
  bool ok = true;
  bool known = true;

  switch (code) {
    case CMD_USER_LOGIN:
      if ((ok = c.Exact(32))) out.body = UserLoginMsg{GetU32(p, 4), Text(p + 8, 21, repaired), p[29]};
      break;
    case CMD_USER_DEVICE_INFO:
      if ((ok = c.Exact(12))) out.body = UserDeviceInfoMsg{GetU32(p, 4), p[8], p[9], p[10], p[11]};
      break;
    case CMD_USER_LOGOUT:
      if ((ok = c.Exact(8))) out.body = UserLogoutMsg{GetU32(p, 4)};
      break;
    case CMD_MEETING_MODE:
      if ((ok = c.Exact(4))) out.body = MeetingModeMsg{p[2]};
      break;
    case CMD_LOCK_ROOM:
      // Only byte 2 is read, so longer messages pass as well.
      if ((ok = c.AtLeast(3))) out.body = LockRoomMsg{p[2]};
      break;
    case CMD_EXPEL:
      if ((ok = c.Exact(2))) out.body = ExpelMsg{};
      break;
    case CMD_FLOOR_STATE:
      if ((ok = c.Exact(12))) out.body = FloorStateMsg{GetU32(p, 4), p[8]};
      break;
    case CMD_START_RECV_VIDEO:
      if ((ok = c.Exact(12))) out.body = StartRecvVideoMsg{p[2], GetU32(p, 4), GetU16(p, 8), p[10]};
      break;
    case CMD_STOP_RECV_VIDEO:
      if ((ok = c.Exact(12))) out.body = StopRecvVideoMsg{GetU32(p, 4), p[8]};
      break;
    case CMD_DATA_CONTROL_STATE:
      if ((ok = c.Exact(12))) out.body = DataControlStateMsg{GetU32(p, 4), p[8]};
      break;
    case CMD_START_SEND_VIDEO:
      if ((ok = c.Exact(4))) out.body = StartSendVideoMsg{GetU16(p, 2)};
      break;
    case CMD_FILE_OFFER:
      // The order of the two tests matters: the length at offset 16 may be read only once 20 bytes
      // are known to exist. A text length of 5 then calls for exactly 25 bytes. The other cases
      // with a length field follow the same pattern.
      if ((ok = c.AtLeast(20) && c.Exact(20 + GetU16(p, 16)))) {
        const size_t n = GetU16(p, 16);
        out.body = FileOfferMsg{GetU32(p, 4), GetU32(p, 12), Text(p + 20, n, repaired)};
      }
      break;
    case CMD_LAYOUT:
      if ((ok = c.AtLeast(4) && c.Exact(4 + static_cast<size_t>(p[2])))) {
        LayoutMsg m;
        m.n = p[2];
        m.record = std::span<const BYTE>(p + 4, m.n);
        // A record of another size is still accepted, but then only the raw bytes are filled in
        // and hasLayout is false.
        m.hasLayout = m.n == LayoutRecord::kSize;
        if (m.hasLayout) m.layout = LayoutRecord::Read(p + 4);
        out.body = m;
      }
      break;
    case CMD_SCREEN_BROADCAST_STATE:
      if ((ok = c.Exact(12))) out.body = ScreenBroadcastStateMsg{p[8]};
      break;
    case CMD_KNOCK:
      if ((ok = c.AtLeast(8))) {
        KnockMsg m;
        m.requestId = GetU32(p, 4);
        // The name gets what follows the first 8 bytes, 24 at most: a 20-byte message gives 12, a
        // 40-byte one 24.
        const size_t room = length - 8 < 24 ? length - 8 : 24;
        m.name = Text(p + 8, room, repaired);
        m.head = std::span<const BYTE>(p, length < 32 ? length : 32);
        out.body = m;
      }
      break;
    case CMD_FLOOR_FULL:
      // No length is tested because nothing beyond the code is read.
      out.body = FloorFullMsg{};
      break;
    case CMD_STOP_SEND_VIDEO:
      out.body = StopSendVideoMsg{};
      break;
    case CMD_CHAT:
      if ((ok = c.AtLeast(20) && c.Exact(20 + static_cast<size_t>(GetU16(p, 16))))) {
        bool r = false;
        // The whole text is decoded before the cut at the NUL, so damage behind the NUL also
        // counts as a repair.
        std::string text = DecodeCp936Lenient(
            std::string_view(reinterpret_cast<const char*>(p + 20), GetU16(p, 16)), &r);
        // The text may carry its NUL; what follows a NUL is not shown.
        if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
        repaired = repaired || r;
        out.body = ChatMsg{GetU32(p, 4), GetU32(p, 8), GetU32(p, 12), std::move(text)};
      }
      break;
    case CMD_REMOTE_CAMERA:
      // Bytes after the announced count are tolerated and left out of the span: a count of 3 needs
      // 7 bytes, and more are ignored.
      if ((ok = c.AtLeast(4) && c.AtLeast(4 + static_cast<size_t>(p[2]))))
        out.body = RemoteCameraMsg{std::span<const BYTE>(p + 4, p[2])};
      break;
    case CMD_HEARTBEAT:
      out.body = HeartbeatMsg{};
      break;
    case CMD_SELECT_VIDEO_DEVICE:
      if ((ok = c.Exact(4))) out.body = SelectVideoDeviceMsg{p[2]};
      break;
    case CMD_SERVER_ERROR:
      if ((ok = c.Exact(4))) out.body = ServerErrorMsg{GetU16(p, 2)};
      break;
    case CMD_VIDEO_WIDTH_CHANGED:
      if ((ok = c.Exact(6))) out.body = VideoWidthChangedMsg{GetU16(p, 2), GetU16(p, 4)};
      break;
    case CMD_DATA:
      if ((ok = c.AtLeast(4) && c.Exact(4 + static_cast<size_t>(GetU16(p, 2)))))
        out.body = DataMsg{std::span<const BYTE>(p + 4, GetU16(p, 2))};
      break;
    case CMD_DATA_BATCH:
      if ((ok = c.AtLeast(4) && c.Exact(4 + static_cast<size_t>(GetU16(p, 2)))))
        out.body = DataBatchMsg{std::span<const BYTE>(p + 4, GetU16(p, 2))};
      break;
    case CMD_RELAYED_DATA:
      if ((ok = c.AtLeast(12) && c.Exact(12 + static_cast<size_t>(GetU16(p, 8))))) {
        const size_t n = GetU16(p, 8);
        // The sub-command is the payload's first two bytes. A 13-byte message with n = 1 passes
        // the length test, yet reading the sub-command would run past its end, so `ok` is cleared
        // by hand. The span passed on still includes the sub-command.
        if (n < 2) {
          ok = false;
          c.why = "dropped message 0x83E (CMD_RELAYED_DATA): relayed payload of " + std::to_string(n) +
                  " bytes has no sub-command";
        } else {
          out.body = RelayedDataMsg{GetU32(p, 4), GetU16(p, 12), std::span<const BYTE>(p + 12, n)};
        }
      }
      break;
    case CMD_SHARE_CREATED:
      if ((ok = c.AtLeast(4 + ShareItem::kHeadSize))) {
        // These are the record's length fields at 20, 21 and 22, moved by the 4 bytes in front of
        // the record.
        const size_t strings = static_cast<size_t>(p[24]) + p[25] + GetU16(p, 26);
        if ((ok = c.Exact(4 + ShareItem::kHeadSize + strings))) {
          ShareCreatedMsg m;
          m.result = GetU16(p, 2);
          size_t used = 0;
          // The result can be ignored: the exact length test has already shown that the record
          // fills the rest.
          ReadShareItem(std::span<const BYTE>(p + 4, length - 4), m.item, used, repaired);
          out.body = m;
        }
      }
      break;
    case CMD_SHARE_DELETED:
      if ((ok = c.Exact(12))) out.body = ShareDeletedMsg{GetU16(p, 2), GetU32(p, 4), p[8]};
      break;
    case CMD_SHARE_RENAMED:
      if ((ok = c.AtLeast(12) && c.Exact(12 + static_cast<size_t>(p[9])))) {
        // n is one byte, so the name is always within the 259 bytes the terminal takes.
        out.body = ShareRenamedMsg{GetU16(p, 2), GetU32(p, 4), p[8], Text(p + 12, p[9], repaired)};
      }
      break;
    case CMD_SHARE_LIST:
      // No length rule of its own; the result needs 4 bytes, then every whole record counts.
      if ((ok = c.AtLeast(4))) {
        ShareListMsg m;
        m.result = GetU16(p, 2);
        std::span<const BYTE> rest(p + 4, length - 4);
        while (!rest.empty()) {
          ShareItem item;
          size_t used = 0;
          if (!ReadShareItem(rest, item, used, repaired)) {
            // An incomplete tail does not reject the message: two whole records and 5 stray bytes
            // give two items with `truncated` set.
            m.truncated = true;
            break;
          }
          m.items.push_back(std::move(item));
          rest = rest.subspan(used);
        }
        out.body = std::move(m);
      }
      break;
    case CMD_SHARE_MOVED:
      if ((ok = c.Exact(20)))
        out.body = ShareMovedMsg{GetU16(p, 2), GetU32(p, 4), p[8], GetU32(p, 12), GetU32(p, 16)};
      break;
    default:
      known = false;
      break;
  }

  if (!known) {
    // Unknown codes are not logged here; the caller learns of them from the status and the reason.
    if (reason) *reason = "code not handled";
    return DecodeStatus::Unknown;
  }
  if (!ok) {
    if (reason) *reason = c.why;
    if (log) log->Log(1, "%s\n", c.why.c_str());
    out.body = std::monostate{};
    return DecodeStatus::Rejected;
  }
  if (repaired && log)
    log->Log(1, "message 0x%X (%s): text that is not valid CP936 was repaired\n", code, GetCommandName(code));
  return DecodeStatus::Accepted;
}

// The handler gets all the remaining bytes and returns how many it used. Zero, or more than
// remain, ends the walk without counting that call, so the loop cannot stall or overrun. With 10
// bytes and returns of 4, 4 and 3, the result is 2.
size_t ForEachBatchRecord(std::span<const BYTE> records,
                          const std::function<size_t(std::span<const BYTE> rest)>& handler) {
  size_t handled = 0;
  while (!records.empty()) {
    size_t used = handler(records);
    if (used == 0 || used > records.size()) break;
    ++handled;
    records = records.subspan(used);
  }
  return handled;
}
