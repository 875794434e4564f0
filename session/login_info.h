// The terminal's sign-in and session record. Text is UTF-8 in memory; the wire field sizes below
// decide (on the CP936 length) whether a value may be sent.
#pragma once
#include <string>

#include "win32_types.h"

// Field sizes, NUL included. A password is taken when it fits the record's 18 bytes (17 and the
// NUL); the login request's 19-byte field carries it whole, the room-list request's 16-byte field
// carries its first 15 bytes (servers check the room list against the password cut the same way).
inline constexpr size_t kServerVersionField = 12;
inline constexpr size_t kServerAddressField = 16;
inline constexpr size_t kRoomNameField = 24;
inline constexpr size_t kUserNameField = 21;
inline constexpr size_t kPasswordField = 18;
inline constexpr size_t kLoginPasswordField = 19;
inline constexpr size_t kRoomListPasswordField = 16;

struct LoginInfo {
  LoginInfo() = default;
  LoginInfo(const LoginInfo&) = default;
  LoginInfo& operator=(const LoginInfo&) = default;
  ~LoginInfo() { WipePassword(); }

  // Overwrites the password's bytes before letting it go.
  void WipePassword();

  std::string serverVersion;                 // from the version handshake
  std::string serverAddress = "255.255.255.0";  // dotted IPv4 text
  DWORD serverPort = 6998;
  std::string roomName;
  DWORD conferenceId = 0;
  BYTE meetingMode = 0;   // 0 discussion, 2 chaired
  DWORD roomLocked = 0;   // 0 or 1
  std::string userName;   // sent with the login; afterwards as the server spells it
  std::string account;    // the user name as typed
  std::string password;   // never logged
  DWORD ownUserId = 0;
  BYTE ownRole = 1;       // 1 chairman, 2 member, 3 listener, 4 phone user
  WORD audioPortA = 0;
  WORD audioPortB = 0;
};

extern LoginInfo g_LoginInfo;
