/*
 * Checks the conversions between UTF-8 and CP936 on whole strings, on fixed-size fields ending in
 * a NUL, on cuts to a byte limit and in the lossy form. The expected bytes are constants, so two
 * conversions with errors that cancel out cannot pass as a round trip.
 */
#include "text_cp936.h"

#include <gtest/gtest.h>

namespace {

const std::string kChinese = "\xE7\x94\xB3\xE8\xAF\xB7\xE5\x8F\x91\xE8\xA8\x80";  // "申请发言"
const std::string kChineseGbk = "\xC9\xEA\xC7\xEB\xB7\xA2\xD1\xD4";

TEST(Cp936, ChineseRoundTrip) {
  std::string gbk, back;
  ASSERT_TRUE(Utf8ToCp936(kChinese, gbk));
  EXPECT_EQ(gbk, kChineseGbk);
  ASSERT_TRUE(Cp936ToUtf8(gbk, back));
  EXPECT_EQ(back, kChinese);
}

TEST(Cp936, CharacterOutsideTheCodePageIsAnError) {
  // Starts non-empty, so the check below shows that a failed conversion clears the output.
  std::string out = "x";
  EXPECT_FALSE(Utf8ToCp936("ok \xF0\x9F\x98\x80", out));  // an emoji
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(Utf8ToCp936("\xE4\xB8", out));  // a cut UTF-8 sequence
}

TEST(Cp936, FieldRefusesWhatDoesNotFitWithItsNul) {
  uint8_t field[9];
  EXPECT_TRUE(PutCp936Field(field, sizeof field, kChinese));  // 8 bytes + NUL
  EXPECT_EQ(std::string(reinterpret_cast<char*>(field)), kChineseGbk);
  EXPECT_EQ(GetCp936Field(field, sizeof field), kChinese);
  uint8_t small[8];
  EXPECT_FALSE(PutCp936Field(small, sizeof small, kChinese));
  EXPECT_EQ(small[0], 0);  // refused, not cut
}

TEST(Cp936, MalformedFieldStillReadsWithReplacement) {
  const uint8_t field[6] = {'a', 0x81, 0x20, 'b', 0, 'z'};  // 0x81 0x20 is no CP936 pair
  const std::string text = GetCp936Field(field, sizeof field);
  EXPECT_EQ(text.front(), 'a');
  EXPECT_NE(text.find('?'), std::string::npos);
  EXPECT_EQ(text.find('z'), std::string::npos);  // stops at the NUL
}

TEST(Cp936, BoundedLengthNeverSplitsADoubleByteCharacter) {
  const std::string mixed = "a" + kChineseGbk;  // 1 + 4 * 2 bytes
  // The pairs start at bytes 1, 3, 5 and 7. A limit of 4 would end inside the second pair, so the
  // answer drops back to 3.
  struct Case { size_t max; size_t expected; } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {9, 9}, {50, 9}};
  for (auto c : cases) EXPECT_EQ(Cp936BoundedLength(mixed, c.max), c.expected) << c.max;
  EXPECT_EQ(Cp936BoundedLength("\xC9", 5), 0u);  // a lone lead byte at the end is not a character
}

}  // namespace

namespace {
TEST(Cp936, LossyConversionReplacesOnlyWhatDoesNotConvert) {
  EXPECT_EQ(ToCp936Lossy(kChinese + "\xF0\x9F\x98\x80!"), kChineseGbk + "?!");
  // The literal is split because "\xFFb" would take the b as one more hex digit.
  EXPECT_EQ(ToCp936Lossy("a\xFF" "b"), "a?b");
}
}  // namespace
