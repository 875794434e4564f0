// Fuzz entry over the shared login block as another program left it: the terminal's start reads
// the server, user name and password out of it, and both programs read its numbers.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_entry.h"
#include "login_info.h"
#include "login_share_block.h"
#include "share_memory.h"

std::vector<std::string> FuzzSeeds() {
  std::vector<BYTE> view(kLoginShareBlockSize);
  CLoginShareBlock block(view.data());
  block.SetConference(12);
  block.SetUserId(7);
  block.SetUserName("\xe5\xbc\xa0\xe4\xb8\x89");
  block.SetPassword("secret");
  block.SetServerAddress("192.168.10.20");
  block.SetPresencePid(4000);
  block.SetTerminalPid(4001);
  block.SetSameLogin(1);
  std::vector<BYTE> full(kLoginShareBlockSize, 0xB5);  // every field without its NUL
  return {FuzzBytes(view.data(), view.size()), FuzzBytes(full.data(), full.size())};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool runtime = (setenv("XDG_RUNTIME_DIR", FuzzTempFolder().c_str(), 1), true);
  (void)runtime;
  // The other program keeps the block open and leaves the input's bytes in it.
  static CShareMemory other;
  if (!other.IsOpened() && !other.Open(kLoginShareName, kLoginShareBlockSize)) return 0;
  {
    CShareMemoryLock lock(other);
    std::memset(other.GetView(), 0, kLoginShareBlockSize);
    std::memcpy(other.GetView(), data, std::min<size_t>(size, kLoginShareBlockSize));
  }
  CShareMemory own;
  LoginInfo info;
  if (OpenLoginShareMemory(own, info)) {
    CShareMemoryLock lock(own);
    CLoginShareBlock block(own.GetView());
    block.GetConference();
    block.GetUserId();
    block.GetPresencePid();
    block.GetTerminalPid();
    block.GetSameLogin();
    block.GetUserName();
    block.GetServerAddress();
  }
  own.Close();
  return 0;
}
