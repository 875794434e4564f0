/*
 * Finds the shared avconfig.ini and turns its text values into checked settings, program paths and
 * messages for the user. Callers pass the file's path to each reader, which loads the file again,
 * so no state is kept between calls. Numbers go through one strict parser, and each reader then
 * applies its own range and default.
 */
#include "avconfig.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "ini_file.h"
#include "paths.h"
#include "system_error_text.h"

namespace {

// False covers both an unreadable file and a missing key; callers that must tell them apart load
// the file themselves.
bool GetValue(const std::string& file, const char* section, const char* key, std::string& value) {
  CIniFile ini;
  return ini.Load(file) && ini.Get(section, key, value);
}

// The format must take exactly two strings, so a message with one value passes "" for the second.
void Log(CLogWriter* log, const char* format, const char* a, const char* b) {
  if (log) log->Log(1, format, a, b);
}

}  // namespace

std::string GetAvConfigPath() {
  // A variable that is set but empty counts as unset.
  if (const char* over = std::getenv("CONFDESK_AVCONFIG"); over && *over) return over;
  std::string path = GetProgramPath();
  // Two rounds drop the program name and its folder: /opt/app/bin/lobby becomes /opt/app/bin, then
  // /opt/app. When no slash is left the path turns empty, giving /avconfig.ini.
  for (int i = 0; i < 2; ++i) {
    const size_t slash = path.find_last_of('/');
    path = slash == std::string::npos ? std::string() : path.substr(0, slash);
  }
  return path + "/avconfig.ini";
}

bool ParseAvConfigInt(const std::string& text, long& value) {
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  // A digit must follow the sign directly, so "+ 5", "-" and empty text are refused here; strtol
  // alone would return 0 for them without an error.
  const char* digits = (*p == '+' || *p == '-') ? p + 1 : p;
  if (*digits < '0' || *digits > '9') return false;
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so an earlier ERANGE would otherwise refuse
  // a good number.
  errno = 0;
  const long v = std::strtol(p, &end, 10);
  if (errno == ERANGE) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0') return false;
  // The caller's value changes only on success.
  value = v;
  return true;
}

AvSignInSettings ReadAvSignInSettings(const std::string& file, CLogWriter* log, std::vector<IniValueProblem>* problems) {
  // Records one refused value together with the value that stays in force; does nothing when the
  // caller gave no list.
  auto refused = [&](const char* key, const std::string& value, const char* expected, const std::string& kept) {
    if (problems) problems->push_back({file, kAvSectionMeeting, key, value, expected, kept});
  };
  AvSignInSettings s;
  CIniFile ini;
  if (!ini.Load(file)) {
    Log(log, "%s cannot be read%s; the sign-in settings take their defaults\n", file.c_str(), "");
    return s;
  }
  std::string text;
  if (ini.Get(kAvSectionMeeting, kAvKeyAuto, text)) {
    long v = 0;
    // With "2" or "yes" autoLogin keeps its default, false.
    if (ParseAvConfigInt(text, v) && (v == 0 || v == 1)) s.autoLogin = v == 1;
    else {
      Log(log, "avconfig.ini: \"%s\" is \"%s\", not 0 or 1; automatic sign-in off\n", kAvKeyAuto, text.c_str());
      refused(kAvKeyAuto, text, "0或1", "0");
    }
  }
  if (ini.Get(kAvSectionMeeting, kAvKeyPort, text)) {
    long v = 0;
    // The range is tested on the long before the cast, so 65536 is refused and s.port keeps its
    // default.
    if (ParseAvConfigInt(text, v) && v >= 1 && v <= 65535) s.port = static_cast<int>(v);
    else {
      Log(log, "avconfig.ini: \"%s\" is \"%s\", not a port; 9999 is used\n", kAvKeyPort, text.c_str());
      refused(kAvKeyPort, text, "1到65535的端口号", std::to_string(kAvDefaultPort));
    }
  }
  ini.Get(kAvSectionMeeting, kAvKeyServer, s.server);
  ini.Get(kAvSectionMeeting, kAvKeyUser, s.user);
  return s;
}

bool ReadAvAutoRun(const std::string& file) {
  std::string text;
  long v = 0;
  // "2" and "-1" also count as on; text that is not a number counts as off.
  return GetValue(file, kAvSectionDisplay, kAvKeyAutoRun, text) && ParseAvConfigInt(text, v) && v != 0;
}

std::string ReadAvProgramPath(const std::string& file, const char* section, CLogWriter* log) {
  std::string path;
  if (!GetValue(file, section, kAvKeyPath, path)) return {};
  // The limit counts bytes, not characters: 259 passes, 260 is refused.
  if (path.size() > kAvMaxPathBytes) {
    if (log) log->Log(1, "avconfig.ini: the \"path\" of [%s] is %zu bytes long (at most 259); taken as missing\n",
                      section, path.size());
    return {};
  }
  return path;
}

std::string DescribeMissingAvProgramPath(const std::string& file, const char* section, const std::string& program) {
  const std::string what = "[" + std::string(section) + "] 节中写入 path=" + program + " 的完整路径。";
  // R_OK makes a file that exists but cannot be read give the same message as a missing one.
  if (access(file.c_str(), R_OK) != 0) return "找不到配置文件\n" + file + "\n请建立该文件，在其中的 " + what;
  return "配置文件\n" + file + "\n中没有" + program + "的路径（或超过259个字节）。请在该文件的 " + what;
}

// The error is an errno value the caller must have saved right after the failed start, before
// other calls could change it.
std::string DescribeAvProgramStartFailure(const std::string& file, const char* section, const std::string& program,
                                          const std::string& path, int error) {
  return program + "\n" + path + "\n无法启动（" + SystemErrorText(error) + "）。请检查配置文件\n" + file + "\n中 [" +
         section + "] 的 path。";
}
