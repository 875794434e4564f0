// Fuzz entry over the datagrams another program posts to the presence program: the 12-byte
// message read from whatever arrived.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_entry.h"
#include "program_message.h"

std::vector<std::string> FuzzSeeds() {
  std::vector<std::string> seeds;
  for (const ProgramMessage& m : {kTerminalNoticeMessage, kShowProgramMessage, ProgramMessage{0x465, 1124, 0x200}}) {
    uint8_t bytes[kProgramMessageSize];
    WriteProgramMessage(m, bytes);
    seeds.push_back(FuzzBytes(bytes, sizeof bytes));
  }
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ProgramMessage m;
  if (ReadProgramMessage(data, size, m)) {
    uint8_t again[kProgramMessageSize];
    WriteProgramMessage(m, again);
    for (size_t i = 0; i < kProgramMessageSize; ++i)
      if (again[i] != data[i]) __builtin_trap();
  }
  return 0;
}
