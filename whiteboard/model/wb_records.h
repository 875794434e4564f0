// Whiteboard operation records: the view operations (WBViewOp) that say what happened on one
// sub-page, and the page records (WBPageRecord) that carry them and say what happened to the set
// of pages. Builders return the record bytes; the parsers check every length rule and yield typed
// records. The terminal's whiteboard and the recording player both use them.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "draw_obj.h"
#include "wb_document.h"

// View operations.
enum : uint8_t {
  WBOP_ADD_OBJECTS = 1,
  WBOP_DELETE_OBJECTS = 2,
  WBOP_MOVE_OBJECTS = 3,
  WBOP_MOVE_HANDLE = 4,
  WBOP_SCROLL = 5,
};
// Page records.
enum : uint8_t {
  WBREC_VIEW_OP = 1,
  WBREC_NEW_PAGE = 2,
  WBREC_CLOSE_PAGE = 3,
  WBREC_ACTIVATE_PAGE = 4,
  WBREC_ZOOM = 5,
  WBREC_SUB_PAGE = 6,
};

// The relayed payload that asks the data-control holder to send its shown sub-page: the command
// channel's relayed sub-command RELAY_BOARD_PAGE_QUERY (named apart so that both headers can be
// included together).
inline constexpr uint16_t kRelayBoardPageQuery = 0x40;

// Fixed sizes of the layouts.
inline constexpr size_t kAddOpHead = 7;
inline constexpr size_t kOpItemHead = 8;
inline constexpr size_t kDeleteOpHead = 4;
inline constexpr size_t kMoveOpHead = 12;
inline constexpr size_t kMoveHandleOpSize = 16;
inline constexpr size_t kScrollOpSize = 25;
inline constexpr size_t kViewOpRecordHead = 7;
inline constexpr size_t kNewPageRecordHead = 20;
inline constexpr size_t kPageIdRecordSize = 5;
inline constexpr size_t kZoomRecordSize = 5;
inline constexpr size_t kSubPageRecordSize = 6;
static_assert(1 + 4 + 2 == kAddOpHead);
static_assert(1 + 1 + 4 + 2 == kOpItemHead);
static_assert(1 + 1 + 2 == kDeleteOpHead);
static_assert(1 + 1 + 4 + 4 + 2 == kMoveOpHead);
static_assert(1 + 1 + 4 + 2 + 4 + 4 == kMoveHandleOpSize);
static_assert(1 + 6 * 4 == kScrollOpSize);
static_assert(1 + 4 + 2 == kViewOpRecordHead);
static_assert(1 + 4 + 4 + 4 + 1 + 1 + 1 + 1 + 1 + 1 + 1 == kNewPageRecordHead);
static_assert(1 + 4 + 1 == kSubPageRecordSize);

// Limits: one command-channel data message carries 32764 bytes of records (a receiver drops the
// connection beyond 32768), so no page record is built larger; view operations wrapped in page
// record 1 stay within 32757 bytes, an add-objects item within 32750.
inline constexpr size_t kMaxPageRecord = 32764;
inline constexpr size_t kMaxViewOp = kMaxPageRecord - kViewOpRecordHead;
inline constexpr size_t kMaxOpItem = kMaxViewOp - kAddOpHead;
inline constexpr size_t kMaxIdsPerDelete = (kMaxViewOp - kDeleteOpHead) / 4;
inline constexpr size_t kMaxIdsPerMove = (kMaxViewOp - kMoveOpHead) / 4;
static_assert(kMaxOpItem == 32750 && kMaxIdsPerDelete == 8188 && kMaxIdsPerMove == 8186);
// Whole-page sharing starts a new add-objects operation before this size.
inline constexpr size_t kPageSplitLimit = 0x6000;
// Title, server list and server folder of a new page.
inline constexpr size_t kMaxRecordString = 255;

// ---- builders ----

// Operation 1 with one item for the object on the sub-page; empty (logged) when the item would
// exceed 32750 bytes.
std::string BuildAddObjectOp(int subPage, const CDrawObj& obj);
// Operation 2 (delete) and 3 (move) for a list of ids: as many records as the ids need.
std::vector<std::string> BuildDeleteObjectsOps(int subPage, const std::vector<DWORD>& ids);
std::vector<std::string> BuildMoveObjectsOps(int subPage, const WBPoint& offset, const std::vector<DWORD>& ids);
std::string BuildMoveHandleOp(int subPage, DWORD id, int handle, const WBPoint& offset);
// Operation 5: scroll position, visible size, total size (device units).
std::string BuildScrollOp(const WBPoint& position, const WBSize& page, const WBSize& total);
// Every object of every sub-page as operations 1 of at most 0x6000 bytes (an item that alone
// reaches the limit travels alone; one over 32750 bytes is skipped with a log line), each handed
// to `send`. Nothing for a page without objects. False for a document of more than 255
// sub-pages, whose sub-page index does not fit a byte.
bool SplitPageObjects(CWBDocument& doc, const std::function<void(const std::string& op)>& send);

// Page record 1 around a view operation; empty when the operation is longer than 32757 bytes.
std::string BuildViewOpRecord(DWORD pageId, std::string_view op);
struct WBNewPageInfo {
  DWORD pageId = 0;
  WBSize size;
  int subPageCount = 0;
  int pictureCount = 0;
  uint8_t listing = 1;
  uint8_t compressed = 0;
  std::string title;         // UTF-8; sent as code page 936
  std::string serverList;    // "addr|addr|" or empty
  std::string serverFolder;
};
// Page record 2; empty (logged) for more than 255 sub-pages. Strings longer than 255 bytes are cut
// at a character boundary at or below 255 bytes, with a log line.
std::string BuildNewPageRecord(const WBNewPageInfo& info);
std::string BuildClosePageRecord(DWORD pageId);
std::string BuildActivatePageRecord(DWORD pageId);
std::string BuildZoomRecord(uint16_t numerator, uint16_t denominator);
std::string BuildSubPageRecord(DWORD pageId, int subPage);

// ---- parsers ----

struct WBViewOpItem {
  uint8_t subPage = 0;
  uint8_t type = 0;
  DWORD id = 0;
  std::string_view blob;  // into the parsed bytes
};

struct WBViewOp {
  uint8_t op = 0;
  uint8_t subPage = 0;
  std::vector<WBViewOpItem> items;  // op 1
  std::vector<DWORD> ids;           // ops 2, 3; op 4 has one
  WBPoint offset;                   // ops 3, 4
  uint16_t handle = 0;              // op 4
  WBPoint scrollPosition;           // op 5
  WBSize scrollPage, scrollTotal;   // op 5
};

// False when the operation breaks its length rule (it is then ignored whole).
bool ParseViewOp(const uint8_t* data, size_t length, WBViewOp& op);

struct WBPageRecord {
  uint8_t kind = 0;
  DWORD pageId = 0;
  std::string_view viewOp;     // record 1
  WBNewPageInfo newPage;       // record 2 (title converted to UTF-8)
  std::string titleBytes;      // record 2: the title as sent
  uint16_t zoomNumerator = 0;  // record 5
  uint16_t zoomDenominator = 0;
  uint8_t subPage = 0;         // record 6
};

// Bytes the record at the start of the data takes, 0 when they are too few or the first byte is
// not a page record.
size_t ParsePageRecord(const uint8_t* data, size_t length, WBPageRecord& record);
