/*
 * Checks the bytes that open an .smr file and the bytes of recorder commands. The header builder
 * is compared with the golden file and tried with names around the length limit; the command
 * builder and parser are held to literal bytes and to each other.
 */
#include "smr_format.h"

#include <gtest/gtest.h>

#include "smr_test_util.h"
#include "text_cp936.h"

namespace {

TEST(SmrFormat, HeaderAndStreamTableMatchTheGoldenBytes) {
  smr::FileHeader h;
  h.name = ToCp936("\xE5\x91\xA8\xE4\xBC\x9A");  // "周会"
  h.creationTime = 1700000000;
  h.duration = 250;
  // Both index offsets must agree with the golden file, so a golden file laid out differently
  // needs new values here.
  h.chunkIndexHead = 169;
  h.fileIndexHead = 20666;
  const auto bytes = smr::BuildHeaderAndStreamTable(h);
  const auto golden = LoadGolden();
  ASSERT_EQ(bytes.size(), smr::kBodyStart);
  EXPECT_EQ(bytes, std::vector<uint8_t>(golden.begin(), golden.begin() + smr::kBodyStart));
}

TEST(SmrFormat, MeetingNameIsCutOnACharacterBoundaryAtOrBelow63Bytes) {
  std::string chinese;  // 32 CP936 characters, 64 bytes
  // Two bytes each: a cut at 63 would split the last character, leaving 31 whole ones, 62 bytes.
  for (int i = 0; i < 32; ++i) chinese += "\xD6\xDC";
  struct Case { std::string name; size_t expected; } cases[] = {
      {std::string(70, 'a'), 63},
      {std::string(63, 'a'), 63},
      {"a" + chinese, 63},  // the character at bytes 63-64 would pass the limit
      {chinese, 62},
  };
  for (const auto& c : cases) {
    const auto bytes = smr::BuildHeaderAndStreamTable(smr::FileHeader{smr::kVersion, c.name});
    // Counting relies on a zero byte following even a 63-byte name.
    size_t n = 0;
    while (bytes[8 + n] != 0) ++n;
    EXPECT_EQ(n, c.expected);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[8]), n), c.name.substr(0, c.expected));
  }
}

TEST(SmrFormat, RecCommandsHaveTheirFixedLengthsAndRoundTrip) {
  // The opcode comes first, then 32-bit values low byte first: 0x01020304 becomes 4, 3, 2, 1.
  struct Case { smr::RecCommand cmd; std::vector<uint8_t> bytes; } cases[] = {
      {{smr::kAddVideo, 0x01020304}, {1, 4, 3, 2, 1}},
      {{smr::kFullVideo, 9, 0, 1}, {5, 9, 0, 0, 0, 1}},
      {{smr::kSwapVideos, 1, 2}, {6, 1, 0, 0, 0, 2, 0, 0, 0}},
      {{smr::kSplitVideoWindow, 0, 0, 4}, {16, 4}},
      {{smr::kDeleteAudioSource, 77}, {21, 77, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(smr::BuildRecCommand(c.cmd), c.bytes) << int(c.cmd.op);
    const auto back = smr::ParseRecCommand(c.bytes.data(), c.bytes.size());
    ASSERT_TRUE(back);
    // Comparing rebuilt bytes checks only what the command stores.
    EXPECT_EQ(smr::BuildRecCommand(*back), c.bytes);
  }
  const uint8_t unknown[] = {8, 0, 0, 0, 0};
  EXPECT_FALSE(smr::ParseRecCommand(unknown, sizeof unknown));
  const uint8_t shortAdd[] = {1, 0, 0};
  EXPECT_FALSE(smr::ParseRecCommand(shortAdd, sizeof shortAdd));
}

}  // namespace
