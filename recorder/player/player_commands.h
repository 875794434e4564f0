// The layout commands a recording carries (RecCommand records) as both player sinks read them:
// the op, its ids, flag or count, and whether the length fits the op. The caps on renderers and
// audio sources are shared too, so a file of endless add commands stays bounded in either sink.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr size_t kMaxPlayerRenderers = 32;
inline constexpr size_t kMaxPlayerAudioSources = 64;

struct PlayerCommand {
  uint8_t op = 0;
  uint32_t id = 0;   // the u32 at byte 1
  uint32_t id2 = 0;  // op 6: the u32 at byte 5
  uint8_t flag = 0;  // op 5: the byte at 5; ops 16..19: the byte at 1
  // The length fits the op: ids need 5 bytes (op 6: 9), op 5 exactly 6, ops 16..19 exactly 2.
  // A command that does not fit is taken and changes nothing.
  bool fits = false;
};

// False when the command is refused (length 1 or less): playing then ends as a failure.
bool DecodePlayerCommand(const uint8_t* body, uint32_t length, PlayerCommand& out);
