// Where the whiteboard replay finds the background pictures the recording embeds: under (page id,
// sub-page index). The player engine answers for the file it plays.
#pragma once
#include <cstdint>
#include <optional>

class IReplayFiles {
 public:
  virtual ~IReplayFiles() = default;
  // The embedded file's length, nullopt when the recording has none under the keys.
  virtual std::optional<uint32_t> EmbeddedLength(uint32_t key1, uint32_t key2) = 0;
  // True when exactly the file's bytes were read into the buffer.
  virtual bool ReadEmbedded(uint32_t key1, uint32_t key2, uint8_t* buffer, uint32_t size) = 0;
};
