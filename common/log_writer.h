// Levelled log writer: one object per module that logs.
// Flags: 1 = debugger output (standard error here), 2 = file, 4 = console (standard output).
// A message is written when its level is at most the writer's level; Print writes without a test.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

enum : int { LOG_TO_DEBUGGER = 1, LOG_TO_FILE = 2, LOG_TO_CONSOLE = 4 };

// Most modules write "time TAB message CR LF" per call (Reference); the audio libraries write the
// time line only when the second has changed and the message without a line end of its own (Audio).
enum class LogStyle { Reference, Audio };

class CLogWriter {
 public:
  CLogWriter(int flags, int level, const char* fileName, bool append, LogStyle style = LogStyle::Reference);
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

  // Where debugger output goes; tests point it at a file.
  void SetDebuggerStream(FILE* stream);

 private:
  void Open();                        // with m_lock held
  void CloseFile();                   // with m_lock held
  void Emit(const std::string& text); // with m_lock held: to each enabled output, each in one write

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
};
