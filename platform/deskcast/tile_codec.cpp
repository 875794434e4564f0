/*
 * Turns screen pictures into messages that carry only the changed tiles, and rebuilds the picture
 * from them. Encode compares tiles with the last picture it finished and passes a screen message,
 * the tiles and an end message to the sink. Feed takes the messages one at a time in that order,
 * and OnTile inflates each tile into the decoder's frame. Both sides keep the previous picture, so
 * a change only makes sense to a decoder that has followed the stream since a full one.
 */
#include "tile_codec.h"

#include <zlib.h>

#include <cstring>

namespace deskcast {

// Needs m_previous to have the frame's size; Encode skips this call when it differs. Rows are
// compared one by one because a tile's rows are not adjacent in a wider frame.
bool CTileEncoder::TileChanged(const ScreenFrame& frame, const TileRect& r) const {
  const size_t bytes = static_cast<size_t>(r.w) * 4;
  const size_t offset = static_cast<size_t>(r.x) * 4;
  for (int y = r.y; y < r.y + r.h; ++y) {
    if (std::memcmp(frame.Row(y) + offset, m_previous.Row(y) + offset, bytes) != 0) return true;
  }
  return false;
}

bool CTileEncoder::Encode(const ScreenFrame& frame, bool full, const Sink& sink) {
  m_lastTiles = 0;
  m_lastBytes = 0;
  if (frame.width < 1 || frame.height < 1 || frame.width > kMaxSide || frame.height > kMaxSide) return false;
  if (frame.pixels.size() != static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height) * 4) return false;
  const bool whole = full || m_previous.width != frame.width || m_previous.height != frame.height;
  bool started = false;
  auto send = [&](const uint8_t* data, size_t size) {
    m_lastBytes += size;
    return sink(data, size);
  };
  const int columns = TileColumns(frame.width);
  const int rows = TileRows(frame.height);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const TileRect r = TileAt(column, row, frame.width, frame.height);
      if (!whole && !TileChanged(frame, r)) continue;
      // The screen message waits for the first tile to send, so an unchanged picture produces no
      // messages.
      if (!started) {
        const std::vector<uint8_t> screen = EncodeScreen(frame.width, frame.height, whole);
        if (!send(screen.data(), screen.size())) return false;
        started = true;
      }
      // The tile's rows side by side, then deflated behind the tile header.
      const size_t rowBytes = static_cast<size_t>(r.w) * 4;
      m_tile.resize(rowBytes * static_cast<size_t>(r.h));
      for (int y = 0; y < r.h; ++y)
        std::memcpy(m_tile.data() + rowBytes * static_cast<size_t>(y), frame.Row(r.y + y) + static_cast<size_t>(r.x) * 4,
                    rowBytes);
      m_message = EncodeTileHeader(column, row);
      const size_t header = m_message.size();
      // On input packed is the room available, on return the size used. The bound is large enough
      // for any data of this length, and the resize afterwards drops the excess.
      uLongf packed = compressBound(static_cast<uLong>(m_tile.size()));
      m_message.resize(header + packed);
      if (compress2(m_message.data() + header, &packed, m_tile.data(), static_cast<uLong>(m_tile.size()),
                    Z_BEST_SPEED) != Z_OK)
        return false;
      m_message.resize(header + packed);
      if (!send(m_message.data(), m_message.size())) return false;
      ++m_lastTiles;
    }
  }
  if (started) {
    const uint8_t end = kMsgEnd;
    if (!send(&end, 1)) return false;
  }
  // Reached only when the sink accepted every message. After a failure the older picture stays the
  // reference, so the next call compares with that one.
  m_previous = frame;
  return true;
}

CDeskcastDecoder::Result CDeskcastDecoder::Fail(std::string why) {
  // The failure is permanent: Feed rejects later messages at once and the first reason is kept.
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
      if (size != 6) return Fail("screen message of " + std::to_string(size) + " bytes");
      const int width = static_cast<int>(GetU16(data + 1));
      const int height = static_cast<int>(GetU16(data + 3));
      const bool full = data[5] == 1;
      if (data[5] > 1) return Fail("screen message with a bad full flag");
      // A full picture may start over a cut one (a new broadcaster took over); a change may not.
      if (m_inPicture && !full) return Fail("screen message inside a picture (picture cut)");
      if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return Fail("screen size " + std::to_string(width) + " x " + std::to_string(height) + " outside 1..8192");
      // With an unchanged size the old pixels stay as the base for changed tiles. The first screen
      // message must be full, since the frame starts with width 0 and any valid size differs.
      if (width != m_frame.width || height != m_frame.height) {
        if (!full) return Fail("screen size changed without a full picture");
        m_frame.Resize(width, height);
      }
      m_inPicture = true;
      m_tiles = 0;
      return Result::kOk;
    }
    case kMsgTile:
      return OnTile(data, size);
    case kMsgEnd:
      if (size != 1) return Fail("end message of " + std::to_string(size) + " bytes");
      if (!m_inPicture) return Fail("end message outside a picture");
      m_inPicture = false;
      return Result::kPictureDone;
    default:
      return Fail("unknown message type " + std::to_string(data[0]));
  }
}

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
  // Output is capped at the tile's size, 64 * 4 * 64 = 16384 bytes for a full tile, however much
  // the data would inflate to.
  z.avail_out = static_cast<uInt>(expected);
  int rc = inflate(&z, Z_FINISH);
  if (rc == Z_BUF_ERROR && z.avail_out == 0) {
    // The output is full: one more byte of room tells a longer stream from an exact one.
    uint8_t spare = 0;
    z.next_out = &spare;
    z.avail_out = 1;
    rc = inflate(&z, Z_FINISH);
    // A filled spare byte means the data is longer than the tile, with a byte 16385 for a full
    // one. Only a stream that ends without using it is exact.
    if (rc != Z_STREAM_END || z.avail_out == 0) rc = Z_DATA_ERROR;
  }
  const uLong produced = z.total_out;
  const uInt leftIn = z.avail_in;
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return Fail("tile data that does not inflate to its " + std::to_string(expected) + " bytes");
  // Catches a stream that ends early, which zlib itself reports as a success.
  if (produced != expected)
    return Fail("tile inflates to " + std::to_string(produced) + " bytes, not " + std::to_string(expected));
  if (leftIn != 0) return Fail("tile with bytes after its data");
  // Written only after all checks, so a rejected tile leaves the frame as it was.
  for (int y = 0; y < r.h; ++y)
    std::memcpy(m_frame.Row(r.y + y) + static_cast<size_t>(r.x) * 4, m_tile.data() + rowBytes * static_cast<size_t>(y),
                rowBytes);
  ++m_tiles;
  return Result::kOk;
}

}  // namespace deskcast
