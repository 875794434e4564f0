/*
 * Passes sign-in data between two processes through a mapped block with fixed offsets.
 * CLoginShareBlock is a thin view that neither owns the memory nor takes a lock, so its user must
 * hold the mutex, as OpenLoginShareMemory does through CShareMemoryLock. At start that function
 * zeroes a new block, or copies server address, user name and password from an existing one into
 * LoginInfo, all three or none.
 */
#include "login_share_block.h"

#include <cstring>

#include "secure_wipe.h"
#include "session_strings.h"
#include "text_cp936.h"
#include "wire_bytes.h"
#include "wire_text.h"

CShareMemory g_ShareMemory;

DWORD CLoginShareBlock::GetConference() const { return GetU32(m_view, kConferenceAt); }
void CLoginShareBlock::SetConference(DWORD value) { PutU32(m_view, kConferenceAt, value); }
DWORD CLoginShareBlock::GetUserId() const { return GetU32(m_view, kUserIdAt); }
void CLoginShareBlock::SetUserId(DWORD value) { PutU32(m_view, kUserIdAt, value); }
// Size - 1 leaves out the byte kept for the NUL: the user name is read from bytes 8 to 39, and the
// password starts at 41.
std::string CLoginShareBlock::GetUserName() const { return GetWireName(m_view + kUserNameAt, kUserNameSize - 1); }
std::string CLoginShareBlock::GetPassword() const { return GetWireName(m_view + kPasswordAt, kPasswordSize - 1); }
std::string CLoginShareBlock::GetServerAddress() const { return GetWireName(m_view + kServerAt, kServerSize - 1); }
DWORD CLoginShareBlock::GetPresencePid() const { return GetU32(m_view, kPresencePidAt); }
void CLoginShareBlock::SetPresencePid(DWORD pid) { PutU32(m_view, kPresencePidAt, pid); }
DWORD CLoginShareBlock::GetTerminalPid() const { return GetU32(m_view, kTerminalPidAt); }
void CLoginShareBlock::SetTerminalPid(DWORD pid) { PutU32(m_view, kTerminalPidAt, pid); }
DWORD CLoginShareBlock::GetSameLogin() const { return GetU32(m_view, kSameLoginAt); }
void CLoginShareBlock::SetSameLogin(DWORD flag) { PutU32(m_view, kSameLoginAt, flag); }
void CLoginShareBlock::Zero() { std::memset(m_view, 0, kLoginShareBlockSize); }

// Built in a local field first, so a refused text leaves the block as it was. The size must not
// exceed 64.
bool CLoginShareBlock::SetText(size_t at, size_t size, std::string_view utf8) {
  BYTE field[64];
  if (!PutCp936Field(field, size, utf8)) return false;
  std::memcpy(m_view + at, field, size);
  return true;
}

bool CLoginShareBlock::SetUserName(std::string_view utf8) { return SetText(kUserNameAt, kUserNameSize, utf8); }
bool CLoginShareBlock::SetPassword(std::string_view utf8) { return SetText(kPasswordAt, kPasswordSize, utf8); }
bool CLoginShareBlock::SetServerAddress(std::string_view utf8) { return SetText(kServerAt, kServerSize, utf8); }

bool OpenLoginShareMemory(CShareMemory& memory, LoginInfo& info, CLogWriter* log, std::string* refusal) {
  if (!memory.Open(kLoginShareName, kLoginShareBlockSize)) {
    if (log) log->Log(1, "the shared login block cannot be opened: %s\n", memory.GetError().c_str());
    return false;
  }
  CShareMemoryLock lock(memory);
  CLoginShareBlock block(memory.GetView());
  if (!memory.Existed()) {
    block.Zero();
    return true;
  }
  std::string server = block.GetServerAddress(), user = block.GetUserName(), password = block.GetPassword();
  const char* what = nullptr;
  const char* text = nullptr;
  // The block's fields are wider than the sign-in record's: a 20-byte password fits the 33 bytes
  // here but not the record's 18. The first misfit found is the one reported.
  if (!FitsCp936Field(server, kServerAddressField)) {
    what = "server address";
    text = kServerAddressRefused;
  } else if (!FitsCp936Field(user, kUserNameField)) {
    what = "user name";
    text = kUserNameRefused;
  } else if (!FitsCp936Field(password, kPasswordField)) {
    what = "password";
    text = kPasswordRefused;
  }
  if (what) {
    if (log)
      log->Log(1, "the presence program's sign-in in the shared block is not taken: its %s does not fit the sign-in "
                  "record; the sign-in stops at the login dialog\n", what);
    if (refusal) *refusal = text;
  } else {
    info.serverAddress = server;
    info.userName = user;
    info.WipePassword();
    info.password = password;
  }
  SecureWipe(password);
  // True means that the block is open, even when the sign-in was refused.
  return true;
}

bool OpenLoginShareMemory() { return OpenLoginShareMemory(g_ShareMemory, g_LoginInfo); }
