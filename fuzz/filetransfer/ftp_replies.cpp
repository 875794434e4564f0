// Fuzz entry over what the file server answers on the framed connection: the file acks (upload
// and download), the web upload ack with its URL and server path, and the whiteboard upload ack
// with its folder. The first byte picks the parser; the rest is the reply frame's payload.
#include <cstdint>
#include <string>
#include <vector>

#include "byte_order.h"
#include "ftp_protocol.h"
#include "fuzz_entry.h"

namespace {

enum Mode : uint8_t { kSendFileAck, kRecvFileAck, kSendWebAck, kSendWbAck, kModeCount };

// Acks as the file server sends them: code, status 0, then the value or the strings.
std::string Ack(uint16_t code, uint32_t value) {
  CByteWriter w;
  w.U8(code == ftp::FTP_SENDFILE_ACK ? kSendFileAck : kRecvFileAck);
  w.U16(code);
  w.U16(0);
  w.U32(value);
  return w.Bytes();
}

std::string WebAck(const std::string& url, const std::string& serverPath) {
  CByteWriter w;
  w.U8(kSendWebAck);
  w.U16(ftp::FTP_SENDWEB_ACK);
  w.U16(0);
  w.U16(static_cast<uint16_t>(url.size()));
  w.U16(static_cast<uint16_t>(serverPath.size()));
  w.Raw(url);
  w.Raw(serverPath);
  return w.Bytes();
}

std::string WbAck(const std::string& folder) {
  CByteWriter w;
  w.U8(kSendWbAck);
  w.U16(ftp::FTP_SENDWB_ACK);
  w.U16(0);
  w.U16(static_cast<uint16_t>(folder.size()));
  w.Raw(folder);
  return w.Bytes();
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  return {Ack(ftp::FTP_SENDFILE_ACK, 1234), Ack(ftp::FTP_RECVFILE_ACK, 70000),
          WebAck("http://127.0.0.1:8080/web/17/index.htm", "/srv/files/web/17"), WbAck("wb/2026/17_3")};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The reply alone on the heap at its exact size, so a read past its end is caught.
  const std::vector<uint8_t> reply(data + 1, data + size);
  // An empty reply (the wait for it failed) still comes with the receive buffer.
  const uint8_t* r = reply.empty() ? data + size : reply.data();
  uint32_t value = 0;
  std::string url, serverPath, folder;
  switch (data[0] % kModeCount) {
    case kSendFileAck:
      ftp::ParseFileAck(r, reply.size(), ftp::FTP_SENDFILE_ACK, &value);
      break;
    case kRecvFileAck:
      ftp::ParseFileAck(r, reply.size(), ftp::FTP_RECVFILE_ACK, &value);
      break;
    case kSendWebAck:
      ftp::ParseSendWebAck(r, reply.size(), &url, &serverPath);
      break;
    default:
      ftp::ParseSendWbAck(r, reply.size(), &folder);
      break;
  }
  return 0;
}
