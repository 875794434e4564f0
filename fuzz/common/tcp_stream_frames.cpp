// Fuzz entry over the framed stream's reassembly: the bytes arrive over a loopback connection in
// pieces and the receiver takes frames until the stream closes. The first byte picks the kind
// and the receive buffer's size, the second how the rest is cut into writes.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_entry.h"
#include "loopback_peer.h"
#include "tcp_stream.h"

namespace {

std::string Frame2(const std::string& payload) {
  std::string out = {'\xFE', '\0', static_cast<char>(payload.size() & 0xFF), static_cast<char>(payload.size() >> 8),
                     '\xFE', '\0'};
  return out + payload;
}

std::string Frame1(const std::string& payload) {
  const size_t total = payload.size() + 2;
  return std::string{static_cast<char>(total & 0xFF), static_cast<char>(total >> 8)} + payload;
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  const std::string a(300, 'a'), b = "\x01\x02\x03";
  return {std::string("\x01\x07", 2) + Frame2(a) + Frame2(b) + Frame2(""),
          std::string("\x00\x03", 2) + Frame1(b) + Frame1(a) + Frame1(""),
          std::string("\x03\x01", 2) + Frame2(std::string(2000, 'x'))};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CLoopbackPeer peer;
  if (size < 2) return 0;
  const int kind = data[0] & 1 ? 2 : 1;
  static const uint32_t kBufferSizes[] = {65536, 16, 300, 1500};
  const uint32_t bufferSize = kBufferSizes[(data[0] >> 1) & 3];
  const size_t cut = 1 + data[1] % 97;  // each write this long
  std::vector<std::string> pieces;
  for (size_t at = 2; at < size; at += cut) pieces.emplace_back(reinterpret_cast<const char*>(data + at),
                                                                 std::min(cut, size - at));
  peer.Serve(std::move(pieces));

  CTcpStream stream(kind);
  TcpStreamTimings timings;
  timings.msPerSecond = 20;
  stream.SetTimings(timings);
  if (stream.Connect("127.0.0.1", peer.Port())) {
    std::vector<uint8_t> buffer(bufferSize);
    // An empty frame reads as 0 with the stream still open; the stream closes at the end of the
    // bytes or at the first bad frame. The bound keeps a run of empty frames finite.
    for (int frames = 0; frames < 100000 && stream.IsConnected(); ++frames)
      stream.ReceiveTimeout(buffer.data(), bufferSize, 50);
  }
  stream.Close();
  peer.Join();
  return 0;
}
