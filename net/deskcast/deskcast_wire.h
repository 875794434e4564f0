// The deskcast stream: what a terminal and the relay exchange over one framed TCP connection
// (CTcpStream kind 2, one message per frame, little endian).
//
// Hello, first message of every connection (15 bytes): u32 magic "DCST", u16 version, u32
// conference number, u32 user id, u8 role (1 broadcaster, 2 receiver).
// Then, from the broadcaster through the relay to the receivers, one screen picture as:
//   kMsgScreen (6 bytes): u8 type, u16 width, u16 height, u8 full (1: the whole screen follows)
//   kMsgRects: u8 type, u16 count, count x (u16 x, u16 y, u16 width, u16 height): changed
//              rectangles inside the screen, never overlapping; the picture may hold several
//   kMsgData: u8 type, a piece of the broadcast's deflate stream; inflated, the stream carries
//              the listed rectangles in list order, each as u8 n, then n = 0: its BGRX pixels,
//              rows top first; n = 1..16: n BGRX colours, then (n above 1) each pixel's colour
//              index as a byte, rows top first (deflate finds a text's rows again in bytes)
//   kMsgEnd (1 byte): the picture is complete; the sender flushed its stream (a sync flush)
//              before it, so exactly the listed rectangles' pixels have arrived.
// The deflate stream is one for the whole broadcast: it starts afresh at every full picture (where
// the relay lets a joining receiver in), and each change after it is deflated against what went
// before, so a few changed pixels cost a few bytes.
// Older broadcasters send kMsgTile instead: u8 type, u16 column, u16 row, one 64 x 64 tile's BGRX
// pixels deflated on their own (those of the last column and row cut to the screen).
// From the relay to the broadcaster: kMsgFullRequest (1 byte), a receiver joined.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace deskcast {

inline constexpr uint32_t kMagic = 0x54534344;  // "DCST" as its bytes go out
inline constexpr uint16_t kVersion = 1;
inline constexpr size_t kHelloSize = 15;
inline constexpr int kTileSize = 64;
inline constexpr int kMaxSide = 8192;
inline constexpr size_t kMaxMessage = 65530;  // the framed stream's largest payload

struct TileRect;

enum Role : uint8_t { kRoleBroadcaster = 1, kRoleReceiver = 2 };
enum MessageType : uint8_t {
  kMsgScreen = 1,
  kMsgTile = 2,
  kMsgEnd = 3,
  kMsgFullRequest = 4,
  kMsgRects = 5,
  kMsgData = 6
};
inline constexpr size_t kRectBytes = 8;
// Colours a rectangle's palette holds at most.
inline constexpr int kMaxPalette = 16;
// Rectangles one kMsgRects message holds at most.
inline constexpr size_t kMaxRectsPerMessage = (kMaxMessage - 3) / kRectBytes;

struct Hello {
  uint32_t conference = 0;
  uint32_t userId = 0;
  uint8_t role = 0;
};

std::vector<uint8_t> EncodeHello(const Hello& hello);
// Parses a hello; false with a reason for a wrong size, magic, version or role.
bool DecodeHello(const uint8_t* data, size_t size, Hello* hello, std::string* error);

std::vector<uint8_t> EncodeScreen(int width, int height, bool full);
// The tile message header (5 bytes) followed by the deflated pixels.
std::vector<uint8_t> EncodeTileHeader(int column, int row);
// A kMsgRects message of the rectangles [first, first + count) of `rects`.
std::vector<uint8_t> EncodeRects(const std::vector<TileRect>& rects, size_t first, size_t count);

// Little-endian helpers for the wire.
inline void PutU16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}
inline uint32_t GetU16(const uint8_t* p) { return p[0] | (static_cast<uint32_t>(p[1]) << 8); }
inline uint32_t GetU32(const uint8_t* p) { return GetU16(p) | (GetU16(p + 2) << 16); }

// A tile's rectangle on a width x height screen; also a changed rectangle of a picture.
struct TileRect {
  int x = 0, y = 0, w = 0, h = 0;
};
inline int TileColumns(int width) { return (width + kTileSize - 1) / kTileSize; }
inline int TileRows(int height) { return (height + kTileSize - 1) / kTileSize; }
inline TileRect TileAt(int column, int row, int width, int height) {
  TileRect r;
  r.x = column * kTileSize;
  r.y = row * kTileSize;
  r.w = width - r.x < kTileSize ? width - r.x : kTileSize;
  r.h = height - r.y < kTileSize ? height - r.y : kTileSize;
  return r;
}

}  // namespace deskcast
