// The log file's limits while a program runs: past its size it is begun afresh beside its ".bak"
// (one writer, threads logging at once, two programs on one file, a console pointed at it), and
// on a full disk an entry is written whole or not at all, the lost ones told once there is room.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <barrier>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "log_writer.h"
#include "small_disk.h"
#include "test_fixtures.h"

namespace {

const std::string kStamp = R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d \d{4})";
const std::regex kTimeLine(kStamp + "\r");

// The messages of one log file, in order, each checked to be a whole entry of its style (the
// reference style's end with CR LF, the others' with LF); a line that is not (cut, or run into
// another) fails the test.
std::vector<std::string> Messages(const std::string& text, LogStyle style) {
  std::vector<std::string> messages;
  const std::string end = style == LogStyle::Reference ? "\r\n" : "\n";
  if (text.empty()) return messages;
  EXPECT_TRUE(text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0)
      << "the file ends inside a line";
  const std::regex reference(kStamp + "\t([\\s\\S]*)");
  size_t at = 0;
  while (at < text.size()) {
    size_t stop = text.find(end, at);
    if (stop == std::string::npos) stop = text.size();
    const std::string line = text.substr(at, stop - at);
    at = stop + end.size();
    std::smatch m;
    if (style == LogStyle::Reference) {
      EXPECT_TRUE(std::regex_match(line, m, reference)) << "not a whole entry: " << line;
      messages.push_back(m.size() > 1 ? m[1].str() : line);
    } else if (!(style == LogStyle::Audio && std::regex_match(line, kTimeLine))) {
      messages.push_back(line);
    }
  }
  return messages;
}

struct StyleCase {
  const char* what;
  LogStyle style;
  const char* format;  // one number, then the padding
};
// The audio libraries' messages end with their own line end; the others' entries bring one.
const StyleCase kStyles[] = {{"reference", LogStyle::Reference, "entry %04d %s"},
                             {"audio", LogStyle::Audio, "entry %04d %s\n"},
                             {"plain", LogStyle::Plain, "entry %04d %s"}};

int NumberOf(const std::string& message, const char* prefix) {
  const std::string head = std::string(prefix) + " ";
  if (message.rfind(head, 0) != 0) return -1;
  return std::atoi(message.c_str() + head.size());
}

// A log that outgrows its size while the program runs is renamed to ".bak" and begun afresh, in
// every style: neither file passes the size, every line is whole, the ".bak" holds the entries
// right before the new file's and the new file has the last one; the audio style's new file
// begins with its time line.
TEST(LogFileLimits, ALogPastItsSizeIsBegunAfreshWhileTheProgramRuns) {
  constexpr uint64_t kLimit = 4096;
  constexpr int kEntries = 200;  // about three files' worth
  for (const StyleCase& c : kStyles) {
    SCOPED_TRACE(c.what);
    CScratchFolder dir{"log-rotate"};
    const std::string file = dir.Path("t.log");
    {
      CLogWriter log(LOG_TO_FILE, 3, file.c_str(), false, c.style);
      log.SetRotateBytes(kLimit);
      for (int i = 0; i < kEntries; ++i) log.Log(1, c.format, i, std::string(40, 'x').c_str());
    }
    const std::string current = ReadFile(file), backup = ReadFile(file + ".bak");
    EXPECT_LE(current.size(), kLimit);
    EXPECT_LE(backup.size(), kLimit);
    EXPECT_GT(backup.size(), kLimit / 2) << "the .bak holds a whole file's worth";
    std::vector<std::string> messages = Messages(backup, c.style);
    const size_t inBackup = messages.size();
    for (const std::string& m : Messages(current, c.style)) messages.push_back(m);
    ASSERT_GT(inBackup, 0u);
    ASSERT_GT(messages.size(), inBackup);
    for (size_t i = 0; i < messages.size(); ++i)
      EXPECT_EQ(NumberOf(messages[i], "entry"), kEntries - static_cast<int>(messages.size() - i)) << messages[i];
    if (c.style == LogStyle::Audio) {
      EXPECT_TRUE(std::regex_match(current.substr(0, current.find('\n')), kTimeLine)) << current.substr(0, 40);
    }
  }
}

// Threads logging at once while the file is begun afresh several times: every entry is whole, and
// each thread's entries in the ".bak" and the new file are its last ones, none missing between.
TEST(LogFileLimits, ThreadsLoggingAtOnceLoseNoEntryBetweenTheBakAndTheNewFile) {
  CScratchFolder dir{"log-rotate-threads"};
  const std::string file = dir.Path("t.log");
  constexpr int kThreads = 4, kEach = 400;
  constexpr uint64_t kLimit = 16384;
  {
    CLogWriter log(LOG_TO_FILE, 3, file.c_str(), false);
    log.SetRotateBytes(kLimit);
    // The threads keep within kStep entries of each other, so each has entries in the last two
    // files (about 230 entries) at the end.
    constexpr int kStep = 20;
    std::barrier step(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&log, &step, t] {
        for (int i = 0; i < kEach; ++i) {
          if (i % kStep == 0) step.arrive_and_wait();
          log.Log(1, "thread%d %04d %s", t, i, std::string(30, 'a' + t).c_str());
        }
      });
    for (std::thread& th : threads) th.join();
  }
  const std::string current = ReadFile(file), backup = ReadFile(file + ".bak");
  EXPECT_LE(current.size(), kLimit);
  EXPECT_LE(backup.size(), kLimit);
  std::vector<std::string> messages = Messages(backup, LogStyle::Reference);
  for (const std::string& m : Messages(current, LogStyle::Reference)) messages.push_back(m);
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    const std::string prefix = "thread" + std::to_string(t);
    std::vector<int> numbers;
    for (const std::string& m : messages)
      if (const int n = NumberOf(m, prefix.c_str()); n >= 0) numbers.push_back(n);
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers.back(), kEach - 1);
    for (size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1) << "entries lost between";
  }
}

// Two programs appending to one log (two terminals on one folder): when one begins it afresh, the
// other goes on in the new file too; the ".bak" keeps the whole older part, never replaced by the
// new file, and no entry goes missing between the two.
TEST(LogFileLimits, TwoWritersOfOneFileBeginItAfreshOnce) {
  CScratchFolder dir{"log-rotate-two"};
  const std::string file = dir.Path("t.log");
  constexpr uint64_t kLimit = 2048;
  constexpr int kRounds = 100;
  {
    CLogWriter first(LOG_TO_FILE, 3, file.c_str(), true);
    CLogWriter second(LOG_TO_FILE, 3, file.c_str(), true);
    first.SetRotateBytes(kLimit);
    second.SetRotateBytes(kLimit);
    for (int i = 0; i < kRounds; ++i) {
      first.Log(1, "entry %04d first", 2 * i);
      second.Log(1, "entry %04d second", 2 * i + 1);
    }
  }
  const std::string current = ReadFile(file), backup = ReadFile(file + ".bak");
  EXPECT_GT(backup.size(), kLimit / 2) << "the .bak was replaced by a new file:\n" << backup;
  EXPECT_LE(backup.size(), kLimit);
  EXPECT_LE(current.size(), kLimit);
  std::vector<std::string> messages = Messages(backup, LogStyle::Reference);
  for (const std::string& m : Messages(current, LogStyle::Reference)) messages.push_back(m);
  ASSERT_FALSE(messages.empty());
  for (size_t i = 0; i < messages.size(); ++i)
    EXPECT_EQ(NumberOf(messages[i], "entry"), 2 * kRounds - static_cast<int>(messages.size() - i)) << messages[i];
}

// A program's console pointed at its log (the terminal's standard output and error) follows the
// log into the new file through the reopen hook.
TEST(LogFileLimits, AConsolePointedAtTheLogFollowsItIntoTheNewFile) {
  CScratchFolder dir{"log-rotate-console"};
  const std::string file = dir.Path("t.log");
  CLogWriter log(LOG_TO_FILE, 3, file.c_str(), true);
  log.SetRotateBytes(1024);
  const int console = open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(console, 0);
  log.SetReopenHook([console](int fd) { dup2(fd, console); });
  const std::string before = "console line before\n", after = "console line after\n";
  ASSERT_EQ(write(console, before.data(), before.size()), static_cast<ssize_t>(before.size()));
  for (int i = 0; i < 20; ++i) log.Log(1, "entry %04d %s", i, std::string(40, 'x').c_str());
  ASSERT_EQ(write(console, after.data(), after.size()), static_cast<ssize_t>(after.size()));
  close(console);
  const std::string current = ReadFile(file), backup = ReadFile(file + ".bak");
  EXPECT_NE(backup.find(before), std::string::npos) << backup;
  EXPECT_EQ(backup.find(after), std::string::npos) << "the console still writes into the .bak";
  EXPECT_NE(current.find(after), std::string::npos) << current;
}

// On a full disk an entry goes into the file whole or not at all, and the file takes the next
// entry at the start of a line; once there is room again, one line says how many entries were
// lost and why, before the entry that found the room.
TEST(LogFileLimits, EntriesAFullDiskDidNotTakeAreToldOnceItHasRoomAndNoneIsCut) {
  std::string why;
  if (!CSmallDisk::Available(&why)) GTEST_SKIP() << why;
  constexpr int kEntries = 300;  // about 30 KB: room for a quarter of them
  for (const StyleCase& c : kStyles) {
    SCOPED_TRACE(c.what);
    CScratchFolder dir{"log-full-disk"};
    CSmallDisk disk;
    ASSERT_TRUE(disk.Mount(dir.Path("disk"), 64 * 1024, &why)) << why;
    const std::string file = disk.Folder() + "/t.log";
    CLogWriter log(LOG_TO_FILE, 3, file.c_str(), false, c.style);
    ASSERT_TRUE(disk.Fill(4096, &why)) << why;
    for (int i = 0; i < kEntries; ++i) log.Log(1, c.format, i, std::string(70, 'x').c_str());
    const std::vector<std::string> taken = Messages(ReadFile(file), c.style);
    ASSERT_GT(taken.size(), 0u);
    ASSERT_LT(taken.size(), static_cast<size_t>(kEntries)) << "the disk took every entry";
    for (size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(NumberOf(taken[i], "entry"), static_cast<int>(i)) << taken[i];
    disk.Free();
    log.Log(1, c.format, kEntries, "after the room came back");
    const std::vector<std::string> messages = Messages(ReadFile(file), c.style);
    ASSERT_EQ(messages.size(), taken.size() + 2);
    std::string told = messages[taken.size()];
    if (!told.empty() && told.back() == '\n') told.pop_back();
    EXPECT_EQ(told, "日志有 " + std::to_string(kEntries - taken.size()) +
                        " 行没有写入: 磁盘空间不够 (No space left on device)");
    EXPECT_EQ(NumberOf(messages.back(), "entry"), kEntries);
  }
}

}  // namespace
