/*
 * Builds and reads the document pane's records as byte strings. Page data, close and activate go
 * through the web pane's shared layouts; the open record is laid out here, so its writer and the
 * reader's offsets must change together. The text views the reader returns point into the caller's
 * block and last only as long as it does.
 */
#include "doc_records.h"

#include "byte_order.h"
#include "text_cp936.h"

std::string BuildDocPageDataRecord(uint32_t pageId, std::string_view payload) {
  return BuildPageDataRecord(kDocPageData, pageId, payload);
}

std::string BuildDocPageIdRecord(DocRecordCode code, uint32_t pageId) { return BuildPageIdRecord(code, pageId); }

std::string BuildDocCloseAllRecord() { return std::string(1, static_cast<char>(kDocCloseAll)); }

std::string BuildDocOpenRecord(uint32_t pageId, uint8_t kind, std::string_view caption, std::string_view url,
                               std::string_view serverPath) {
  // Lengths travel in 16 bits; a larger one would be truncated and the reader would split the
  // strings in the wrong places.
  if (caption.size() > 0xFFFF || url.size() > 0xFFFF || serverPath.size() > 0xFFFF) return {};
  CByteWriter w;
  w.U8(kDocOpenDocument);
  w.U8(0);
  w.U16(0);
  w.U32(pageId);
  w.U8(kind);
  w.U8(0);
  w.U16(static_cast<uint16_t>(caption.size()));
  w.U16(static_cast<uint16_t>(url.size()));
  w.U16(static_cast<uint16_t>(serverPath.size()));
  w.Raw(caption);
  w.Raw(url);
  w.Raw(serverPath);
  return w.Bytes();
}

WebRecordStatus ReadDocRecord(const uint8_t* data, size_t size, DocRecordView* out) {
  // With no byte to read, out keeps its old contents; past this check it is reset first.
  if (size < 1) return WebRecordStatus::Partial;
  *out = DocRecordView{};
  out->code = data[0];
  WebRecordView shared;
  WebRecordStatus status;
  switch (data[0]) {
    case kDocPageData:
      status = ReadPageDataRecord(data, size, &shared);
      break;
    case kDocClosePage:
    case kDocActivatePage:
      status = ReadPageIdRecord(data, size, &shared);
      break;
    case kDocCloseAll:
      out->size = 1;
      return WebRecordStatus::Ok;
    case kDocOpenDocument: {
      if (size < kDocOpenHeader) return WebRecordStatus::Partial;
      const size_t captionLength = GetU16(data + 10);
      const size_t urlLength = GetU16(data + 12);
      const size_t pathLength = GetU16(data + 14);
      // Lengths 4, 10 and 6 need 16 + 20 = 36 bytes, so a block of 35 is Partial.
      const size_t total = kDocOpenHeader + captionLength + urlLength + pathLength;
      if (size < total) return WebRecordStatus::Partial;
      const char* p = reinterpret_cast<const char*>(data + kDocOpenHeader);
      out->pageId = GetU32(data + 4);
      out->kind = data[8];
      out->caption = std::string_view(p, captionLength);
      out->url = std::string_view(p + captionLength, urlLength);
      out->serverPath = std::string_view(p + captionLength + urlLength, pathLength);
      out->size = total;
      return WebRecordStatus::Ok;
    }
    default:
      return WebRecordStatus::UnknownCode;
  }
  // Just the shared layouts get here; the other cases have returned.
  if (status != WebRecordStatus::Ok) return status;
  out->pageId = shared.pageId;
  out->payload = shared.payload;
  out->payloadSize = shared.payloadSize;
  out->size = shared.size;
  return WebRecordStatus::Ok;
}

std::string DocRecordText(std::string_view cp936) {
  // An over-long text is dropped whole, not cut.
  if (cp936.empty() || cp936.size() >= kDocTextLimit) return {};
  return GetCp936Field(reinterpret_cast<const uint8_t*>(cp936.data()), cp936.size());
}
