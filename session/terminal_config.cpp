/*
 * Ties settings fields to ini keys and to two fixed binary records through tables of member
 * pointers, so that loading, saving and comparing walk the same rows. Defaults have to be set
 * before a load, because loading only overlays values that are present and acceptable and leaves
 * other fields as they stood. Saving loads the file again, replaces its own keys in that copy and
 * writes it back. The overloads without a file or settings argument work on the global settings,
 * and the record functions touch no file at all.
 */
#include "terminal_config.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "ini_file.h"
#include "paths.h"
#include "wire_bytes.h"

TerminalSettings g_Settings;
FontDescription g_TerminalUIFont;

namespace {

// One integer key: where it lives, its name, the range it may take, and its field.
struct IntKey {
  const char* section;
  const char* name;
  long long low, high;
  enum Type { Int, Word, Colour } type;
  // One of the three pointers is set, the one that `type` selects, and the other two are null. The
  // reading and writing code goes by `type` alone, so a row whose type and pointer disagree would
  // use a null member pointer.
  int TerminalSettings::*intField;
  WORD TerminalSettings::*wordField;
  COLORREF TerminalSettings::*colourField;
};

constexpr long long kIntLow = INT_MIN, kIntHigh = INT_MAX;

// `#k` turns the field's own name into the ini key, so renaming a field also renames its key and
// values in existing files are no longer found. Odd spellings such as AppicationServerPort are
// therefore part of the file format.
#define INT_KEY(s, k) {s, #k, kIntLow, kIntHigh, IntKey::Int, &TerminalSettings::k, nullptr, nullptr}
#define WORD_KEY(s, k) {s, #k, 0, 65535, IntKey::Word, nullptr, &TerminalSettings::k, nullptr}
#define COLOUR_KEY(s, k) {s, #k, kIntLow, kIntHigh, IntKey::Colour, nullptr, nullptr, &TerminalSettings::k}
#define PORT_KEY(s, k) {s, #k, 1, 65535, IntKey::Word, nullptr, &TerminalSettings::k, nullptr}
// For ports kept in an int field. The limits match PORT_KEY, which also makes Expected describe
// the value as a port number.
#define INT_PORT_KEY(s, k) {s, #k, 1, 65535, IntKey::Int, &TerminalSettings::k, nullptr, nullptr}

// The 32 keys of [SystemParam] that are read and written, in the file's order.
const IntKey kSystemKeys[] = {
    INT_KEY(kSystemSection, AudioCapture),    INT_KEY(kSystemSection, AudioPlay),
    INT_KEY(kSystemSection, AudioFormat),     INT_KEY(kSystemSection, PlayLocal),
    INT_KEY(kSystemSection, Denoise),         INT_KEY(kSystemSection, FECType),
    INT_KEY(kSystemSection, AutoFEC),         INT_KEY(kSystemSection, ASC),
    INT_KEY(kSystemSection, AEC),             INT_KEY(kSystemSection, AGC),
    INT_KEY(kSystemSection, VideoCaptureDev), INT_KEY(kSystemSection, VideoEncoder),
    INT_KEY(kSystemSection, VideoEncodeMode), INT_KEY(kSystemSection, BitRate),
    WORD_KEY(kSystemSection, ShowScale),      INT_KEY(kSystemSection, VideoInput),
    INT_KEY(kSystemSection, VideoControlPort), INT_KEY(kSystemSection, VideoControlBaud),
    INT_KEY(kSystemSection, EnableAvertInterleaved), INT_KEY(kSystemSection, VideoDeNoise),
    INT_KEY(kSystemSection, CameraType),      INT_KEY(kSystemSection, VideoWidth),
    INT_KEY(kSystemSection, VideoHeight),     WORD_KEY(kSystemSection, VideoQuality),
    WORD_KEY(kSystemSection, FrameRate),      WORD_KEY(kSystemSection, NetType),
    WORD_KEY(kSystemSection, RollTime),       INT_KEY(kSystemSection, DeGibbs),
    COLOUR_KEY(kSystemSection, TitleFontColor), COLOUR_KEY(kSystemSection, TitleBackColor),
    INT_KEY(kSystemSection, TitleRollCount),  INT_KEY(kSystemSection, TitleDelayTime),
};

// The integer keys of [BaseParam] that are read and written (after the three folders).
const IntKey kBaseKeys[] = {
    WORD_KEY(kBaseSection, MeetRecFileLen),
    INT_PORT_KEY(kBaseSection, deskcastPort),
    COLOUR_KEY(kBaseSection, ChatTextColor),
};

// Read only.
const IntKey kReadOnlyKeys[] = {
    PORT_KEY(kBaseSection, FileServerPort),
    PORT_KEY(kBaseSection, UpgradeServerPort),
    PORT_KEY(kBaseSection, AppicationServerPort),
    INT_PORT_KEY(kBaseSection, LanPort),
    PORT_KEY(kBaseSection, HttpServerPort),
    {kBaseSection, "DocConvertTimeout", 1, 86400, IntKey::Int, &TerminalSettings::DocConvertTimeout, nullptr, nullptr},
};

struct FolderKey {
  const char* name;
  std::string TerminalSettings::*field;
  const char* folder;
};
const FolderKey kFolders[] = {
    {"PhotoFilePath", &TerminalSettings::PhotoFilePath, "Photo"},
    {"RecvFilePath", &TerminalSettings::RecvFilePath, "RecvFile"},
    {"MeetRecordPath", &TerminalSettings::MeetRecordPath, "Record"},
};

// The whole text has to be one decimal number: "+15" gives 15, while "15x" fails because parsing
// stops at the x. errno is cleared first because strtoll sets it on overflow but never resets it.
// `value` may be overwritten even when the result is false.
bool ParseInteger(const std::string& text, long long& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtoll(text.c_str(), &end, 10);
  return errno == 0 && end && *end == '\0' && end != text.c_str();
}

std::string IntText(const IntKey& k, const TerminalSettings& s);

// What an integer key takes, in the user's words.
std::string Expected(const IntKey& k) {
  // Colours are tested first because their rows have the same limits as a plain int and would
  // otherwise be described as an integer. A WORD row matches none of the special cases and gets
  // its range spelled out, 0 to 65535.
  if (k.type == IntKey::Colour) return "十进制的颜色值，如16777215为白色";
  if (k.low == 1 && k.high == 65535) return "1到65535的端口号";
  if (k.low == kIntLow && k.high == kIntHigh) return "整数";
  return std::to_string(k.low) + "到" + std::to_string(k.high) + "的整数";
}

// The record of one refused value, when the caller collects them.
struct ProblemList {
  // A reference to the caller's path, so a ProblemList must not outlive the load it was made for.
  // With a null list, Add does nothing.
  const std::string& file;
  std::vector<IniValueProblem>* list;
  void Add(const char* section, const char* key, const std::string& value, std::string expected, std::string kept) const {
    if (list) list->push_back({file, section, key, value, std::move(expected), std::move(kept)});
  }
};

// An absent key leaves the field alone without a log line. For a refused value the problem entry
// names what `s` holds at that moment, which is the default only if the caller set the defaults
// beforehand.
void ReadIntKey(const CIniFile& ini, const IntKey& k, TerminalSettings& s, CLogWriter* log, const ProblemList& problems) {
  std::string text;
  if (!ini.Get(k.section, k.name, text)) return;
  long long v = 0;
  // The range is checked on the long long, before the narrowing casts below. Without that, 70000
  // for a WORD field would wrap to 4464 and be taken as valid.
  if (!ParseInteger(text, v) || v < k.low || v > k.high) {
    if (log) log->Log(1, "ini value %s=%s of [%s] is not valid here; the default is kept\n", k.name, text.c_str(), k.section);
    problems.Add(k.section, k.name, text, Expected(k), IntText(k, s));
    return;
  }
  switch (k.type) {
    case IntKey::Int: s.*k.intField = static_cast<int>(v); break;
    case IntKey::Word: s.*k.wordField = static_cast<WORD>(v); break;
    // Colours are stored in the file as signed ints: -1 becomes 0xFFFFFFFF here, and IntText casts
    // back so that it is saved as -1 again. White, 0xFFFFFF, is 16777215 in both directions.
    case IntKey::Colour: s.*k.colourField = static_cast<COLORREF>(static_cast<int>(v)); break;
  }
}

std::string IntText(const IntKey& k, const TerminalSettings& s) {
  switch (k.type) {
    case IntKey::Int: return std::to_string(s.*k.intField);
    case IntKey::Word: return std::to_string(s.*k.wordField);
    case IntKey::Colour: return std::to_string(static_cast<int>(s.*k.colourField));
  }
  return {};
}

// A key of [BaseParam], else of [SystemParam].
bool GetBaseOrSystem(const CIniFile& ini, const char* key, std::string& value) {
  // [SystemParam] is asked only when the lookup in [BaseParam] fails. A value found in [BaseParam]
  // and then refused by the caller does not lead to a second try in the other section.
  return ini.Get(kBaseSection, key, value) || ini.Get(kSystemSection, key, value);
}

}  // namespace

std::string GetConfigFilePath() { return GetAppFilePath(".ini"); }

std::string HttpServerHost(const std::string& host, WORD port) {
  if (port == 80) return host;
  // The colons of a bare IPv6 address would run into the port separator, so it gets brackets
  // unless it already starts with one. The search comes first because front() is undefined on an
  // empty string. Host "srv" with port 8080 gives "srv:8080".
  const bool ipv6 = host.find(':') != std::string::npos && host.front() != '[';
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string HttpServerHost(const std::string& host) { return HttpServerHost(host, g_Settings.HttpServerPort); }

void InitDefaultConfig(TerminalSettings& settings, LoginInfo& info, FontDescription& font) {
  // Puts back every member initializer, which also empties the folder paths, so the folders have
  // to be filled in after this line.
  settings = TerminalSettings{};
  const std::string folder = GetAppDataDir();
  // The parts are joined as they are, so the separator has to come at the end of what
  // GetAppDataDir returns.
  for (const FolderKey& f : kFolders) settings.*f.field = folder + f.folder;
  info.serverAddress = "255.255.255.0";
  // The same number as the default of ServerPort; LoadConfig later overwrites it with the loaded
  // one.
  info.serverPort = 6998;
  info.roomName.clear();
  info.userName.clear();
  info.conferenceId = 0;
  info.meetingMode = 0;
  info.ownUserId = 0;
  info.ownRole = 1;
  // There is no system icon-title font to copy here: the fallback description.
  font = FontDescription{"System", -11, 400, 1};
}

void InitDefaultConfig() { InitDefaultConfig(g_Settings, g_LoginInfo, g_TerminalUIFont); }

void LoadConfig(const std::string& file, TerminalSettings& s, LoginInfo& info, CLogWriter* log,
                std::vector<IniValueProblem>* problemList, int* readError) {
  const ProblemList problems{file, problemList};
  CIniFile ini;
  int error = 0;
  if (!ini.Load(file, &error) && log)
    log->Log(1, "cannot read %s (%s); the defaults stay\n", file.c_str(), std::strerror(error));
  // Written on success too, so the caller need not set it beforehand.
  if (readError) *readError = error;
  for (const IntKey& k : kSystemKeys) ReadIntKey(ini, k, s, log, problems);
  const std::string folderExpected = "至多" + std::to_string(kFolderMax) + "个字节的文件夹路径";
  for (const FolderKey& f : kFolders) {
    std::string value;
    // An empty folder value counts as absent: the current path stays, with no log line and no
    // problem entry.
    if (!ini.Get(kBaseSection, f.name, value) || value.empty()) continue;
    // size() counts bytes, so in UTF-8 a path of 87 Chinese characters is 261 bytes long and is
    // refused.
    if (value.size() > kFolderMax) {
      if (log) log->Log(1, "ini folder %s is longer than %zu bytes; the default is kept\n", f.name, kFolderMax);
      problems.Add(kBaseSection, f.name, value, folderExpected, s.*f.field);
      continue;
    }
    s.*f.field = value;
  }
  for (const IntKey& k : kBaseKeys) ReadIntKey(ini, k, s, log, problems);
  std::string version;
  if (GetBaseOrSystem(ini, "Version", version)) {
    // A Version that is too long is only logged; unlike a folder, it makes no entry in the problem
    // list.
    if (version.size() <= kFolderMax) s.Version = version;
    else if (log) log->Log(1, "ini Version is longer than %zu bytes; ignored\n", kFolderMax);
  }
  std::string port;
  // Read by hand and not from a table row, because an IntKey names one section and this key may
  // stand in either.
  if (GetBaseOrSystem(ini, "ServerPort", port)) {
    long long v = 0;
    if (ParseInteger(port, v) && v >= 1 && v <= 65535) {
      s.ServerPort = static_cast<WORD>(v);
    } else {
      if (log) log->Log(1, "ini value ServerPort=%s is not a port; the default is kept\n", port.c_str());
      std::string inBase;
      // Repeats the first half of the lookup to learn which section supplied the refused text, so
      // that the entry points to the right place. It has to follow the same order as
      // GetBaseOrSystem.
      const char* section = ini.Get(kBaseSection, "ServerPort", inBase) ? kBaseSection : kSystemSection;
      problems.Add(section, "ServerPort", port, "1到65535的端口号", std::to_string(s.ServerPort));
    }
  }
  for (const IntKey& k : kReadOnlyKeys) ReadIntKey(ini, k, s, log, problems);
  std::string device;
  if (ini.Get(kSystemSection, "VideoControlDevice", device) && !device.empty()) {
    if (device.size() <= kFolderMax) s.VideoControlDevice = device;
    else if (log) log->Log(1, "ini VideoControlDevice is longer than %zu bytes; ignored\n", kFolderMax);
  }
  // Runs whether or not the file gave a usable port, so the sign-in record agrees with the
  // settings after each load.
  info.serverPort = s.ServerPort;
}

// Passes neither a log nor a problem list, so refused values leave no trace here.
void LoadConfig() { LoadConfig(GetConfigFilePath(), g_Settings, g_LoginInfo); }

bool SaveConfig(const std::string& file, const TerminalSettings& s, CLogWriter* log, std::string* error,
                int* errorNumber) {
  CIniFile ini;
  std::string reason;
  int number = 0;
  // A file that cannot be read is not replaced: the keys this program does not write would go.
  if (!ini.Load(file, &number)) {
    reason = "cannot read " + file + ": " + std::strerror(number);
  } else {
    // The three loops write 32 + 3 + 3 = 38 keys. The read-only table is left out, so those keys
    // keep the text they have in the file.
    for (const IntKey& k : kSystemKeys) ini.Set(k.section, k.name, IntText(k, s));
    for (const FolderKey& f : kFolders) ini.Set(kBaseSection, f.name, s.*f.field);
    for (const IntKey& k : kBaseKeys) ini.Set(k.section, k.name, IntText(k, s));
    if (ini.Save(file, &reason, &number)) return true;
  }
  // Reached by a failed load and a failed save alike; the outputs are set only on this path.
  if (log) log->Log(1, "saving the settings failed: %s\n", reason.c_str());
  if (error) *error = reason;
  if (errorNumber) *errorNumber = number;
  return false;
}

// Numbers are compared as the text that would be saved. The names come without their section, so a
// key name must not occur in both sections, or CSettingsEdit could not tell the two apart.
std::vector<std::string> DifferingSavedKeys(const TerminalSettings& a, const TerminalSettings& b) {
  std::vector<std::string> keys;
  for (const IntKey& k : kSystemKeys)
    if (IntText(k, a) != IntText(k, b)) keys.push_back(k.name);
  for (const FolderKey& f : kFolders)
    if (a.*f.field != b.*f.field) keys.push_back(f.name);
  for (const IntKey& k : kBaseKeys)
    if (IntText(k, a) != IntText(k, b)) keys.push_back(k.name);
  return keys;
}

bool SaveConfig() { return SaveConfig(GetConfigFilePath(), g_Settings); }

namespace {

// The audio record's ten values, in order.
int TerminalSettings::*const kAudioRecord[] = {
    &TerminalSettings::AudioCapture, &TerminalSettings::AudioPlay, &TerminalSettings::AudioFormat,
    &TerminalSettings::PlayLocal,    &TerminalSettings::Denoise,   &TerminalSettings::FECType,
    &TerminalSettings::AutoFEC,      &TerminalSettings::ASC,       &TerminalSettings::AEC,
    &TerminalSettings::AGC,
};
// Ten values of 4 bytes make 40. This catches an added or dropped entry but not a swapped pair,
// which would silently change the record's layout.
static_assert(std::size(kAudioRecord) * 4 == kAudioSettingsRecordSize);

// The video record's twelve leading i32 values.
int TerminalSettings::*const kVideoInts[] = {
    &TerminalSettings::VideoCaptureDev,  &TerminalSettings::VideoEncoder,     &TerminalSettings::VideoEncodeMode,
    &TerminalSettings::VideoInput,       &TerminalSettings::VideoControlPort, &TerminalSettings::CameraType,
    &TerminalSettings::VideoControlBaud, &TerminalSettings::BitRate,          &TerminalSettings::VideoWidth,
    &TerminalSettings::VideoHeight,      &TerminalSettings::VideoDeNoise,     &TerminalSettings::EnableAvertInterleaved,
};
constexpr size_t kVideoQualityAt = 48, kFrameRateAt = 50, kDeGibbsAt = 52, kShowScaleAt = 56, kNetTypeAt = 58,
                 kRollTimeAt = 60;
// Twelve ints take bytes 0 to 47, so the first 16-bit field starts at 48.
static_assert(std::size(kVideoInts) * 4 == kVideoQualityAt);
// The last field ends at 62, and two spare bytes fill the record up to 64.
static_assert(kRollTimeAt + 2 + 2 == kVideoSettingsRecordSize);

}  // namespace

// `out` must have room for 40 bytes. The cast to DWORD keeps the bit pattern, so a negative value
// comes back unchanged from ReadAudioSettingsRecord.
void WriteAudioSettingsRecord(const TerminalSettings& s, BYTE* out) {
  for (size_t i = 0; i < std::size(kAudioRecord); ++i) PutU32(out, 4 * i, static_cast<DWORD>(s.*kAudioRecord[i]));
}

void ReadAudioSettingsRecord(const BYTE* in, TerminalSettings& s) {
  for (size_t i = 0; i < std::size(kAudioRecord); ++i) s.*kAudioRecord[i] = static_cast<int>(GetU32(in, 4 * i));
}

void WriteVideoSettingsRecord(const TerminalSettings& s, BYTE* out) {
  // Clears the two spare bytes at 62 and 63, which no line below writes; otherwise they would
  // carry whatever the buffer held.
  std::memset(out, 0, kVideoSettingsRecordSize);
  for (size_t i = 0; i < std::size(kVideoInts); ++i) PutU32(out, 4 * i, static_cast<DWORD>(s.*kVideoInts[i]));
  PutU16(out, kVideoQualityAt, s.VideoQuality);
  PutU16(out, kFrameRateAt, s.FrameRate);
  PutU32(out, kDeGibbsAt, static_cast<DWORD>(s.DeGibbs));
  PutU16(out, kShowScaleAt, s.ShowScale);
  PutU16(out, kNetTypeAt, s.NetType);
  PutU16(out, kRollTimeAt, s.RollTime);
}

// `in` must hold 64 bytes. Settings outside the record, such as the title colours, keep their
// values in `s`, and the spare bytes are ignored.
void ReadVideoSettingsRecord(const BYTE* in, TerminalSettings& s) {
  for (size_t i = 0; i < std::size(kVideoInts); ++i) s.*kVideoInts[i] = static_cast<int>(GetU32(in, 4 * i));
  s.VideoQuality = GetU16(in, kVideoQualityAt);
  s.FrameRate = GetU16(in, kFrameRateAt);
  s.DeGibbs = static_cast<int>(GetU32(in, kDeGibbsAt));
  s.ShowScale = GetU16(in, kShowScaleAt);
  s.NetType = GetU16(in, kNetTypeAt);
  s.RollTime = GetU16(in, kRollTimeAt);
}
