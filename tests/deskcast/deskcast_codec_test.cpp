// The tile codec and the receiver's checked parser: lossless round trips, only changed tiles sent,
// and every kind of bad input refused with a reason.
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
    EXPECT_EQ(encoder.LastTileCount(), TileColumns(w) * TileRows(h));
    ScreenFrame second = first;
    FillRect(second, 0, 0, 1, 1, 0x123456);
    EXPECT_EQ(FeedAll(decoder, EncodeAll(encoder, second, false)), CDeskcastDecoder::Result::kPictureDone);
    EXPECT_TRUE(SamePixels(decoder.Frame(), second));
  }
}

TEST(DeskcastCodec, OnlyChangedTilesAreSent) {
  CTileEncoder encoder;
  ScreenFrame screen = Pattern(320, 200, 5);
  EncodeAll(encoder, screen, false);
  EXPECT_TRUE(EncodeAll(encoder, screen, false).empty());  // unchanged: nothing at all
  EXPECT_EQ(encoder.LastTileCount(), 0);
  struct Case {
    int x, y;
    int tiles;
  };
  // A 10 x 10 region inside one tile, across a vertical edge, across a corner.
  for (const Case& c : {Case{10, 10, 1}, Case{60, 100, 2}, Case{124, 60, 4}}) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    FillRect(screen, c.x, c.y, 10, 10, 0xABCDEF + static_cast<uint32_t>(c.x));
    const Messages m = EncodeAll(encoder, screen, false);
    EXPECT_EQ(encoder.LastTileCount(), c.tiles);
    ASSERT_EQ(m.size(), static_cast<size_t>(c.tiles) + 2);
    EXPECT_EQ(m.front()[0], kMsgScreen);
    EXPECT_EQ(m.front()[5], 0);  // not a full picture
    EXPECT_EQ(m.back()[0], kMsgEnd);
  }
  EncodeAll(encoder, screen, true);
  EXPECT_EQ(encoder.LastTileCount(), 5 * 4);
}

// Each case: messages after a valid 100 x 70 picture; the parser must refuse the last one.
TEST(DeskcastCodec, BadInputIsRefusedWithAReason) {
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
  };
  CTileEncoder encoder;
  Messages valid = EncodeAll(encoder, Pattern(100, 70, 3), false);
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
