// The screen codec and the receiver's checked parser: lossless round trips, only the changed
// rectangles sent through one deflate stream that a joining receiver enters at a full picture, and
// every kind of bad input refused with a reason.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "deskcast_test_util.h"
#include "deskcast_wire.h"
#include "tile_codec.h"

using namespace deskcast;
using namespace deskcasttest;

namespace {

using Messages = std::vector<std::vector<uint8_t>>;

Messages EncodeAll(CTileEncoder& encoder, const ScreenFrame& frame, bool full) {
  Messages out;
  EXPECT_TRUE(encoder.Encode(frame, full, [&](const uint8_t* d, size_t n) {
    out.emplace_back(d, d + n);
    return true;
  }));
  return out;
}

CDeskcastDecoder::Result FeedAll(CDeskcastDecoder& decoder, const Messages& messages) {
  CDeskcastDecoder::Result last = CDeskcastDecoder::Result::kOk;
  for (const auto& m : messages) {
    last = decoder.Feed(m.data(), m.size());
    if (last == CDeskcastDecoder::Result::kError) break;
  }
  return last;
}

std::vector<uint8_t> Tile(int column, int row, const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> msg = EncodeTileHeader(column, row);
  uLongf packed = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> z(packed);
  compress2(z.data(), &packed, raw.data(), static_cast<uLong>(raw.size()), 1);
  msg.insert(msg.end(), z.begin(), z.begin() + static_cast<long>(packed));
  return msg;
}

TEST(DeskcastCodec, RoundTripIsLosslessAtOddSizes) {
  for (auto [w, h] : {std::pair{200, 130}, std::pair{64, 64}, std::pair{1, 1}, std::pair{65, 300}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    CTileEncoder encoder;
    CDeskcastDecoder decoder;
    const ScreenFrame first = Pattern(w, h, 1);
    EXPECT_EQ(FeedAll(decoder, EncodeAll(encoder, first, false)), CDeskcastDecoder::Result::kPictureDone);
    EXPECT_TRUE(SamePixels(decoder.Frame(), first));
    EXPECT_EQ(encoder.LastRectCount(), TileColumns(w) * TileRows(h));  // a full picture: every tile
    ScreenFrame second = first;
    FillRect(second, 0, 0, 1, 1, 0x123456);
    EXPECT_EQ(FeedAll(decoder, EncodeAll(encoder, second, false)), CDeskcastDecoder::Result::kPictureDone);
    EXPECT_TRUE(SamePixels(decoder.Frame(), second));
  }
}

// The rectangles a picture's kMsgRects messages list.
std::vector<TileRect> ListedRects(const Messages& picture) {
  std::vector<TileRect> rects;
  for (const auto& m : picture) {
    if (m[0] != kMsgRects) continue;
    for (size_t i = 0; i < GetU16(m.data() + 1); ++i) {
      const uint8_t* p = m.data() + 3 + i * kRectBytes;
      rects.push_back(TileRect{int(GetU16(p)), int(GetU16(p + 2)), int(GetU16(p + 4)), int(GetU16(p + 6))});
    }
  }
  return rects;
}

TEST(DeskcastCodec, OnlyTheExactChangedRectanglesAreSent) {
  CTileEncoder encoder;
  ScreenFrame screen = Pattern(320, 200, 5);
  EncodeAll(encoder, screen, false);
  EXPECT_TRUE(EncodeAll(encoder, screen, false).empty());  // unchanged: nothing at all
  EXPECT_EQ(encoder.LastRectCount(), 0);
  struct Case {
    int x, y;
    std::vector<TileRect> rects;
  };
  // A 10 x 10 region inside one tile; across a vertical tile edge (one rectangle: the two boxes
  // join); across a corner (one rectangle in each tile row).
  for (const Case& c : {Case{10, 10, {{10, 10, 10, 10}}}, Case{60, 100, {{60, 100, 10, 10}}},
                        Case{124, 60, {{124, 60, 10, 4}, {124, 64, 10, 6}}}}) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    FillRect(screen, c.x, c.y, 10, 10, 0xABCDEF + static_cast<uint32_t>(c.x));
    const Messages m = EncodeAll(encoder, screen, false);
    const std::vector<TileRect> rects = ListedRects(m);
    ASSERT_EQ(rects.size(), c.rects.size());
    for (size_t i = 0; i < rects.size(); ++i) {
      EXPECT_EQ(rects[i].x, c.rects[i].x);
      EXPECT_EQ(rects[i].y, c.rects[i].y);
      EXPECT_EQ(rects[i].w, c.rects[i].w);
      EXPECT_EQ(rects[i].h, c.rects[i].h);
    }
    EXPECT_EQ(encoder.LastRectCount(), static_cast<int>(c.rects.size()));
    ASSERT_GE(m.size(), 4u);
    EXPECT_EQ(m.front()[0], kMsgScreen);
    EXPECT_EQ(m.front()[5], 0);  // not a full picture
    EXPECT_EQ(m.back()[0], kMsgEnd);
  }
  // A change inside a rectangle's rows but off its pixels moves only its own edges.
  FillRect(screen, 300, 190, 1, 1, 0x010203);
  EXPECT_EQ(ListedRects(EncodeAll(encoder, screen, false)).size(), 1u);
  EncodeAll(encoder, screen, true);
  EXPECT_EQ(encoder.LastRectCount(), 5 * 4);
}

// The relay lets a receiver in at a full picture: it decodes from there while one that was there
// from the start goes on, both ending with the screen; a small change costs a few bytes once the
// stream has seen its surroundings.
TEST(DeskcastCodec, JoiningReceiverEntersTheStreamAtAFullPicture) {
  CTileEncoder encoder;
  CDeskcastDecoder early, late;
  ScreenFrame screen = Pattern(1000, 300, 9);
  ASSERT_EQ(FeedAll(early, EncodeAll(encoder, screen, false)), CDeskcastDecoder::Result::kPictureDone);
  size_t smallChange = 0;
  for (int step = 0; step < 6; ++step) {
    SCOPED_TRACE(step);
    FillRect(screen, 9 * step + 1, 40, 6, 10, step % 2 ? 0x202020 : 0xF0F0F0);
    const Messages m = EncodeAll(encoder, screen, step == 3);  // a receiver joined: a full picture
    ASSERT_EQ(FeedAll(early, m), CDeskcastDecoder::Result::kPictureDone) << early.Error();
    EXPECT_TRUE(SamePixels(early.Frame(), screen));
    if (step >= 3) {
      ASSERT_EQ(FeedAll(late, m), CDeskcastDecoder::Result::kPictureDone) << late.Error();
      EXPECT_TRUE(SamePixels(late.Frame(), screen));
    }
    if (step == 5) smallChange = encoder.LastBytes();
  }
  // 240 bytes of pixels changed; deflated against what went before they take far fewer.
  EXPECT_LT(smallChange, 200u);
}

// A data message that starts a broadcast's stream (as after a full picture's screen message).
std::vector<uint8_t> Data(const std::vector<uint8_t>& inflated) {
  z_stream z{};
  deflateInit(&z, 1);
  std::vector<uint8_t> out(1 + inflated.size() + 64);
  out[0] = kMsgData;
  z.next_in = const_cast<Bytef*>(inflated.data());
  z.avail_in = static_cast<uInt>(inflated.size());
  z.next_out = out.data() + 1;
  z.avail_out = static_cast<uInt>(out.size() - 1);
  deflate(&z, Z_SYNC_FLUSH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

// A picture's messages with its rectangle list replaced.
Messages WithRects(Messages picture, const std::vector<TileRect>& rects) {
  for (auto& m : picture)
    if (m[0] == kMsgRects) m = EncodeRects(rects, 0, rects.size());
  return picture;
}

// Each case: messages after a valid 100 x 70 picture; the parser must refuse the last one.
TEST(DeskcastCodec, BadInputIsRefusedWithAReason) {
  CTileEncoder encoder;
  Messages valid = EncodeAll(encoder, Pattern(100, 70, 3), false);
  // A change of 10 x 10 pixels that goes on the same deflate stream as the valid picture.
  ScreenFrame changed = Pattern(100, 70, 3);
  FillRect(changed, 20, 20, 10, 10, 0x445566);
  FillRect(changed, 25, 20, 5, 10, 0x665544);
  const Messages change = EncodeAll(encoder, changed, false);
  const std::vector<uint8_t> fullTile(64 * 64 * 4, 0x11);
  const std::vector<uint8_t> lastTile(36 * 6 * 4, 0x22);  // column 1, row 1 of 100 x 70
  struct Case {
    const char* name;
    Messages messages;
    const char* reason;
  };
  const Case cases[] = {
      {"size 0", {EncodeScreen(0, 70, true)}, "outside 1..8192"},
      {"over 8192", {EncodeScreen(8193, 70, true)}, "outside 1..8192"},
      {"tile outside the screen", {EncodeScreen(100, 70, false), Tile(2, 0, fullTile)}, "outside the screen"},
      {"inflated size short", {EncodeScreen(100, 70, false), Tile(1, 1, fullTile)}, "does not inflate"},
      {"inflated size long",
       {EncodeScreen(100, 70, false), Tile(0, 0, std::vector<uint8_t>(64 * 64 * 4 - 4, 1))},
       "inflates to"},
      {"not zlib", {EncodeScreen(100, 70, false), {kMsgTile, 0, 0, 0, 0, 1, 2, 3}}, "does not inflate"},
      {"tile outside a picture", {Tile(0, 0, fullTile)}, "outside a picture"},
      {"picture cut", {EncodeScreen(100, 70, false), Tile(1, 1, lastTile), EncodeScreen(100, 70, false)}, "cut"},
      {"unknown type", {{9, 1, 2}}, "unknown message type"},
      {"short tile", {EncodeScreen(100, 70, false), {kMsgTile, 0, 0}}, "tile message of"},
      {"long end", {EncodeScreen(100, 70, false), {kMsgEnd, 0}}, "end message of"},
      {"new size without full", {EncodeScreen(90, 70, false)}, "without a full picture"},
      {"rectangle outside the screen", {EncodeScreen(100, 70, false), EncodeRects({{90, 0, 11, 1}}, 0, 1)},
       "outside the screen"},
      {"empty rectangle", {EncodeScreen(100, 70, false), EncodeRects({{0, 0, 0, 5}}, 0, 1)}, "outside the screen"},
      {"rectangles over the screen",
       {EncodeScreen(100, 70, false), EncodeRects({{0, 0, 100, 70}, {0, 0, 1, 1}}, 0, 2)},
       "more than the screen"},
      {"rectangle count and length apart", {EncodeScreen(100, 70, false), {kMsgRects, 2, 0, 0, 0, 0, 0, 1, 0, 1, 0}},
       "rectangles message of"},
      {"rectangles outside a picture", {EncodeRects({{0, 0, 1, 1}}, 0, 1)}, "outside a picture"},
      {"data outside a picture", {{kMsgData, 0, 0}}, "outside a picture"},
      {"data that is not deflate", {EncodeScreen(100, 70, false), EncodeRects({{0, 0, 1, 1}}, 0, 1), {kMsgData, 0xFF, 0xFF, 0xFF, 0xFF}},
       "does not inflate"},
      {"data beyond the rectangles", WithRects(change, {{0, 0, 1, 1}}), "more pixel data than"},
      {"data short of the rectangles", WithRects(change, {{0, 0, 100, 70}}), "short of its rectangles"},
      {"palette too large", {EncodeScreen(100, 70, true), EncodeRects({{0, 0, 8, 1}}, 0, 1), Data({17}), {kMsgEnd}},
       "palette of 17"},
      {"index outside the palette",
       {EncodeScreen(100, 70, true), EncodeRects({{0, 0, 8, 1}}, 0, 1),
        Data({3, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 0, 1, 2, 3, 0, 0, 0, 0}), {kMsgEnd}},
       "outside a palette of 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDeskcastDecoder decoder;
    ASSERT_EQ(FeedAll(decoder, valid), CDeskcastDecoder::Result::kPictureDone);
    EXPECT_EQ(FeedAll(decoder, c.messages), CDeskcastDecoder::Result::kError);
    EXPECT_NE(decoder.Error().find(c.reason), std::string::npos) << decoder.Error();
    // Once refused, nothing more is taken.
    EXPECT_EQ(decoder.Feed(valid[0].data(), valid[0].size()), CDeskcastDecoder::Result::kError);
  }
  // The last tile of the odd-sized screen at its cut size is fine.
  CDeskcastDecoder decoder;
  ASSERT_EQ(FeedAll(decoder, valid), CDeskcastDecoder::Result::kPictureDone);
  EXPECT_EQ(FeedAll(decoder, {EncodeScreen(100, 70, false), Tile(1, 1, lastTile), {kMsgEnd}}),
            CDeskcastDecoder::Result::kPictureDone);
  EXPECT_EQ(decoder.Frame().Row(69)[99 * 4], 0x22);
  // A full picture may start over one that was cut (its broadcaster left part way).
  ASSERT_EQ(FeedAll(decoder, {EncodeScreen(100, 70, false), Tile(1, 1, lastTile)}), CDeskcastDecoder::Result::kOk);
  EXPECT_EQ(FeedAll(decoder, valid), CDeskcastDecoder::Result::kPictureDone);
  EXPECT_TRUE(SamePixels(decoder.Frame(), Pattern(100, 70, 3)));
}

TEST(DeskcastWire, HelloRoundTripAndRefusals) {
  Hello hello;
  hello.conference = 0x01020304;
  hello.userId = 77;
  hello.role = kRoleReceiver;
  std::vector<uint8_t> bytes = EncodeHello(hello);
  ASSERT_EQ(bytes.size(), kHelloSize);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "DCST");
  Hello back;
  std::string error;
  ASSERT_TRUE(DecodeHello(bytes.data(), bytes.size(), &back, &error));
  EXPECT_EQ(back.conference, hello.conference);
  EXPECT_EQ(back.userId, 77u);
  struct Case {
    size_t index;
    uint8_t value;
    const char* reason;
  };
  for (const Case& c : {Case{0, 'X', "magic"}, Case{4, 2, "version"}, Case{14, 3, "role"}}) {
    std::vector<uint8_t> bad = bytes;
    bad[c.index] = c.value;
    EXPECT_FALSE(DecodeHello(bad.data(), bad.size(), &back, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  EXPECT_FALSE(DecodeHello(bytes.data(), bytes.size() - 1, &back, &error));
}

}  // namespace
