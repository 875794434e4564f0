// The records of the document page pane (DocPageRecord, codes 0x10..0x14). Page data, close,
// activate and close-all have the web pane's layouts under their own codes and carry the same
// payloads (PageNavigateData, PageScrollData, web_records.h); 0x11 opens a document with its
// caption, address and server path. Little endian; pad bytes are written as zeros and never read;
// strings travel as CP936 bytes without a NUL. No window code here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "web_records.h"

enum DocRecordCode : uint8_t {
  kDocPageData = 0x10,      // u8 code; 3 pad; u32 page id; u32 n; n bytes of payload
  kDocOpenDocument = 0x11,  // u8 code; 3 pad; u32 page id; u8 kind; 1 pad; u16 x3 lengths; strings
  kDocClosePage = 0x12,     // u8 code; 3 pad; u32 page id
  kDocActivatePage = 0x13,  // the same
  kDocCloseAll = 0x14,      // u8 code
};

inline constexpr size_t kDocOpenHeader = 16;
// Document kinds: a document converted to web pages on the file server, a link to an outside page.
inline constexpr uint8_t kDocKindServer = 1;
inline constexpr uint8_t kDocKindLink = 2;
// A received caption, URL or server path is taken only at 1 to 259 bytes.
inline constexpr size_t kDocTextLimit = 260;

std::string BuildDocPageDataRecord(uint32_t pageId, std::string_view payload);
// Records 0x12 and 0x13.
std::string BuildDocPageIdRecord(DocRecordCode code, uint32_t pageId);
std::string BuildDocCloseAllRecord();
// Record 0x11 of CP936 strings; empty when a length does not fit its u16.
std::string BuildDocOpenRecord(uint32_t pageId, uint8_t kind, std::string_view caption, std::string_view url,
                               std::string_view serverPath);

// One record at the start of a block.
struct DocRecordView {
  uint8_t code = 0;
  uint32_t pageId = 0;                // every code but 0x14
  const uint8_t* payload = nullptr;   // 0x10: the payload (the low 16 bits of n bytes)
  size_t payloadSize = 0;
  uint8_t kind = 0;                   // 0x11: the document kind and its three strings as sent
  std::string_view caption;
  std::string_view url;
  std::string_view serverPath;
  size_t size = 0;                    // bytes the record takes
};

// Reads the record at the start of data; the caller consumes `size` bytes on Ok and stops
// otherwise (Partial: fewer bytes than the record needs; UnknownCode).
WebRecordStatus ReadDocRecord(const uint8_t* data, size_t size, DocRecordView* out);

// A received string as the pane takes it: CP936 decoded leniently (a byte that does not convert
// becomes '?') when it has 1 to 259 bytes, else empty.
std::string DocRecordText(std::string_view cp936);
