// The remote device settings' relayed records and their readers: RELAY_PARAM_QUERY (2 bytes),
// RELAY_PARAM_DATA (1260 bytes: the member's audio and video settings and eight name lists) and
// RELAY_PARAM_APPLY (108 bytes: the settings the chair edited). The settings blocks are session's
// 40- and 64-byte settings records; names travel as CP936 and are UTF-8 here. Readers take bytes
// another terminal sent: every length is checked, every text is bounded by its field.
#pragma once
#include <array>
#include <functional>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "terminal_config.h"
#include "win32_types.h"

class CLogWriter;
struct SettingsDevices;

inline constexpr size_t kParamQueryBytes = 2;
inline constexpr size_t kParamDataBytes = 1260;
inline constexpr size_t kParamApplyBytes = 108;
inline constexpr size_t kRemoteAudioAt = 4;
inline constexpr size_t kRemoteVideoAt = kRemoteAudioAt + kAudioSettingsRecordSize;  // 44
static_assert(kRemoteVideoAt + kVideoSettingsRecordSize == kParamApplyBytes);
inline constexpr DWORD kNoRow = 0xFFFFFFFF;  // a row the chair left unselected

// The name lists of RELAY_PARAM_DATA, in the record's order.
enum RemoteList : size_t {
  LIST_VIDEO_DEVICES,
  LIST_VIDEO_INPUTS,
  LIST_VIDEO_SIZES,  // decimal texts of width * 10000 + height
  LIST_VIDEO_ENCODERS,
  LIST_VIDEO_MODES,
  LIST_AUDIO_CAPTURE,
  LIST_AUDIO_PLAY,
  LIST_AUDIO_FORMATS,
  kRemoteListCount
};

struct RemoteListField {
  size_t offset;
  size_t size;
  size_t limit;  // bytes of names (without NULs) a list may use before its closing NUL
};
extern const std::array<RemoteListField, kRemoteListCount> kRemoteListFields;

using RemoteLists = std::array<std::vector<std::string>, kRemoteListCount>;  // UTF-8 names

// Writes a list into its field (zeroed first): names while the bytes used plus the name's CP936
// length stay within limit; the first name that does not fit ends the list. Returns the names
// written.
size_t WriteNameList(BYTE* field, size_t fieldSize, size_t limit, const std::vector<std::string>& names);
// Reads a list from its field: texts up to the empty one, or up to the field's end when the
// closing NUL is missing. Bytes that are not CP936 read as '?'.
std::vector<std::string> ReadNameList(std::span<const BYTE> field);

// The eight lists as this terminal answers a query: devices, encoders, running inputs, the sizes
// of "VideoCaptureDev" (every size, wider than 640 too, up to the first unreadable one), the two
// mode names, the audio devices and formats (unreadable ones left out).
RemoteLists CollectRemoteLists(SettingsDevices& devices, const TerminalSettings& settings);

std::vector<BYTE> BuildParamQuery();
std::vector<BYTE> BuildParamData(const TerminalSettings& settings, const RemoteLists& lists);
// The edited values at 4 and 44; of the video block only the fields the remote page sets.
std::vector<BYTE> BuildParamApply(const TerminalSettings& edited);

struct RemoteParamData {
  TerminalSettings values;  // the answering terminal's audio and video settings
  RemoteLists lists;
};
// FALSE when the payload is shorter than 1260 bytes or not sub-command 2.
BOOL ParseParamData(std::span<const BYTE> payload, RemoteParamData& out);

// A size text of the DATA record: a decimal number below 2^32; FALSE otherwise.
BOOL ParseSizeValue(const std::string& text, DWORD& value);

// FALSE when the payload is shorter than 108 bytes or not sub-command 3; else the received audio
// and video blocks over a copy of base.
BOOL ReadParamApply(std::span<const BYTE> payload, const TerminalSettings& base, TerminalSettings& received);

// What a received APPLY may name on this terminal.
struct RemoteApplyLimits {
  int audioCapture = 0, audioPlay = 0, audioFormats = 0;  // list lengths
  int fecTypes = 0;
  int videoDevices = 0, videoEncoders = 0, videoInputs = 0;
  int videoModes = 2;
};
RemoteApplyLimits CollectApplyLimits(SettingsDevices& devices);

// The settings an APPLY leads to: each carried field of received replaces current's when it is
// valid here (rows inside their lists, levels 0-3, FEC level below the count, a size the device
// offers, a listed frame rate, bit rate 1-2048, quality 28-32, network type 0-3, flags 0/1); an
// invalid field keeps current's value and is logged; a row of 0xFFFFFFFF keeps it silently.
// sizes gives the device's sizes (width, height) for a device index.
TerminalSettings ValidateApply(const TerminalSettings& received, const TerminalSettings& current,
                               const RemoteApplyLimits& limits,
                               const std::function<std::vector<std::pair<DWORD, DWORD>>(int device)>& sizes,
                               CLogWriter* log);

// The sizes a capture device offers (width, height), up to the first one that cannot be read.
std::vector<std::pair<DWORD, DWORD>> OfferedSizes(SettingsDevices& devices, int device);
