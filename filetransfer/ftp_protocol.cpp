/*
 * Lays out and checks the bytes of the messages exchanged with the file server. Builders zero the
 * fixed part first, so bytes they do not set go out as 0, then fill the fields by offset and
 * return the message length. The two that append a name count its NUL in the length field and
 * return 0, writing nothing, when it does not fit. Parsers check length, code and status before
 * assigning, so a rejected message leaves the outputs untouched. No state is kept between calls.
 */
#include "ftp_protocol.h"

#include <cstring>

namespace ftp {

size_t BuildSendFileReq(uint8_t* out, uint32_t conferenceId, uint32_t fileSize) {
  memset(out, 0, kSendFileReqSize);
  PutU16(out, FTP_SENDFILE_REQ);
  PutU32(out + 4, conferenceId);
  PutU32(out + 16, fileSize);
  return kSendFileReqSize;
}

size_t BuildRecvFileReq(uint8_t* out, uint32_t conferenceId, uint32_t fileId) {
  memset(out, 0, kRecvFileReqSize);
  PutU16(out, FTP_RECVFILE_REQ);
  PutU32(out + 4, conferenceId);
  PutU32(out + 8, fileId);
  return kRecvFileReqSize;
}

size_t BuildSendWbReq(uint8_t* out, uint32_t conferenceId, uint16_t pageCount, uint8_t documentType) {
  memset(out, 0, kSendWbReqSize);
  PutU16(out, FTP_SENDWB_REQ);
  PutU32(out + 4, conferenceId);
  PutU16(out + 8, pageCount);
  out[10] = documentType;
  return kSendWbReqSize;
}

// Bytes 8 to 11 are not set and stay 0. The web page head below shares the code FTP_DATA but is 8
// bytes long and has no page index.
size_t BuildWbPageHead(uint8_t* out, uint16_t pageIndex, uint32_t pageSize) {
  memset(out, 0, kWbPageHeadSize);
  PutU16(out, FTP_DATA);
  PutU16(out + 2, pageIndex);
  PutU32(out + 4, pageSize);
  return kWbPageHeadSize;
}

size_t BuildWebPageHead(uint8_t* out, uint32_t pageSize) {
  memset(out, 0, kWebPageHeadSize);
  PutU16(out, FTP_DATA);
  PutU32(out + 4, pageSize);
  return kWebPageHeadSize;
}

size_t BuildSendWebReq(uint8_t* out, size_t capacity, uint32_t conferenceId, std::string_view extension,
                       std::string_view folderName) {
  const size_t nameField = folderName.size() + 1;
  // An extension of at most 9 bytes leaves a zero byte at the end of its 10-byte field. The
  // longest name is 65534 bytes, as its NUL must fit the u16 count too. A 5-byte name gives a
  // field of 6 and a message of 26 bytes.
  if (extension.size() >= kWebExtField || nameField > 0xFFFF || kSendWebReqHeadSize + nameField > capacity) return 0;
  memset(out, 0, kSendWebReqHeadSize);
  PutU16(out, FTP_SENDWEB_REQ);
  PutU32(out + 4, conferenceId);
  memcpy(out + 8, extension.data(), extension.size());
  PutU16(out + 18, static_cast<uint16_t>(nameField));
  memcpy(out + kSendWebReqHeadSize, folderName.data(), folderName.size());
  out[kSendWebReqHeadSize + folderName.size()] = 0;
  return kSendWebReqHeadSize + nameField;
}

size_t BuildExtraHead(uint8_t* out, size_t capacity, uint32_t fileSize, std::string_view name) {
  const size_t nameField = name.size() + 1;
  if (kExtraHeadSize + nameField > capacity) return 0;
  memset(out, 0, kExtraHeadSize);
  PutU16(out, FTP_EXTRA_HEAD);
  PutU32(out + 4, fileSize);
  PutU32(out + 8, static_cast<uint32_t>(nameField));
  memcpy(out + kExtraHeadSize, name.data(), name.size());
  out[kExtraHeadSize + name.size()] = 0;
  return kExtraHeadSize + nameField;
}

bool ParseFileAck(const uint8_t* data, size_t length, uint16_t code, uint32_t* value) {
  // The length is compared first, so the reads that follow stay inside the payload.
  if (length != kFileAckSize || GetU16(data) != code || GetU16(data + 2) != 0) return false;
  *value = GetU32(data + 4);
  return true;
}

bool ParseSendWebAck(const uint8_t* data, size_t length, std::string* url, std::string* serverPath) {
  if (length < kSendWebAckHeadSize || GetU16(data) != FTP_SENDWEB_ACK || GetU16(data + 2) != 0) return false;
  const size_t a = GetU16(data + 4);
  const size_t b = GetU16(data + 6);
  // The two counts must account for the whole payload: 30 and 12 need a length of exactly 50. This
  // keeps both copies below within the data.
  if (length != kSendWebAckHeadSize + a + b) return false;
  url->assign(reinterpret_cast<const char*>(data + kSendWebAckHeadSize), a);
  serverPath->assign(reinterpret_cast<const char*>(data + kSendWebAckHeadSize + a), b);
  return true;
}

bool ParseSendWbAck(const uint8_t* data, size_t length, std::string* folder) {
  if (length < kSendWbAckHeadSize || GetU16(data) != FTP_SENDWB_ACK || GetU16(data + 2) != 0) return false;
  const size_t n = GetU16(data + 4);
  if (length != kSendWbAckHeadSize + n) return false;
  folder->assign(reinterpret_cast<const char*>(data + kSendWbAckHeadSize), n);
  return true;
}

}  // namespace ftp
