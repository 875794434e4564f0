// Levelled log writer: one object per module that logs.
// Flags: 1 = debugger output (standard error here), 2 = file, 4 = console (standard output).
// A message is written when its level is at most the writer's level; Print writes without a test.
// A library's own log is the writer of its tag (TaggedLog below): one shape for every library.
// A log file is begun afresh past kRotateBytes, while the program runs as well as at an open, the
// older part kept beside it under its name followed by ".bak". An entry is written to the file
// whole or not at all; entries the file did not take (a full disk) are counted, and once it takes
// one again a line says how many were lost and why.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>

enum : int { LOG_TO_DEBUGGER = 1, LOG_TO_FILE = 2, LOG_TO_CONSOLE = 4 };

// Most modules write "time TAB message CR LF" per call (Reference); the audio libraries write the
// time line only when the second has changed and the message without a line end of its own (Audio).
// Plain writes the message and a line end when it has none, without a time: the lines a part of
// the terminal writes on standard error when the program gave it no sink.
enum class LogStyle { Reference, Audio, Plain };

// How the log of one library (or one part of a program) starts. name is its tag; with prefixLines
// each message is written as "name: message" (the sink, when one is set, gets the message alone).
// fileName is a file in the application folder; null: none.
struct LogTag {
  const char* name;
  int flags;
  int level;
  const char* fileName;
  LogStyle style;
  bool prefixLines;
};

class CLogWriter {
 public:
  CLogWriter(int flags, int level, const char* fileName, bool append, LogStyle style = LogStyle::Reference);
  explicit CLogWriter(const LogTag& tag);
  CLogWriter(const CLogWriter&) = delete;
  CLogWriter& operator=(const CLogWriter&) = delete;
  virtual ~CLogWriter();

  void SetFlags(int flags);
  void SetFileName(const char* name, bool append);
  void SetLevel(int level);
  int GetLevel() const { return m_level; }
  int GetFlags() const { return m_flags; }
  bool IsFileOpen() const;

  void Log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void WriteV(const char* format, va_list args);

  // Longest message body, in bytes, before it is cut (on a UTF-8 character boundary).
  static constexpr size_t kMaxMessage = 1022;
  // The size a log file does not grow past: an open with append finds a file of this size or more,
  // or the next entry would take the file past it, and the file is renamed to its ".bak" (the one
  // before is removed) and begun afresh.
  static constexpr uint64_t kRotateBytes = 10 * 1024 * 1024;

  // Where debugger output goes; tests point it at a file.
  void SetDebuggerStream(FILE* stream);

  // While a sink is set, every message that passes the level goes to it (the formatted text alone:
  // no time, no tag) instead of the outputs; the program points a part's log at its own log file
  // this way, tests collect lines. Returns the sink it replaces; null removes it.
  using LineSink = std::function<void(const std::string& line)>;
  LineSink SetSink(LineSink sink);
  const std::string& Tag() const { return m_tag; }

  // Called with the descriptor of the new file each time the log file was begun afresh while the
  // program runs (with the writer's lock held): a program whose standard output and standard
  // error go into its log points them at the new file.
  using ReopenHook = std::function<void(int fd)>;
  void SetReopenHook(ReopenHook hook);

  // For tests: the size past which the file is begun afresh (kRotateBytes until changed).
  void SetRotateBytes(uint64_t bytes);

 private:
  // All with m_lock held.
  void Open();
  void CloseFile();
  // One entry of message at time now, in the writer's style (the audio style's time line included
  // when the second has changed).
  std::string FormatEntry(const std::string& message, time_t now, const char* stamp);
  // Begins the file afresh when `coming` more bytes would take it past its size.
  void RotateWhenFull(size_t coming);
  void BeginAfresh();
  // The line owed for entries the file did not take (empty when none is owed).
  std::string LostEntriesLine(const char* stamp) const;
  // Appends text to the file whole; on a failure nothing of it stays in the file (false, with the
  // reason in m_lostError).
  bool AppendWhole(const std::string& text);
  // To each enabled output, each in one write; the file gets fileFirst in front of it.
  void Emit(const std::string& text, const std::string& fileFirst = {});

  mutable std::recursive_mutex m_lock;
  bool m_toFile = false;
  bool m_toDebugger = false;
  bool m_toConsole = false;
  int m_level = 0;
  int m_flags = 0;
  int m_fd = -1;
  std::string m_fileName;
  bool m_hasName = false;
  bool m_append = false;
  LogStyle m_style;
  time_t m_lastTimeLine = 0;
  FILE* m_debugger = stderr;
  std::string m_tag;
  bool m_prefixLines = false;
  LineSink m_sink;
  uint64_t m_rotateBytes = kRotateBytes;
  unsigned m_lostEntries = 0;  // entries the file did not take since it last took one
  int m_lostError = 0;         // why the last of them was not taken (an errno value)
  ReopenHook m_reopenHook;
};

// The one writer of a tag in this library (every shared library carries its own copy of common/,
// so each has its own). Made on first use and never destroyed: objects that live until the process
// ends still log while they shut down, after function statics may be gone.
//   inline constexpr LogTag kVidcoreLog{"vidcore", LOG_TO_FILE, 1, "vidcore.log", LogStyle::Reference, false};
//   TaggedLog<kVidcoreLog>().Log(1, "...");
template <const LogTag& Tag>
CLogWriter& TaggedLog() {
  static CLogWriter* const writer = new CLogWriter(Tag);
  return *writer;
}

// Standard error, each message on a line of its own: where a part writes when its caller gave it
// no writer.
inline constexpr LogTag kStandardErrorLog{"stderr", LOG_TO_DEBUGGER, 0, nullptr, LogStyle::Plain, false};
inline CLogWriter& StandardErrorLog() { return TaggedLog<kStandardErrorLog>(); }
