// The screen codec: a screen picture as 64 x 64 tiles, only the tiles that changed since the last
// picture sent, each deflated with zlib (lossless, so text stays sharp). CTileEncoder makes the
// messages of one picture; CDeskcastDecoder is the receiver's checked parser of those messages.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "deskcast_wire.h"

namespace deskcast {

// One screen picture: rows of 32-bit pixels (B, G, R, 0xFF), top row first, width * 4 bytes each.
struct ScreenFrame {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;

  void Resize(int w, int h) {
    width = w;
    height = h;
    pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0xFF);
  }
  uint8_t* Row(int y) { return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4; }
  const uint8_t* Row(int y) const {
    return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
  }
};

class CTileEncoder {
 public:
  // Receives each message of a picture in order; false stops the picture (the connection failed).
  using Sink = std::function<bool(const uint8_t* data, size_t size)>;

  // Sends the picture: nothing when no tile changed; otherwise the screen message, the changed
  // tiles (every tile when full is asked, on the first picture and when the size changed) and the
  // end message. False when the sink refused a message or the size is outside 1..8192.
  bool Encode(const ScreenFrame& frame, bool full, const Sink& sink);
  // Tiles of the last picture encoded (0 when nothing changed).
  int LastTileCount() const { return m_lastTiles; }
  // Bytes of the last picture's messages.
  size_t LastBytes() const { return m_lastBytes; }
  // Forgets the previous picture: the next one is sent whole.
  void Reset() { m_previous = ScreenFrame(); }

 private:
  bool TileChanged(const ScreenFrame& frame, const TileRect& r) const;

  ScreenFrame m_previous;
  std::vector<uint8_t> m_tile;
  std::vector<uint8_t> m_message;
  int m_lastTiles = 0;
  size_t m_lastBytes = 0;
};

// Checks every message of the stream against what it holds: the screen size (1..8192 a side), a
// tile inside the screen, the inflated size exactly the tile's, the known types in their order
// (tiles and end only within a picture). A message that fails makes Feed return kError with the
// reason in Error(); the caller drops the connection.
class CDeskcastDecoder {
 public:
  enum class Result { kOk, kPictureDone, kError };
  Result Feed(const uint8_t* data, size_t size);
  const std::string& Error() const { return m_error; }
  // The picture as far as it is decoded (width 0 before the first screen message).
  const ScreenFrame& Frame() const { return m_frame; }
  int TilesInPicture() const { return m_tiles; }

 private:
  Result Fail(std::string why);
  Result OnTile(const uint8_t* data, size_t size);

  ScreenFrame m_frame;
  bool m_inPicture = false;
  bool m_failed = false;
  int m_tiles = 0;
  std::vector<uint8_t> m_tile;
  std::string m_error;
};

}  // namespace deskcast
