// Decoding the server's messages on the command channel: code -> a typed, length-checked view.
// A message whose length breaks its rule is rejected whole (with one log line); codes the
// terminal does not act on are reported as unknown. Text fields are converted from CP936 to UTF-8
// leniently; DATA, DATA_BATCH and RELAYED_DATA payloads stay raw bytes (views into the message,
// valid while its buffer is).
#pragma once
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "command_requests.h"
#include "log_writer.h"
#include "win32_types.h"

struct UserLoginMsg { DWORD userId = 0; std::string name; BYTE role = 0; };
struct UserDeviceInfoMsg { DWORD userId = 0; BYTE hasAudio = 0, hasVideo = 0, deviceCount = 0, deviceIndex = 0; };
struct UserLogoutMsg { DWORD userId = 0; };
struct MeetingModeMsg { BYTE mode = 0; };
struct LockRoomMsg { BYTE locked = 0; };
struct ExpelMsg {};
struct FloorStateMsg { DWORD userId = 0; BYTE state = 0; };
struct StartRecvVideoMsg { BYTE result = 0; DWORD userId = 0; WORD serverPort = 0; BYTE broadcast = 0; };
struct StopRecvVideoMsg { DWORD userId = 0; BYTE clearBroadcast = 0; };
struct DataControlStateMsg { DWORD userId = 0; BYTE state = 0; };
struct StartSendVideoMsg { WORD serverPort = 0; };
struct FileOfferMsg { DWORD senderId = 0; DWORD fileId = 0; std::string fileName; };
struct LayoutMsg {
  BYTE n = 0;
  std::span<const BYTE> record;  // the n record bytes
  bool hasLayout = false;        // n is 16: `layout` holds the record
  LayoutRecord layout;
};
struct ScreenBroadcastStateMsg { BYTE on = 0; };
struct KnockMsg {
  DWORD requestId = 0;
  std::string name;
  std::span<const BYTE> head;  // the first 32 bytes (fewer when the message is shorter)
};
struct FloorFullMsg {};
struct StopSendVideoMsg {};
struct ChatMsg { DWORD toId = 0; DWORD fromId = 0; COLORREF colour = 0; std::string text; };
struct RemoteCameraMsg { std::span<const BYTE> data; };
struct HeartbeatMsg {};
struct SelectVideoDeviceMsg { BYTE deviceIndex = 0; };
struct ServerErrorMsg { WORD status = 0; };
struct VideoWidthChangedMsg { WORD oldWidth = 0; WORD newWidth = 0; };
struct DataMsg { std::span<const BYTE> record; };
struct DataBatchMsg { std::span<const BYTE> records; };
struct RelayedDataMsg { DWORD senderId = 0; WORD subCommand = 0; std::span<const BYTE> payload; };

// One item of the shared-document list as the server reports it.
struct ShareItem {
  static constexpr size_t kHeadSize = 24;
  static constexpr size_t kMaxString = 1023;  // bytes taken of each string
  DWORD itemId = 0;
  BYTE list = 0;      // 0 web pages and converted documents, 1 whiteboard documents
  BYTE nodeType = 0;  // 1 folder, 2 document
  DWORD parentId = 0;
  BYTE subtype = 0;
  WORD boardValue1 = 0, boardValue2 = 0, boardValue3 = 0;
  std::string name, second, third;
};
struct ShareCreatedMsg { WORD result = 0; ShareItem item; };
struct ShareDeletedMsg { WORD result = 0; DWORD itemId = 0; BYTE list = 0; };
struct ShareRenamedMsg { WORD result = 0; DWORD itemId = 0; BYTE list = 0; std::string name; };
struct ShareListMsg {
  WORD result = 0;
  std::vector<ShareItem> items;  // every record that lies wholly inside the message, in order
  bool truncated = false;        // a record was cut short (the ones before it are kept)
};
// Offset 12 carries the new parent, offset 16 the old parent (the value the request sent).
struct ShareMovedMsg { WORD result = 0; DWORD itemId = 0; BYTE list = 0; DWORD oldParentId = 0; DWORD newParentId = 0; };

using ServerMessageBody =
    std::variant<std::monostate, UserLoginMsg, UserDeviceInfoMsg, UserLogoutMsg, MeetingModeMsg, LockRoomMsg, ExpelMsg,
                 FloorStateMsg, StartRecvVideoMsg, StopRecvVideoMsg, DataControlStateMsg, StartSendVideoMsg,
                 FileOfferMsg, LayoutMsg, ScreenBroadcastStateMsg, KnockMsg, FloorFullMsg, StopSendVideoMsg, ChatMsg,
                 RemoteCameraMsg, HeartbeatMsg, SelectVideoDeviceMsg, ServerErrorMsg, VideoWidthChangedMsg, DataMsg,
                 DataBatchMsg, RelayedDataMsg, ShareCreatedMsg, ShareDeletedMsg, ShareRenamedMsg, ShareListMsg,
                 ShareMovedMsg>;

struct ServerMessage {
  WORD code = 0;
  ServerMessageBody body;
};

enum class DecodeStatus {
  Accepted,   // body holds the message
  Rejected,   // the length rule failed: the message is ignored as a whole
  Unknown,    // a code the terminal does not act on (or one only clients send)
};

// Decodes one message of `length` bytes. Rejections and repaired text get one line in `log`
// (level 1) when a log is given; `reason` (when given) receives the rejection's reason.
DecodeStatus DecodeServerMessage(const BYTE* data, size_t length, ServerMessage& out, CLogWriter* log = nullptr,
                                 std::string* reason = nullptr);

// Walks the records of a DATA_BATCH. The handler sees the bytes still unread (its exact bound)
// and returns how many it consumed; the walk stops when the bytes are used up, or a handler
// consumes nothing or more than it was given. Returns the number of records handled.
size_t ForEachBatchRecord(std::span<const BYTE> records,
                          const std::function<size_t(std::span<const BYTE> rest)>& handler);
