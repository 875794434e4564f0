// Fuzz entry over received video datagrams: the strict RTP reader and the frame assembler, fed as
// the receiver feeds them, with every completed payload taken out and read.
//
// The input is a list of records [control u8][length u16 LE][bytes]. With bit 0 of the control
// byte clear the bytes are one datagram; with it set, the first two bytes of the record give a
// number of filler bytes appended to the rest, so that a few KiB of input can still carry the
// full-size pieces of a large fragmented payload. Bits 1-2 pick one of four senders.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_entry.h"
#include "rtp_frame_assembler.h"
#include "rtp_packet.h"
#include "vidlink_log.h"

namespace {

void Setup() {
  static const bool done = [] {
    // The transport's log is a file in the data folder: keep it in the entry's temporary folder,
    // and quiet (bad input is the point here).
    setenv("CONFDESK_HOME", FuzzTempFolder().c_str(), 1);
    vidlink::Log().SetFlags(0);
    return true;
  }();
  (void)done;
}

void AddRecord(std::string& out, uint8_t control, const std::string& bytes) {
  out.push_back(static_cast<char>(control));
  out.push_back(static_cast<char>(bytes.size() & 0xFF));
  out.push_back(static_cast<char>(bytes.size() >> 8));
  out += bytes;
}

std::string Payload(size_t length, int salt) {
  std::string p(length, '\0');
  for (size_t i = 0; i < length; ++i) p[i] = static_cast<char>(i * 31 + salt);
  return p;
}

// The packets of one payload as a sender builds them; compact ones keep only the headers and
// leave the piece to the filler.
void AddPayload(std::string& out, size_t length, WORD sequence, bool compact, uint8_t sender = 0) {
  const std::string payload = Payload(length, sequence);
  const auto packets = BuildRtpPackets(reinterpret_cast<const BYTE*>(payload.data()), payload.size(), sequence,
                                       sequence * kRtpTimestampStep, kRtpVideoPayloadType, false);
  for (const auto& p : packets) {
    const std::string bytes(p.begin(), p.end());
    if (!compact) {
      AddRecord(out, static_cast<uint8_t>(sender << 1), bytes);
      continue;
    }
    const size_t head = kRtpHeaderBytes + kRtpFragExtBytes;
    const size_t filler = bytes.size() - head;
    AddRecord(out, static_cast<uint8_t>(1 | sender << 1),
              std::string{static_cast<char>(filler & 0xFF), static_cast<char>(filler >> 8)} + bytes.substr(0, head));
  }
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  std::string whole, fragmented, large, mixed;
  for (WORD s = 10; s < 16; ++s) AddPayload(whole, 40 + s * 9, s, false);
  AddPayload(fragmented, 2000, 300, false);
  AddPayload(fragmented, 90, 301, false, 1);
  AddPayload(large, 65536, 65534, true);
  AddPayload(large, 14000, 65535, true, 2);
  AddPayload(large, 1401, 0, true);
  AddPayload(mixed, 3000, 7, true);
  AddPayload(mixed, 600, 6, false);
  AddPayload(mixed, 1500, 9, false, 3);
  return {whole, fragmented, large, mixed};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  CRtpFrameAssembler assembler;
  std::vector<uint8_t> datagram;
  uint32_t checksum = 0;
  size_t at = 0;
  while (at + 3 <= size) {
    const uint8_t control = data[at];
    const size_t length = std::min<size_t>(data[at + 1] | (data[at + 2] << 8), size - at - 3);
    at += 3;
    const uint8_t* bytes = data + at;
    at += length;
    if (control & 1) {
      if (length < 2) continue;
      const size_t filler = std::min<size_t>(bytes[0] | (bytes[1] << 8), 2 * kRtpMaxDatagram);
      datagram.assign(bytes + 2, bytes + length);
      for (size_t i = 0; i < filler; ++i) datagram.push_back(static_cast<uint8_t>(i));
    } else {
      datagram.assign(bytes, bytes + length);
    }
    const uint8_t sender = (control >> 1) & 3;
    // The datagram alone on the heap at its exact size, so a read past its end is caught.
    std::vector<uint8_t> exact(datagram);
    assembler.AddPacket(exact.empty() ? nullptr : exact.data(), exact.size(), 0x7F000001 + sender,
                        static_cast<WORD>(5000 + sender));
    while (auto frame = assembler.TakeFrame()) {
      if (frame->payloadLength > 0) checksum += frame->Payload()[0] + frame->Payload()[frame->payloadLength - 1];
      checksum += frame->sequence + static_cast<uint32_t>(frame->bytes.size());
    }
  }
  assembler.SlotsInUse();
  return static_cast<int>(checksum & 0);
}
