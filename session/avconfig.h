// avconfig.ini: the settings file the presence program (lobby) and the terminal (confdesk) share.
// It lies in the parent folder of the folder that holds the running program; CONFDESK_AVCONFIG
// names another file (tests, and installs whose programs sit in /usr/bin). Neither program writes
// the two "path" keys: the installation does.
#pragma once
#include <string>

#include <vector>

#include "ini_value_problem.h"
#include "log_writer.h"

// Sections and keys, exactly as the file spells them.
inline constexpr const char* kAvSectionMeeting = "会议设置";  // "auto", "mcuip", "mcuport", "username", "UserPassword"
inline constexpr const char* kAvKeyAuto = "auto";
inline constexpr const char* kAvKeyServer = "mcuip";
inline constexpr const char* kAvKeyPort = "mcuport";
inline constexpr const char* kAvKeyUser = "username";
inline constexpr const char* kAvKeyPassword = "UserPassword";
inline constexpr const char* kAvSectionDisplay = "显示设置";
inline constexpr const char* kAvKeyAutoRun = "AutoRun";
inline constexpr const char* kAvSectionStartMeeting = "开始会议";  // "path": the terminal
inline constexpr const char* kAvSectionInvite = "邀请加入";        // "path": the presence program
inline constexpr const char* kAvKeyPath = "path";

inline constexpr int kAvDefaultPort = 9999;
// Longest program path the file may give, in bytes; a longer one counts as missing.
inline constexpr size_t kAvMaxPathBytes = 259;

// The file's full path: $CONFDESK_AVCONFIG when set, else the running program's path with its
// last two components removed, followed by "/avconfig.ini".
std::string GetAvConfigPath();

// A whole decimal number (blanks around it and a sign allowed, nothing else); false otherwise.
bool ParseAvConfigInt(const std::string& text, long& value);

// The lobby's settings of section "会议设置" except the password, with the value rules applied
// (each refused value gives a log line): "mcuport" not a number in 1..65535 -> 9999, "auto" other
// than 0 or 1 -> 0. Missing keys take their defaults quietly.
struct AvSignInSettings {
  bool autoLogin = false;
  std::string server;
  int port = kAvDefaultPort;
  std::string user;
};
// Each refused value is also added to `problems` when it is given.
AvSignInSettings ReadAvSignInSettings(const std::string& file, CLogWriter* log = nullptr,
                                      std::vector<IniValueProblem>* problems = nullptr);

// "AutoRun" of "显示设置", read afresh at each call: true when it holds a number other than 0.
bool ReadAvAutoRun(const std::string& file);

// A program's path from key "path" of `section` ("开始会议" or "邀请加入"); empty when the key is
// missing or longer than 259 bytes (a log line: a cut path would name another file).
std::string ReadAvProgramPath(const std::string& file, const char* section, CLogWriter* log = nullptr);

// What the user reads when the program of `section` ("开始会议": the terminal, "邀请加入": the
// presence program) cannot be started: `program` names it ("视讯终端 confdesk"). A missing file
// or "path" says where to write which key; a program that does not start says why (the system's
// errno value in the user's words) and which key names it.
std::string DescribeMissingAvProgramPath(const std::string& file, const char* section, const std::string& program);
std::string DescribeAvProgramStartFailure(const std::string& file, const char* section, const std::string& program,
                                          const std::string& path, int error);
