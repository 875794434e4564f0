/*
 * Builds and parses the byte layouts of the deskcast stream. The encoders append their fields in
 * wire order and do not check ranges, so a value above 16 bits loses its upper part in PutU16.
 */
#include "deskcast_wire.h"

namespace deskcast {

std::vector<uint8_t> EncodeHello(const Hello& hello) {
  std::vector<uint8_t> out;
  out.reserve(kHelloSize);
  PutU32(out, kMagic);
  PutU16(out, kVersion);
  PutU32(out, hello.conference);
  PutU32(out, hello.userId);
  out.push_back(hello.role);
  return out;
}

bool DecodeHello(const uint8_t* data, size_t size, Hello* hello, std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  // The exact size makes the fixed offsets below valid: magic at 0, version at 4, conference at 6,
  // user id at 10, role at 14.
  if (!data || size != kHelloSize) return fail("hello of the wrong size");
  if (GetU32(data) != kMagic) return fail("hello with a wrong magic");
  if (GetU16(data + 4) != kVersion) return fail("hello with an unknown version");
  const uint8_t role = data[14];
  if (role != kRoleBroadcaster && role != kRoleReceiver) return fail("hello with an unknown role");
  // The output is written only after the checks above, so a refused hello leaves it unchanged.
  hello->conference = GetU32(data + 6);
  hello->userId = GetU32(data + 10);
  hello->role = role;
  return true;
}

std::vector<uint8_t> EncodeScreen(int width, int height, bool full) {
  std::vector<uint8_t> out;
  out.push_back(kMsgScreen);
  // Low byte first: 1920 x 1080 goes out as 80 07 38 04 in hex.
  PutU16(out, static_cast<uint32_t>(width));
  PutU16(out, static_cast<uint32_t>(height));
  out.push_back(full ? 1 : 0);
  return out;
}

std::vector<uint8_t> EncodeTileHeader(int column, int row) {
  std::vector<uint8_t> out;
  out.push_back(kMsgTile);
  PutU16(out, static_cast<uint32_t>(column));
  PutU16(out, static_cast<uint32_t>(row));
  return out;
}

std::vector<uint8_t> EncodeRects(const std::vector<TileRect>& rects, size_t first, size_t count) {
  std::vector<uint8_t> out;
  out.reserve(3 + count * kRectBytes);
  out.push_back(kMsgRects);
  PutU16(out, static_cast<uint32_t>(count));
  // The range is not checked against the list. One message has room for (65530 - 3) / 8 = 8190
  // rectangles, so a longer list takes several calls.
  for (size_t i = first; i < first + count; ++i) {
    PutU16(out, static_cast<uint32_t>(rects[i].x));
    PutU16(out, static_cast<uint32_t>(rects[i].y));
    PutU16(out, static_cast<uint32_t>(rects[i].w));
    PutU16(out, static_cast<uint32_t>(rects[i].h));
  }
  return out;
}

}  // namespace deskcast
