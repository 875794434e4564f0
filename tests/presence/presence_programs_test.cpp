// The programs: fake_presence started in the background from a shell script keeps serving and
// ends with exit 0 on SIGINT and on SIGTERM; presencecli refuses bad arguments without connecting;
// lobby ends with exit status 1 when it never signed in or lost its server.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_presence.h"
#include "framed_peer.h"
#include "presence_records.h"
#include "probe_client.h"
#include "scratch_folder.h"

// Runs the programs as child processes and judges them from outside, by exit status, captured
// output, sockets and lobby's probe. The command-line runs go through CProgram, which redirects
// standard input, output and error to files in a scratch folder; the shell test and the lobby
// fixture start their own children. Where a child needs a server, the test opens it in its own
// process first and hands the child its port. Children start in their own time, so a test waits
// for a written line, a received message or a probe answer before its next step. A positive m_pid
// marks a child that has yet to be reaped.
extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Polls for a condition until the deadline (process start-up has no event to wait on).
bool Eventually(const std::function<bool()>& pred, int timeoutMs = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One more check after the deadline, so a condition that came true during the last sleep still
  // counts, and a timeout of 0 checks exactly once.
  return pred();
}

// Runs a program with the given standard input text; its exit status and standard error.
struct ProgramRun {
  // The raw value from waitpid, to be read with WIFEXITED and WEXITSTATUS. It stays -1 when the
  // program did not start, which WIFEXITED does not take for an exit.
  int status = -1;
  std::string out, err;
};

// A program started with the given standard input text, its output going to files.
class CProgram {
 public:
  CProgram(const std::vector<std::string>& args, const std::string& input) {
    const fs::path in = m_temp.Path("in");
    // The temporary stream closes at the end of this statement, so the text is on file before the
    // child opens it.
    std::ofstream(in) << input;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, m_temp.Path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, m_temp.Path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    // The pointers lead into `args`, which must stay unchanged until posix_spawn has returned.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // posix_spawn reports failure by its return value and may leave the pid unspecified, hence the
    // reset that keeps Wait and the destructor away from it.
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~CProgram() {
    // Still positive when a test gave up before Wait. The guard matters because kill with -1 would
    // signal every process the user may signal.
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  ProgramRun Wait() {
    ProgramRun run;
    // Blocks without a time limit. Once reaped, the pid may be given to another process, so it is
    // forgotten here and the destructor leaves it alone.
    if (m_pid > 0 && waitpid(m_pid, &run.status, 0) == m_pid) m_pid = -1;
    run.out = ReadFile(m_temp.Path("out"));
    run.err = ReadFile(m_temp.Path("err"));
    return run;
  }

 private:
  CScratchFolder m_temp{"presence-test"};
  pid_t m_pid = -1;
};

ProgramRun RunProgram(const std::vector<std::string>& args, const std::string& input) {
  return CProgram(args, input).Wait();
}

std::vector<uint8_t> LoginMessage(const char* user, const char* password) {
  std::vector<uint8_t> m(kPresenceLoginSize);
  std::string error;
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot stand
  // in a function that returns one.
  EXPECT_TRUE(WritePresenceLogin({user, password}, m.data(), error));
  return m;
}

}  // namespace

TEST(FakePresenceProgram, ServesInTheBackgroundOfAScriptUntilSigintOrSigterm) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
    CScratchFolder temp{"presence-test"};
    const fs::path out = temp.Path("out"), pidFile = temp.Path("pid"), rcFile = temp.Path("rc");
    // A non-interactive shell starts background jobs with standard input from /dev/null and
    // SIGINT ignored; the fake must still serve and still end on SIGINT.
    const std::string script =
        "\"$0\" --port 0 --script \"$1\" < /dev/null > \"$2\" & pid=$!; echo $pid > \"$3\"; "
        "wait $pid; echo $? > \"$4\"";
    // With -c, the arguments after the script become $0, $1 and so on: the fake is $0, its group
    // file $1, and the output, pid and exit status files are $2 to $4.
    std::vector<std::string> args = {"/bin/sh", "-c", script, FAKE_PRESENCE_PATH, GROUPS_JSON_PATH,
                                     out.string(), pidFile.string(), rcFile.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t shell;
    ASSERT_EQ(posix_spawn(&shell, "/bin/sh", nullptr, nullptr, argv.data(), environ), 0);

    // Waits for the whole line and not just for some bytes, since a half-written port number would
    // parse as a wrong port.
    ASSERT_TRUE(Eventually([&] { return ReadFile(out).find('\n') != std::string::npos; }));
    const std::string portLine = ReadFile(out);
    ASSERT_EQ(portLine.rfind("port ", 0), 0u) << portLine;
    // Skips the five characters of "port ", so "port 40123\n" gives 40123; stoi stops at the line
    // end.
    const auto port = static_cast<uint16_t>(std::stoi(portLine.substr(5)));
    ASSERT_TRUE(Eventually([&] { return ReadFile(pidFile).find('\n') != std::string::npos; }));
    const pid_t fake = std::stoi(ReadFile(pidFile));

    // It answers a sign-in, with its group lists behind the reply.
    auto peer = testkit::CFramedPeer::Connect(port);
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(peer->WriteFrame(LoginMessage("alice", "alicepw")));
    auto reply = peer->ReadFrame();
    ASSERT_TRUE(reply);
    PresenceLoginReply r;
    ASSERT_TRUE(ReadPresenceLoginReply(reply->data(), reply->size(), r));
    EXPECT_EQ(r.length, kPresenceLoginReplySize);
    EXPECT_EQ(r.ownName, "alice");
    auto list = peer->ReadFrame();
    ASSERT_TRUE(list);
    EXPECT_GT(list->size(), kPresenceGroupListHeadSize);

    // The signal goes to the fake alone. The shell sits in `wait`, gets the fake's exit status
    // from it and writes that to the rc file.
    ASSERT_EQ(kill(fake, sig), 0);
    int status = 0;
    // Reaping the shell first makes sure the rc file is complete when it is read.
    ASSERT_EQ(waitpid(shell, &status, 0), shell);
    // A fake killed by the signal instead of handling it would show here as a status above 128,
    // such as 130 for SIGINT.
    EXPECT_EQ(ReadFile(rcFile), "0\n");
    EXPECT_TRUE(peer->WaitClosed());
  }
}

TEST(FakePresenceProgram, MaxSecondsEndsIt) {
  ProgramRun run = RunProgram({FAKE_PRESENCE_PATH, "--port", "0", "--max-seconds", "1"}, "");
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
}

TEST(PresenceCli, BadArgumentsGiveAUsageErrorAndNoConnection) {
  testkit::CLoopbackListener listener;
  const std::string port = std::to_string(listener.Port());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    const char* says;
  };
  // The cases not about the port carry the listener's own, so a wrongly made connection would
  // arrive there. Port 70000 is above 65535; cut to 16 bits it would pass as 4464.
  const std::vector<Case> cases = {
      {"host name", {"--server", "localhost", "--port", port, "--user", "alice"}, "pw\n", "not a dotted IPv4 address"},
      {"malformed address", {"--server", "127.0.1", "--port", port, "--user", "alice"}, "pw\n",
       "not a dotted IPv4 address"},
      {"port 0", {"--server", "127.0.0.1", "--port", "0", "--user", "alice"}, "pw\n", "port"},
      {"port 70000", {"--server", "127.0.0.1", "--port", "70000", "--user", "alice"}, "pw\n", "port"},
      {"empty user", {"--server", "127.0.0.1", "--port", port, "--user", ""}, "pw\n", "user name is empty"},
      {"empty password", {"--server", "127.0.0.1", "--port", port, "--user", "alice"}, "\n", "password is empty"},
      {"no password", {"--server", "127.0.0.1", "--port", port, "--user", "alice"}, "", "password is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {PRESENCECLI_PATH};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramRun run = RunProgram(args, c.input);
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 2);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("usage:"), std::string::npos);
    // The tool has already ended, so a connection it had made would be waiting at the listener by
    // now.
    EXPECT_EQ(listener.Accept(2, 0), nullptr) << "it connected";
  }
}

TEST(PresenceCli, SignsInPrintsGroupsAndEventsAndEndsWithTheConnection) {
  fakepresence::Script script;
  std::string error;
  ASSERT_TRUE(fakepresence::LoadScript(GROUPS_JSON_PATH, script, error)) << error;
  fakepresence::CFakePresence fake(script);
  ASSERT_TRUE(fake.Start());
  // Standard input ends after the refresh: the tool keeps watching until the connection ends.
  CProgram cli({PRESENCECLI_PATH, "--server", "127.0.0.1", "--port", std::to_string(fake.Port()), "--user", "alice"},
               "alicepw\nrefresh\n");
  // 0x0808 is the refresh request. Waiting for it means the tool is signed in and has read all its
  // input before anything is pushed.
  ASSERT_TRUE(fake.WaitForCode(1, 0x0808, 10000));
  ASSERT_TRUE(fake.Push(1, fakepresence::UserStatusMessage(3, 1)));
  ASSERT_TRUE(fake.Push(1, fakepresence::TextMessage(3, 1, {0xC4, 0xE3, 0xBA, 0xC3}, 4)));
  // Codes travel low byte first: these two bytes are 0x0911 and the next message is 0x0912,
  // neither of them known to the tool.
  ASSERT_TRUE(fake.Push(1, {0x11, 0x09}));
  ASSERT_TRUE(fake.Push(1, {0x12, 0x09}));
  fake.CloseClient(1);  // after what was pushed: the client reads it all before the end
  ProgramRun run = cli.Wait();
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.err;
  for (const char* line : {"signed in as 1 \"alice\"", "group 1001 \"周例会\" topic \"本周进度\"",
                           "  member 3 \"张三\" away role 0", "refresh sent", "status: user 3 in group 0 is 在线",
                           "text from user 3: 你好", "从服务器接收到非法命令 (code 0x0911)", "服务器已经断开连接"})
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  // One notice for two unknown codes.
  EXPECT_EQ(run.out.find("0x0912"), std::string::npos);
  EXPECT_EQ(run.out.find("password"), std::string::npos);
}

namespace {

// lobby as a program, signing in (avconfig.ini's "auto") to the fake presence service, offscreen;
// its probe (CONFDESK_TEST_PROBE) tells which windows show and presses their buttons.
class LobbyProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    fakepresence::Script script;
    std::string error;
    ASSERT_TRUE(fakepresence::LoadScript(GROUPS_JSON_PATH, script, error)) << error;
    m_server = std::make_unique<fakepresence::CFakePresence>(script);
    ASSERT_TRUE(m_server->Start());
    for (const char* sub : {"home", "run", "config"}) fs::create_directories(m_dir.Path(sub));
    // XDG_RUNTIME_DIR has to be accessible to its owner only, mode 0700.
    fs::permissions(m_dir.Path("run"), fs::perms::owner_all);
    m_probe = m_dir.Path("probe");
  }
  // Runs after a failed SetUp as well, so both the child and the server may be absent.
  void TearDown() override {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_server) m_server->Stop();
  }

  void Start(const char* password) {
    const fs::path avconfig = m_dir.Path("avconfig.ini");
    std::ofstream(avconfig) << "[会议设置]\nauto=1\nmcuip=127.0.0.1\nmcuport=" << m_server->Port()
                            << "\nusername=alice\nUserPassword=" << password << "\n";
    m_pid = fork();
    ASSERT_GE(m_pid, 0);
    // The variables are set after the fork, so they reach lobby but leave the test process's own
    // environment as it was.
    if (m_pid == 0) {
      setenv("CONFDESK_AVCONFIG", avconfig.c_str(), 1);
      setenv("CONFDESK_HOME", m_dir.Path("home").c_str(), 1);
      setenv("XDG_RUNTIME_DIR", m_dir.Path("run").c_str(), 1);
      setenv("XDG_CONFIG_HOME", m_dir.Path("config").c_str(), 1);
      setenv("CONFDESK_TEST_PROBE", m_probe.c_str(), 1);
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      execl(LOBBY_PATH, LOBBY_PATH, static_cast<char*>(nullptr));
      // Reached only when execl failed. _exit keeps the forked copy from running the test
      // process's exit handlers or flushing its buffers a second time.
      _exit(127);
    }
  }

  // An unanswered request gives an empty string, in which no search succeeds, so polling callers
  // simply try again while lobby starts.
  std::string Ask(const std::string& request) {
    std::string answer;
    return AskProbe(m_probe, request, 5000, &answer) ? answer : std::string();
  }

  // Waits until a top-level window with this title shows, then presses its button `button`.
  bool Press(const std::string& title, const std::string& button) {
    // The title is matched with its quotes, so a longer title that merely contains it does not
    // count.
    if (!Eventually([&] { return Ask(R"({"cmd":"state"})").find("\"title\":\"" + title + "\"") != std::string::npos; },
                    30000))
      return false;
    // The JSON is joined without escaping: titles and button texts must hold no quotes or
    // backslashes.
    return Ask(R"({"cmd":"answer","text":")" + button + "\"}").find("\"ok\":true") != std::string::npos;
  }

  // lobby's exit status; -1 when it did not end in time.
  int ExitStatus() {
    int status = 0;
    // WNOHANG makes waitpid return 0 while lobby runs, which keeps the wait bounded. On a timeout
    // m_pid stays set and TearDown kills the child.
    if (!Eventually([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, 30000)) return -1;
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  CScratchFolder m_dir{"presence-test"};
  std::unique_ptr<fakepresence::CFakePresence> m_server;
  std::string m_probe;
  pid_t m_pid = -1;
};

TEST_F(LobbyProgram, ARefusedSignInLeftAtTheLoginDialogEndsWithStatus1) {
  Start("wrong");
  ASSERT_TRUE(Press("提示", "确定")) << "no notice of the refused sign-in";
  ASSERT_TRUE(Press("登陆", "取消")) << "no login dialog after the refused sign-in";
  EXPECT_EQ(ExitStatus(), 1);
}

TEST_F(LobbyProgram, TheLostPresenceServiceEndsItWithStatus1) {
  Start("alicepw");
  ASSERT_TRUE(m_server->WaitForUser(1, 30000));
  // The server knows the user before lobby shows its main window. Waiting for both means the
  // connection is lost after sign-in and not in the middle of it.
  ASSERT_TRUE(Eventually([&] { return Ask(R"({"cmd":"state"})").find("CDlgPresenceMain") != std::string::npos; },
                         30000));
  ASSERT_TRUE(m_server->CloseClient(1));
  ASSERT_TRUE(Press("提示", "确定")) << "no notice of the lost connection";
  EXPECT_EQ(ExitStatus(), 1);
}

}  // namespace
