// Fuzz entry over the deskcast receiver's checked parser (CDeskcastDecoder) and the relay's hello
// parser. The input is a list of messages, each a u16 length (little endian) and its bytes, as the
// framed stream hands them over; the first message also goes to the hello parser.
#include <cstdint>
#include <string>
#include <vector>

#include "deskcast_wire.h"
#include "fuzz_entry.h"
#include "tile_codec.h"

namespace {

std::string Pack(const std::vector<std::vector<uint8_t>>& messages) {
  std::string out;
  for (const auto& m : messages) {
    out.push_back(static_cast<char>(m.size() & 0xFF));
    out.push_back(static_cast<char>(m.size() >> 8));
    out.append(reinterpret_cast<const char*>(m.data()), m.size());
  }
  return out;
}

// A picture of many colours, or with fewColours one of three (its tiles go as palettes).
std::vector<std::vector<uint8_t>> Picture(int width, int height, uint32_t seed, bool twice, bool fewColours = false) {
  deskcast::ScreenFrame frame;
  frame.Resize(width, height);
  for (size_t i = 0; i < frame.pixels.size(); ++i)
    frame.pixels[i] = static_cast<uint8_t>(fewColours ? (i / 4 * seed % 3) * 0x70 : i * seed >> 3);
  std::vector<std::vector<uint8_t>> out;
  deskcast::CTileEncoder encoder;
  const auto sink = [&](const uint8_t* d, size_t n) {
    out.emplace_back(d, d + n);
    return true;
  };
  encoder.Encode(frame, false, sink);
  if (twice) {
    frame.pixels[0] ^= 0xFF;
    encoder.Encode(frame, false, sink);
  }
  return out;
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  deskcast::Hello hello;
  hello.conference = 3;
  hello.userId = 9;
  hello.role = deskcast::kRoleReceiver;
  std::vector<std::vector<uint8_t>> withHello = {deskcast::EncodeHello(hello)};
  for (auto& m : Picture(70, 66, 7, false)) withHello.push_back(m);
  return {Pack(withHello), Pack(Picture(130, 5, 3, true)), Pack(Picture(1, 1, 1, false)),
          Pack(Picture(90, 70, 7, true, true))};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  deskcast::CDeskcastDecoder decoder;
  size_t at = 0;
  bool first = true;
  while (size - at >= 2) {
    const size_t length = data[at] | (static_cast<size_t>(data[at + 1]) << 8);
    at += 2;
    if (length > size - at) break;
    if (first) {
      deskcast::Hello hello;
      std::string error;
      deskcast::DecodeHello(data + at, length, &hello, &error);
      first = false;
    }
    if (decoder.Feed(data + at, length) == deskcast::CDeskcastDecoder::Result::kError) break;
    at += length;
  }
  return 0;
}
