// The terminal's sign-in and session record. Text is UTF-8 in memory; the wire field sizes below
// decide (on the CP936 length) whether a value may be sent.
#pragma once
#include <string>

#include "win32_types.h"

// Wire field sizes, NUL included. The password field is the smallest that every request carrying
// it has (the room-list request's 16 bytes), so one value fits every request or none.
inline constexpr size_t kServerVersionField = 12;
inline constexpr size_t kServerAddressField = 16;
inline constexpr size_t kRoomNameField = 24;
inline constexpr size_t kUserNameField = 21;
inline constexpr size_t kPasswordField = 16;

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
