// The records of the shared web browsing pane (WebPageRecord, codes 0x20..0x24) and the two
// payloads a page-data record carries, PageNavigateData (one navigation) and PageScrollData (a
// page's scroll position). The document page pane sends the same payloads in its own records.
// Little endian; pad bytes are written as zeros and never read. No window code here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum WebRecordCode : uint8_t {
  kWebPageData = 0x20,      // u8 code; 3 pad; u32 page id; u32 n; n bytes of payload
  kWebNewPage = 0x21,       // u8 code; 3 pad; u32 page id
  kWebClosePage = 0x22,     // the same
  kWebActivatePage = 0x23,  // the same
  kWebCloseAll = 0x24,      // u8 code
};

inline constexpr size_t kWebPageDataHeader = 12;
inline constexpr size_t kWebPageIdRecordSize = 8;
inline constexpr size_t kWebCloseAllSize = 1;

// Payload kinds (the first byte of a payload).
inline constexpr uint8_t kPayloadNavigate = 1;
inline constexpr uint8_t kPayloadScroll = 2;
inline constexpr size_t kNavigateHeaderSize = 20;
inline constexpr size_t kScrollDataSize = 20;
// URL, target frame and headers are each copied into a 260-byte buffer with its NUL.
inline constexpr size_t kNavigateFieldLimit = 260;

struct PageNavigateData {
  uint32_t flags = 0;  // as the browser reported them; 0 when no post data went with it
  std::string url;
  std::string frame;
  std::string headers;
  std::string postData;
};

struct PageScrollData {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// The two layouts both page panes' records share, under the code given: page data (u8 code; 3 pad;
// u32 page id; u32 n; n bytes of payload) and a page id alone (u8 code; 3 pad; u32 page id). A
// payload over 65535 bytes cannot be described: empty result.
std::string BuildPageDataRecord(uint8_t code, uint32_t pageId, std::string_view payload);
std::string BuildPageIdRecord(uint8_t code, uint32_t pageId);

// Record 0x20 around a payload. A payload over 65535 bytes cannot be described: empty result.
std::string BuildWebPageDataRecord(uint32_t pageId, std::string_view payload);
// Records 0x21, 0x22 and 0x23.
std::string BuildWebPageIdRecord(WebRecordCode code, uint32_t pageId);
std::string BuildWebCloseAllRecord();

// Fails (empty result) when the four lengths together do not fit the u16 total.
std::string BuildPageNavigateData(const PageNavigateData& data);
std::string BuildPageScrollData(const PageScrollData& data);

// A receiver's reading of a payload. Navigate: only when the size is total + 20 and URL, frame and
// headers are each below 260 bytes. Scroll: only at exactly 20 bytes. False with a reason.
bool ParsePageNavigateData(const uint8_t* data, size_t size, PageNavigateData* out, std::string* error);
bool ParsePageScrollData(const uint8_t* data, size_t size, PageScrollData* out, std::string* error);
// The payload's kind byte, or 0 when it is empty.
inline uint8_t PayloadKind(const uint8_t* data, size_t size) { return size > 0 ? data[0] : 0; }

// One record at the start of a block.
struct WebRecordView {
  uint8_t code = 0;
  uint32_t pageId = 0;        // 0x20..0x23
  const uint8_t* payload = nullptr;  // 0x20 only
  size_t payloadSize = 0;     // the low 16 bits of n
  size_t size = 0;            // bytes the record takes
};

enum class WebRecordStatus {
  Ok,
  Partial,      // fewer bytes than the record needs
  UnknownCode,
};
// Reads the record at the start of data; the caller consumes `size` bytes on Ok and stops
// otherwise.
WebRecordStatus ReadWebRecord(const uint8_t* data, size_t size, WebRecordView* out);
// The shared layouts read at the start of data, whatever its code (Partial when short): a
// page-data record takes the low 16 bits of n as its payload size.
WebRecordStatus ReadPageDataRecord(const uint8_t* data, size_t size, WebRecordView* out);
WebRecordStatus ReadPageIdRecord(const uint8_t* data, size_t size, WebRecordView* out);
