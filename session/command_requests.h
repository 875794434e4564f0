// Records carried inside command-channel requests: the 16-byte layout record, the subtitle of the
// relay, and the knock answer. Each is written and read field by field, little endian.
#pragma once
#include <cstddef>
#include <string>

#include "win32_types.h"

struct LayoutRecord {
  static constexpr size_t kSize = 16;
  BYTE singleVideo = 0;     // one video shown over the whole wall
  BYTE fullScreen = 0;
  BYTE wideWall = 0;        // with fullScreen or wideWall set, the left panel is hidden
  BYTE dataTabIndex = 0;
  BYTE splitCount = 0;
  DWORD mainVideoUserId = 0;
  DWORD dataPaneShown = 0;  // 0/1

  void Write(BYTE* out) const;               // kSize bytes, spares zero
  static LayoutRecord Read(const BYTE* in);  // kSize bytes
};

// RELAY_SUBTITLE (0x840): 216 bytes, sent to everybody.
struct RelaySubtitle {
  static constexpr size_t kSize = 216;
  static constexpr size_t kTextField = 200;
  COLORREF textColour = 0;
  COLORREF backColour = 0;
  int16_t scrollRepeats = 0;
  int16_t holdSeconds = 0;
  std::string text;  // UTF-8; at most 199 bytes in CP936

  // False (out zeroed) when the text cannot be written in CP936 or does not fit.
  bool Write(BYTE* out) const;
  // From at least kSize bytes.
  static RelaySubtitle Read(const BYTE* in);
};

// The knock answer (CMD_KNOCK, 12 bytes) for the request id of the server's knock message.
inline constexpr size_t kKnockAnswerSize = 12;
void BuildKnockAnswer(DWORD requestId, bool admit, BYTE* out);
