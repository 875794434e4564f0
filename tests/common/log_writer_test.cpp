/*
 * Runs CLogWriter against real files in a scratch folder and compares the bytes it leaves there. A
 * test usually builds the writer in an inner block, so that it is destroyed before its output is
 * read back. Debugger output is caught by handing the writer a stdio stream on a scratch file,
 * which the test closes only after the writer is gone. Between them the tests fix the line format
 * of each style, level filtering, backup and append on opening, the fallback when a file cannot be
 * opened, message cutting, thread safety, and the redirection of messages to a callback.
 */
#include "log_writer.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <vector>

#include "test_fixtures.h"

namespace {

// Time and tab take 25 characters: 24 in the ctime layout, where a day below 10 is padded with a
// space, plus the tab. The tests cut entries at offset 25 for this reason.
const std::regex kEntry(R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d \d{4}\t)");

TEST(LogWriter, EntryIsTimeTabMessageCrLf) {
  CScratchFolder dir{"confdesk-test"};
  const std::string file = dir.Path("t.log");
  {
    CLogWriter log(LOG_TO_FILE, 3, file.c_str(), false);
    log.Log(3, "hello %d\n", 7);
  }
  const std::string text = ReadFile(file);
  // 24 for the time, 1 for the tab, 8 for "hello 7" with its own newline, 2 for CR LF. The
  // message's newline is kept and the line end is still added after it.
  ASSERT_EQ(text.size(), 24u + 1 + 8 + 2) << text;
  EXPECT_TRUE(std::regex_match(text.substr(0, 25), kEntry)) << text;
  EXPECT_EQ(text.substr(25), "hello 7\n\r\n");
}

// With level 2 an entry passes when its level is 2 or lower, so 3 is dropped while 2 and 0 are
// written. Print takes no level and is not filtered.
TEST(LogWriter, LevelFilterAndPrint) {
  CScratchFolder dir{"confdesk-test"};
  const std::string file = dir.Path("t.log");
  {
    CLogWriter log(LOG_TO_FILE, 2, file.c_str(), false);
    log.Log(3, "too detailed");
    log.Log(2, "kept");
    log.Log(0, "always");
    log.Print("printed");
  }
  const std::string text = ReadFile(file);
  EXPECT_EQ(text.find("too detailed"), std::string::npos);
  EXPECT_NE(text.find("kept"), std::string::npos);
  EXPECT_NE(text.find("always"), std::string::npos);
  EXPECT_NE(text.find("printed"), std::string::npos);
}

TEST(LogWriter, OpenWithoutAppendKeepsOneBackupGeneration) {
  CScratchFolder dir{"confdesk-test"};
  const std::string file = dir.Path("t.log");
  // Each pass opens the same name afresh. The second open moves "first" to the .bak file, and the
  // third replaces that backup with "second", so "first" is gone.
  for (const char* msg : {"first", "second", "third"}) {
    CLogWriter log(LOG_TO_FILE, 3, file.c_str(), false);
    log.Log(0, "%s", msg);
  }
  EXPECT_NE(ReadFile(file).find("third"), std::string::npos);
  const std::string backup = ReadFile(file + ".bak");
  EXPECT_NE(backup.find("second"), std::string::npos);
  EXPECT_EQ(backup.find("first"), std::string::npos);
}

TEST(LogWriter, AppendKeepsTheFileAndWritesAtItsEnd) {
  CScratchFolder dir{"confdesk-test"};
  const std::string file = dir.Path("t.log");
  WriteFile(file, "old line\r\n");
  {
    CLogWriter log(LOG_TO_FILE, 3, file.c_str(), true);
    log.Log(0, "new line");
  }
  const std::string text = ReadFile(file);
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // old text still begins the file.
  EXPECT_EQ(text.rfind("old line\r\n", 0), 0u);
  EXPECT_NE(text.find("new line"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(file + ".bak"));
}

TEST(LogWriter, UnopenableFileFallsBackToDebuggerOutput) {
  CScratchFolder dir{"confdesk-test"};
  const std::string debug = dir.Path("debugger.txt");
  FILE* sink = fopen(debug.c_str(), "w");
  {
    // Starting with no flags and no name keeps the writer from opening anything before the
    // debugger stream is in place. Only then do the name and the file flag follow, so the error
    // report lands in the sink.
    CLogWriter log(0, 3, nullptr, false);
    log.SetDebuggerStream(sink);
    log.SetFileName(dir.Path("missing-folder/t.log").c_str(), false);
    log.SetFlags(LOG_TO_FILE);
    EXPECT_FALSE(log.IsFileOpen());
    log.Log(1, "still logged");
  }
  // The writer holds this stream until its block ends, so closing comes after it. Closing also
  // flushes what stdio has buffered before the file is read.
  fclose(sink);
  const std::string text = ReadFile(debug);
  EXPECT_NE(text.find("Error opening log file " + dir.Path("missing-folder/t.log")), std::string::npos) << text;
  EXPECT_NE(text.find("still logged"), std::string::npos);
}

TEST(LogWriter, NoNameWithFileFlagReportsAndContinuesOnDebuggerOutput) {
  CScratchFolder dir{"confdesk-test"};
  const std::string debug = dir.Path("debugger.txt");
  FILE* sink = fopen(debug.c_str(), "w");
  {
    CLogWriter log(0, 3, nullptr, false);
    log.SetDebuggerStream(sink);
    log.SetFlags(LOG_TO_FILE);
    log.Log(0, "after");
  }
  fclose(sink);
  const std::string text = ReadFile(debug);
  // The newline directly after "file" shows that no name is printed when none was set.
  EXPECT_NE(text.find("Error opening log file\n"), std::string::npos);
  EXPECT_NE(text.find("after"), std::string::npos);
}

TEST(LogWriter, LongMessageIsCutWithoutSplittingACharacter) {
  CScratchFolder dir{"confdesk-test"};
  const std::string file = dir.Path("t.log");
  std::string msg;
  msg += 'a';  // one byte so that the 3-byte characters straddle the 1022-byte limit
  while (msg.size() < 1100) msg += "\xE4\xB8\xAD";  // U+4E2D
  {
    CLogWriter log(LOG_TO_FILE, 3, file.c_str(), false);
    log.Log(0, "%s", msg.c_str());
  }
  const std::string text = ReadFile(file);
  const std::string body = text.substr(25, text.size() - 25 - 2);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  EXPECT_EQ(body.size(), 1021u);  // 1 + 340 * 3: the character that would pass 1022 is left out
  EXPECT_EQ(body, msg.substr(0, 1021));
}

TEST(LogWriter, AudioStyleSharesOneTimeLinePerSecond) {
  CScratchFolder dir{"confdesk-test"};
  const std::string file = dir.Path("t.log");
  {
    CLogWriter log(LOG_TO_FILE, 4, file.c_str(), false, LogStyle::Audio);
    const time_t start = time(nullptr);
    // Both calls must fall within one second, or a second time line could come between them.
    // Waiting for the clock to tick leaves nearly a whole second for them.
    while (time(nullptr) == start) {}  // start at the beginning of a second
    log.Log(0, "one ");
    log.Log(0, "two\n");
  }
  const std::string text = ReadFile(file);
  // In this style the 24-character time stands on its own line, and the messages follow exactly as
  // given, with no tab and no added line end.
  EXPECT_EQ(text.substr(24), "\r\none two\n") << text;
}

TEST(LogWriter, EightThreadsLoggingAtOnceKeepEveryEntryIntact) {
  CScratchFolder dir{"confdesk-test"};
  const std::string file = dir.Path("t.log");
  constexpr int kThreads = 8, kEach = 300;
  {
    CLogWriter log(LOG_TO_FILE, 3, file.c_str(), false);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) log.Log(1, "thread %d entry %d %s", t, i, std::string(50, 'a' + t).c_str());
      });
    for (auto& th : threads) th.join();
  }
  std::istringstream in(ReadFile(file));
  std::string line;
  int count = 0;
  // The back reference demands 50 equal letters, so text of another thread mixed into an entry
  // fails the match. getline removes the LF, which leaves the CR for the pattern to check.
  const std::regex entry(R"(.{24}\tthread (\d) entry \d+ ([a-h])\2{49}\r)");
  while (std::getline(in, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, entry)) << line;
    // Thread 0 writes 'a', thread 3 writes 'd'; the letter must belong to the thread number in the
    // same entry.
    EXPECT_EQ(m[2].str()[0], 'a' + std::stoi(m[1].str()));
    ++count;
  }
  EXPECT_EQ(count, kThreads * kEach);
}

// A tagged writer on standard error (the parts of the terminal that were given no sink) writes
// "tag: message" on a line of its own; with a file it keeps the time and CR LF of every log file.
TEST(LogWriter, TaggedLinesKeepTheShapeOfTheirOutput) {
  CScratchFolder dir{"log-tag"};
  const struct {
    LogTag tag;
    const char* message;
    const char* written;  // after the time and tab, for the Reference style
  } cases[] = {
      {{"DocShare", LOG_TO_DEBUGGER, 0, nullptr, LogStyle::Plain, true}, "item %d", "DocShare: item 7\n"},
      {{"DocShare", LOG_TO_DEBUGGER, 0, nullptr, LogStyle::Plain, true}, "item %d\n", "DocShare: item 7\n"},
      {{"lobby", LOG_TO_DEBUGGER, 0, nullptr, LogStyle::Plain, false}, "item %d", "item 7\n"},
      {{"WebFrame", LOG_TO_DEBUGGER, 0, nullptr, LogStyle::Reference, true}, "item %d", "WebFrame: item 7\r\n"},
  };
  // The cases show that a Plain line ends in exactly one newline whether or not the message
  // brought its own, and that the last field of the tag decides whether the name is written. Mode
  // "w" empties the shared file for each case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const std::string debug = dir.Path("debugger.txt");
    FILE* sink = fopen(debug.c_str(), "w");
    ASSERT_NE(sink, nullptr);
    {
      CLogWriter log(c.tag);
      EXPECT_EQ(log.Tag(), c.tag.name);
      log.SetDebuggerStream(sink);
      log.Print(c.message, 7);
    }
    fclose(sink);
    std::string text = ReadFile(debug);
    if (c.tag.style == LogStyle::Reference) {
      ASSERT_GT(text.size(), 25u) << text;
      EXPECT_TRUE(std::regex_match(text.substr(0, 25), kEntry)) << text;
      text = text.substr(25);
    }
    EXPECT_EQ(text, c.written);
  }
}

// While a sink is set it gets each message alone (no time, no tag) and the outputs get nothing;
// removing it sends the lines to the outputs again.
TEST(LogWriter, ASinkTakesTheMessagesInsteadOfTheOutputs) {
  CScratchFolder dir{"log-sink"};
  const std::string file = dir.Path("t.log");
  std::vector<std::string> lines;
  {
    CLogWriter log(LogTag{"DocShare", LOG_TO_FILE, 1, nullptr, LogStyle::Reference, true});
    log.SetFileName(file.c_str(), false);
    // SetSink returns the sink it replaces: null here, and the lambda when it is removed below.
    EXPECT_EQ(log.SetSink([&](const std::string& line) { lines.push_back(line); }), nullptr);
    // The writer's level is 1, so this entry is dropped before it can reach the sink; a sink does
    // not bypass the filter.
    log.Log(2, "filtered by the level");
    log.Log(1, "to the sink %d", 1);
    log.Print("to the sink %d", 2);
    EXPECT_NE(log.SetSink(nullptr), nullptr);
    log.Log(1, "to the file");
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"to the sink 1", "to the sink 2"}));
  const std::string text = ReadFile(file);
  EXPECT_EQ(text.find("to the sink"), std::string::npos) << text;
  EXPECT_NE(text.find("\tDocShare: to the file\r\n"), std::string::npos) << text;
}

inline constexpr LogTag kTestLog{"test", 0, 1, nullptr, LogStyle::Reference, false};

// Comparing addresses shows that the same tag gives the same object each time, set up from the
// tag's name and level, and that it is separate from the standard error writer.
TEST(LogWriter, ALibraryHasOneWriterPerTag) {
  CLogWriter& first = TaggedLog<kTestLog>();
  EXPECT_EQ(&first, &TaggedLog<kTestLog>());
  EXPECT_EQ(first.Tag(), "test");
  EXPECT_EQ(first.GetLevel(), 1);
  EXPECT_NE(&first, &StandardErrorLog());
}

}  // namespace
