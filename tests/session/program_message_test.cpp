// Messages between programs: the 12-byte datagram, the receiver's checks of sender and message,
// and IsLiveProgram.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "paths.h"
#include "program_message.h"
#include "scoped_env.h"
#include "scratch_folder.h"

using sessiontest::ScopedEnv;

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A receiver for "lobby" in a private runtime folder, collecting what it accepts.
struct ReceiverFixture : testing::Test {
  CScratchFolder runtime{"session-test"};
  ScopedEnv env{"XDG_RUNTIME_DIR", runtime.Dir()};
  std::string logPath = runtime.Path("messages.log");
  CLogWriter log{LOG_TO_FILE, 3, logPath.c_str(), false};
  CProgramMessageReceiver receiver;
  std::mutex lock;
  std::condition_variable changed;
  std::vector<ProgramMessage> got;  // under lock

  void SetUp() override {
    ASSERT_TRUE(receiver.Open("lobby", {kTerminalNoticeMessage, kShowProgramMessage},
                              [this](const ProgramMessage& m) {
                                std::lock_guard<std::mutex> guard(lock);
                                got.push_back(m);
                                changed.notify_all();
                              },
                              &log));
  }
  // Waits until `count` messages were accepted; what was accepted.
  std::vector<ProgramMessage> WaitFor(size_t count) {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait_for(guard, std::chrono::seconds(10), [&] { return got.size() >= count; });
    return got;
  }
  bool Post(ProgramMessage m) {
    return PostProgramMessage("lobby", static_cast<uint32_t>(getpid()), m.message, m.wParam, m.lParam);
  }
};

}  // namespace

TEST(ProgramMessageBytes, TwelveBytesLittleEndian) {
  uint8_t bytes[kProgramMessageSize];
  WriteProgramMessage({0x464, 0x01020304, 0xA0B0C0D0}, bytes);
  const uint8_t golden[] = {0x64, 0x04, 0, 0, 0x04, 0x03, 0x02, 0x01, 0xD0, 0xC0, 0xB0, 0xA0};
  EXPECT_EQ(0, std::memcmp(bytes, golden, sizeof golden));
  ProgramMessage m;
  ASSERT_TRUE(ReadProgramMessage(golden, sizeof golden, m));
  EXPECT_EQ(m, (ProgramMessage{0x464, 0x01020304, 0xA0B0C0D0}));
  for (size_t length : {0u, 11u, 13u}) EXPECT_FALSE(ReadProgramMessage(golden, length, m)) << length;
  EXPECT_FALSE(ReadProgramMessage(nullptr, 12, m));
}

TEST_F(ReceiverFixture, AcceptsOnlyItsMessagesFromItsOwnUser) {
  struct stat st {};
  ASSERT_EQ(stat(receiver.GetPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(receiver.GetPath(), runtime.Path("lobby." + std::to_string(getpid()) + ".sock"));

  // Ignored: another message id, the right id with other parameters, a short datagram.
  EXPECT_TRUE(Post({WM_TERMINAL_NOTICE + 1, 0, 0}));
  EXPECT_TRUE(Post({WM_TERMINAL_NOTICE, 1124, 0}));
  EXPECT_TRUE(Post({kProgramWmShowWindow, 0, 0}));
  {
    const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, receiver.GetPath().c_str());
    EXPECT_EQ(sendto(fd, "short", 5, 0, reinterpret_cast<sockaddr*>(&address), sizeof address), 5);
    close(fd);
  }
  EXPECT_TRUE(Post(kTerminalNoticeMessage));
  EXPECT_TRUE(Post(kShowProgramMessage));
  const auto got = WaitFor(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], kTerminalNoticeMessage);
  EXPECT_EQ(got[1], kShowProgramMessage);
  receiver.Close();  // joins the thread: every log line is written
  const std::string text = ReadText(logPath);
  EXPECT_NE(text.find("Dropped program message 0x465"), std::string::npos) << text;
  EXPECT_NE(text.find("Dropped program message 0x464 (1124, 0)"), std::string::npos) << text;
  EXPECT_NE(text.find("of 5 bytes"), std::string::npos) << text;
  EXPECT_NE(access(runtime.Path("lobby." + std::to_string(getpid()) + ".sock").c_str(), F_OK), 0);
}

TEST_F(ReceiverFixture, DropsADatagramFromAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to send as another user";
  // The child connects while it may (the socket is its owner's alone), then becomes nobody and
  // sends: the kernel stamps the datagram with the new uid.
  const std::string path = receiver.GetPath();
  const pid_t child = fork();
  if (child == 0) {
    const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(2);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    uint8_t bytes[kProgramMessageSize];
    WriteProgramMessage(kTerminalNoticeMessage, bytes);
    _exit(send(fd, bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes) ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Datagrams keep their order: once the show request is in, the foreign notice was dropped.
  EXPECT_TRUE(Post(kShowProgramMessage));
  const auto got = WaitFor(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], kShowProgramMessage);
  receiver.Close();
  EXPECT_NE(ReadText(logPath).find("from uid 65534"), std::string::npos) << ReadText(logPath);
}

TEST_F(ReceiverFixture, PostingNeverBlocksAndFailsWithoutAReceiver) {
  EXPECT_FALSE(PostProgramMessage("lobby", 0, WM_TERMINAL_NOTICE, 0, 0));
  EXPECT_FALSE(PostProgramMessage("confdesk", static_cast<uint32_t>(getpid()), WM_TERMINAL_NOTICE, 0, 0));
  // A receiver that does not read: posts fail once its queue is full instead of waiting.
  receiver.Close();
  const std::string path = runtime.Path("stalled." + std::to_string(getpid()) + ".sock");
  const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  int sent = 0;
  while (sent < 100000 && PostProgramMessage("stalled", static_cast<uint32_t>(getpid()), WM_TERMINAL_NOTICE, 0, 0))
    ++sent;
  EXPECT_LT(sent, 100000);
  close(fd);
}

TEST(IsLiveProgram, NamesOnlyALiveProcessOfThisUserWithThatExecutable) {
  const uint32_t self = static_cast<uint32_t>(getpid());
  EXPECT_TRUE(IsLiveProgram(self, GetProgramName()));
  EXPECT_FALSE(IsLiveProgram(self, "confdesk"));
  EXPECT_FALSE(IsLiveProgram(0, GetProgramName()));
  // A process that has ended (reaped) and one that is a zombie.
  pid_t child = fork();
  if (child == 0) _exit(0);
  // Unreaped: a zombie has no executable any more.
  for (int i = 0; i < 1000; ++i) {
    std::ifstream status("/proc/" + std::to_string(child) + "/status");
    std::string line;
    bool zombie = false;
    while (std::getline(status, line)) zombie = zombie || line.rfind("State:\tZ", 0) == 0;
    if (zombie) break;
    usleep(1000);
  }
  EXPECT_FALSE(IsLiveProgram(static_cast<uint32_t>(child), GetProgramName()));
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(IsLiveProgram(static_cast<uint32_t>(child), GetProgramName()));
  // Another user's process: pid 1 runs as root; as root, a child that became nobody.
  if (geteuid() == 0) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    child = fork();
    if (child == 0) {
      if (setuid(65534) != 0) _exit(1);
      (void)!write(ready[1], "x", 1);
      pause();
      _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_FALSE(IsLiveProgram(static_cast<uint32_t>(child), GetProgramName()));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
  }
}
