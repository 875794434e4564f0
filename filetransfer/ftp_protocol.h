// Messages between filerelay and the file server. Every message is one frame of the framed TCP
// stream (kind 2) whose payload starts with a u16 code; integers are little endian and offsets
// count from the start of the payload.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "byte_order.h"

namespace ftp {

enum : uint16_t {
  FTP_SENDFILE_REQ = 0x8001,
  FTP_RECVFILE_REQ = 0x8002,
  FTP_SENDWEB_REQ = 0x8003,
  FTP_SENDWB_REQ = 0x8004,
  FTP_SENDFILE_ACK = 0x9001,
  FTP_RECVFILE_ACK = 0x9002,
  FTP_SENDWEB_ACK = 0x9003,
  FTP_SENDWB_ACK = 0x9004,
  FTP_DATA = 0xA001,
  FTP_ITEM_DATA = 0xA002,
  FTP_EXTRA_HEAD = 0xA003,
  FTP_EXTRA_DATA = 0xA004,
};

inline constexpr size_t kSendFileReqSize = 20;
inline constexpr size_t kRecvFileReqSize = 16;
inline constexpr size_t kFileAckSize = 8;
inline constexpr size_t kSendWebReqHeadSize = 20;  // followed by the name with its NUL
inline constexpr size_t kSendWebAckHeadSize = 8;
inline constexpr size_t kSendWbReqSize = 12;
inline constexpr size_t kSendWbAckHeadSize = 6;
inline constexpr size_t kWbPageHeadSize = 12;
inline constexpr size_t kWebPageHeadSize = 8;
inline constexpr size_t kExtraHeadSize = 12;  // followed by the name with its NUL
inline constexpr size_t kWebExtField = 10;     // extension field of FTP_SENDWEB_REQ
inline constexpr size_t kMaxChunk = 32768;     // data bytes per data frame
inline constexpr size_t kMessageBuffer = 65536;

// Builders write into out (at least the message's size) and return the length.
size_t BuildSendFileReq(uint8_t* out, uint32_t conferenceId, uint32_t fileSize);
size_t BuildRecvFileReq(uint8_t* out, uint32_t conferenceId, uint32_t fileId);
size_t BuildSendWbReq(uint8_t* out, uint32_t conferenceId, uint16_t pageCount, uint8_t documentType);
size_t BuildWbPageHead(uint8_t* out, uint16_t pageIndex, uint32_t pageSize);
size_t BuildWebPageHead(uint8_t* out, uint32_t pageSize);
// FTP_SENDWEB_REQ: extension (CP936, without dot, at most 9 bytes) and the parts-folder name
// (CP936, without NUL). 0 when the name does not fit the u16 length or the buffer.
size_t BuildSendWebReq(uint8_t* out, size_t capacity, uint32_t conferenceId, std::string_view extension,
                       std::string_view folderName);
// FTP_EXTRA_HEAD with the file's size and name (CP936, without NUL); 0 when it does not fit.
size_t BuildExtraHead(uint8_t* out, size_t capacity, uint32_t fileSize, std::string_view name);

// A 8-byte file ack (FTP_SENDFILE_ACK or FTP_RECVFILE_ACK): true when the length, the code and a
// status of 0 are as expected; value is the u32 at offset 4.
bool ParseFileAck(const uint8_t* data, size_t length, uint16_t code, uint32_t* value);
// FTP_SENDWEB_ACK: URL and server path as received (CP936 bytes).
bool ParseSendWebAck(const uint8_t* data, size_t length, std::string* url, std::string* serverPath);
// FTP_SENDWB_ACK: the server folder as received (CP936 bytes).
bool ParseSendWbAck(const uint8_t* data, size_t length, std::string* folder);

}  // namespace ftp
