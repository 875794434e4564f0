// Fuzz entry over avconfig.ini as the presence program and the terminal read it: the sign-in
// settings with their value rules, "AutoRun" and the two program paths.
#include <cstdint>
#include <string>
#include <vector>

#include "avconfig.h"
#include "fuzz_entry.h"

std::vector<std::string> FuzzSeeds() {
  return {"[会议设置]\r\nauto=1\r\nmcuip=192.168.1.10\r\nmcuport=9999\r\nusername=张三\r\n"
          "UserPassword=sbx1:AAAA\r\n[显示设置]\r\nAutoRun=0\r\n[开始会议]\r\npath=/opt/confdesk/bin/confdesk\r\n"
          "[邀请加入]\r\npath=/opt/confdesk/bin/lobby\r\n",
          "[会议设置]\nauto=7\nmcuport=-99999999999999999999\n[显示设置]\nAutoRun= 12 \n[开始会议]\npath=" +
              std::string(300, 'p') + "\n"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = FuzzTempFolder() + "avconfig.ini";
  if (!FuzzWriteFile(path, data, size)) return 0;
  const AvSignInSettings s = ReadAvSignInSettings(path);
  if (s.port < 1 || s.port > 65535) __builtin_trap();
  ReadAvAutoRun(path);
  if (ReadAvProgramPath(path, kAvSectionStartMeeting).size() > kAvMaxPathBytes) __builtin_trap();
  ReadAvProgramPath(path, kAvSectionInvite);
  long value = 0;
  ParseAvConfigInt(std::string(reinterpret_cast<const char*>(data), size), value);
  return 0;
}
