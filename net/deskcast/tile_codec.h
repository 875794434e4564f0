// The screen codec: a screen picture as the exact rectangles that changed since the last picture
// sent (bounded within 64 x 64 tiles, neighbours of one tile row joined), their pixels deflated
// losslessly (text stays sharp) through one zlib stream that runs from one full picture to the
// next. CTileEncoder makes the messages of one picture; CDeskcastDecoder is the receiver's checked
// parser of those messages (and of the single deflated tiles older broadcasters send).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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

  CTileEncoder();
  ~CTileEncoder();
  CTileEncoder(const CTileEncoder&) = delete;
  CTileEncoder& operator=(const CTileEncoder&) = delete;

  // Sends the picture: nothing when nothing changed; otherwise the screen message, the changed
  // rectangles (the whole screen, on a fresh stream, when full is asked, on the first picture and
  // when the size changed), their pixel data and the end message. False when the sink refused a
  // message or the size is outside 1..8192; the next picture is then sent whole. `areas`, when
  // given, are where the screen may have changed since the last picture (the rest is not looked at).
  bool Encode(const ScreenFrame& frame, bool full, const Sink& sink, const std::vector<TileRect>* areas = nullptr);
  // Rectangles of the last picture encoded (0 when nothing changed).
  int LastRectCount() const { return m_lastRects; }
  // Bytes of the last picture's messages.
  size_t LastBytes() const { return m_lastBytes; }
  // Forgets the previous picture: the next one is sent whole.
  void Reset() { m_previous = ScreenFrame(); }

 private:
  struct Stream;
  void FindChanges(const ScreenFrame& frame, const std::vector<TileRect>* areas);
  // The rectangle as a palette of up to 16 colours and a colour index a pixel into m_packed; false
  // when it has more colours or would not be smaller than its plain pixels.
  bool PackPalette(const ScreenFrame& frame, const TileRect& r);
  // Deflates what the stream holds as input into data messages; a sync flush sends all of it.
  bool Pump(bool flush, const Sink& send);

  std::unique_ptr<Stream> m_stream;
  ScreenFrame m_previous;
  std::vector<TileRect> m_rects;
  std::vector<uint8_t> m_look;     // tiles to compare, one flag a tile
  std::vector<uint8_t> m_message;  // the data message being filled
  std::vector<uint8_t> m_packed;   // one rectangle in palette form
  size_t m_pending = 0;            // deflated bytes in it
  int m_lastRects = 0;
  size_t m_lastBytes = 0;
};

// Checks every message of the stream against what it holds: the screen size (1..8192 a side),
// rectangles and tiles inside the screen and together no larger than it, the pixel data inflating
// to exactly what the listed rectangles hold by the end message (a tile's to exactly the tile), the
// known types in their order (rectangles, data, tiles and end only within a picture). A message
// that fails makes Feed return kError with the reason in Error(); the caller drops the connection.
class CDeskcastDecoder {
 public:
  enum class Result { kOk, kPictureDone, kError };
  CDeskcastDecoder();
  ~CDeskcastDecoder();
  CDeskcastDecoder(const CDeskcastDecoder&) = delete;
  CDeskcastDecoder& operator=(const CDeskcastDecoder&) = delete;

  Result Feed(const uint8_t* data, size_t size);
  const std::string& Error() const { return m_error; }
  // The picture as far as it is decoded (width 0 before the first screen message).
  const ScreenFrame& Frame() const { return m_frame; }
  // Rectangles and tiles of the picture being decoded (or the last one).
  int RectsInPicture() const { return m_tiles; }

 private:
  struct Stream;
  Result Fail(std::string why);
  Result OnTile(const uint8_t* data, size_t size);
  Result OnRects(const uint8_t* data, size_t size);
  Result OnData(const uint8_t* data, size_t size);
  // Draws the picture's inflated pixel data into its rectangles at the end message.
  Result PaintRects();

  std::unique_ptr<Stream> m_stream;
  ScreenFrame m_frame;
  bool m_inPicture = false;
  bool m_failed = false;
  int m_tiles = 0;
  std::vector<uint8_t> m_tile;
  std::vector<TileRect> m_rects;  // listed in this picture
  size_t m_listedBytes = 0;       // their pixels' bytes
  std::vector<uint8_t> m_pixels;  // the picture's pixel data inflated so far
  std::string m_error;
};

}  // namespace deskcast
