// The 104-byte block the terminal and the presence program share (see CShareMemory), read and
// written field by field while its mutex is held. The fields that name a program's window hold that
// program's process id.
#pragma once
#include <string>
#include <string_view>

#include "log_writer.h"
#include "login_info.h"
#include "share_memory.h"
#include "win32_types.h"

inline constexpr const char* kLoginShareName = "Global\\Viz Ozezi Didivad Share Memory";
inline constexpr DWORD kLoginShareBlockSize = 104;

class CLoginShareBlock {
 public:
  // Offsets and sizes (text fields NUL included).
  static constexpr size_t kConferenceAt = 0, kUserIdAt = 4, kUserNameAt = 8, kUserNameSize = 33, kPasswordAt = 41,
                          kPasswordSize = 33, kServerAt = 74, kServerSize = 18, kPresencePidAt = 92,
                          kTerminalPidAt = 96, kSameLoginAt = 100;
  static_assert(kServerAt + kServerSize == kPresencePidAt && kSameLoginAt + 4 == kLoginShareBlockSize);

  // A view of a mapped block of kLoginShareBlockSize bytes.
  explicit CLoginShareBlock(BYTE* view) : m_view(view) {}

  DWORD GetConference() const;
  void SetConference(DWORD value);
  DWORD GetUserId() const;
  void SetUserId(DWORD value);
  std::string GetUserName() const;
  std::string GetPassword() const;
  std::string GetServerAddress() const;
  // Text setters refuse (false, field unchanged) a value whose CP936 form does not fit.
  bool SetUserName(std::string_view utf8);
  bool SetPassword(std::string_view utf8);
  bool SetServerAddress(std::string_view utf8);
  DWORD GetPresencePid() const;   // the presence program's process (0: none attached)
  void SetPresencePid(DWORD pid);
  DWORD GetTerminalPid() const;   // the terminal's process (0: not signed in)
  void SetTerminalPid(DWORD pid);
  DWORD GetSameLogin() const;
  void SetSameLogin(DWORD flag);
  void Zero();

 private:
  bool SetText(size_t at, size_t size, std::string_view utf8);
  BYTE* m_view;
};

extern CShareMemory g_ShareMemory;

// Opens the block at the terminal's start. Under the mutex: a new block is zeroed; a block that
// existed gives its server address, user name and password to `info`. When one of them does not
// fit the sign-in record, none is taken: a log line says which, and `refusal` (when given) gets
// the text for the user, so that the sign-in stops there instead of going on without it. Fails
// quietly (false, block not open).
bool OpenLoginShareMemory(CShareMemory& memory, LoginInfo& info, CLogWriter* log = nullptr,
                          std::string* refusal = nullptr);
bool OpenLoginShareMemory();
