/*
 * Writes and reads the page records and their payloads as byte strings. An outgoing navigation or
 * scroll position is first built as a payload, then wrapped with its page id in a page-data
 * record; a receiver reads the record and hands its payload to the parser for that kind. Nothing
 * is kept between calls, and a record view points into the caller's bytes, so it is valid only as
 * long as they are.
 */
#include "web_records.h"

#include "byte_order.h"

std::string BuildPageDataRecord(uint8_t code, uint32_t pageId, std::string_view payload) {
  // The length field is 32 bits wide, but ReadPageDataRecord takes only its low 16 bits: 65536
  // bytes would be read as 0 and the payload as further records.
  if (payload.size() > 0xFFFF) return {};
  CByteWriter w;
  w.U8(code);
  w.U8(0);
  w.U16(0);
  w.U32(pageId);
  w.U32(static_cast<uint32_t>(payload.size()));
  w.Raw(payload);
  return w.Bytes();
}

std::string BuildPageIdRecord(uint8_t code, uint32_t pageId) {
  CByteWriter w;
  w.U8(code);
  w.U8(0);
  w.U16(0);
  w.U32(pageId);
  return w.Bytes();
}

std::string BuildWebPageDataRecord(uint32_t pageId, std::string_view payload) {
  return BuildPageDataRecord(kWebPageData, pageId, payload);
}

std::string BuildWebPageIdRecord(WebRecordCode code, uint32_t pageId) { return BuildPageIdRecord(code, pageId); }

std::string BuildWebCloseAllRecord() { return std::string(1, static_cast<char>(kWebCloseAll)); }

std::string BuildPageNavigateData(const PageNavigateData& d) {
  const size_t total = d.url.size() + d.frame.size() + d.headers.size() + d.postData.size();
  // The sum is formed in size_t before any length is narrowed, so with a total of at most 65535
  // each u16 cast below keeps its value.
  if (total > 0xFFFF) return {};
  CByteWriter w;
  w.U8(kPayloadNavigate);
  w.U8(0);
  w.U16(0);
  w.U32(d.flags);
  w.U16(static_cast<uint16_t>(total));
  w.U16(static_cast<uint16_t>(d.url.size()));
  w.U16(static_cast<uint16_t>(d.frame.size()));
  w.U16(static_cast<uint16_t>(d.headers.size()));
  w.U16(static_cast<uint16_t>(d.postData.size()));
  w.U16(0);
  w.Raw(d.url);
  w.Raw(d.frame);
  w.Raw(d.headers);
  w.Raw(d.postData);
  return w.Bytes();
}

std::string BuildPageScrollData(const PageScrollData& d) {
  CByteWriter w;
  w.U8(kPayloadScroll);
  w.U8(0);
  w.U16(0);
  w.I32(d.left);
  w.I32(d.top);
  w.I32(d.width);
  w.I32(d.height);
  return w.Bytes();
}

bool ParsePageNavigateData(const uint8_t* data, size_t size, PageNavigateData* out, std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  // Checked before any byte is read, since the last length sits at offset 16 of the 20-byte
  // header.
  if (size < kNavigateHeaderSize) return fail("navigation payload of " + std::to_string(size) + " bytes is too short");
  if (data[0] != kPayloadNavigate) return fail("payload kind " + std::to_string(data[0]) + " is not a navigation");
  const uint16_t total = GetU16(data + 8);
  const uint16_t urlLength = GetU16(data + 10);
  const uint16_t frameLength = GetU16(data + 12);
  const uint16_t headersLength = GetU16(data + 14);
  const uint16_t postLength = GetU16(data + 16);
  // The payload must end exactly where its fields do: a total of 30 needs 50 bytes, neither more
  // nor fewer.
  if (size != static_cast<size_t>(total) + kNavigateHeaderSize)
    return fail("navigation payload of " + std::to_string(size) + " bytes announces " + std::to_string(total) +
                " bytes of fields");
  if (urlLength >= kNavigateFieldLimit || frameLength >= kNavigateFieldLimit || headersLength >= kNavigateFieldLimit)
    return fail("navigation field lengths " + std::to_string(urlLength) + "/" + std::to_string(frameLength) + "/" +
                std::to_string(headersLength) + " exceed 259 bytes");
  // Added as size_t, because four u16 lengths can pass 65535. With this sum equal to the total,
  // and the total checked against the size, the copies below stay inside the payload.
  const size_t fields = static_cast<size_t>(urlLength) + frameLength + headersLength + postLength;
  if (fields != total)
    return fail("navigation field lengths add up to " + std::to_string(fields) + ", not the total " +
                std::to_string(total));
  const char* p = reinterpret_cast<const char*>(data + kNavigateHeaderSize);
  // *out is written only after all checks have passed, so a refused payload leaves it as it was.
  out->flags = GetU32(data + 4);
  out->url.assign(p, urlLength);
  p += urlLength;
  out->frame.assign(p, frameLength);
  p += frameLength;
  out->headers.assign(p, headersLength);
  p += headersLength;
  out->postData.assign(p, postLength);
  return true;
}

bool ParsePageScrollData(const uint8_t* data, size_t size, PageScrollData* out, std::string* error) {
  // The size test comes first, so that data[0] is not read from an empty payload.
  if (size != kScrollDataSize || data[0] != kPayloadScroll) {
    if (error) *error = "scroll payload of " + std::to_string(size) + " bytes (20 expected)";
    return false;
  }
  out->left = GetI32(data + 4);
  out->top = GetI32(data + 8);
  out->width = GetI32(data + 12);
  out->height = GetI32(data + 16);
  return true;
}

WebRecordStatus ReadPageDataRecord(const uint8_t* data, size_t size, WebRecordView* out) {
  if (size < kWebPageDataHeader) return WebRecordStatus::Partial;
  const size_t n = GetU16(data + 8);  // the high 16 bits of n are not read
  if (size < n + kWebPageDataHeader) return WebRecordStatus::Partial;
  out->code = data[0];
  out->pageId = GetU32(data + 4);
  // Not copied: the payload stays in the caller's buffer. With n = 5 it starts at byte 12 and the
  // record takes 17 bytes.
  out->payload = data + kWebPageDataHeader;
  out->payloadSize = n;
  out->size = n + kWebPageDataHeader;
  return WebRecordStatus::Ok;
}

// The payload members are left untouched; ReadWebRecord clears the view first, so through it they
// are null and 0.
WebRecordStatus ReadPageIdRecord(const uint8_t* data, size_t size, WebRecordView* out) {
  if (size < kWebPageIdRecordSize) return WebRecordStatus::Partial;
  out->code = data[0];
  out->pageId = GetU32(data + 4);
  out->size = kWebPageIdRecordSize;
  return WebRecordStatus::Ok;
}

WebRecordStatus ReadWebRecord(const uint8_t* data, size_t size, WebRecordView* out) {
  if (size < 1) return WebRecordStatus::Partial;
  *out = WebRecordView{};
  out->code = data[0];
  switch (data[0]) {
    case kWebPageData:
      return ReadPageDataRecord(data, size, out);
    case kWebNewPage:
    case kWebClosePage:
    case kWebActivatePage:
      return ReadPageIdRecord(data, size, out);
    case kWebCloseAll:
      out->size = kWebCloseAllSize;
      return WebRecordStatus::Ok;
    default:
      return WebRecordStatus::UnknownCode;
  }
}
