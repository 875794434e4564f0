/*
 * Pins the byte layout of the head in front of a coded picture from both sides: heads are written
 * and compared with literal bytes, and literal bytes are parsed back into size, key flag and
 * payload. The head takes 12 bytes when the low three flag bits hold a size code from 0 to 6, and
 * 16 when they hold 7 and width and height follow. The refusal cases fix which error each bad
 * input gets.
 */
#include <gtest/gtest.h>

#include <vector>

#include "video_frame_head.h"

namespace {

std::vector<BYTE> Write(const VIDEO_FRAME_HEAD& h) {
  std::vector<BYTE> out(16, 0xEE);
  // Cutting the buffer to the returned length makes each comparison check the length too, and a
  // byte that was counted but not written shows as 0xEE.
  const size_t n = WriteVideoFrameHead(h, out.data(), out.size());
  out.resize(n);
  return out;
}

TEST(FrameHead, GoldenBytesForEverySizeCode) {
  const int sizes[7][2] = {{160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 480}, {704, 576}, {720, 576}};
  for (int code = 0; code < 7; ++code) {
    VIDEO_FRAME_HEAD h;
    h.dwSourceId = 0x04030201;
    h.dwSequence = 0x0D0C0B0A;
    h.bFlip = 1;
    h.bFlags = MakeVideoFlags(false, 1, code);
    // Both numbers are stored low byte first. 0x88 is the valid bit 0x80 plus codec 1 shifted left
    // by 3, so size code 3 gives 0x8B.
    const std::vector<BYTE> expect = {0x01, 0x02, 0x03, 0x04, 0x0A, 0x0B, 0x0C, 0x0D, 0x01,
                                      static_cast<BYTE>(0x88 | code), 0x00, 0x00};
    EXPECT_EQ(Write(h), expect) << "size code " << code;
    std::vector<BYTE> frame = expect;
    // A head without payload is refused as TooShort, so one byte has to follow it.
    frame.push_back(0x55);
    VideoFrameInfo info;
    ASSERT_EQ(ParseVideoFrame(frame.data(), frame.size(), info), VideoFrameError::None);
    EXPECT_EQ(info.width, sizes[code][0]);
    EXPECT_EQ(info.height, sizes[code][1]);
    EXPECT_EQ(info.headerLength, 12u);
    EXPECT_EQ(info.payloadLength, 1u);
  }
}

TEST(FrameHead, GoldenBytesWithExplicitSize) {
  VIDEO_FRAME_HEAD h;
  h.dwSequence = 7;
  h.bFlags = MakeVideoFlags(true, 1, 7);
  h.wWidth = 1280;
  h.wHeight = 720;
  // 0xCF is 0x80 valid, 0x40 key, 0x08 codec 1 and size code 7. 1280 is 0x0500 and 720 is 0x02D0,
  // each low byte first.
  const std::vector<BYTE> expect = {0, 0, 0, 0, 7, 0, 0, 0, 0, 0xCF, 0, 0, 0x00, 0x05, 0xD0, 0x02};
  EXPECT_EQ(Write(h), expect);
}

TEST(FrameHead, FlagBits) {
  struct Case {
    bool key;
    int codec;
    int code;
    BYTE flags;
  } cases[] = {{false, 0, 0, 0x80}, {true, 0, 0, 0xC0}, {false, 1, 0, 0x88}, {true, 1, 7, 0xCF}, {false, 0, 3, 0x83}};
  for (const Case& c : cases) EXPECT_EQ(MakeVideoFlags(c.key, c.codec, c.code), c.flags);
}

TEST(FrameHead, ExplicitAndTableSizeReadAlike) {
  std::vector<BYTE> shortForm = {0, 0, 0, 0, 1, 0, 0, 0, 1, 0xC3, 0, 0, 0xAA};
  // The explicit size is 0x0160 by 0x0120, which is 352 x 288, the size code 3 selects in
  // shortForm.
  std::vector<BYTE> longForm = {0, 0, 0, 0, 1, 0, 0, 0, 1, 0xC7, 0, 0, 0x60, 0x01, 0x20, 0x01, 0xAA};
  VideoFrameInfo a, b;
  ASSERT_EQ(ParseVideoFrame(shortForm.data(), shortForm.size(), a), VideoFrameError::None);
  ASSERT_EQ(ParseVideoFrame(longForm.data(), longForm.size(), b), VideoFrameError::None);
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.payloadLength, b.payloadLength);
  EXPECT_EQ(*a.payload, *b.payload);
  EXPECT_TRUE(a.key);
}

TEST(FrameHead, RefusalTable) {
  // The sizes w and h go into the bytes only with size code 7; cases with another code pass 0 for
  // them.
  auto frame = [](BYTE flags, int w, int h, size_t payload) {
    std::vector<BYTE> f = {0, 0, 0, 0, 0, 0, 0, 0, 0, flags, 0, 0};
    if ((flags & 7) == 7) {
      f.push_back(static_cast<BYTE>(w));
      f.push_back(static_cast<BYTE>(w >> 8));
      f.push_back(static_cast<BYTE>(h));
      f.push_back(static_cast<BYTE>(h >> 8));
    }
    f.resize(f.size() + payload, 0x11);
    return f;
  };
  struct Case {
    const char* name;
    std::vector<BYTE> bytes;
    VideoFrameError expect;
  } cases[] = {
      {"empty", {}, VideoFrameError::TooShort},
      {"12 bytes", frame(0x83, 0, 0, 0), VideoFrameError::TooShort},
      {"16 bytes with code 7", frame(0x87, 352, 288, 0), VideoFrameError::TooShort},
      {"13 bytes with code 7", std::vector<BYTE>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0x87, 0, 0, 1}, VideoFrameError::TooShort},
      {"valid bit clear", frame(0x03, 0, 0, 4), VideoFrameError::NotValid},
      {"codec 2", frame(0x90, 0, 0, 4), VideoFrameError::UnknownCodec},
      {"codec 7", frame(0xB8, 0, 0, 4), VideoFrameError::UnknownCodec},
      {"width 0", frame(0x87, 0, 288, 4), VideoFrameError::BadSize},
      {"height 0", frame(0x87, 352, 0, 4), VideoFrameError::BadSize},
      {"odd width", frame(0x87, 353, 288, 4), VideoFrameError::BadSize},
      {"odd height", frame(0x87, 352, 287, 4), VideoFrameError::BadSize},
      {"width 4098", frame(0x87, 4098, 2, 4), VideoFrameError::BadSize},
      {"too many pixels", frame(0x87, 2048, 1200, 4), VideoFrameError::BadSize},
      {"largest accepted", frame(0x87, 4096, 536, 4), VideoFrameError::None},
      {"1920x1080", frame(0x87, 1920, 1080, 4), VideoFrameError::None},
  };
  // Side and area are limited separately: 4098 x 2 is small but too wide, while 2048 x 1200 has
  // sides in range and fails on its 2457600 pixels. 4096 x 536 makes 2195456 and passes.
  for (const Case& c : cases) {
    VideoFrameInfo info;
    EXPECT_EQ(ParseVideoFrame(c.bytes.data(), c.bytes.size(), info), c.expect) << c.name;
  }
}

TEST(FrameHead, WriteRefusesTooLittleRoom) {
  VIDEO_FRAME_HEAD h;
  h.bFlags = MakeVideoFlags(false, 1, 7);
  BYTE out[15];
  EXPECT_EQ(WriteVideoFrameHead(h, out, sizeof out), 0u);
}

}  // namespace
