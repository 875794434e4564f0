// avconfig.ini: where it is found, the sign-in settings with their value rules, "AutoRun" and the
// program paths.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "avconfig.h"
#include "paths.h"
#include "scoped_env.h"
#include "scratch_folder.h"

using sessiontest::ScopedEnv;

namespace {

// A file that cannot be opened reads as an empty string, so an expectation of empty text also
// holds when no file was created.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A log writer into a file of the folder, and what it wrote.
struct LogFile {
  // path must stay declared before log: members are initialized in declaration order, and the
  // writer is given path.c_str().
  explicit LogFile(const CScratchFolder& folder) : path(folder.Path("test.log")), log(LOG_TO_FILE, 3, path.c_str(), false) {}
  std::string Text() { return ReadText(path); }
  std::string path;
  CLogWriter log;
};

}  // namespace

TEST(AvConfig, LiesAboveTheProgramFolderUnlessTheEnvironmentNamesIt) {
  {
    ScopedEnv none("CONFDESK_AVCONFIG", "");
    // The test program sits in <build>/bin: the file is <build>/avconfig.ini.
    std::string bin = GetAppDir();  // ends with '/'
    // Without this the search for the last slash would find the trailing one and strip nothing.
    // For example, /b/bin/ becomes /b/bin, then /b, and the expected file is /b/avconfig.ini.
    bin.pop_back();
    EXPECT_EQ(GetAvConfigPath(), bin.substr(0, bin.find_last_of('/')) + "/avconfig.ini");
  }
  ScopedEnv over("CONFDESK_AVCONFIG", "/etc/confdesk/avconfig.ini");
  EXPECT_EQ(GetAvConfigPath(), "/etc/confdesk/avconfig.ini");
}

TEST(AvConfig, EveryKeyMissingGivesTheDefaults) {
  CScratchFolder folder{"session-test"};
  const std::string file = folder.Path("avconfig.ini");
  // The last text does set mcuport, but under another section, so a port of 9999 shows that the
  // key counts only in its own section.
  for (const char* text : {"", "[会议设置]\n", "[other]\nmcuport=1\n"}) {
    SCOPED_TRACE(text);
    // The temporary stream closes at the end of the statement, so the text is on disk before it is
    // read. Opening it also truncates what the previous pass wrote.
    std::ofstream(file) << text;
    const AvSignInSettings s = ReadAvSignInSettings(file);
    EXPECT_EQ(s.port, 9999);
    EXPECT_FALSE(s.autoLogin);
    EXPECT_EQ(s.server, "");
    EXPECT_EQ(s.user, "");
    EXPECT_FALSE(ReadAvAutoRun(file));
    EXPECT_EQ(ReadAvProgramPath(file, kAvSectionStartMeeting), "");
  }
  // An absent file gives the same defaults as an empty one and is no error to the caller.
  const AvSignInSettings none = ReadAvSignInSettings(folder.Path("absent.ini"));
  EXPECT_EQ(none.port, 9999);
  EXPECT_FALSE(none.autoLogin);
}

TEST(AvConfig, ValueRules) {
  struct Case {
    const char* key;
    std::string value;
    int port;
    bool autoLogin;
    bool logged;
  };
  // Ports run from 1 to 65535, and spaces around the number are allowed. A refused value gives the
  // default and is never clamped or read in part: 65536 becomes 9999, not 65535, and 80x does not
  // become 80. The long row of nines checks a number too big for 64 bits. For auto only 0 and 1
  // are accepted.
  const Case cases[] = {
      {"mcuport", "8000", 8000, false, false},
      {"mcuport", " 65535 ", 65535, false, false},
      {"mcuport", "1", 1, false, false},
      {"mcuport", "abc", 9999, false, true},
      {"mcuport", "80x", 9999, false, true},
      {"mcuport", "0", 9999, false, true},
      {"mcuport", "65536", 9999, false, true},
      {"mcuport", "-1", 9999, false, true},
      {"mcuport", "99999999999999999999", 9999, false, true},
      {"mcuport", "", 9999, false, true},
      {"auto", "1", 9999, true, false},
      {"auto", "0", 9999, false, false},
      {"auto", "2", 9999, false, true},
      {"auto", "-1", 9999, false, true},
      {"auto", "yes", 9999, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    // A new folder for each case keeps the log to that case's lines, which the search for the key
    // name below depends on.
    CScratchFolder folder{"session-test"};
    LogFile log(folder);
    const std::string file = folder.Path("avconfig.ini");
    // The server and user lines come after the tested key, so the checks on them show that a
    // refused value does not stop the rest from being read.
    std::ofstream(file) << "[会议设置]\n" << c.key << "=" << c.value << "\nmcuip=10.1.2.3\nusername=张三\n";
    std::vector<IniValueProblem> problems;
    const AvSignInSettings s = ReadAvSignInSettings(file, &log.log, &problems);
    EXPECT_EQ(s.port, c.port);
    EXPECT_EQ(s.autoLogin, c.autoLogin);
    EXPECT_EQ(s.server, "10.1.2.3");
    EXPECT_EQ(s.user, "张三");
    EXPECT_EQ(log.Text().find(c.key) != std::string::npos, c.logged) << log.Text();
    // A refused value is also listed for the user, with its file and the default used.
    ASSERT_EQ(problems.size(), c.logged ? 1u : 0u);
    if (c.logged) {
      EXPECT_EQ(problems[0].file, file);
      EXPECT_EQ(problems[0].section, "会议设置");
      EXPECT_EQ(problems[0].key, c.key);
      EXPECT_EQ(problems[0].value, c.value);
      // The default is reported as the text that would stand in the file, so auto shows 0 rather
      // than false.
      EXPECT_EQ(problems[0].kept, std::string(c.key) == "mcuport" ? "9999" : "0");
    }
  }
}

TEST(AvConfig, AutoRunIsReadAtEachCall) {
  CScratchFolder folder{"session-test"};
  const std::string file = folder.Path("avconfig.ini");
  // Looser than the auto key: any number other than 0 switches it on, so 5 and -1 count here
  // although auto refuses 2 and -1. Text that is no number means off.
  const std::pair<const char*, bool> cases[] = {{"0", false}, {"1", true}, {"5", true}, {"-1", true}, {"abc", false}};
  for (const auto& [value, on] : cases) {
    SCOPED_TRACE(value);
    // The same path is rewritten on each pass, so a value remembered from an earlier call would
    // fail as soon as the expected answer changes, as from 0 to 1.
    std::ofstream(file) << "[显示设置]\nAutoRun=" << value << "\n";
    EXPECT_EQ(ReadAvAutoRun(file), on);
  }
}

TEST(AvConfig, AProgramPathOver259BytesCountsAsMissing) {
  CScratchFolder folder{"session-test"};
  const std::string file = folder.Path("avconfig.ini");
  // The slash and 258 letters make 259 bytes, the longest path accepted; one more letter makes
  // 260.
  const std::string longest = "/" + std::string(258, 'p');
  const std::string tooLong = longest + "q";
  {
    // Both writers use the same log file in this folder, so the block closes the first before the
    // second opens.
    LogFile log(folder);
    std::ofstream(file) << "[开始会议]\npath=" << longest << "\n[邀请加入]\npath=/opt/confdesk/bin/lobby\n";
    EXPECT_EQ(ReadAvProgramPath(file, kAvSectionStartMeeting, &log.log), longest);
    // Both sections use the key path, so the section alone tells the two programs apart.
    EXPECT_EQ(ReadAvProgramPath(file, kAvSectionInvite, &log.log), "/opt/confdesk/bin/lobby");
    EXPECT_EQ(log.Text(), "");
  }
  LogFile log(folder);
  std::ofstream(file) << "[开始会议]\npath=" << tooLong << "\n";
  // A path that is too long is dropped, not cut to 259 bytes, since a cut path would name a
  // different program.
  EXPECT_EQ(ReadAvProgramPath(file, kAvSectionStartMeeting, &log.log), "");
  EXPECT_NE(log.Text().find("260 bytes"), std::string::npos) << log.Text();
}
