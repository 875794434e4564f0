// What a newcomer meets when something is wrong, taken with the X server's real pointer on a
// private Xvfb: a program folder without its skin set, a setting that does not parse, a refused
// password, 邀请加入 without a presence program, selfupdate without its key, and the start-up
// notices of a machine without camera and sound card. Each program runs as a user starts it (its
// own home, runtime folder and settings); its test probe (CONFDESK_TEST_PROBE) only says where a
// thing is and what shows, every click and key is xdotool's, and each test ends with what the
// program tells the user, its exit status and its log. The screen at each step goes to
// build/shots/pointer/start-up-*.png.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "box_text.h"
#include "control_ids.h"
#include "fake_mcu.h"
#include "fake_meeting.h"
#include "fake_presence.h"
#include "minisign_signer.h"
#include "probe_client.h"
#include "scratch_folder.h"
#include "small_disk.h"
#include "window_manager.h"
#include "x_pointer.h"
#include "xvfb_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using pointertest::CXPointer;
using pointertest::NoLatinWordsBut;
using pointertest::NoLineBeginsWithClosingPunctuation;
using pointertest::ShownLines;
using namespace pointertest::ids;

// Controls: a skinned message box's text, the login dialog's account, password and "下一步",
// lobby's user name, selfupdate's status text; 会议 → 邀请加入. (A dialog's "取消" and
// selfupdate's "关闭" are the Cancel button, kCancel.)
constexpr int kBoxText = 598;
constexpr int kAccountEdit = 600, kPasswordEdit = 601, kNextStep = 567;
constexpr int kLobbyUser = 1002;
constexpr int kUpgradeStatus = 1000;
constexpr int kInvite = 33044;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string Dump(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }

std::string GetFileName(const std::string& path) { return fs::path(path).filename().string(); }

std::string BinFolder() { return fs::path(CONFDESK_PATH).parent_path().string(); }

// A program folder as an installation lays it out: the program (a hard link where the file
// system allows, else a copy; it finds its folder through /proc/self/exe, so a symbolic link
// would not do), the libraries it loads from its own folder, and, when asked, a copy of the skin
// set, which a test may then spoil.
bool InstallProgram(const std::string& folder, const std::string& program, bool withSkins, std::string* error) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  const fs::path target = fs::path(folder) / fs::path(program).filename();
  fs::create_hard_link(program, target, ec);
  if (ec) {
    ec.clear();
    fs::copy_file(program, target, fs::copy_options::overwrite_existing, ec);
  }
  if (ec) {
    *error = "cannot put " + program + " into " + folder + ": " + ec.message();
    return false;
  }
  for (const auto& entry : fs::directory_iterator(BinFolder())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("lib", 0) == 0 && name.find(".so") != std::string::npos)
      fs::create_symlink(entry.path(), fs::path(folder) / name, ec);
  }
  if (withSkins) {
    for (const char* set : {"Skins", "Res"}) {
      fs::copy(fs::path(BinFolder()) / set, fs::path(folder) / set, fs::copy_options::recursive, ec);
      if (ec) {
        *error = std::string("cannot copy the skin set: ") + ec.message();
        return false;
      }
    }
  }
  return true;
}

// One program run: its arguments, environment (on top of the test's, with the program's own
// variables replaced), current folder, standard input and the file its standard output and
// standard error go to.
class CProgramRun {
 public:
  struct Options {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> env;  // "NAME=value"
    std::string folder = ".";
    std::string input;
    std::string output = "/dev/null";
  };

  static Options Launch(std::string program, std::vector<std::string> args, std::vector<std::string> env,
                        std::string folder = ".", std::string input = "", std::string output = "/dev/null") {
    return Options{std::move(program), std::move(args), std::move(env), std::move(folder), std::move(input),
                   std::move(output)};
  }

  ~CProgramRun() { Stop(); }

  bool Start(const Options& o) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string var(*e);
      const std::string name = var.substr(0, var.find('='));
      bool replaced = name == "DISPLAY" || name == "QT_QPA_PLATFORM" || name.rfind("CONFDESK_", 0) == 0 ||
                      name.rfind("SNDIO_", 0) == 0 || name.rfind("VIDCORE_", 0) == 0 || name == "XDG_RUNTIME_DIR";
      for (const std::string& own : o.env) replaced = replaced || own.rfind(name + "=", 0) == 0;
      if (!replaced) env.push_back(var);
    }
    env.insert(env.end(), o.env.begin(), o.env.end());
    int input[2];
    if (pipe2(input, O_CLOEXEC) != 0) return false;
    m_pid = fork();
    if (m_pid < 0) return false;
    if (m_pid == 0) {
      dup2(input[0], 0);
      const int out = open(o.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
      }
      if (chdir(o.folder.c_str()) != 0) _exit(126);
      std::vector<std::string> all{o.program};
      all.insert(all.end(), o.args.begin(), o.args.end());
      std::vector<char*> argv, envp;
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      for (auto& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      execve(o.program.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    close(input[0]);
    if (!o.input.empty()) (void)!write(input[1], o.input.data(), o.input.size());
    close(input[1]);
    return true;
  }

  // The status as waitpid gives it, or -1 when the program still runs after timeoutMs.
  int Wait(int timeoutMs) {
    if (m_pid <= 0) return m_status;
    const int64_t end = NowMs() + timeoutMs;
    for (;;) {
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        m_status = status;
        return status;
      }
      if (NowMs() >= end) return -1;
      usleep(20000);
    }
  }

  void Stop() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    if (Wait(15000) == -1 && m_pid > 0) {
      kill(m_pid, SIGKILL);
      Wait(5000);
    }
  }

  bool Running() { return m_pid > 0 && Wait(0) == -1; }

 private:
  pid_t m_pid = -1;
  int m_status = -1;
};

::testing::AssertionResult ExitedWith(int status, int code) {
  if (status == -1) return ::testing::AssertionFailure() << "the program did not end";
  if (!WIFEXITED(status)) return ::testing::AssertionFailure() << "ended by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) != code) return ::testing::AssertionFailure() << "exit status " << WEXITSTATUS(status);
  return ::testing::AssertionSuccess();
}

class StartUpPointerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CXPointer::Available()) GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    m_xvfb = std::make_unique<deskcasttest::CXvfbServer>(1024, 768);
    ASSERT_TRUE(m_xvfb->Available()) << "no virtual X server";
    m_pointer = std::make_unique<CXPointer>(m_xvfb->Display());
    std::string error;
    ASSERT_TRUE(m_scratch.Create("", "start-up", &error)) << error;
    fs::create_directories(POINTER_SHOTS_DIR);
  }

  // A user of his own: home (the application folder), runtime folder, settings folder.
  std::vector<std::string> UserEnvironment(const std::string& user) {
    const std::string dir = m_scratch.Path(user);
    for (const char* sub : {"/home", "/run", "/config"}) fs::create_directories(dir + sub);
    chmod((dir + "/run").c_str(), 0700);
    m_probe = dir + "/probe";
    return {"DISPLAY=" + m_xvfb->Display(),
            "CONFDESK_HOME=" + dir + "/home",
            "XDG_RUNTIME_DIR=" + dir + "/run",
            "XDG_CONFIG_HOME=" + dir + "/config",
            "CONFDESK_TEST_PROBE=" + m_probe,
            "CONFDESK_AVCONFIG=" + dir + "/avconfig.ini",
            "VIDCORE_FAKE_DEVICES=pattern",
            "SNDIO_BACKEND=null"};
  }
  std::string Home(const std::string& user) { return m_scratch.Path(user) + "/home"; }
  std::string AvConfig(const std::string& user) { return m_scratch.Path(user) + "/avconfig.ini"; }

  QJsonObject Ask(const QJsonObject& request) {
    std::string answer, error;
    if (!AskProbe(m_probe, QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString(), 5000, &answer, &error))
      return QJsonObject{{"ok", false}, {"error", QString::fromStdString(error)}};
    return QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
  }

  // Polls the program's state until `done` holds; the last state goes to *last.
  bool AwaitState(const std::function<bool(const QJsonObject&)>& done, int deadlineMs, QJsonObject* last = nullptr) {
    const int64_t end = NowMs() + deadlineMs;
    for (;;) {
      const QJsonObject answer = Ask(QJsonObject{{"cmd", "state"}});
      const QJsonObject state = answer["state"].toObject();
      if (last) *last = answer;
      if (answer["ok"].toBool() && done(state)) return true;
      if (NowMs() >= end) return false;
      usleep(100000);
    }
  }

  // Polls "where" until it is answered.
  QJsonObject Where(QJsonObject request, int deadlineMs = 5000) {
    request["cmd"] = "where";
    const int64_t end = NowMs() + deadlineMs;
    for (;;) {
      const QJsonObject answer = Ask(request);
      if (answer["ok"].toBool() || NowMs() >= end) return answer;
      usleep(100000);
    }
  }

  ::testing::AssertionResult ClickWhere(const std::string& step, const QJsonObject& where) {
    const QJsonObject place = Where(where);
    if (!place["ok"].toBool()) return ::testing::AssertionFailure() << step << ": " << Dump(place);
    const QJsonArray p = place["point"].toArray();
    if (!m_pointer->ClickAt(p[0].toInt(), p[1].toInt())) return ::testing::AssertionFailure() << step << ": xdotool";
    return ::testing::AssertionSuccess();
  }

  // The text of a control of the program's windows ("" when there is none).
  std::string TextOf(const QString& cls, int id) {
    const QJsonObject answer = Ask(QJsonObject{{"cmd", "text"}, {"class", cls}, {"id", id}});
    return answer["ok"].toBool() ? answer["text"].toString().toStdString() : std::string();
  }

  // The probe's whole answer about a control (its "lines" for a static).
  QJsonObject TextAnswer(const QString& cls, int id) {
    return Ask(QJsonObject{{"cmd", "text"}, {"class", cls}, {"id", id}});
  }

  // Waits until the control's text holds `part`; the last text seen goes to *text.
  bool AwaitText(const QString& cls, int id, const std::string& part, std::string* text, int deadlineMs = 20000) {
    const int64_t end = NowMs() + deadlineMs;
    for (;;) {
      *text = TextOf(cls, id);
      if (text->find(part) != std::string::npos) return true;
      if (NowMs() >= end) return false;
      usleep(100000);
    }
  }

  void Shot(const std::string& name) { m_pointer->GrabScreen(std::string(POINTER_SHOTS_DIR) + "/start-up-" + name + ".png"); }

  std::unique_ptr<deskcasttest::CXvfbServer> m_xvfb;
  std::unique_ptr<CXPointer> m_pointer;
  CScratchFolder m_scratch;
  std::string m_probe;
};

bool WindowShown(const QJsonObject& state, const QString& cls) {
  for (const QJsonValue& w : state["windows"].toArray())
    if (w.toObject()["class"].toString() == cls) return true;
  return false;
}

int WindowsShown(const QJsonObject& state, const QString& cls) {
  int n = 0;
  for (const QJsonValue& w : state["windows"].toArray()) n += w.toObject()["class"].toString() == cls;
  return n;
}

// ------------------------------------------------------------------------------------------------
// A program folder whose skin set is missing or spoilt: a plain box names the folder or the file
// and says to reinstall, OK ends the program with status 1, and the log names it too.

TEST_F(StartUpPointerTest, AProgramWithoutItsSkinSetNamesWhatIsMissingInAPlainBoxAndEnds) {
  struct Case {
    const char* name;
    std::string program;
    const char* log;
    const char* remove;   // a folder or file of the skin set taken away (empty: none)
    const char* garble;   // a file of the skin set that no longer reads as a bitmap (empty: none)
    const char* named;    // what the box and the log name
    const char* shrink = "";  // a file of the skin set replaced by a bitmap of 1 x 1 (empty: none)
  };
  const Case cases[] = {
      {"confdesk-no-skins", CONFDESK_PATH, "confdesk.log", "Skins", "", "Skins"},
      {"confdesk-no-caption", CONFDESK_PATH, "confdesk.log", "Skins/DBFrameCaption.bmp", "", "Skins/DBFrameCaption.bmp"},
      {"confdesk-bad-arrows", CONFDESK_PATH, "confdesk.log", "", "Res/ComboArrow.bmp", "Res/ComboArrow.bmp"},
      // A menu bar button of 1 x 1 would leave an empty bar a click does nothing on.
      {"confdesk-tiny-menu-button", CONFDESK_PATH, "confdesk.log", "", "", "Skins/MenuBarButton.bmp",
       "Skins/MenuBarButton.bmp"},
      {"lobby-no-skins", LOBBY_PATH, "lobby.log", "Skins", "", "Skins"},
      {"lobby-no-background", LOBBY_PATH, "lobby.log", "Skins/back.bmp", "", "Skins/back.bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = m_scratch.Path(std::string(c.name) + "/app");
    std::string error;
    ASSERT_TRUE(InstallProgram(folder, c.program, true, &error)) << error;
    if (*c.remove) fs::remove_all(folder + "/" + c.remove);
    if (*c.garble) WriteFile(folder + "/" + c.garble, "BM not a bitmap");
    if (*c.shrink) {
      // A whole 24-bit bitmap file of one pixel: the 14-byte file header, the 40-byte info header
      // (1 x 1, one plane, 24 bits, no compression) and one row padded to 4 bytes.
      const unsigned char dot[58] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1,
                                     0, 24, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                     142, 80, 40, 0};
      WriteFile(folder + "/" + c.shrink, std::string(reinterpret_cast<const char*>(dot), sizeof dot));
    }
    CProgramRun run;
    CProgramRun::Options o;
    o.program = folder + "/" + fs::path(c.program).filename().string();
    o.env = UserEnvironment(c.name);
    o.folder = folder;
    ASSERT_TRUE(run.Start(o));
    QJsonObject last;
    ASSERT_TRUE(AwaitState([](const QJsonObject& s) { return !s["boxes"].toArray().isEmpty(); }, 30000, &last))
        << "no message box; last answer: " << Dump(last);
    const QJsonObject box = last["state"].toObject()["boxes"].toArray()[0].toObject();
    const std::string text = box["text"].toString().toStdString();
    EXPECT_NE(text.find(c.named), std::string::npos) << text;
    EXPECT_NE(text.find("重新安装"), std::string::npos) << "says what to do: " << text;
    if (*c.shrink) EXPECT_NE(text.find("尺寸 1×1 不够用"), std::string::npos) << "says why: " << text;
    // In the user's words: the reader's own reason stays in the log.
    EXPECT_TRUE(NoLatinWordsBut(text, {folder, c.named, "Skins", fs::path(c.program).filename().string()}));
    EXPECT_TRUE(last["state"].toObject()["windows"].toArray().isEmpty()) << "no window of its own besides the box";
    Shot(c.name);
    ASSERT_TRUE(ClickWhere("确定", QJsonObject{{"box", "确定"}}));
    EXPECT_TRUE(ExitedWith(run.Wait(15000), 1));
    EXPECT_NE(ReadFile(Home(c.name) + "/" + c.log).find(c.named), std::string::npos) << "the log names it too";
  }
}

// ------------------------------------------------------------------------------------------------
// A setting that does not parse is named, with its file, once at start and again in the failure
// it causes: the connection failure names the refused port value, not only the default it used.

TEST_F(StartUpPointerTest, TerminalNamesAServerPortItCannotTakeAtStartAndWhenTheConnectionFails) {
  std::vector<std::string> env = UserEnvironment("alice");
  const std::string ini = Home("alice") + "/confdesk.ini";
  WriteFile(ini, "[BaseParam]\nVersion=2.0.0\nServerPort=abc\n[SystemParam]\nTitleFontColor=white\n");
  CProgramRun run;
  // Nothing listens on 127.0.0.2: the default port used instead of "abc" is refused there.
  ASSERT_TRUE(run.Start(CProgramRun::Launch(CONFDESK_PATH, {"127.0.0.2", "alice", "-"}, env, ".", "alice-pw\n")));
  std::string text;
  ASSERT_TRUE(AwaitText("Static", kBoxText, "ServerPort=abc", &text)) << "start-up notice: " << text;
  EXPECT_NE(text.find(ini), std::string::npos) << text;
  EXPECT_NE(text.find("TitleFontColor=white"), std::string::npos) << text;
  EXPECT_NE(text.find("6998"), std::string::npos) << "the default used: " << text;
  EXPECT_TRUE(NoLineBeginsWithClosingPunctuation(ShownLines(TextAnswer("Static", kBoxText))));
  Shot("terminal-bad-setting");
  ASSERT_TRUE(ClickWhere("确定", QJsonObject{{"class", "CCommonButton"}, {"id", kOk}}));
  ASSERT_TRUE(AwaitText("Static", kBoxText, "127.0.0.2:6998", &text)) << "connection failure: " << text;
  EXPECT_NE(text.find("ServerPort=abc"), std::string::npos) << text;
  EXPECT_NE(text.find(ini), std::string::npos) << text;
  EXPECT_TRUE(NoLineBeginsWithClosingPunctuation(ShownLines(TextAnswer("Static", kBoxText))));
  Shot("terminal-bad-setting-connect");
  ASSERT_TRUE(ClickWhere("确定", QJsonObject{{"class", "CCommonButton"}, {"id", kOk}}));
  EXPECT_TRUE(ExitedWith(run.Wait(15000), 1));
}

// The same notice with application folders whose names grow a letter at a time, so that the
// comma after the file's path ("...中有无法使用的值，已改用默认值：") comes to the right edge of the
// box's first line in one of them: no line of the box begins with it. The folders lie in /tmp
// under a name of digits and one repeated letter, whose width on the screen does not depend on
// a random scratch name.
TEST_F(StartUpPointerTest, NoLineOfTheSettingsNoticeBeginsWithClosingPunctuation) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%07d", static_cast<int>(getpid() % 10000000));
  for (int pad = 11; pad <= 14; ++pad) {
    const std::string home = "/tmp/cdwrap-" + std::string(digits) + std::string(static_cast<size_t>(pad), 'x');
    SCOPED_TRACE(home);
    fs::remove_all(home);
    ASSERT_TRUE(fs::create_directory(home));
    WriteFile(home + "/confdesk.ini", "[BaseParam]\nVersion=2.0.0\nServerPort=abc\n[SystemParam]\nTitleFontColor=white\n");
    std::vector<std::string> env = UserEnvironment("wrap");
    for (std::string& e : env)
      if (e.rfind("CONFDESK_HOME=", 0) == 0) e = "CONFDESK_HOME=" + home;
    CProgramRun run;
    ASSERT_TRUE(run.Start(CProgramRun::Launch(CONFDESK_PATH, {}, env)));
    std::string text;
    EXPECT_TRUE(AwaitText("Static", kBoxText, "ServerPort=abc", &text)) << "start-up notice: " << text;
    const std::vector<std::string> lines = ShownLines(TextAnswer("Static", kBoxText));
    EXPECT_TRUE(NoLineBeginsWithClosingPunctuation(lines));
    if (pad == 12) Shot("settings-notice-lines");
    EXPECT_TRUE(ClickWhere("确定", QJsonObject{{"class", "CCommonButton"}, {"id", kOk}}));
    QJsonObject last;
    EXPECT_TRUE(AwaitState([](const QJsonObject& s) { return WindowShown(s, "CDlgConnectServer"); }, 10000, &last))
        << Dump(last);
    EXPECT_TRUE(ClickWhere("取消", QJsonObject{{"class", "CCommonButton"}, {"id", kCancel}}));
    EXPECT_TRUE(ExitedWith(run.Wait(15000), 1));
    fs::remove_all(home);
  }
}

TEST_F(StartUpPointerTest, LobbyNamesAPortItCannotTakeAtStartAndWhenTheConnectionFails) {
  std::vector<std::string> env = UserEnvironment("alice");
  WriteFile(AvConfig("alice"), "[会议设置]\nauto=1\nmcuip=127.0.0.2\nmcuport=abc\nusername=alice\nUserPassword=alicepw\n");
  CProgramRun run;
  ASSERT_TRUE(run.Start(CProgramRun::Launch(LOBBY_PATH, {}, env)));
  std::string text;
  ASSERT_TRUE(AwaitText("Static", kLobbyBoxText, "mcuport=abc", &text)) << "start-up notice: " << text;
  EXPECT_NE(text.find(AvConfig("alice")), std::string::npos) << text;
  EXPECT_TRUE(NoLineBeginsWithClosingPunctuation(ShownLines(TextAnswer("Static", kLobbyBoxText))));
  Shot("lobby-bad-setting");
  ASSERT_TRUE(ClickWhere("确定", QJsonObject{{"class", "CCommonButton"}, {"id", kOk}}));
  ASSERT_TRUE(AwaitText("Static", kLobbyBoxText, "9999", &text)) << "connection failure: " << text;
  EXPECT_NE(text.find("127.0.0.2"), std::string::npos) << text;
  EXPECT_NE(text.find("mcuport=abc"), std::string::npos) << text;
  Shot("lobby-bad-setting-connect");
  ASSERT_TRUE(ClickWhere("确定", QJsonObject{{"class", "CCommonButton"}, {"id", kOk}}));
  // The login dialog follows; cancelling it ends lobby without a sign-in.
  QJsonObject last;
  ASSERT_TRUE(AwaitState([](const QJsonObject& s) { return WindowShown(s, "CDlgPresenceLogin"); }, 10000, &last))
      << Dump(last);
  m_pointer->Key("Escape");
  EXPECT_TRUE(ExitedWith(run.Wait(15000), 1));
}

// ------------------------------------------------------------------------------------------------
// Where the settings live, when it does not work: a settings file that cannot be read (a folder
// stands in its place) or an application folder that cannot be written (a file stands in its
// path) is told once at start, with the file or folder, the reason and what the program does
// instead; the login dialog follows, and its 取消 ends the program without a second word, as
// nothing changed since.

TEST_F(StartUpPointerTest, TerminalTellsOnceAtStartASettingsFileItCannotReadOrAFolderItCannotWrite) {
  struct Case {
    const char* name;
    std::string home;    // the application folder (CONFDESK_HOME)
    std::string spoil;   // what is made in the way: a folder for the settings file, or a file
    bool spoilIsFolder;
    std::string named;   // what the notice names
    const char* reason;  // the reason in the user's words
    const char* instead; // what the program does instead
  };
  const std::string blocked = m_scratch.Path("blocked");
  const Case cases[] = {
      {"settings-file-is-a-folder", m_scratch.Path("folder-ini/home"), m_scratch.Path("folder-ini/home/confdesk.ini"),
       true, m_scratch.Path("folder-ini/home/confdesk.ini"), "这是一个文件夹", "默认设置"},
      {"folder-cannot-be-written", blocked + "/home", blocked, false, blocked + "/home", "不是文件夹", "无法保存"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> env = UserEnvironment(c.name);
    for (std::string& e : env)
      if (e.rfind("CONFDESK_HOME=", 0) == 0) e = "CONFDESK_HOME=" + c.home;
    if (c.spoilIsFolder) fs::create_directories(c.spoil);
    else WriteFile(c.spoil, "a file where the home folder's parent should be\n");
    CProgramRun run;
    ASSERT_TRUE(run.Start(CProgramRun::Launch(CONFDESK_PATH, {}, env)));
    std::string text;
    ASSERT_TRUE(AwaitText("Static", kBoxText, c.named, &text)) << "start-up notice: " << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    EXPECT_NE(text.find(c.instead), std::string::npos) << text;
    EXPECT_TRUE(NoLatinWordsBut(text, {c.named, GetFileName(c.named)}));
    EXPECT_TRUE(NoLineBeginsWithClosingPunctuation(ShownLines(TextAnswer("Static", kBoxText))));
    Shot(c.name);
    ASSERT_TRUE(ClickWhere("确定", QJsonObject{{"class", "CCommonButton"}, {"id", kOk}}));
    QJsonObject last;
    ASSERT_TRUE(AwaitState([](const QJsonObject& s) { return WindowShown(s, "CDlgConnectServer"); }, 10000, &last))
        << Dump(last);
    ASSERT_TRUE(ClickWhere("取消", QJsonObject{{"class", "CCommonButton"}, {"id", kCancel}}));
    EXPECT_TRUE(ExitedWith(run.Wait(15000), 1)) << "told once: no second box at exit";
  }
}

// ------------------------------------------------------------------------------------------------
// A server name that does not resolve is told as such, with the name as it was given: on the
// command line (the program then ends) and in the login dialog (which stays). Its notice takes
// three lines, more than a person reads in the 5 s a one-line notice stays: it waits for the
// user, and the Esc pressed to close it closes the notice, not the login dialog under it (which
// would end the program). On the bare X server and under a window manager.

TEST_F(StartUpPointerTest, AServerNameThatDoesNotResolveIsToldWithTheName) {
  constexpr const char* kName = "host.invalid";  // a name that never resolves (RFC 6761)
  {
    SCOPED_TRACE("command line");
    std::vector<std::string> env = UserEnvironment("command-line");
    env.push_back("RES_OPTIONS=timeout:1 attempts:1");  // a name service that does not answer is not waited for long
    CProgramRun run;
    ASSERT_TRUE(run.Start(CProgramRun::Launch(CONFDESK_PATH, {kName, "alice", "-"}, env, ".", "alice-pw\n")));
    std::string text;
    ASSERT_TRUE(AwaitText("Static", kBoxText, "无法解析", &text, 30000)) << "notice: " << text;
    EXPECT_NE(text.find(std::string("“") + kName + "”"), std::string::npos) << text;
    EXPECT_TRUE(NoLatinWordsBut(text, {kName, "MCU", "IP"}));
    EXPECT_TRUE(NoLineBeginsWithClosingPunctuation(ShownLines(TextAnswer("Static", kBoxText))));
    Shot("unknown-name-command-line");
    ASSERT_TRUE(ClickWhere("确定", QJsonObject{{"class", "CCommonButton"}, {"id", kOk}}));
    EXPECT_TRUE(ExitedWith(run.Wait(15000), 1));
  }
  for (const bool managed : {false, true}) {
    SCOPED_TRACE(managed ? "login dialog, under a window manager" : "login dialog, bare X server");
    std::unique_ptr<testwm::CWindowManager> wm;
    if (managed) {
      if (!testwm::CWindowManager::Available()) GTEST_SKIP() << "openbox is not installed (scripts/setup installs it)";
      wm = std::make_unique<testwm::CWindowManager>(m_xvfb->Display(), m_scratch.Dir());
      ASSERT_TRUE(wm->Running()) << wm->Failure();
    }
    const std::string user = managed ? "login-dialog-managed" : "login-dialog";
    std::vector<std::string> env = UserEnvironment(user);
    env.push_back("RES_OPTIONS=timeout:1 attempts:1");
    CProgramRun run;
    ASSERT_TRUE(run.Start(CProgramRun::Launch(CONFDESK_PATH, {}, env)));
    QJsonObject last;
    ASSERT_TRUE(AwaitState([](const QJsonObject& s) { return WindowShown(s, "CDlgConnectServer"); }, 30000, &last))
        << Dump(last);
    ASSERT_TRUE(ClickWhere("the server field", QJsonObject{{"class", "ComboBox"}, {"id", kServerCombo}}));
    ASSERT_TRUE(m_pointer->Type(kName));
    ASSERT_TRUE(ClickWhere("the account field", QJsonObject{{"class", "Edit"}, {"id", kAccountEdit}}));
    ASSERT_TRUE(m_pointer->Type("alice"));
    ASSERT_TRUE(ClickWhere("the password field", QJsonObject{{"class", "Edit"}, {"id", kPasswordEdit}}));
    ASSERT_TRUE(m_pointer->Type("alice-pw"));
    ASSERT_TRUE(ClickWhere("下一步", QJsonObject{{"class", "CCommonButton"}, {"id", kNextStep}}));
    std::string text;
    ASSERT_TRUE(AwaitText("Static", kBoxText, kName, &text, 30000)) << "notice: " << text;
    const int64_t shown = NowMs();
    EXPECT_NE(text.find("无法解析"), std::string::npos) << text;
    EXPECT_TRUE(NoLatinWordsBut(text, {kName, "MCU", "IP"}));
    EXPECT_GT(ShownLines(TextAnswer("Static", kBoxText)).size(), 1u) << text;
    EXPECT_TRUE(NoLineBeginsWithClosingPunctuation(ShownLines(TextAnswer("Static", kBoxText))));
    Shot(managed ? "unknown-name-login-dialog-managed" : "unknown-name-login-dialog");
    // Past the 5 s of a one-line notice, and well past them: still up.
    for (const int64_t at : {6000, 15000}) {
      while (NowMs() < shown + at) usleep(100000);
      EXPECT_NE(TextOf("Static", kBoxText).find(kName), std::string::npos) << "the notice is gone after " << at << " ms";
    }
    // Esc closes the notice; the dialog stays, with the name as typed.
    ASSERT_TRUE(m_pointer->Key("Escape"));
    EXPECT_TRUE(AwaitState([&](const QJsonObject& s) {
      return WindowShown(s, "CDlgConnectServer") && !WindowShown(s, "CMessageBox");
    }, 10000, &last)) << "the notice closes, the dialog stays: " << Dump(last);
    EXPECT_TRUE(run.Running()) << "Esc ended the program";
    EXPECT_EQ(TextOf("ComboBox", kServerCombo), kName) << "the name stays as typed";
    ASSERT_TRUE(ClickWhere("取消", QJsonObject{{"class", "CCommonButton"}, {"id", kCancel}}));
    EXPECT_TRUE(ExitedWith(run.Wait(15000), 1));
  }
}

// ------------------------------------------------------------------------------------------------
// A refused password: the login dialog comes back with the server and the user the user gave,
// and an empty password; the room given on the command line is entered once the password is right.

TEST_F(StartUpPointerTest, TerminalLoginDialogKeepsServerUserAndRoomAfterARefusedPassword) {
  fakemcu::Script script;
  std::string error;
  ASSERT_TRUE(fakemcu::LoadScript(TERMINAL_ROOM_JSON, script, error)) << error;
  fakemeeting::CFakeMeeting meeting(script);
  ASSERT_TRUE(meeting.Start(0, &error)) << error;
  std::vector<std::string> env = UserEnvironment("alice");
  ASSERT_TRUE(fakemeeting::WriteTerminalPorts(Home("alice") + "/confdesk.ini", meeting.Ports(), &error)) << error;
  std::ofstream(Home("alice") + "/confdesk.ini", std::ios::app) << "[BaseParam]\nVersion=2.0.0\n";
  CProgramRun run;
  ASSERT_TRUE(run.Start(CProgramRun::Launch(CONFDESK_PATH, {"127.0.0.1", "alice", "-", "1001"}, env, ".", "wrong-pw\n")));
  std::string text;
  ASSERT_TRUE(AwaitText("Static", kBoxText, "用户密码错误", &text)) << text;
  ASSERT_TRUE(ClickWhere("确定", QJsonObject{{"class", "CCommonButton"}, {"id", kOk}}));
  QJsonObject last;
  ASSERT_TRUE(AwaitState([](const QJsonObject& s) { return WindowShown(s, "CDlgConnectServer"); }, 10000, &last))
      << Dump(last);
  EXPECT_EQ(TextOf("ComboBox", kServerCombo), "127.0.0.1");
  EXPECT_EQ(TextOf("Edit", kAccountEdit), "alice");
  EXPECT_EQ(TextOf("Edit", kPasswordEdit), "");
  Shot("terminal-login-kept");
  ASSERT_TRUE(ClickWhere("the password field", QJsonObject{{"class", "Edit"}, {"id", kPasswordEdit}}));
  ASSERT_TRUE(m_pointer->Type("alice-pw"));
  ASSERT_TRUE(ClickWhere("下一步", QJsonObject{{"class", "CCommonButton"}, {"id", kNextStep}}));
  // The room given on the command line is entered without a choice.
  ASSERT_TRUE(AwaitState([](const QJsonObject& s) { return s["login"].toObject()["conference"].toInt() == 1001 &&
                                                          !s["members"].toArray().isEmpty(); },
                         30000, &last))
      << Dump(last);
  run.Stop();
  EXPECT_TRUE(ExitedWith(run.Wait(0), 0));
}

TEST_F(StartUpPointerTest, LobbyLoginDialogKeepsServerAndUserAndEmptiesThePasswordAfterARefusal) {
  fakepresence::Script script;
  std::string error;
  ASSERT_TRUE(fakepresence::LoadScript(LOBBY_DEMO_JSON, script, error)) << error;
  fakepresence::CFakePresence server(script);
  ASSERT_TRUE(server.Start());
  std::vector<std::string> env = UserEnvironment("alice");
  WriteFile(AvConfig("alice"), "[会议设置]\nauto=1\nmcuip=127.0.0.1\nmcuport=" + std::to_string(server.Port()) +
                                   "\nusername=alice\nUserPassword=wrong\n");
  CProgramRun run;
  ASSERT_TRUE(run.Start(CProgramRun::Launch(LOBBY_PATH, {}, env)));
  std::string text;
  ASSERT_TRUE(AwaitText("Static", kLobbyBoxText, "密码", &text)) << text;
  ASSERT_TRUE(ClickWhere("确定", QJsonObject{{"class", "CCommonButton"}, {"id", kOk}}));
  QJsonObject last;
  ASSERT_TRUE(AwaitState([](const QJsonObject& s) { return WindowShown(s, "CDlgPresenceLogin"); }, 10000, &last))
      << Dump(last);
  // A wrong password typed into the dialog is refused too: the box, then the dialog with the
  // server and the user as they were and the password field empty.
  ASSERT_TRUE(ClickWhere("the password field", QJsonObject{{"class", "Edit"}, {"id", kLobbyPassword}}));
  ASSERT_TRUE(m_pointer->Type("still-wrong"));
  ASSERT_TRUE(ClickWhere("登录", QJsonObject{{"class", "CCommonButton"}, {"id", kOk}}));
  ASSERT_TRUE(AwaitText("Static", kLobbyBoxText, "密码", &text)) << text;
  ASSERT_TRUE(ClickWhere("确定", QJsonObject{{"class", "CCommonButton"}, {"id", kOk}}));
  ASSERT_TRUE(AwaitState([](const QJsonObject& s) { return !WindowShown(s, "CDlgPresenceMsgBox"); }, 10000, &last));
  EXPECT_EQ(TextOf("Edit", kLobbyUser), "alice");
  EXPECT_EQ(TextOf("Edit", kLobbyPassword), "");
  Shot("lobby-login-kept");
  // The right password alone signs in: the server field still holds the server.
  ASSERT_TRUE(ClickWhere("the password field", QJsonObject{{"class", "Edit"}, {"id", kLobbyPassword}}));
  ASSERT_TRUE(m_pointer->Type("alicepw"));
  ASSERT_TRUE(ClickWhere("登录", QJsonObject{{"class", "CCommonButton"}, {"id", kOk}}));
  ASSERT_TRUE(AwaitState([](const QJsonObject& s) { return WindowShown(s, "CDlgPresenceMain"); }, 10000, &last))
      << Dump(last);
  EXPECT_TRUE(server.WaitForUser(1));
}

// ------------------------------------------------------------------------------------------------
// selfupdate without its public key: its window says so in one line before it ends the terminal
// of its folder (which keeps running), and 关闭 ends it with status 1.

TEST_F(StartUpPointerTest, SelfupdateWithoutItsKeySaysSoAndLeavesTheTerminalRunning) {
  const std::string folder = m_scratch.Path("upgrade/app");
  std::string error;
  ASSERT_TRUE(InstallProgram(folder, SELFUPDATE_PATH, false, &error)) << error;
  // A stand-in terminal in the folder, the program selfupdate would end first.
  fs::copy_file("/bin/sleep", folder + "/confdesk");
  CProgramRun terminal;
  ASSERT_TRUE(terminal.Start(CProgramRun::Launch(folder + "/confdesk", {"600"}, {}, folder)));
  CProgramRun run;
  ASSERT_TRUE(run.Start(CProgramRun::Launch(folder + "/selfupdate", {"127.0.0.2:1", "confdesk.zip"}, UserEnvironment("upgrade"), folder)));
  std::string text;
  ASSERT_TRUE(AwaitText("Static", kUpgradeStatus, "selfupdate.pub", &text)) << "status: " << text;
  EXPECT_EQ(text.find('\n'), std::string::npos) << "one line: " << text;
  Shot("selfupdate-no-key");
  ASSERT_TRUE(ClickWhere("关闭", QJsonObject{{"class", "Button"}, {"id", kCancel}}));
  EXPECT_TRUE(ExitedWith(run.Wait(15000), 1));
  EXPECT_TRUE(terminal.Running()) << "the terminal was ended for an upgrade that could not happen";
}

// selfupdate with its key against a server it cannot reach: its window says what failed and why in
// the user's words, in one line, and 关闭 ends it with status 1.
TEST_F(StartUpPointerTest, SelfupdateTellsAServerItCannotReachInTheUsersWords) {
  const std::string folder = m_scratch.Path("unreachable/app");
  std::string error;
  ASSERT_TRUE(InstallProgram(folder, SELFUPDATE_PATH, false, &error)) << error;
  WriteFile(folder + "/selfupdate.pub", testkit::CMinisignSigner().PublicKeyFile());
  CProgramRun run;
  // Nothing listens on port 1.
  ASSERT_TRUE(run.Start(CProgramRun::Launch(folder + "/selfupdate", {"127.0.0.1:1", "confdesk.zip"},
                                            UserEnvironment("unreachable"), folder)));
  std::string text;
  ASSERT_TRUE(AwaitText("Static", kUpgradeStatus, "下载升级文件失败", &text, 30000)) << "status: " << text;
  EXPECT_NE(text.find("无法连接到服务器"), std::string::npos) << text;
  EXPECT_TRUE(NoLatinWordsBut(text, {"confdesk.zip"}));
  EXPECT_EQ(text.find('\n'), std::string::npos) << "one line: " << text;
  Shot("selfupdate-unreachable");
  ASSERT_TRUE(ClickWhere("关闭", QJsonObject{{"class", "Button"}, {"id", kCancel}}));
  EXPECT_TRUE(ExitedWith(run.Wait(15000), 1));
}

// The terminal of a folder without selfupdate offers the server's new version; the user clicks
// 确定: a notice names the upgrade program and says why it did not start, and the program ends
// (status 1) once it is closed, instead of ending as if an upgrade were under way.
TEST_F(StartUpPointerTest, AnUpgradeProgramThatDoesNotStartIsTold) {
  const std::string folder = m_scratch.Path("no-selfupdate/app");
  std::string error;
  ASSERT_TRUE(InstallProgram(folder, CONFDESK_PATH, true, &error)) << error;
  ASSERT_FALSE(fs::exists(folder + "/selfupdate"));
  fakemcu::Script script;
  ASSERT_TRUE(fakemcu::LoadScript(TERMINAL_ROOM_JSON, script, error)) << error;
  fakemeeting::CFakeMeeting meeting(script);
  ASSERT_TRUE(meeting.Start(0, &error)) << error;
  const std::vector<std::string> env = UserEnvironment("no-selfupdate");
  const std::string ini = Home("no-selfupdate") + "/confdesk.ini";
  ASSERT_TRUE(fakemeeting::WriteTerminalPorts(ini, meeting.Ports(), &error)) << error;
  std::ofstream(ini, std::ios::app) << "[BaseParam]\nVersion=1.0.0\n";
  CProgramRun run;
  ASSERT_TRUE(run.Start(CProgramRun::Launch(folder + "/confdesk", {"127.0.0.1", "alice", "-", "1001"}, env, folder,
                                            "alice-pw\n")));
  std::string text;
  ASSERT_TRUE(AwaitText("Static", kBoxText, "检测到新版本", &text, 30000)) << "the question: " << text;
  ASSERT_TRUE(ClickWhere("确定", QJsonObject{{"class", "CCommonButton"}, {"id", kOk}}));
  const std::string program = folder + "/selfupdate";
  ASSERT_TRUE(AwaitText("Static", kBoxText, "无法启动升级程序", &text, 30000)) << "notice: " << text;
  EXPECT_NE(text.find(program), std::string::npos) << text;
  EXPECT_NE(text.find("文件或文件夹不存在"), std::string::npos) << text;
  EXPECT_TRUE(NoLatinWordsBut(text, {program}));
  EXPECT_TRUE(NoLineBeginsWithClosingPunctuation(ShownLines(TextAnswer("Static", kBoxText))));
  Shot("upgrade-program-missing");
  ASSERT_TRUE(ClickWhere("确定", QJsonObject{{"class", "CCommonButton"}, {"id", kOk}}));
  EXPECT_TRUE(ExitedWith(run.Wait(15000), 1));
  meeting.Stop();
}

// ------------------------------------------------------------------------------------------------
// A signed-in terminal, on the Xvfb, against the fake meeting.

class SignedInPointerTest : public StartUpPointerTest {
 protected:
  // Starts alice (the chair) with `systemIni` added to her settings and `env` added to her
  // environment, and waits until she is in the room.
  void SignIn(const std::string& systemIni, const std::vector<std::string>& env = {}) {
    fakemcu::Script script;
    std::string error;
    ASSERT_TRUE(fakemcu::LoadScript(TERMINAL_ROOM_JSON, script, error)) << error;
    m_meeting = std::make_unique<fakemeeting::CFakeMeeting>(script);
    ASSERT_TRUE(m_meeting->Start(0, &error)) << error;
    std::vector<std::string> all = UserEnvironment("alice");
    for (const std::string& e : env) {
      const std::string name = e.substr(0, e.find('=') + 1);
      for (std::string& a : all)
        if (a.rfind(name, 0) == 0) a = e;
      if (std::none_of(all.begin(), all.end(), [&](const std::string& a) { return a == e; })) all.push_back(e);
    }
    const std::string ini = Home("alice") + "/confdesk.ini";
    ASSERT_TRUE(fakemeeting::WriteTerminalPorts(ini, m_meeting->Ports(), &error)) << error;
    std::ofstream(ini, std::ios::app) << "[BaseParam]\nVersion=2.0.0\n[SystemParam]\nVideoWidth=320\nVideoHeight=240\n"
                                      << systemIni;
    m_output = m_scratch.Path("alice/output.txt");
    ASSERT_TRUE(m_run.Start(CProgramRun::Launch(CONFDESK_PATH, {"127.0.0.1", "alice", "-", "1001"}, all, ".", "alice-pw\n", m_output)));
    QJsonObject last;
    ASSERT_TRUE(AwaitState([](const QJsonObject& s) { return !s["members"].toArray().isEmpty(); }, 30000, &last))
        << "alice is not in the room: " << Dump(last);
  }

  void TearDown() override {
    m_run.Stop();
    if (m_meeting) m_meeting->Stop();
  }

  // The notice's 确定: it goes, and the terminal is still in its meeting.
  void CloseNoticeInMeeting() {
    ASSERT_TRUE(ClickWhere("确定", QJsonObject{{"class", "CCommonButton"}, {"id", kOk}}));
    QJsonObject last;
    EXPECT_TRUE(AwaitState(
        [](const QJsonObject& s) { return !WindowShown(s, "CNoticeDialog") && !s["members"].toArray().isEmpty(); },
        10000, &last))
        << Dump(last);
    EXPECT_TRUE(m_run.Running());
  }

  // A member of the room's script offers alice a file; she accepts it with 确定 on the question.
  void OfferAndAccept(uint32_t fileId, const std::string& name) {
    uint32_t aliceId = 0;
    for (const fakemcu::Member& m : m_meeting->Room().Members())
      if (m.name == "alice") aliceId = m.id;
    ASSERT_NE(aliceId, 0u);
    constexpr uint32_t kRecorderMember = 99;
    ASSERT_TRUE(m_meeting->Room().OfferFile(aliceId, kRecorderMember, fileId, name));
    std::string text;
    ASSERT_TRUE(AwaitText("Static", kNoticeText, name, &text)) << "the question: " << text;
    ASSERT_TRUE(ClickWhere("确定", QJsonObject{{"class", "CCommonButton"}, {"id", kOk}}));
  }

  std::unique_ptr<fakemeeting::CFakeMeeting> m_meeting;
  CProgramRun m_run;
  std::string m_output;
};

// The settings cannot be saved when the program ends (its folder or its ini file went away under
// it): before it ends, a box names the file and the reason, and says that the changed settings are
// lost only when the user changed one. What the terminal adjusts by itself in a meeting (the
// frame rate the ini leaves out taken as a listed one, the FEC level the sound chose) is no change.
TEST_F(SignedInPointerTest, TerminalTellsASaveThatFailsAtExitBeforeItEnds) {
  constexpr int kExitRoom = 32784, kDeGibbs = 2010;
  const struct Case {
    const char* name;
    bool inMeeting;     // else it ends from the login dialog
    bool changeOne;     // 设置 → 视频参数: 后置滤波 (takes effect at once), then 确定
    const char* reason;
    const char* says;   // what the box says of the settings
    const char* never;
    int status;
  } cases[] = {
      {"save-fails-at-exit", false, false, "不是文件夹", "设置没有改动", "已丢失", 1},
      {"save-fails-after-a-meeting", true, false, "这是一个文件夹", "设置没有改动", "已丢失", 0},
      {"save-fails-after-a-change", true, true, "这是一个文件夹", "本次更改的设置已丢失", "没有改动", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(m_scratch.Path("alice"));
    const std::string ini = Home("alice") + "/confdesk.ini";
    if (!c.inMeeting) {
      ASSERT_TRUE(m_run.Start(CProgramRun::Launch(CONFDESK_PATH, {}, UserEnvironment("alice"))));
      QJsonObject last;
      ASSERT_TRUE(AwaitState([](const QJsonObject& s) { return WindowShown(s, "CDlgConnectServer"); }, 30000, &last))
          << Dump(last);
      // The application folder is moved aside and a file takes its place.
      fs::rename(Home("alice"), Home("alice") + ".moved");
      WriteFile(Home("alice"), "not a folder\n");
      ASSERT_TRUE(ClickWhere("取消", QJsonObject{{"class", "CCommonButton"}, {"id", kCancel}}));
    } else {
      ASSERT_NO_FATAL_FAILURE(SignIn(""));
      if (c.changeOne) {
        ASSERT_TRUE(ClickWhere("设置", QJsonObject{{"class", "CMenuBar"}, {"button", "设置"}}));
        ASSERT_TRUE(ClickWhere("视频参数", QJsonObject{{"menuId", kVideoSettings}}));
        ASSERT_TRUE(AwaitState([](const QJsonObject& s) { return WindowShown(s, "CDlgVideoConfig"); }, 10000));
        ASSERT_TRUE(ClickWhere("后置滤波", QJsonObject{{"id", kDeGibbs}, {"title", "后置滤波"}}));
        ASSERT_TRUE(ClickWhere("确定", QJsonObject{{"id", kOk}, {"title", "确定"}}));
        ASSERT_TRUE(AwaitState([](const QJsonObject& s) { return !WindowShown(s, "CDlgVideoConfig"); }, 10000));
      }
      // The ini file is moved aside and a folder takes its place.
      fs::rename(ini, ini + ".moved");
      fs::create_directory(ini);
      ASSERT_TRUE(ClickWhere("会议", QJsonObject{{"class", "CMenuBar"}, {"button", "会议"}}));
      ASSERT_TRUE(ClickWhere("退出", QJsonObject{{"menuId", kExitRoom}}));
      std::string question;
      ASSERT_TRUE(AwaitText("Static", kNoticeText, "退出会议室", &question)) << question;
      ASSERT_TRUE(ClickWhere("确定", QJsonObject{{"class", "CCommonButton"}, {"id", kOk}}));
    }
    std::string text;
    ASSERT_TRUE(AwaitText("Static", kBoxText, ini, &text)) << "the box at exit: " << text;
    EXPECT_NE(text.find("无法保存"), std::string::npos) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << "the reason: " << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_EQ(text.find(c.never), std::string::npos) << text;
    EXPECT_TRUE(NoLatinWordsBut(text, {ini}));
    EXPECT_TRUE(NoLineBeginsWithClosingPunctuation(ShownLines(TextAnswer("Static", kBoxText))));
    Shot(c.name);
    ASSERT_TRUE(ClickWhere("确定", QJsonObject{{"class", "CCommonButton"}, {"id", kOk}}));
    EXPECT_TRUE(ExitedWith(m_run.Wait(15000), c.status));
    if (m_meeting) m_meeting->Stop();
  }
}

// 会议 → 邀请加入 without avconfig.ini: a notice names the file and the key to write.
TEST_F(SignedInPointerTest, InviteWithoutAPresenceProgramSaysWhatToFix) {
  ASSERT_NO_FATAL_FAILURE(SignIn(""));
  ASSERT_FALSE(fs::exists(AvConfig("alice")));
  ASSERT_TRUE(ClickWhere("会议", QJsonObject{{"class", "CMenuBar"}, {"button", "会议"}}));
  const QJsonObject entry = Where(QJsonObject{{"menuId", kInvite}});
  ASSERT_TRUE(entry["ok"].toBool()) << Dump(entry);
  ASSERT_TRUE(entry["enabled"].toBool()) << "邀请加入 is offered";
  ASSERT_TRUE(ClickWhere("邀请加入", QJsonObject{{"menuId", kInvite}}));
  std::string text;
  ASSERT_TRUE(AwaitText("Static", kNoticeText, AvConfig("alice"), &text)) << "notice: " << text;
  EXPECT_NE(text.find("[邀请加入]"), std::string::npos) << text;
  EXPECT_NE(text.find("path="), std::string::npos) << text;
  EXPECT_TRUE(NoLineBeginsWithClosingPunctuation(ShownLines(TextAnswer("Static", kNoticeText))));
  Shot("invite-without-avconfig");
  ASSERT_TRUE(ClickWhere("确定", QJsonObject{{"class", "CCommonButton"}, {"id", kOk}}));

  // A path to a program that is not there: the reason in the user's words, the path as written.
  const std::string missing = m_scratch.Path("alice/no-such-lobby");
  WriteFile(AvConfig("alice"), "[邀请加入]\npath=" + missing + "\n");
  ASSERT_TRUE(AwaitState([](const QJsonObject& s) { return !WindowShown(s, "CNoticeDialog"); }, 10000));
  ASSERT_TRUE(ClickWhere("会议", QJsonObject{{"class", "CMenuBar"}, {"button", "会议"}}));
  ASSERT_TRUE(ClickWhere("邀请加入", QJsonObject{{"menuId", kInvite}}));
  ASSERT_TRUE(AwaitText("Static", kNoticeText, missing, &text)) << "notice: " << text;
  EXPECT_NE(text.find("文件或文件夹不存在"), std::string::npos) << text;
  EXPECT_TRUE(NoLatinWordsBut(text, {missing, AvConfig("alice"), "path", "lobby"}));
  EXPECT_TRUE(NoLineBeginsWithClosingPunctuation(ShownLines(TextAnswer("Static", kNoticeText))));
  Shot("invite-missing-program");
  ASSERT_TRUE(ClickWhere("确定", QJsonObject{{"class", "CCommonButton"}, {"id", kOk}}));
}

// A second terminal for the same user with the same application folder: it says that another
// copy is signed in for this user here and ends without signing in; the first one stays in its
// meeting with its files in Temp.
TEST_F(SignedInPointerTest, ASecondTerminalForTheSameUserHereSaysSoAndLeavesTheFirstAsItWas) {
  ASSERT_NO_FATAL_FAILURE(SignIn(""));
  // A file in the first terminal's own folder of Temp.
  std::string own;
  for (const auto& entry : fs::directory_iterator(Home("alice") + "/Temp"))
    if (entry.is_directory() && entry.path().filename().string().rfind("confdesk-", 0) == 0) own = entry.path().string();
  ASSERT_FALSE(own.empty()) << "the first terminal has no folder of its own in Temp";
  const std::string kept = own + "/in-use.txt";
  WriteFile(kept, "the first terminal's\n");
  // The second one runs as the first, with a probe of its own.
  std::vector<std::string> env = UserEnvironment("alice");
  const std::string firstProbe = m_probe;
  const std::string secondProbe = m_scratch.Path("alice/probe-2");
  for (std::string& e : env)
    if (e.rfind("CONFDESK_TEST_PROBE=", 0) == 0) e = "CONFDESK_TEST_PROBE=" + secondProbe;
  m_probe = secondProbe;
  CProgramRun second;
  ASSERT_TRUE(second.Start(CProgramRun::Launch(CONFDESK_PATH, {"127.0.0.1", "alice", "-", "1001"}, env, ".", "alice-pw\n")));
  std::string text;
  const bool told = AwaitText("Static", kBoxText, "另一个视讯终端", &text, 30000);
  if (told) {
    EXPECT_NE(text.find("alice"), std::string::npos) << text;
    EXPECT_NE(text.find(Home("alice")), std::string::npos) << "names the folder: " << text;
    EXPECT_TRUE(NoLatinWordsBut(text, {Home("alice"), "alice"}));
    EXPECT_TRUE(NoLineBeginsWithClosingPunctuation(ShownLines(TextAnswer("Static", kBoxText))));
    Shot("second-terminal");
    EXPECT_TRUE(ClickWhere("确定", QJsonObject{{"class", "CCommonButton"}, {"id", kOk}}));
    EXPECT_TRUE(ExitedWith(second.Wait(15000), 1));
  }
  m_probe = firstProbe;
  ASSERT_TRUE(told) << "the second terminal said nothing; its last box: " << text;
  QJsonObject last;
  EXPECT_TRUE(AwaitState([](const QJsonObject& s) { return !s["members"].toArray().isEmpty(); }, 5000, &last))
      << "the first terminal left its meeting: " << Dump(last);
  EXPECT_TRUE(m_run.Running());
  EXPECT_EQ(ReadFile(kept), "the first terminal's\n") << "its Temp folder was emptied";
}

// A file another member offers when the receive folder cannot take it (a file stands in its
// place): the user accepts with 确定, and a notice names the file, the folder and why, instead of
// a connection failure; the terminal stays in its meeting.
TEST_F(SignedInPointerTest, AnOfferedFileTheReceiveFolderCannotTakeIsToldAsSuch) {
  UserEnvironment("alice");
  const std::string folder = Home("alice") + "/RecvFile";
  WriteFile(folder, "a file where the receive folder should be\n");
  ASSERT_NO_FATAL_FAILURE(SignIn(""));
  ASSERT_NO_FATAL_FAILURE(OfferAndAccept(7, "议程.doc"));
  std::string text;
  ASSERT_TRUE(AwaitText("Static", kBoxText, "无法在接收文件的文件夹", &text)) << "notice: " << text;
  EXPECT_EQ(text.rfind("接收文件议程.doc失败!", 0), 0u) << text;
  EXPECT_NE(text.find(folder), std::string::npos) << text;
  EXPECT_NE(text.find("路径中有一部分不是文件夹"), std::string::npos) << text;
  EXPECT_TRUE(NoLatinWordsBut(text, {folder, "doc"}));
  EXPECT_TRUE(NoLineBeginsWithClosingPunctuation(ShownLines(TextAnswer("Static", kBoxText))));
  Shot("receive-folder-unusable");
  ASSERT_NO_FATAL_FAILURE(CloseNoticeInMeeting());
}

// SIGTERM (a logout, a shutdown) while a file another member offered is being received, accepted
// with 确定: the terminal ends normally and the receive folder is as it was before, without the
// partial file and without an empty file under the offered name that would look received.
TEST_F(SignedInPointerTest, SigtermWhileAFileIsReceivedLeavesTheReceiveFolderAsItWas) {
  UserEnvironment("alice");
  const std::string folder = Home("alice") + "/RecvFile";
  fs::create_directories(folder);
  WriteFile(folder + "/earlier.txt", "a file received before\n");
  ASSERT_NO_FATAL_FAILURE(SignIn(""));
  fakefs::CFakeFileServer& files = m_meeting->Files();
  files.SetRecvChunk(1000);
  files.SetRecvGate(true);  // the body comes piece by piece, as the test releases it
  ASSERT_NO_FATAL_FAILURE(OfferAndAccept(files.AddFile(std::string(4000, 'd')), "议程.doc"));
  files.ReleaseFrames(2);
  // Half of the file is in: the name is reserved and the partial file holds 2000 bytes.
  const auto halfIn = [&] {
    bool reserved = false, partial = false;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
      reserved = reserved || e.path().filename() == "议程.doc";
      partial = partial || (e.path().extension() == ".part" && fs::file_size(e.path(), ec) == 2000);
    }
    return reserved && partial;
  };
  const int64_t end = NowMs() + 20000;
  while (!halfIn() && NowMs() < end) usleep(50000);
  ASSERT_TRUE(halfIn()) << "the receive never got half way";
  Shot("receiving-before-sigterm");
  m_run.Stop();  // SIGTERM
  EXPECT_TRUE(ExitedWith(m_run.Wait(0), 0));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"earlier.txt"});
  EXPECT_EQ(ReadFile(folder + "/earlier.txt"), "a file received before\n");
  files.SetRecvGate(false);
}

// A file offered when the disk of the receive folder is full (a small tmpfs there; as root only):
// accepted with 确定, the notice names the file, the folder and that the disk is full, and stays
// until its 确定; the folder is left as it was and the terminal stays in its meeting.
TEST_F(SignedInPointerTest, AnOfferedFileAFullDiskCannotTakeIsToldWithTheFolder) {
  std::string why;
  if (!CSmallDisk::Available(&why)) GTEST_SKIP() << why;
  UserEnvironment("alice");
  const std::string folder = Home("alice") + "/RecvFile";
  CSmallDisk disk;
  ASSERT_TRUE(disk.Mount(folder, 64 * 1024, &why)) << why;
  ASSERT_TRUE(disk.Fill(8192, &why)) << why;
  ASSERT_NO_FATAL_FAILURE(SignIn(""));
  ASSERT_NO_FATAL_FAILURE(OfferAndAccept(m_meeting->Files().AddFile(std::string(100000, 'f')), "full.bin"));
  std::string text;
  ASSERT_TRUE(AwaitText("Static", kBoxText, "磁盘空间不够", &text)) << "notice: " << text;
  EXPECT_EQ(text.rfind("接收文件full.bin失败!", 0), 0u) << text;
  EXPECT_NE(text.find("\n" + folder + "\n"), std::string::npos) << text;
  EXPECT_TRUE(NoLatinWordsBut(text, {folder, "full.bin"}));
  EXPECT_TRUE(NoLineBeginsWithClosingPunctuation(ShownLines(TextAnswer("Static", kBoxText))));
  Shot("receive-disk-full");
  ASSERT_NO_FATAL_FAILURE(CloseNoticeInMeeting());
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{".filler"});
}

// No camera and no sound card: each start-up notice shows alone, the next once OK closed it.
TEST_F(SignedInPointerTest, StartUpNoticesOfAMachineWithoutCameraAndSoundCardShowOneAtATime) {
  // No capture device (no test pattern; a machine's own camera would still be found), and a sound
  // system without any device: its configuration is empty.
  const std::string alsa = m_scratch.Path("empty-alsa.conf");
  WriteFile(alsa, "");
  ASSERT_NO_FATAL_FAILURE(SignIn("", {"VIDCORE_FAKE_DEVICES=none", "SNDIO_BACKEND=alsa", "ALSA_CONFIG_PATH=" + alsa}));
  // Each notice on screen is read and closed with its OK. They close by themselves after 5 s too,
  // and the next one takes the same place: a notice that may be near its end (a slow round on a
  // loaded machine) is left to close by itself, so that a click never lands on the one after it.
  // The test watches that never two show at once and that each shows, in the order they were
  // raised.
  constexpr int64_t kClickableMs = 2500;  // well within the notice's 5 s
  std::vector<std::string> seen;
  QJsonArray raised;
  QJsonObject last;
  int mostAtOnce = 0;
  int64_t previousLook = NowMs();  // the notice on screen now was not there before this
  const int64_t end = NowMs() + 60000;
  while (NowMs() < end) {
    const int64_t look = NowMs();
    if (!AwaitState([](const QJsonObject&) { return true; }, 5000, &last)) break;
    const QJsonObject state = last["state"].toObject();
    raised = state["notices"].toArray();
    const int shown = WindowsShown(state, "CNoticeDialog");
    mostAtOnce = std::max(mostAtOnce, shown);
    const std::string text = shown == 0 ? std::string() : TextOf("Static", kNoticeText);
    if (text.empty() || (!seen.empty() && seen.back() == text)) {
      if (shown == 0 && raised.size() >= 2 && seen.size() == size_t(raised.size())) break;
      previousLook = look;
      usleep(100000);
      continue;
    }
    seen.push_back(text);
    Shot("notice-" + std::to_string(seen.size()));
    if (NowMs() - previousLook < kClickableMs && TextOf("Static", kNoticeText) == text)
      ClickWhere("确定", QJsonObject{{"class", "CCommonButton"}, {"id", kOk}});
    previousLook = look;
  }
  EXPECT_EQ(mostAtOnce, 1) << "notices on top of each other: " << Dump(last);
  ASSERT_GE(raised.size(), 2) << "capture and playback cannot start: " << Dump(last);
  std::vector<std::string> expected;
  for (const QJsonValue& v : raised) expected.push_back(v.toString().toStdString());
  EXPECT_EQ(seen, expected) << "each raised notice shows, in its turn";
  std::string all;
  for (const std::string& t : seen) all += t + "\n";
  EXPECT_NE(all.find("音频采集"), std::string::npos) << all;
  EXPECT_NE(all.find("音频播放"), std::string::npos) << all;
}

// The console of a terminal that signed in and took part in a meeting stays empty: what the
// libraries write for a debugger goes to the terminal's log.
TEST_F(SignedInPointerTest, ASignedInTerminalWritesNothingOnTheConsole) {
  ASSERT_NO_FATAL_FAILURE(SignIn(""));
  // The sound starts (the noise suppression says so for a debugger) soon after the sign-in.
  const int64_t end = NowMs() + 20000;
  while (NowMs() < end && ReadFile(Home("alice") + "/confdesk.log").find("init_ans") == std::string::npos) usleep(100000);
  m_run.Stop();
  EXPECT_TRUE(ExitedWith(m_run.Wait(0), 0));
  EXPECT_EQ(ReadFile(m_output), "") << "standard output and standard error";
  EXPECT_NE(ReadFile(Home("alice") + "/confdesk.log").find("init_ans"), std::string::npos)
      << "the libraries' debugger lines are in the log";
}

}  // namespace
