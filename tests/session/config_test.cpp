// The ini stand-in, the terminal's configuration and the remote-settings records.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <sstream>

#include "ini_file.h"
#include "paths.h"
#include "scoped_env.h"
#include "scratch_folder.h"
#include "settings_edits.h"
#include "terminal_config.h"

using sessiontest::ScopedEnv;

namespace {

// A missing file gives an empty string and no failure here, so a test that checks for the absence
// of text first asserts that the save succeeded.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The text replaces the whole file. The stream closes when the function returns, so a load or save
// on the next line sees the complete text.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

// Every "key=" of a section, as written.
std::set<std::string> KeysOf(const std::string& text, const std::string& section) {
  // Section names and keys are compared exactly as spelled in the file. The result is a sorted
  // set, so it tells which keys are there but neither their order nor whether one stands twice.
  std::set<std::string> keys;
  std::istringstream in(text);
  std::string line, current;
  while (std::getline(in, line)) {
    // For "[SystemParam]" the bracket is found at 12, so 11 characters from position 1 give
    // "SystemParam". Key lines that follow belong to that section until the next header.
    if (!line.empty() && line[0] == '[') current = line.substr(1, line.find(']') - 1);
    else if (current == section && line.find('=') != std::string::npos) keys.insert(line.substr(0, line.find('=')));
  }
  return keys;
}

// Member order matters: the folder is made first, then CONFDESK_HOME points at it, then the ini
// path is built inside it. SetUp fills the defaults last, because the default folders are derived
// from that home. Destruction runs backwards, so the environment object goes before the folder it
// names. A test then writes the ini text, calls LoadConfig, and looks at the settings, or saves
// and reads the file back.
struct ConfigFixture : testing::Test {
  CScratchFolder home{"session-test"};
  ScopedEnv env{"CONFDESK_HOME", home.Dir()};
  std::string file = home.Path("confdesk.ini");
  TerminalSettings s;
  LoginInfo info;
  FontDescription font;
  void SetUp() override { InitDefaultConfig(s, info, font); }
};

}  // namespace

// One file goes through lookups, three writes and two deletions in turn. Each full-text comparison
// depends on the calls before it, so a step cannot be moved or dropped without changing the
// expected text.
TEST(IniFile, CaseInsensitiveLookupKeepsOtherLines) {
  CScratchFolder dir{"session-test"};
  std::string path = dir.Path("a.ini");
  WriteText(path, "; a comment\n[Sect]\nKey = value one\nother=2\n\n[Next]\n# note\nx=1\n");
  EXPECT_EQ(GetPrivateProfileString("sect", "KEY", "d", path.c_str()), "value one");
  EXPECT_EQ(GetPrivateProfileString("sect", "missing", "d", path.c_str()), "d");
  EXPECT_EQ(GetPrivateProfileInt("SECT", "Other", 9, path.c_str()), 2u);
  EXPECT_EQ(GetPrivateProfileInt("SECT", "Key", 9, path.c_str()), 9u);  // no digits: the default
  // The key is found whatever its case and keeps the file's own spelling: the call passes "key",
  // and the line becomes "Key=new", with the blanks around the equals sign gone.
  ASSERT_TRUE(WritePrivateProfileString("SECT", "key", "new", path.c_str()));
  // A new key lands at the end of its section, here after "x=1". The unknown section written next
  // is appended at the end of the file behind a blank line.
  ASSERT_TRUE(WritePrivateProfileString("Next", "y", "2", path.c_str()));
  ASSERT_TRUE(WritePrivateProfileString("Third", "z", "3", path.c_str()));
  EXPECT_EQ(ReadText(path), "; a comment\n[Sect]\nKey=new\nother=2\n\n[Next]\n# note\nx=1\ny=2\n\n[Third]\nz=3\n");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // After a write the file is readable and writable by its owner only, although the test created
  // it with ordinary default permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A null value deletes one key, and a null key deletes the whole section. The blank line that
  // stood before [Third] remains, which is why the expected text ends in two line breaks.
  ASSERT_TRUE(WritePrivateProfileString("Next", "x", nullptr, path.c_str()));
  ASSERT_TRUE(WritePrivateProfileString("Third", nullptr, nullptr, path.c_str()));
  EXPECT_EQ(ReadText(path), "; a comment\n[Sect]\nKey=new\nother=2\n\n[Next]\n# note\ny=2\n\n");
  // Four bytes are just enough for "new" and its NUL. The returned count of 3 leaves the NUL out.
  char small[4];
  EXPECT_EQ(GetPrivateProfileString("Sect", "Key", "", small, sizeof small, path.c_str()), 3u);
  EXPECT_STREQ(small, "new");
}

// With no file to read, LoadConfig must leave what InitDefaultConfig set. This list therefore pins
// the defaults that the other tests of this fixture count on, such as BitRate 256 and ServerPort
// 6998.
TEST_F(ConfigFixture, NoFileGivesEveryDefault) {
  LoadConfig(file, s, info);
  EXPECT_EQ(s.Denoise, 1);
  EXPECT_EQ(s.BitRate, 256);
  EXPECT_EQ(s.VideoControlBaud, 9600);
  EXPECT_EQ(s.VideoWidth, 352);
  EXPECT_EQ(s.VideoQuality, 28);
  EXPECT_EQ(s.FrameRate, 0);
  EXPECT_EQ(s.RollTime, 10);
  EXPECT_EQ(s.TitleFontColor, 0xFFFFFFu);
  EXPECT_EQ(s.TitleBackColor, 0x808080u);
  EXPECT_EQ(s.TitleRollCount, 5);
  EXPECT_EQ(s.MeetRecFileLen, 120);
  EXPECT_EQ(s.deskcastPort, 8888);
  EXPECT_EQ(s.ChatTextColor, 0xFF0000u);
  EXPECT_EQ(s.ServerPort, 6998);
  EXPECT_EQ(s.FileServerPort, 6999);
  EXPECT_EQ(s.UpgradeServerPort, 7001);
  EXPECT_EQ(s.AppicationServerPort, 7002);
  EXPECT_EQ(s.LanPort, 1863);
  EXPECT_TRUE(s.Version.empty());
  EXPECT_EQ(s.PhotoFilePath, home.Dir() + "/Photo");
  EXPECT_EQ(s.RecvFilePath, home.Dir() + "/RecvFile");
  EXPECT_EQ(s.MeetRecordPath, home.Dir() + "/Record");
  // The login record carries its own copy of the server port, so it is checked apart from the one
  // in the settings.
  EXPECT_EQ(info.serverPort, 6998u);
  EXPECT_EQ(info.serverAddress, "255.255.255.0");
  EXPECT_EQ(info.ownRole, 1);
  EXPECT_EQ(font.face, "System");
  EXPECT_EQ(font.height, -11);
  // Only the prefix is compared: the configuration path must lie under the folder that
  // CONFDESK_HOME names, whatever follows it.
  EXPECT_EQ(GetConfigFilePath().substr(0, home.Dir().size()), home.Dir());
}

TEST_F(ConfigFixture, FreshSaveWritesExactlyTheChangeableKeys) {
  // No file exists yet, so each key found afterwards was put there by SaveConfig itself and not
  // kept from older text.
  ASSERT_TRUE(SaveConfig(file, s));
  std::string text = ReadText(file);
  const std::set<std::string> system = {
      "AudioCapture", "AudioPlay", "AudioFormat", "PlayLocal", "Denoise", "FECType", "AutoFEC", "ASC", "AEC", "AGC",
      "VideoCaptureDev", "VideoEncoder", "VideoEncodeMode", "BitRate", "ShowScale", "VideoInput", "VideoControlPort",
      "VideoControlBaud", "EnableAvertInterleaved", "VideoDeNoise", "CameraType", "VideoWidth", "VideoHeight",
      "VideoQuality", "FrameRate", "NetType", "RollTime", "DeGibbs", "TitleFontColor", "TitleBackColor",
      "TitleRollCount", "TitleDelayTime"};
  const std::set<std::string> base = {"PhotoFilePath", "RecvFilePath", "MeetRecordPath", "MeetRecFileLen",
                                      "deskcastPort", "ChatTextColor"};
  // A set swallows duplicates, so this count shows that the expected list holds 32 different
  // names. Adding a saved key means changing both the list and this number.
  EXPECT_EQ(system.size(), 32u);
  EXPECT_EQ(KeysOf(text, "SystemParam"), system);
  EXPECT_EQ(KeysOf(text, "BaseParam"), base);
  // Colours are written in decimal: 0xFFFFFF becomes 16777215 and 0xFF0000 becomes 16711680.
  EXPECT_NE(text.find("TitleFontColor=16777215\n"), std::string::npos);
  EXPECT_NE(text.find("ChatTextColor=16711680\n"), std::string::npos);
  // The search is for a substring, so it also rules out the longer names that end the same way,
  // such as FileServerPort and HttpServerPort.
  EXPECT_EQ(text.find("ServerPort"), std::string::npos);
  EXPECT_EQ(text.find("Version"), std::string::npos);
  // The order of the keys follows the list.
  EXPECT_LT(text.find("AudioCapture="), text.find("AGC="));
  // KeysOf returns sorted names and cannot show the order in the file, so the order is checked by
  // text positions: AudioCapture before AGC before TitleDelayTime.
  EXPECT_LT(text.find("AGC="), text.find("TitleDelayTime="));
}

TEST_F(ConfigFixture, SaveKeepsTheLoginDialogsKeysUnknownKeysAndComments) {
  // The text mixes keys SaveConfig writes (BitRate) with ones it does not write (IP0, UserPWD,
  // ServerPort, MyOwnKey) and comments in both sections. A save has to edit the existing text and
  // not build a new file from the settings.
  std::string before = "; written by hand\n[SystemParam]\nIP0=10.0.0.1\nIP9=10.0.0.9\nUserName=alice\nReserve=1\n"
                       "UserPWD=sbx1:abc\nBitRate=512\nMyOwnKey=keep me\n[BaseParam]\nServerPort=7000\n"
                       "; about the version\nVersion=3.1\n";
  WriteText(file, before);
  LoadConfig(file, s, info);
  EXPECT_EQ(s.BitRate, 512);
  // The changed value proves that the save really wrote the file. Without it, a save that did
  // nothing would pass the checks for kept lines.
  s.BitRate = 1024;
  ASSERT_TRUE(SaveConfig(file, s));
  std::string text = ReadText(file);
  for (const char* kept : {"; written by hand\n", "IP0=10.0.0.1\n", "IP9=10.0.0.9\n", "UserName=alice\n",
                           "Reserve=1\n", "UserPWD=sbx1:abc\n", "MyOwnKey=keep me\n", "ServerPort=7000\n",
                           "; about the version\n", "Version=3.1\n", "BitRate=1024\n"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept;
}

TEST_F(ConfigFixture, FailedSaveReportsAndLeavesTheOldFile) {
  WriteText(file, "[SystemParam]\nBitRate=512\n");
  // The save runs in a child whose file size limit stops any write (a full disk, or for a user
  // other than root a read-only folder).
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Going over the file size limit raises SIGXFSZ, which by default kills the process. With the
    // signal ignored the write fails with an error instead, and that error is what SaveConfig has
    // to report.
    signal(SIGXFSZ, SIG_IGN);
    // Limits belong to a process, so the one-byte limit stays in the child, and the parent can go
    // on writing files.
    rlimit limit{1, 1};
    setrlimit(RLIMIT_FSIZE, &limit);
    // Root is not held back by permission bits, so the read-only folder is added only for other
    // users. The size limit covers both.
    if (geteuid() != 0) chmod(home.Dir().c_str(), 0500);
    std::string error;
    bool saved = SaveConfig(file, s, nullptr, &error);
    // _exit skips destructors and exit handlers, so the child neither removes the scratch folder
    // the parent still uses nor runs the rest of the test program. Its status carries the verdict:
    // 0 only when the save failed and gave a text.
    _exit(!saved && !error.empty() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // The folder's mode is shared with the parent, unlike the limit. It is restored before the first
  // ASSERT that could leave the test, so that the folder can be emptied again.
  chmod(home.Dir().c_str(), 0700);
  // A child killed by a signal has no exit status to read, so a normal exit is established first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadText(file), "[SystemParam]\nBitRate=512\n");
}

// A settings file that is there but cannot be read (a folder of its name; for a user other than
// root also one without read permission) keeps every value as it was and says why with its errno
// value; a save does not replace it. A missing file is no failure. The same errno values come
// from an application folder that cannot be written.
TEST_F(ConfigFixture, AFileThatCannotBeReadIsToldWithItsReasonAndNotReplaced) {
  // The make function puts the obstacle at the ini path. An error value of 0 means that the call
  // is expected to succeed.
  struct Case {
    const char* name;
    std::function<void()> make;
    int readError;  // what LoadConfig says
    int saveError;  // what SaveConfig says
  };
  const Case cases[] = {
      {"missing", [] {}, 0, 0},
      {"a folder", [&] { std::filesystem::create_directory(file); }, EISDIR, EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The save in the "missing" case creates an ordinary file, which has to go before the next
    // case can make a folder of the same name.
    std::filesystem::remove_all(file);
    c.make();
    TerminalSettings loaded = s;
    // The start value -1 is neither success nor the expected errno value, so a pass shows that
    // LoadConfig stored a result, including the 0 for a missing file.
    int readError = -1;
    LoadConfig(file, loaded, info, nullptr, nullptr, &readError);
    EXPECT_EQ(readError, c.readError);
    EXPECT_TRUE(DifferingSavedKeys(loaded, s).empty()) << "the values stay as they were";
    loaded.BitRate = 1024;
    // This shows that the comparison does notice a changed key, so the empty result before it
    // means something. The changed BitRate also gives the save something to write.
    EXPECT_FALSE(DifferingSavedKeys(loaded, s).empty());
    std::string error;
    int saveError = -1;
    EXPECT_EQ(SaveConfig(file, loaded, nullptr, &error, &saveError), c.saveError == 0) << error;
    if (c.saveError != 0) EXPECT_EQ(saveError, c.saveError);
  }
  EXPECT_TRUE(std::filesystem::is_directory(file)) << "the folder in its place is left alone";
  // A folder that cannot be made because a file stands in its path.
  WriteText(home.Path("plain-file"), "x");
  // A path component that is a plain file gives ENOTDIR. In the next call neither "new" nor
  // "new/home" exists, and both are created on the way to the result 0.
  EXPECT_EQ(FolderWriteError(home.Path("plain-file/home")), ENOTDIR);
  EXPECT_EQ(FolderWriteError(home.Path("new/home")), 0);
  EXPECT_TRUE(std::filesystem::is_directory(home.Path("new/home")));
}

TEST_F(ConfigFixture, BadValuesKeepTheDefaultWithALogLine) {
  // Refused values stand beside good ones, so one bad line must not stop the rest: VideoWidth 640
  // and the record path are taken. Blanks around " 3 " are ignored. The ports 0 and 65536 lie just
  // outside the range 1 to 65535.
  WriteText(file,
            "[SystemParam]\nBitRate=fast\nVideoWidth=640\nVideoQuality=70000\nRollTime=-1\nDenoise= 3 \nServerPort=5000\n"
            "[BaseParam]\ndeskcastPort=0\nFileServerPort=65536\nPhotoFilePath=\nRecvFilePath=" +
                std::string(300, 'r') + "\nMeetRecordPath=/data/records\nServerPort=7000\n");
  std::string logPath = home.Path("config.log");
  {
    // The inner block ends the log writer's life before its file is read back.
    CLogWriter log(LOG_TO_FILE, 3, logPath.c_str(), false);
    LoadConfig(file, s, info, &log);
  }
  EXPECT_EQ(s.BitRate, 256);
  EXPECT_EQ(s.VideoWidth, 640);
  EXPECT_EQ(s.VideoQuality, 28);
  EXPECT_EQ(s.RollTime, 10);
  EXPECT_EQ(s.Denoise, 3);
  EXPECT_EQ(s.deskcastPort, 8888);
  EXPECT_EQ(s.FileServerPort, 6999);
  EXPECT_EQ(s.PhotoFilePath, home.Dir() + "/Photo");
  EXPECT_EQ(s.RecvFilePath, home.Dir() + "/RecvFile");
  EXPECT_EQ(s.MeetRecordPath, "/data/records");
  EXPECT_EQ(s.ServerPort, 7000);  // [BaseParam] comes first
  EXPECT_EQ(info.serverPort, 7000u);
  std::string log = ReadText(logPath);
  // PhotoFilePath is not in this list: its empty value keeps the default too, but no log line is
  // asserted for it.
  for (const char* key : {"BitRate", "VideoQuality", "RollTime", "deskcastPort", "FileServerPort", "RecvFilePath"})
    EXPECT_NE(log.find(key), std::string::npos) << key;
}

// Each value not taken is listed for the user: file, section, key, value, what the key takes and
// the default kept; a refused port is named by the note connection failures carry.
TEST_F(ConfigFixture, ValuesNotTakenAreListedWithTheirFileAndTheDefaultKept) {
  WriteText(file, "[SystemParam]\nTitleFontColor=white\nRollTime=-1\nBitRate=512\nServerPort=abc\n[BaseParam]\n"
                  "RecvFilePath=" + std::string(300, 'r') + "\nDocConvertTimeout=0\n");
  std::vector<IniValueProblem> problems;
  LoadConfig(file, s, info, nullptr, &problems);
  struct Expected {
    const char* section;
    const char* key;
    std::string value;
    std::string kept;
  };
  // The order is the loader's, not the file's: RollTime is reported before TitleFontColor although
  // it stands after it in the text. ServerPort is reported under SystemParam because only that
  // section holds it here.
  const Expected expected[] = {
      {"SystemParam", "RollTime", "-1", "10"},
      {"SystemParam", "TitleFontColor", "white", "16777215"},
      {"BaseParam", "RecvFilePath", std::string(300, 'r'), home.Dir() + "/RecvFile"},
      {"SystemParam", "ServerPort", "abc", "6998"},
      {"BaseParam", "DocConvertTimeout", "0", "300"},
  };
  // A wrong count has to end the test here, since the loop uses the same index for both lists.
  ASSERT_EQ(problems.size(), std::size(expected));
  for (size_t i = 0; i < problems.size(); ++i) {
    SCOPED_TRACE(expected[i].key);
    EXPECT_EQ(problems[i].file, file);
    EXPECT_EQ(problems[i].section, expected[i].section);
    EXPECT_EQ(problems[i].key, expected[i].key);
    // The refused value is reported in full, all 300 characters of the path included.
    EXPECT_EQ(problems[i].value, expected[i].value);
    EXPECT_EQ(problems[i].kept, expected[i].kept);
    EXPECT_FALSE(problems[i].expected.empty());
  }
  EXPECT_EQ(s.BitRate, 512);
  const std::string notice = DescribeIniProblems(problems);
  for (const char* part : {"RollTime=-1", "TitleFontColor=white", "ServerPort=abc", "6998", "[SystemParam]"})
    EXPECT_NE(notice.find(part), std::string::npos) << part << " in " << notice;
  EXPECT_NE(notice.find(file), std::string::npos) << notice;
  // The note concerns one port key. FileServerPort had no refused value, so its note is empty.
  const std::string note = PortSettingNote(problems, "ServerPort");
  for (const std::string& part : {std::string("ServerPort=abc"), std::string("6998"), file})
    EXPECT_NE(note.find(part), std::string::npos) << part << " in " << note;
  EXPECT_EQ(PortSettingNote(problems, "FileServerPort"), "");
  // The list is emptied so that the check after the second load speaks for that load alone.
  problems.clear();
  WriteText(file, "[BaseParam]\nServerPort=7000\n");
  LoadConfig(file, s, info, nullptr, &problems);
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(DescribeIniProblems(problems), "");
}

TEST_F(ConfigFixture, VersionAndServerPortFallBackToSystemParam) {
  WriteText(file, "[SystemParam]\nVersion=2.7\nServerPort=7100\n");
  LoadConfig(file, s, info);
  EXPECT_EQ(s.Version, "2.7");
  EXPECT_EQ(s.ServerPort, 7100);
  EXPECT_EQ(info.serverPort, 7100u);
}

// "HttpServerPort" of [BaseParam] is read only, 80 by default; page downloads take the address
// as "host" for 80 and "host:port" otherwise.
TEST_F(ConfigFixture, HttpServerPortIsReadOnlyAndShapesTheWebAddress) {
  EXPECT_EQ(s.HttpServerPort, 80);
  WriteText(file, "[BaseParam]\nHttpServerPort=8080\n");
  LoadConfig(file, s, info);
  EXPECT_EQ(s.HttpServerPort, 8080);
  // LoadConfig does not reset a key before reading it, so the refused 0 leaves the 8080 of the
  // previous load and not the default 80.
  WriteText(file, "[BaseParam]\nHttpServerPort=0\n");
  LoadConfig(file, s, info);
  EXPECT_EQ(s.HttpServerPort, 8080) << "a value that is not a port keeps the current one";
  ASSERT_TRUE(SaveConfig(file, s));
  // The file still holds "HttpServerPort=0", and a save keeps lines it does not own. So the search
  // is for the loaded value 8080, which would appear only if the save had written the key.
  EXPECT_EQ(ReadText(file).find("HttpServerPort=8080"), std::string::npos) << "never written back";
  struct Case {
    const char* host;
    WORD port;
    const char* expected;
  } cases[] = {{"10.1.2.3", 80, "10.1.2.3"},
               {"10.1.2.3", 8080, "10.1.2.3:8080"},
               {"files.example", 1, "files.example:1"},
               {"::1", 8080, "[::1]:8080"},
               {"::1", 80, "::1"}};
  // An IPv6 address has colons of its own, so it gets brackets when a port follows: "::1" with
  // 8080 becomes "[::1]:8080". With port 80 nothing follows, and it stays bare.
  for (const Case& c : cases) EXPECT_EQ(HttpServerHost(c.host, c.port), c.expected) << c.host << " " << c.port;
}

// What a failed save at exit loses: the keys a person changed (inside a CSettingsEdit) that now
// differ from the settings as loaded. The program's own adjustments outside an edit, and a key
// changed and changed back, are no loss.
TEST(SettingsEdits, OnlyKeysChangedInAnEditAndStillDifferingCount) {
  struct Case {
    const char* name;
    std::function<void(TerminalSettings&)> adjust;  // the program's own, outside any edit
    std::function<void(TerminalSettings&)> edit;    // a person's, inside an edit
    bool differ;
  } cases[] = {
      {"nothing", [](TerminalSettings&) {}, [](TerminalSettings&) {}, false},
      {"adjusted only", [](TerminalSettings& s) { s.FrameRate = 12; s.FECType = 0; }, [](TerminalSettings&) {}, false},
      {"an edit", [](TerminalSettings&) {}, [](TerminalSettings& s) { s.DeGibbs = 1; }, true},
      {"an edit beside an adjustment", [](TerminalSettings& s) { s.FrameRate = 12; },
       [](TerminalSettings& s) { s.RecvFilePath = "/srv/recv"; }, true},
      {"an edit changed back", [](TerminalSettings& s) { s.FrameRate = 12; },
       [](TerminalSettings& s) {
         {
           // This edit is nested in the one the loop opens. The inner edit ends with BitRate at
           // 512, and the outer one puts it back to 256, the loaded value. The key was edited but
           // no longer differs, so nothing counts as lost.
           CSettingsEdit there(s);
           s.BitRate = 512;
         }
         s.BitRate = 256;
       },
       false},
      {"an edit of a key the program had adjusted", [](TerminalSettings& s) { s.FrameRate = 12; },
       [](TerminalSettings& s) { s.FrameRate = 25; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The record of edited keys outlives the individual CSettingsEdit objects. It is cleared
    // before each case, and once more after the loop, so that no case or later test inherits keys.
    ForgetSettingsEdits();
    const TerminalSettings loaded;
    TerminalSettings now = loaded;
    c.adjust(now);
    {
      // The block ends the edit before the result is asked for. The adjustment ran before the edit
      // began, so its changes are not put down to the person.
      CSettingsEdit edit(now);
      c.edit(now);
    }
    EXPECT_EQ(EditedSettingsDiffer(now, loaded), c.differ);
  }
  ForgetSettingsEdits();
}

TEST(SettingsRecords, GoldenBytes) {
  TerminalSettings s;
  // The values are chosen to expose layout mistakes: -1 must come out as four 0xFF bytes, and
  // 0x01020304 as 4, 3, 2, 1, the lowest byte first.
  s.AudioCapture = 1; s.AudioPlay = 2; s.AudioFormat = 3; s.PlayLocal = 0; s.Denoise = -1;
  s.FECType = 4; s.AutoFEC = 1; s.ASC = 0; s.AEC = 1; s.AGC = 0x01020304;
  BYTE audio[kAudioSettingsRecordSize];
  WriteAudioSettingsRecord(s, audio);
  // Ten fields of four bytes each make up the 40 bytes, in the order in which they are assigned
  // above.
  const BYTE expectedAudio[40] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                                  4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 4, 3, 2, 1};
  EXPECT_EQ(std::memcmp(audio, expectedAudio, sizeof audio), 0);

  s.VideoCaptureDev = 1; s.VideoEncoder = 2; s.VideoEncodeMode = 1; s.VideoInput = 3; s.VideoControlPort = 2;
  s.CameraType = 5; s.VideoControlBaud = 9600; s.BitRate = 512; s.VideoWidth = 704; s.VideoHeight = 576;
  s.VideoDeNoise = 1; s.EnableAvertInterleaved = 1; s.VideoQuality = 28; s.FrameRate = 25; s.DeGibbs = 1;
  s.ShowScale = 2; s.NetType = 3; s.RollTime = 10;
  BYTE video[kVideoSettingsRecordSize];
  // The filler makes bytes the writer leaves alone visible: the expected record has zeros in its
  // unused places, so a skipped byte would still read 0xCC.
  std::memset(video, 0xCC, sizeof video);
  WriteVideoSettingsRecord(s, video);
  // Most fields take four bytes, low byte first: 9600 is 0x2580 and gives 0x80, 0x25, 0, 0.
  // VideoQuality with FrameRate, and ShowScale with NetType, share four bytes as two 16-bit
  // values: 28, 0, 25, 0 and 2, 0, 3, 0.
  const BYTE expectedVideo[64] = {1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0,
                                  0x80, 0x25, 0, 0, 0, 2, 0, 0, 0xC0, 2, 0, 0, 0x40, 2, 0, 0, 1, 0, 0, 0,
                                  1, 0, 0, 0, 28, 0, 25, 0, 1, 0, 0, 0, 2, 0, 3, 0, 10, 0, 0, 0};
  EXPECT_EQ(std::memcmp(video, expectedVideo, sizeof video), 0);

  // Both records are read into fresh settings. The fields checked cover the sign, the byte order,
  // and the 16-bit as well as the 32-bit places.
  TerminalSettings back;
  ReadAudioSettingsRecord(audio, back);
  ReadVideoSettingsRecord(video, back);
  EXPECT_EQ(back.Denoise, -1);
  EXPECT_EQ(back.AGC, 0x01020304);
  EXPECT_EQ(back.VideoControlBaud, 9600);
  EXPECT_EQ(back.FrameRate, 25);
  EXPECT_EQ(back.RollTime, 10);
}

// "DocConvertTimeout" of [BaseParam]: the seconds a document conversion may run, read only, 300 by
// default; a value out of 1..86400 keeps the current one.
TEST_F(ConfigFixture, DocConvertTimeoutIsReadOnlyWithinItsRange) {
  EXPECT_EQ(s.DocConvertTimeout, 300);
  WriteText(file, "[BaseParam]\nDocConvertTimeout=45\n");
  LoadConfig(file, s, info);
  EXPECT_EQ(s.DocConvertTimeout, 45);
  WriteText(file, "[BaseParam]\nDocConvertTimeout=0\n");
  LoadConfig(file, s, info);
  EXPECT_EQ(s.DocConvertTimeout, 45);
  ASSERT_TRUE(SaveConfig(file, s));
  // The file still says "DocConvertTimeout=0", so the search is for 45, which only a save that
  // wrote the key could have put there.
  EXPECT_EQ(ReadText(file).find("DocConvertTimeout=45"), std::string::npos) << "never written back";
}
