// The terminal's settings and its ini file (the program's name with ".ini" in the application
// folder). InitDefaultConfig sets every default, LoadConfig overlays what the file holds, and
// SaveConfig writes the changeable settings back, leaving every other line of the file (the
// login dialog's keys, unknown keys, comments) as it was.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "ini_value_problem.h"
#include "log_writer.h"
#include "login_info.h"
#include "win32_types.h"

inline constexpr const char* kSystemSection = "SystemParam";
inline constexpr const char* kBaseSection = "BaseParam";
inline constexpr size_t kFolderMax = 259;  // characters of a folder setting

// A font described without any toolkit: the UI layer makes the font from it.
struct FontDescription {
  std::string face;
  int height = 0;   // negative: character height in pixels, as a LOGFONT gives it
  int weight = 400; // 400 normal, 700 bold
  BYTE charSet = 1; // default character set
};

struct TerminalSettings {
  // [SystemParam], read and written.
  int AudioCapture = 0, AudioPlay = 0, AudioFormat = 0, PlayLocal = 0, Denoise = 1, FECType = 1, AutoFEC = 1,
      ASC = 1, AEC = 1, AGC = 1;
  int VideoCaptureDev = 0, VideoEncoder = 0, VideoEncodeMode = 0, BitRate = 256;
  WORD ShowScale = 0;
  int VideoInput = 0, VideoControlPort = 1, VideoControlBaud = 9600, EnableAvertInterleaved = 0, VideoDeNoise = 1,
      CameraType = 0, VideoWidth = 352, VideoHeight = 288;
  WORD VideoQuality = 28, FrameRate = 0, NetType = 1, RollTime = 10;
  int DeGibbs = 0;
  COLORREF TitleFontColor = 0xFFFFFF, TitleBackColor = 0x808080;
  int TitleRollCount = 5, TitleDelayTime = 0;
  // [BaseParam], read and written.
  std::string PhotoFilePath, RecvFilePath, MeetRecordPath;
  WORD MeetRecFileLen = 120;
  int deskcastPort = 8888;
  COLORREF ChatTextColor = 0xFF0000;
  // [BaseParam], read only ("Version" and "ServerPort" also from [SystemParam] when absent).
  std::string Version;
  WORD ServerPort = 6998, FileServerPort = 6999, UpgradeServerPort = 7001, AppicationServerPort = 7002;
  int LanPort = 1863;
  // [SystemParam], read only: the PTZ camera's serial device; "%d" takes VideoControlPort - 1.
  std::string VideoControlDevice = "/dev/ttyS%d";
  // The web server on the conference and file server hosts (whiteboard pages, updates).
  WORD HttpServerPort = 80;
  // [BaseParam], read only: seconds a document conversion (docpress) may take before it is killed.
  int DocConvertTimeout = 300;
};

extern TerminalSettings g_Settings;
extern FontDescription g_TerminalUIFont;

// The address of a host's web server as page downloads take it: "host" when the port is 80,
// "host:port" otherwise ("[host]:port" for an IPv6 address).
std::string HttpServerHost(const std::string& host, WORD port);
// The same with the configured "HttpServerPort".
std::string HttpServerHost(const std::string& host);

// The ini file's path: the application folder and the program's name with ".ini".
std::string GetConfigFilePath();

// Every default: the settings, the three folders under the application folder, the sign-in
// record's defaults and the UI font.
void InitDefaultConfig(TerminalSettings& settings, LoginInfo& info, FontDescription& font);
void InitDefaultConfig();

// Overlays the file's values. A value that is not a number, out of range, or a folder longer than
// 259 characters keeps the current value, with a log line and, when `problems` is given, an entry
// there. Copies ServerPort into info. A file that exists but cannot be read (a folder of that
// name, no permission) leaves every value as it was, with a log line and its errno value in
// *readError (0 otherwise).
void LoadConfig(const std::string& file, TerminalSettings& settings, LoginInfo& info, CLogWriter* log = nullptr,
                std::vector<IniValueProblem>* problems = nullptr, int* readError = nullptr);
void LoadConfig();

// Writes the 38 changeable keys. False (with a log line, the reason in error and its errno value
// in *errorNumber) when the file cannot be read or written; the old file is then unchanged.
bool SaveConfig(const std::string& file, const TerminalSettings& settings, CLogWriter* log = nullptr,
                std::string* error = nullptr, int* errorNumber = nullptr);
// The names of the keys SaveConfig writes in which two settings records differ (none: they agree).
std::vector<std::string> DifferingSavedKeys(const TerminalSettings& a, const TerminalSettings& b);
bool SaveConfig();

// The remote-settings records carried by the relay: ten i32 audio settings (40 bytes) and the
// video settings (twelve i32, two i16, one i32, three i16 and two spare bytes: 64 bytes), little
// endian, in that order.
inline constexpr size_t kAudioSettingsRecordSize = 40;
inline constexpr size_t kVideoSettingsRecordSize = 64;
void WriteAudioSettingsRecord(const TerminalSettings& settings, BYTE* out);
void ReadAudioSettingsRecord(const BYTE* in, TerminalSettings& settings);
void WriteVideoSettingsRecord(const TerminalSettings& settings, BYTE* out);
void ReadVideoSettingsRecord(const BYTE* in, TerminalSettings& settings);
