/*
 * Builds and reads the query, data and apply records of the remote device settings, and decides
 * which received values may take effect. A query is answered by passing CollectRemoteLists' result
 * to BuildParamData; ParseParamData turns those bytes back into settings and lists. An edit goes
 * through BuildParamApply and ReadParamApply, which checks only length and sub-command.
 * ValidateApply then tests the values against the limits from CollectApplyLimits and a size lookup
 * such as OfferedSizes.
 */
#include "remote_records.h"

#include <algorithm>
#include <cstring>

#include "log_writer.h"
#include "settings_devices.h"
#include "settings_lists.h"
#include "text_cp936.h"
#include "wire_bytes.h"

// Rows stand in RemoteList order, because that value indexes this table and RemoteLists alike.
// Each field starts where the one before it ends: 108 + 128 = 236. The limit is the size less two,
// room for the last name's NUL and the closing one.
const std::array<RemoteListField, kRemoteListCount> kRemoteListFields = {{
    {108, 128, 126},   // video capture devices
    {236, 128, 126},   // inputs of the running camera
    {364, 128, 126},   // sizes
    {492, 128, 126},   // video encoders
    {620, 128, 126},   // encode modes
    {748, 128, 126},   // audio capture devices
    {876, 128, 126},   // audio playback devices
    {1004, 256, 254},  // audio encode formats
}};
static_assert(1004 + 256 == kParamDataBytes);

namespace {

constexpr WORD kSubQuery = 1, kSubData = 2, kSubApply = 3;
// 1920 x 1080 becomes 19201080; dividing by 10000 gives the width back and the remainder the
// height, as long as the height is below 10000.
constexpr DWORD kSizeFactor = 10000;
// The two mode names (strings 61639 and 61638), as every terminal lists them.
constexpr const char* kModeNames[] = {"恒定质量", "恒定码流"};

}  // namespace

size_t WriteNameList(BYTE* field, size_t fieldSize, size_t limit, const std::vector<std::string>& names) {
  std::memset(field, 0, fieldSize);
  // In a 128-byte field with limit 126, a name that fills bytes up to 125 has its NUL at 126 and
  // the closing NUL at 127, the last byte. The cap holds a larger limit to the same margin.
  limit = std::min(limit, fieldSize >= 2 ? fieldSize - 2 : 0);
  size_t used = 0, written = 0;
  for (const std::string& name : names) {
    const std::string bytes = ToCp936Lossy(name);
    // used already counts the NULs of the earlier names. Stopping here, instead of trying shorter
    // names further on, keeps the written rows at the indexes they have in names.
    if (used + bytes.size() > limit) break;
    std::memcpy(field + used, bytes.data(), bytes.size());
    used += bytes.size();
    field[used++] = 0;
    ++written;
  }
  field[used] = 0;  // the empty text that closes the list
  return written;
}

// For "A", NUL, "B", NUL, NUL the walk stands at 0, then 2, and stops at 4. When a text runs to
// the field's end, at lands one past the size and the loop ends without another read.
std::vector<std::string> ReadNameList(std::span<const BYTE> field) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < field.size() && field[at] != 0) {
    size_t end = at;
    while (end < field.size() && field[end] != 0) ++end;
    out.push_back(GetCp936Field(field.data() + at, end - at));
    at = end + 1;
  }
  return out;
}

RemoteLists CollectRemoteLists(SettingsDevices& d, const TerminalSettings& s) {
  RemoteLists lists;
  if (d.EnumDevices) lists[LIST_VIDEO_DEVICES] = d.EnumDevices();
  if (d.GetVideoSource) lists[LIST_VIDEO_INPUTS] = d.GetVideoSource();
  if (d.EnumEncoders) lists[LIST_VIDEO_ENCODERS] = d.EnumEncoders();
  const unsigned sizes = d.GetVideoSizesCount ? d.GetVideoSizesCount(static_cast<unsigned short>(s.VideoCaptureDev)) : 0;
  for (unsigned i = 0; i < sizes && d.GetVideoSize; ++i) {
    DWORD width = 0, height = 0;
    if (!d.GetVideoSize(i, width, height)) break;
    lists[LIST_VIDEO_SIZES].push_back(std::to_string(static_cast<unsigned long long>(width) * kSizeFactor + height));
  }
  lists[LIST_VIDEO_MODES] = {kModeNames[0], kModeNames[1]};
  // Testing name in the loop condition makes a missing entry give an empty list; calling an empty
  // std::function would throw.
  auto indexed = [](int count, const std::function<BOOL(int, std::string&)>& name) {
    std::vector<std::string> out;
    for (int i = 0; name && i < count; ++i) {
      std::string text;
      if (name(i, text)) out.push_back(text);
    }
    return out;
  };
  lists[LIST_AUDIO_CAPTURE] = indexed(d.GetCapDevicesCount ? d.GetCapDevicesCount() : 0, d.GetCapDeviceName);
  lists[LIST_AUDIO_PLAY] = indexed(d.GetPlayDevicesCount ? d.GetPlayDevicesCount() : 0, d.GetPlayDeviceName);
  std::function<BOOL(int, std::string&)> format;
  if (d.GetEncodeFormatName)
    format = [&d](int i, std::string& name) {
      BYTE code = 0;
      return d.GetEncodeFormatName(i, code, name);
    };
  lists[LIST_AUDIO_FORMATS] = indexed(d.GetEncodeFormatCount ? (d.GetEncodeFormatCount() & 0xFF) : 0, format);
  return lists;
}

std::vector<BYTE> BuildParamQuery() {
  std::vector<BYTE> out(kParamQueryBytes, 0);
  PutU16(out.data(), 0, kSubQuery);
  return out;
}

std::vector<BYTE> BuildParamData(const TerminalSettings& settings, const RemoteLists& lists) {
  std::vector<BYTE> out(kParamDataBytes, 0);
  PutU16(out.data(), 0, kSubData);
  WriteAudioSettingsRecord(settings, out.data() + kRemoteAudioAt);
  WriteVideoSettingsRecord(settings, out.data() + kRemoteVideoAt);
  for (size_t i = 0; i < kRemoteListCount; ++i) {
    const RemoteListField& f = kRemoteListFields[i];
    WriteNameList(out.data() + f.offset, f.size, f.limit, lists[i]);
  }
  return out;
}

std::vector<BYTE> BuildParamApply(const TerminalSettings& edited) {
  std::vector<BYTE> out(kParamApplyBytes, 0);
  PutU16(out.data(), 0, kSubApply);
  WriteAudioSettingsRecord(edited, out.data() + kRemoteAudioAt);
  // The remote page has no port, camera type, baud rate, post filter, display ratio or polling
  // time: those bytes stay 0.
  TerminalSettings video = edited;
  video.VideoControlPort = video.CameraType = video.VideoControlBaud = video.DeGibbs = 0;
  video.ShowScale = video.RollTime = 0;
  WriteVideoSettingsRecord(video, out.data() + kRemoteVideoAt);
  return out;
}

BOOL ParseParamData(std::span<const BYTE> payload, RemoteParamData& out) {
  // The length test comes first because the sub-command read and the fixed offsets below rely on
  // it, up to the last list's end at 1260. Bytes beyond that are ignored, and out is untouched on
  // FALSE.
  if (payload.size() < kParamDataBytes || GetU16(payload.data(), 0) != kSubData) return FALSE;
  ReadAudioSettingsRecord(payload.data() + kRemoteAudioAt, out.values);
  ReadVideoSettingsRecord(payload.data() + kRemoteVideoAt, out.values);
  for (size_t i = 0; i < kRemoteListCount; ++i) {
    const RemoteListField& f = kRemoteListFields[i];
    out.lists[i] = ReadNameList(payload.subspan(f.offset, f.size));
  }
  return TRUE;
}

BOOL ParseSizeValue(const std::string& text, DWORD& value) {
  // Ten digits are enough for 4294967295 and keep v far from a 64-bit overflow, so the range test
  // after the loop can be relied on. value is written only on success.
  if (text.empty() || text.size() > 10) return FALSE;
  unsigned long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return FALSE;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 0xFFFFFFFFull) return FALSE;
  value = static_cast<DWORD>(v);
  return TRUE;
}

BOOL ReadParamApply(std::span<const BYTE> payload, const TerminalSettings& base, TerminalSettings& received) {
  if (payload.size() < kParamApplyBytes || GetU16(payload.data(), 0) != kSubApply) return FALSE;
  received = base;
  ReadAudioSettingsRecord(payload.data() + kRemoteAudioAt, received);
  ReadVideoSettingsRecord(payload.data() + kRemoteVideoAt, received);
  return TRUE;
}

RemoteApplyLimits CollectApplyLimits(SettingsDevices& d) {
  RemoteApplyLimits l;
  // Default settings are enough: they only choose the device whose sizes are listed, and the
  // limits do not use that list.
  TerminalSettings none;
  const RemoteLists lists = CollectRemoteLists(d, none);
  l.audioCapture = static_cast<int>(lists[LIST_AUDIO_CAPTURE].size());
  l.audioPlay = static_cast<int>(lists[LIST_AUDIO_PLAY].size());
  l.audioFormats = static_cast<int>(lists[LIST_AUDIO_FORMATS].size());
  l.videoDevices = static_cast<int>(lists[LIST_VIDEO_DEVICES].size());
  l.videoEncoders = static_cast<int>(lists[LIST_VIDEO_ENCODERS].size());
  l.videoInputs = static_cast<int>(lists[LIST_VIDEO_INPUTS].size());
  int fec = 0;
  // If the count cannot be read, fecTypes stays 0 and ValidateApply's range becomes 0 to -1, which
  // refuses every FEC level.
  if (d.GetProcesserParam && d.GetProcesserParam(PROCESSER_FEC_COUNT, fec)) l.fecTypes = fec;
  return l;
}

namespace {

class CApplyCheck {
 public:
  explicit CApplyCheck(CLogWriter* log) : m_log(log) {}

  // A row: 0xFFFFFFFF keeps the value without a word; a row outside the list is logged.
  void Row(const char* key, int received, int& value, int count) {
    // kNoRow is -1 in an int field, so it must be caught before Range, which would log it as
    // refused. With an empty list the upper bound is -1 and every other row is refused.
    if (static_cast<DWORD>(received) == kNoRow) return;
    Range(key, received, value, 0, count - 1);
  }
  template <typename T>
  void Range(const char* key, long long received, T& value, long long low, long long high) {
    // The comparison is made in long long, before the cast to T, so a value is narrowed only once
    // it is known to be in range.
    if (received >= low && received <= high) {
      value = static_cast<T>(received);
      return;
    }
    Refuse(key, received);
  }
  void Flag(int received, int& value) { value = received ? 1 : 0; }
  void Refuse(const char* key, long long received) {
    if (m_log) m_log->Log(1, "remote settings: %s %lld is not valid here; kept\n", key, received);
  }

 private:
  CLogWriter* m_log;
};

}  // namespace

// Works on a copy of current, so a field that is refused, or not handled here, keeps its present
// value. That is how VideoControlPort, CameraType, VideoControlBaud, DeGibbs, ShowScale and
// RollTime survive an APPLY, where BuildParamApply sends them as 0.
TerminalSettings ValidateApply(const TerminalSettings& r, const TerminalSettings& current,
                               const RemoteApplyLimits& limits,
                               const std::function<std::vector<std::pair<DWORD, DWORD>>(int device)>& sizes,
                               CLogWriter* log) {
  TerminalSettings out = current;
  CApplyCheck check(log);
  check.Row("AudioCapture", r.AudioCapture, out.AudioCapture, limits.audioCapture);
  check.Row("AudioPlay", r.AudioPlay, out.AudioPlay, limits.audioPlay);
  check.Row("AudioFormat", r.AudioFormat, out.AudioFormat, limits.audioFormats);
  check.Flag(r.PlayLocal, out.PlayLocal);
  check.Range("Denoise", r.Denoise, out.Denoise, 0, 3);
  check.Range("FECType", r.FECType, out.FECType, 0, limits.fecTypes - 1);
  check.Flag(r.AutoFEC, out.AutoFEC);
  check.Flag(r.ASC, out.ASC);
  check.Flag(r.AEC, out.AEC);
  check.Range("AGC", r.AGC, out.AGC, 0, 3);

  check.Row("VideoCaptureDev", r.VideoCaptureDev, out.VideoCaptureDev, limits.videoDevices);
  check.Row("VideoEncoder", r.VideoEncoder, out.VideoEncoder, limits.videoEncoders);
  check.Row("VideoEncodeMode", r.VideoEncodeMode, out.VideoEncodeMode, limits.videoModes);
  check.Row("VideoInput", r.VideoInput, out.VideoInput, limits.videoInputs);
  // The lookup uses out.VideoCaptureDev, so the device row has to be settled first: if the
  // received device was refused, the size must be one the current device offers. Without a sizes
  // function no size matches. Width and height are replaced only as a pair.
  const std::vector<std::pair<DWORD, DWORD>> offered = sizes ? sizes(out.VideoCaptureDev) : std::vector<std::pair<DWORD, DWORD>>{};
  const std::pair<DWORD, DWORD> size{static_cast<DWORD>(r.VideoWidth), static_cast<DWORD>(r.VideoHeight)};
  if (std::find(offered.begin(), offered.end(), size) != offered.end()) {
    out.VideoWidth = r.VideoWidth;
    out.VideoHeight = r.VideoHeight;
  } else {
    check.Refuse("VideoWidth * 10000 + VideoHeight", static_cast<long long>(size.first) * kSizeFactor + size.second);
  }
  check.Range("BitRate", r.BitRate, out.BitRate, 1, kMaxBitRate);
  check.Flag(r.VideoDeNoise, out.VideoDeNoise);
  check.Flag(r.EnableAvertInterleaved, out.EnableAvertInterleaved);
  check.Range("VideoQuality", r.VideoQuality, out.VideoQuality, 28, 32);
  if (PrefixRow(kFrameRateEntries, r.FrameRate) >= 0 && ListedFrameRate(r.FrameRate) == r.FrameRate)
    out.FrameRate = r.FrameRate;
  else
    check.Refuse("FrameRate", r.FrameRate);
  check.Range("NetType", r.NetType, out.NetType, 0, 3);
  return out;
}

std::vector<std::pair<DWORD, DWORD>> OfferedSizes(SettingsDevices& d, int device) {
  std::vector<std::pair<DWORD, DWORD>> out;
  // The count call takes an unsigned short, so a larger index would wrap onto another device,
  // 65536 onto 0.
  if (device < 0 || device > 0xFFFF || !d.GetVideoSizesCount || !d.GetVideoSize) return out;
  const unsigned count = d.GetVideoSizesCount(static_cast<unsigned short>(device));
  for (unsigned i = 0; i < count; ++i) {
    DWORD width = 0, height = 0;
    if (!d.GetVideoSize(i, width, height)) break;
    out.emplace_back(width, height);
  }
  return out;
}
