// Messages between the suite's programs, in place of window messages posted to another program's
// window: each program that receives has a Unix datagram socket "<block folder>/<program>.<pid>.sock"
// (mode 0600, close-on-exec), and a process id stands for its main window. A message is 12 bytes,
// {u32 message, u32 wParam, u32 lParam}, little endian. The receiver takes only datagrams sent by
// its own user (SO_PASSCRED) and only the messages it was opened for; everything else is dropped
// with a log line.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "log_writer.h"
#include "win32_types.h"
#include "worker_thread.h"

inline constexpr UINT kProgramWmUser = 0x0400;
inline constexpr UINT kProgramWmShowWindow = 0x0018;
// The terminal tells the presence program that both signed in with the same login (both
// parameters 0).
inline constexpr UINT WM_TERMINAL_NOTICE = kProgramWmUser + 100;
inline constexpr size_t kProgramMessageSize = 12;

struct ProgramMessage {
  uint32_t message = 0;
  uint32_t wParam = 0;
  uint32_t lParam = 0;
  bool operator==(const ProgramMessage&) const = default;
};

// What the presence program accepts: the terminal's notice (0, 0) and "show lobby"
// (WM_SHOWWINDOW with TRUE, 0), which shows and raises its main window.
inline constexpr ProgramMessage kTerminalNoticeMessage{WM_TERMINAL_NOTICE, 0, 0};
inline constexpr ProgramMessage kShowProgramMessage{kProgramWmShowWindow, 1, 0};

void WriteProgramMessage(const ProgramMessage& m, uint8_t out[kProgramMessageSize]);
// False unless `length` is exactly 12.
bool ReadProgramMessage(const uint8_t* data, size_t length, ProgramMessage& m);

// The socket path of `program` running as `pid`; empty without a private block folder.
std::string GetProgramSocketPath(const std::string& program, uint32_t pid);

// Sends one message to `program` running as `pid`; never blocks. False when it could not be
// handed over (no such socket, its queue full, pid 0).
bool PostProgramMessage(const std::string& program, uint32_t pid, UINT message, uint32_t wParam, uint32_t lParam);

// True when `pid` is a live process of this user whose executable is named `name`.
bool IsLiveProgram(uint32_t pid, const std::string& name);

// The receiving side: the socket of this process and a thread ("Program Message Thread") that
// reads it and hands each accepted message to the handler, on that thread (the handler posts it on
// to the UI thread and returns).
class CProgramMessageReceiver {
 public:
  using Handler = std::function<void(const ProgramMessage&)>;

  CProgramMessageReceiver() = default;
  CProgramMessageReceiver(const CProgramMessageReceiver&) = delete;
  CProgramMessageReceiver& operator=(const CProgramMessageReceiver&) = delete;
  ~CProgramMessageReceiver();

  // Binds this process's socket for `program` and starts the thread. A stale socket file of the
  // same name (a crashed process of this pid) is replaced. False with a log line on failure.
  bool Open(const std::string& program, std::vector<ProgramMessage> accepted, Handler handler,
            CLogWriter* log = nullptr);
  // Stops the thread (no handler call after it returns) and removes the socket file.
  void Close();
  bool IsOpen() const { return m_fd >= 0; }
  const std::string& GetPath() const { return m_path; }

 private:
  class CThread : public CWorkerThread {
   public:
    explicit CThread(CProgramMessageReceiver& owner) : CWorkerThread("Program Message Thread"), m_owner(owner) {}
    ~CThread() override { Join(); }

   protected:
    DWORD Run() override { return m_owner.Receive(); }

   private:
    CProgramMessageReceiver& m_owner;
  };

  DWORD Receive();
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  int m_fd = -1;
  int m_wake[2] = {-1, -1};  // a pipe whose write end wakes the thread to stop
  std::string m_path;
  std::vector<ProgramMessage> m_accepted;
  Handler m_handler;
  CLogWriter* m_log = nullptr;
  CThread m_thread{*this};
};
