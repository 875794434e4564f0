/*
 * Turns screen pictures into a sequence of messages and such messages back into pictures. Encode
 * picks the rectangles, announces the screen and then the rectangles, and only after that sends
 * their pixels, which PackPalette shrinks where it can and Pump deflates into data messages; an
 * end message closes the picture. On the other side Feed hands each message to its handler, OnData
 * gathers the inflated bytes, and PaintRects draws them at the end message. The pixel data carries
 * no positions, so both sides must walk the rectangles in the same order. The deflate stream runs
 * on across pictures, so a receiver has to take the messages in order from a full picture on.
 */
#include "tile_codec.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace deskcast {

namespace {

bool SamePixel(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, 4) == 0; }

}  // namespace

// The flag is set once deflateInit has succeeded, so the destructor ends only a stream that was
// started. The z_stream has to stay at one address, because zlib's own state points back to it.
struct CTileEncoder::Stream {
  z_stream z{};
  bool open = false;
  ~Stream() {
    if (open) deflateEnd(&z);
  }
};

// The message buffer gets its full size once: byte 0 is for the message type, the rest is filled
// by Pump.
CTileEncoder::CTileEncoder() : m_stream(std::make_unique<Stream>()), m_message(kMaxMessage) {}

// Defined here because unique_ptr can delete a Stream only where the type is complete.
CTileEncoder::~CTileEncoder() = default;

// Compares the frame with m_previous and leaves the boxes in m_rects, tile row by tile row, left
// to right. Both pictures must have the same size, which Encode checks first, since one offset is
// used to read both.
void CTileEncoder::FindChanges(const ScreenFrame& frame, const std::vector<TileRect>* areas) {
  m_rects.clear();
  const int columns = TileColumns(frame.width);
  const int rows = TileRows(frame.height);
  m_look.assign(static_cast<size_t>(columns) * static_cast<size_t>(rows), areas ? 0 : 1);
  if (areas) {
    for (const TileRect& a : *areas) {
      // The right and lower ends are exclusive and cut to the screen. With tiles of 64, an area at
      // x 60 of width 10 ends at 70 and marks columns 0 to 1, as (70 - 1) / 64 is 1.
      const int x1 = std::min(frame.width, a.x + a.w), y1 = std::min(frame.height, a.y + a.h);
      // An area wholly above or left of the screen has an end of 0 or less. Division rounds
      // towards zero, so without the tests on y1 and x1 it would still mark tile row or column 0.
      for (int r = std::max(0, a.y) / kTileSize; y1 > 0 && r <= (y1 - 1) / kTileSize; ++r)
        for (int c = std::max(0, a.x) / kTileSize; x1 > 0 && c <= (x1 - 1) / kTileSize; ++c)
          m_look[static_cast<size_t>(r) * columns + c] = 1;
    }
  }
  for (int row = 0; row < rows; ++row) {
    // Boxes may join only within one tile row; this index keeps the first box of a row from
    // joining the last one of the row above.
    const size_t rowStart = m_rects.size();
    for (int column = 0; column < columns; ++column) {
      if (!m_look[static_cast<size_t>(row) * columns + column]) continue;
      const TileRect t = TileAt(column, row, frame.width, frame.height);
      const size_t offset = static_cast<size_t>(t.x) * 4;
      const size_t bytes = static_cast<size_t>(t.w) * 4;
      // Starts as an empty box, left past the tile and right before it, so the first differing row
      // sets all four sides. Left and right count pixels within the tile, top and bottom are
      // screen rows.
      int top = -1, bottom = -1, left = t.w, right = -1;
      for (int y = t.y; y < t.y + t.h; ++y) {
        const uint8_t* a = frame.Row(y) + offset;
        const uint8_t* b = m_previous.Row(y) + offset;
        if (std::memcmp(a, b, bytes) == 0) continue;
        if (top < 0) top = y;
        bottom = y;
        // Scans only the pixels left of the box so far: with left at 10, a later row can move it
        // to 0..9 or leave it. The scan from the right works the same way.
        int l = 0;
        while (l < left && SamePixel(a + l * 4, b + l * 4)) ++l;
        left = l < left ? l : left;
        int r = t.w - 1;
        while (r > right && SamePixel(a + r * 4, b + r * 4)) --r;
        right = r > right ? r : right;
      }
      if (top < 0) continue;
      // For a tile at x 64 with left 3, right 10, top 5 and bottom 7 this gives x 67, y 5, 8 wide
      // and 3 high.
      const TileRect box{t.x + left, top, right - left + 1, bottom - top + 1};
      // A box that goes on from the last one of this tile row, at the same rows, joins it.
      if (m_rects.size() > rowStart) {
        TileRect& last = m_rects.back();
        // Touching needs changes up to the shared tile edge on both sides: 60,8 of 4 x 20 and 64,8
        // of 30 x 20 become 60,8 of 34 x 20.
        if (last.x + last.w == box.x && last.y == box.y && last.h == box.h) {
          last.w += box.w;
          continue;
        }
      }
      m_rects.push_back(box);
    }
  }
}

// Writes a count byte, the colours at 4 bytes each in order of first appearance, then one index
// byte a pixel. The first pass collects the colours and gives up early, the second writes the
// indices. The rectangle must hold at least one pixel.
bool CTileEncoder::PackPalette(const ScreenFrame& frame, const TileRect& r) {
  uint32_t palette[kMaxPalette];
  int n = 0;
  const auto indexOf = [&](uint32_t colour) {
    for (int i = 0; i < n; ++i)
      if (palette[i] == colour) return i;
    return -1;
  };
  for (int y = r.y; y < r.y + r.h; ++y) {
    const uint8_t* row = frame.Row(y) + static_cast<size_t>(r.x) * 4;
    uint32_t last = 0;
    for (int x = 0; x < r.w; ++x) {
      uint32_t colour;
      std::memcpy(&colour, row + static_cast<size_t>(x) * 4, 4);
      // Runs of one colour skip the palette search. At x 0 there is no earlier pixel in the row,
      // and `last` is just a filler that a real colour could equal.
      if (x > 0 && colour == last) continue;
      last = colour;
      if (indexOf(colour) >= 0) continue;
      if (n == kMaxPalette) return false;
      palette[n++] = colour;
    }
  }
  // A single colour needs no indices: the whole rectangle takes 5 bytes.
  const size_t indices = n > 1 ? static_cast<size_t>(r.w) * static_cast<size_t>(r.h) : 0;
  const size_t size = 1 + static_cast<size_t>(n) * 4 + indices;
  // The plain form costs the count byte and 4 bytes a pixel. Two pixels of two colours would take
  // 1 + 8 + 2 = 11 bytes against 9 and go plain; 10 x 10 pixels of three colours take 113 against
  // 401. The decoder's limit on pixel data relies on this bound.
  if (size > 1 + static_cast<size_t>(r.w) * static_cast<size_t>(r.h) * 4) return false;
  m_packed.resize(size);
  m_packed[0] = static_cast<uint8_t>(n);
  std::memcpy(m_packed.data() + 1, palette, static_cast<size_t>(n) * 4);
  if (n == 1) return true;
  uint8_t* out = m_packed.data() + 1 + static_cast<size_t>(n) * 4;
  for (int y = r.y; y < r.y + r.h; ++y) {
    const uint8_t* row = frame.Row(y) + static_cast<size_t>(r.x) * 4;
    uint32_t last = palette[0];
    int lastIndex = 0;
    for (int x = 0; x < r.w; ++x) {
      uint32_t colour;
      std::memcpy(&colour, row + static_cast<size_t>(x) * 4, 4);
      if (colour != last) {
        last = colour;
        // Always finds the colour, because the first pass put every colour of the rectangle into
        // the palette.
        lastIndex = indexOf(colour);
      }
      *out++ = static_cast<uint8_t>(lastIndex);
    }
  }
  return true;
}

// Takes the input that the caller set in next_in and avail_in. Without flush, the output stays in
// m_message for the next call, so small rectangles share a message. On success all input is used
// up, so the caller's buffer may go away afterwards.
bool CTileEncoder::Pump(bool flush, const Sink& send) {
  z_stream& z = m_stream->z;
  const size_t room = kMaxMessage - 1;
  for (;;) {
    z.next_out = m_message.data() + 1 + m_pending;
    z.avail_out = static_cast<uInt>(room - m_pending);
    const int rc = deflate(&z, flush ? Z_SYNC_FLUSH : Z_NO_FLUSH);
    // Z_BUF_ERROR only says that no progress was possible, as when a message was filled exactly
    // and nothing is left to write; the stream stays usable.
    if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
    m_pending = room - z.avail_out;
    // A full buffer may mean that zlib holds more output, so deflate has to be called again with
    // the same flush mode before the input counts as done.
    if (z.avail_out == 0) {
      // A full message goes out and deflating goes on into an empty one.
      if (!send(m_message.data(), 1 + m_pending)) return false;
      m_pending = 0;
      continue;
    }
    if (!flush) return z.avail_in == 0;
    if (m_pending > 0 && !send(m_message.data(), 1 + m_pending)) return false;
    m_pending = 0;
    return true;
  }
}

bool CTileEncoder::Encode(const ScreenFrame& frame, bool full, const Sink& sink, const std::vector<TileRect>* areas) {
  m_lastRects = 0;
  m_lastBytes = 0;
  if (frame.width < 1 || frame.height < 1 || frame.width > kMaxSide || frame.height > kMaxSide) return false;
  // Row computes addresses from the width without a check, so a buffer of another size would be
  // read out of bounds.
  if (frame.pixels.size() != static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height) * 4) return false;
  // A previous width of 0 marks that there is no picture to compare with; it can't equal a frame
  // width that passed the check above.
  const bool whole = full || m_previous.width != frame.width || m_previous.height != frame.height;
  if (whole) {
    // Tile by tile: each tile's few colours make a small palette.
    m_rects.clear();
    for (int row = 0; row < TileRows(frame.height); ++row)
      for (int column = 0; column < TileColumns(frame.width); ++column)
        m_rects.push_back(TileAt(column, row, frame.width, frame.height));
  } else {
    FindChanges(frame, areas);
    // Returns before the stream or m_previous is touched, so an unchanged screen costs no message
    // and the next comparison still holds.
    if (m_rects.empty()) return true;
  }
  z_stream& z = m_stream->z;
  if (!m_stream->open) {
    if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK) return false;
    m_stream->open = true;
  } else if (whole) {
    deflateReset(&z);  // receivers that join at this picture start their stream here
  }
  auto send = [&](const uint8_t* data, size_t size) {
    m_lastBytes += size;
    return sink(data, size);
  };
  // From here a failure leaves the stream part way: the next picture starts it again, whole.
  m_previous.width = 0;
  m_pending = 0;
  m_message[0] = kMsgData;
  const std::vector<uint8_t> screen = EncodeScreen(frame.width, frame.height, whole);
  if (!send(screen.data(), screen.size())) return false;
  // All lists go out before any pixel data, because the decoder refuses data beyond what the
  // listed rectangles can hold.
  for (size_t first = 0; first < m_rects.size(); first += kMaxRectsPerMessage) {
    const size_t count = std::min(kMaxRectsPerMessage, m_rects.size() - first);
    const std::vector<uint8_t> list = EncodeRects(m_rects, first, count);
    if (!send(list.data(), list.size())) return false;
  }
  for (const TileRect& r : m_rects) {
    if (PackPalette(frame, r)) {
      z.next_in = m_packed.data();
      z.avail_in = static_cast<uInt>(m_packed.size());
      if (!Pump(false, send)) return false;
      continue;
    }
    // A count byte of 0 tells PaintRects that plain pixels follow, since a palette has at least
    // one colour.
    uint8_t raw = 0;
    z.next_in = &raw;
    z.avail_in = 1;
    if (!Pump(false, send)) return false;
    // Row by row, because a rectangle's rows don't lie next to each other in the frame unless it
    // spans the full width.
    for (int y = r.y; y < r.y + r.h; ++y) {
      z.next_in = const_cast<Bytef*>(frame.Row(y) + static_cast<size_t>(r.x) * 4);
      z.avail_in = static_cast<uInt>(r.w) * 4;
      if (!Pump(false, send)) return false;
    }
  }
  // The sync flush brings out all pixels of this picture, so the receiver can paint at the end
  // message, and keeps the stream's history for the next picture.
  if (!Pump(true, send)) return false;
  const uint8_t end = kMsgEnd;
  if (!send(&end, 1)) return false;
  // The previous picture takes the changed parts only (the whole of it after a full one).
  if (whole) {
    m_previous = frame;
  } else {
    // The width must be back before the loop, as Row multiplies by it; at 0 every row would land
    // on the first. Height and pixels were left alone. A change outside the given areas isn't
    // copied, so it still counts as a difference when its tile is next compared.
    m_previous.width = frame.width;
    for (const TileRect& r : m_rects)
      for (int y = r.y; y < r.y + r.h; ++y)
        std::memcpy(m_previous.Row(y) + static_cast<size_t>(r.x) * 4, frame.Row(y) + static_cast<size_t>(r.x) * 4,
                    static_cast<size_t>(r.w) * 4);
  }
  m_lastRects = static_cast<int>(m_rects.size());
  return true;
}

struct CDeskcastDecoder::Stream {
  z_stream z{};
  bool open = false;
  ~Stream() {
    if (open) inflateEnd(&z);
  }
};

CDeskcastDecoder::CDeskcastDecoder() : m_stream(std::make_unique<Stream>()) {}

CDeskcastDecoder::~CDeskcastDecoder() = default;

// The failure is final: Feed answers every later message with kError and leaves the first reason
// in place.
CDeskcastDecoder::Result CDeskcastDecoder::Fail(std::string why) {
  m_failed = true;
  m_inPicture = false;
  m_error = std::move(why);
  return Result::kError;
}

CDeskcastDecoder::Result CDeskcastDecoder::Feed(const uint8_t* data, size_t size) {
  if (m_failed) return Result::kError;
  if (!data || size == 0) return Fail("empty message");
  switch (data[0]) {
    case kMsgScreen: {
      // Type byte, two bytes each for width and height, and the full flag.
      if (size != 6) return Fail("screen message of " + std::to_string(size) + " bytes");
      const int width = static_cast<int>(GetU16(data + 1));
      const int height = static_cast<int>(GetU16(data + 3));
      const bool full = data[5] == 1;
      if (data[5] > 1) return Fail("screen message with a bad full flag");
      // A full picture may start over a cut one (a new broadcaster took over); a change may not.
      if (m_inPicture && !full) return Fail("screen message inside a picture (picture cut)");
      if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return Fail("screen size " + std::to_string(width) + " x " + std::to_string(height) + " outside 1..8192");
      if (width != m_frame.width || height != m_frame.height) {
        // A partial picture makes sense only on top of the one already held. This also refuses a
        // partial picture as the very first, when the frame is still 0 wide.
        if (!full) return Fail("screen size changed without a full picture");
        m_frame.Resize(width, height);
      }
      if (full) {
        // The broadcaster's deflate stream starts afresh with every full picture.
        if (!m_stream->open) {
          if (inflateInit(&m_stream->z) != Z_OK) return Fail("zlib could not start");
          m_stream->open = true;
        } else if (inflateReset(&m_stream->z) != Z_OK) {
          return Fail("zlib could not start");
        }
      }
      m_inPicture = true;
      // Clears what belongs to one picture, including lists and undrawn pixels of a picture that
      // was cut. The frame itself stays, as a partial picture builds on it.
      m_tiles = 0;
      m_rects.clear();
      m_listedBytes = 0;
      m_pixels.clear();
      return Result::kOk;
    }
    case kMsgTile:
      return OnTile(data, size);
    case kMsgRects:
      return OnRects(data, size);
    case kMsgData:
      return OnData(data, size);
    case kMsgEnd:
      if (size != 1) return Fail("end message of " + std::to_string(size) + " bytes");
      if (!m_inPicture) return Fail("end message outside a picture");
      // Pixels from data messages reach the frame only here, so a picture cut before its end
      // message leaves none of them behind.
      if (PaintRects() == Result::kError) return Result::kError;
      m_inPicture = false;
      return Result::kPictureDone;
    default:
      return Fail("unknown message type " + std::to_string(data[0]));
  }
}

// Each tile carries a zlib stream of its own, from byte 5 on, apart from m_stream, and is drawn at
// once instead of at the end message.
CDeskcastDecoder::Result CDeskcastDecoder::OnTile(const uint8_t* data, size_t size) {
  if (size < 6) return Fail("tile message of " + std::to_string(size) + " bytes");
  if (!m_inPicture) return Fail("tile outside a picture");
  const int column = static_cast<int>(GetU16(data + 1));
  const int row = static_cast<int>(GetU16(data + 3));
  if (column >= TileColumns(m_frame.width) || row >= TileRows(m_frame.height))
    return Fail("tile " + std::to_string(column) + "," + std::to_string(row) + " outside the screen");
  const TileRect r = TileAt(column, row, m_frame.width, m_frame.height);
  const size_t rowBytes = static_cast<size_t>(r.w) * 4;
  const size_t expected = rowBytes * static_cast<size_t>(r.h);
  m_tile.resize(expected);

  z_stream z{};
  if (inflateInit(&z) != Z_OK) return Fail("zlib could not start");
  z.next_in = const_cast<Bytef*>(data + 5);
  z.avail_in = static_cast<uInt>(size - 5);
  z.next_out = m_tile.data();
  z.avail_out = static_cast<uInt>(expected);
  int rc = inflate(&z, Z_FINISH);
  if (rc == Z_BUF_ERROR && z.avail_out == 0) {
    // The output is full: one more byte of room tells a longer stream from an exact one.
    uint8_t spare = 0;
    z.next_out = &spare;
    z.avail_out = 1;
    rc = inflate(&z, Z_FINISH);
    // Only a stream that ends without writing the spare byte is exact. For a tile of 64 x 64,
    // 16384 bytes pass and a 16385th fills the spare and is refused.
    if (rc != Z_STREAM_END || z.avail_out == 0) rc = Z_DATA_ERROR;
  }
  const uLong produced = z.total_out;
  const uInt leftIn = z.avail_in;
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return Fail("tile data that does not inflate to its " + std::to_string(expected) + " bytes");
  // Catches the short case: a stream that ends properly but before the tile is full.
  if (produced != expected)
    return Fail("tile inflates to " + std::to_string(produced) + " bytes, not " + std::to_string(expected));
  if (leftIn != 0) return Fail("tile with bytes after its data");
  for (int y = 0; y < r.h; ++y)
    std::memcpy(m_frame.Row(r.y + y) + static_cast<size_t>(r.x) * 4, m_tile.data() + rowBytes * static_cast<size_t>(y),
                rowBytes);
  ++m_tiles;
  return Result::kOk;
}

CDeskcastDecoder::Result CDeskcastDecoder::OnRects(const uint8_t* data, size_t size) {
  if (!m_inPicture) return Fail("rectangles outside a picture");
  if (size < 3) return Fail("rectangles message of " + std::to_string(size) + " bytes");
  const size_t count = GetU16(data + 1);
  // The exact size check keeps the reads below inside the message.
  if (count == 0 || size != 3 + count * kRectBytes)
    return Fail("rectangles message of " + std::to_string(size) + " bytes for " + std::to_string(count));
  const size_t screenBytes = m_frame.pixels.size();
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = data + 3 + i * kRectBytes;
    TileRect r;
    r.x = static_cast<int>(GetU16(p));
    r.y = static_cast<int>(GetU16(p + 2));
    r.w = static_cast<int>(GetU16(p + 4));
    r.h = static_cast<int>(GetU16(p + 6));
    if (r.w < 1 || r.h < 1 || r.x + r.w > m_frame.width || r.y + r.h > m_frame.height)
      return Fail("rectangle " + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + " x " +
                  std::to_string(r.h) + " outside the screen");
    // Overlapping rectangles count twice. The total limits the memory for pixel data and also the
    // number of rectangles, as each takes at least 4 bytes.
    m_listedBytes += static_cast<size_t>(r.w) * static_cast<size_t>(r.h) * 4;
    if (m_listedBytes > screenBytes) return Fail("rectangles that cover more than the screen");
    m_rects.push_back(r);
  }
  m_tiles += static_cast<int>(count);
  return Result::kOk;
}

// Walks m_pixels once, in the order the rectangles were listed. Every length is checked against
// what remains before it is read, and the data must end exactly with the last rectangle. With tile
// messages alone, both lists are empty and it succeeds.
CDeskcastDecoder::Result CDeskcastDecoder::PaintRects() {
  const uint8_t* p = m_pixels.data();
  const uint8_t* const end = p + m_pixels.size();
  for (const TileRect& r : m_rects) {
    if (p == end) return Fail("pixel data short of its rectangles at the end of the picture");
    const int n = *p++;
    const size_t rowBytes = static_cast<size_t>(r.w) * 4;
    if (n == 0) {
      if (static_cast<size_t>(end - p) < rowBytes * static_cast<size_t>(r.h))
        return Fail("pixel data short of its rectangles at the end of the picture");
      for (int y = 0; y < r.h; ++y, p += rowBytes) std::memcpy(m_frame.Row(r.y + y) + static_cast<size_t>(r.x) * 4, p, rowBytes);
      continue;
    }
    if (n > kMaxPalette) return Fail("palette of " + std::to_string(n) + " colours");
    const size_t indices = n > 1 ? static_cast<size_t>(r.w) * static_cast<size_t>(r.h) : 0;
    // A 4 x 2 rectangle of three colours needs 12 + 8 = 20 bytes after its count byte.
    if (static_cast<size_t>(end - p) < static_cast<size_t>(n) * 4 + indices)
      return Fail("pixel data short of its rectangles at the end of the picture");
    const uint8_t* colours = p;
    p += static_cast<size_t>(n) * 4;
    for (int y = 0; y < r.h; ++y) {
      uint8_t* out = m_frame.Row(r.y + y) + static_cast<size_t>(r.x) * 4;
      for (int x = 0; x < r.w; ++x) {
        const int index = n > 1 ? *p++ : 0;
        if (index >= n) return Fail("colour index " + std::to_string(index) + " outside a palette of " + std::to_string(n));
        std::memcpy(out + static_cast<size_t>(x) * 4, colours + static_cast<size_t>(index) * 4, 4);
      }
    }
  }
  if (p != end) return Fail("more pixel data than its rectangles hold");
  return Result::kOk;
}

// Message borders fall anywhere in the deflated stream, even within a rectangle, so the bytes are
// only gathered here and not interpreted.
CDeskcastDecoder::Result CDeskcastDecoder::OnData(const uint8_t* data, size_t size) {
  if (!m_inPicture) return Fail("pixel data outside a picture");
  if (!m_stream->open) return Fail("pixel data before a full picture");
  z_stream& z = m_stream->z;
  uint8_t chunk[16384];
  z.next_in = const_cast<Bytef*>(data + 1);
  z.avail_in = static_cast<uInt>(size - 1);
  while (z.avail_in > 0) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    // Inflates at most one chunk at a time, so the size check below runs before the buffer grows,
    // however strongly the input was compressed.
    const int rc = inflate(&z, Z_SYNC_FLUSH);
    const size_t produced = sizeof chunk - z.avail_out;
    // The encoder flushes its stream but doesn't finish it; after an end, later pictures could not
    // go on from it.
    if (rc == Z_STREAM_END) return Fail("pixel data that ends the broadcast's stream");
    if (rc != Z_OK && rc != Z_BUF_ERROR) return Fail("pixel data that does not inflate");
    // Each rectangle takes at most its raw pixels and one byte more.
    if (m_pixels.size() + produced > m_listedBytes + m_rects.size())
      return Fail("more pixel data than its rectangles hold");
    m_pixels.insert(m_pixels.end(), chunk, chunk + produced);
    if (rc == Z_BUF_ERROR && produced == 0) break;  // no progress: the rest needs more input
  }
  return Result::kOk;
}

}  // namespace deskcast
