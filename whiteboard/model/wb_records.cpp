/*
 * Builds and parses the whiteboard's byte records in two layers: view operations, which change
 * objects or scroll within a page, and page records, one kind of which carries a view operation
 * for a page id. Builders return an empty string for what does not fit its length fields or
 * limits, so callers must check before sending. Parsers check lengths before reading and hand out
 * views into the received buffer, which must outlive the parsed result. The two sides share field
 * offsets, so a layout change has to be made in both.
 */
#include "wb_records.h"

#include <algorithm>

#include "scoped_lock.h"
#include "text_cp936.h"
#include "wb_bytes.h"
#include "wb_log.h"

namespace {

// Writes one item: sub-page, type, id, a 16-bit blob length and the blob. Callers compare the size
// with kMaxOpItem first, because the length is narrowed here without a check.
void AppendItem(CByteWriter& w, int subPage, const CDrawObj& obj, uint32_t blobSize) {
  w.U8(static_cast<uint8_t>(subPage));
  w.U8(static_cast<uint8_t>(obj.GetType()));
  w.U32(obj.GetId());
  std::string& bytes = w.Bytes();
  // Kept as an index, not a pointer, because the resize below may move the buffer.
  const size_t lengthAt = bytes.size();
  w.U16(0);
  // The blob length is what GetData wrote, so nothing unwritten travels.
  bytes.resize(lengthAt + 2 + blobSize);
  const uint32_t written =
      blobSize ? obj.GetData(reinterpret_cast<BYTE*>(&bytes[lengthAt + 2]), blobSize) : 0;
  // The item shrinks to what was really written: if 20 bytes were announced and GetData wrote 18,
  // the length field says 18 and the next item follows directly.
  bytes.resize(lengthAt + 2 + written);
  PutU16(reinterpret_cast<uint8_t*>(&bytes[lengthAt]), static_cast<uint16_t>(written));
}

// Fills in the item count at offset 1 and the byte length at offset 5, neither known until the
// last item is appended. The length leaves out the head, and ParseViewOp refuses an operation
// where the two do not add up exactly.
void FinishAddOp(std::string& op, uint32_t items) {
  auto* p = reinterpret_cast<uint8_t*>(op.data());
  PutU32(p + 1, items);
  PutU16(p + 5, static_cast<uint16_t>(op.size() - kAddOpHead));
}

std::string StartAddOp() { return std::string(kAddOpHead, '\0').replace(0, 1, 1, static_cast<char>(WBOP_ADD_OBJECTS)); }

// Ids in records of at most `perRecord` ids, each made by `head` and then the ids.
std::vector<std::string> IdRecords(const std::vector<DWORD>& ids, size_t perRecord,
                                   const std::function<void(CByteWriter&, uint16_t)>& head) {
  // An empty id list gives no records at all. With 100 ids per record, 250 ids would give records
  // of 100, 100 and 50.
  std::vector<std::string> out;
  for (size_t first = 0; first < ids.size(); first += perRecord) {
    const size_t n = std::min(perRecord, ids.size() - first);
    CByteWriter w;
    head(w, static_cast<uint16_t>(n));
    for (size_t i = 0; i < n; ++i) w.U32(ids[first + i]);
    out.push_back(std::move(w.Bytes()));
  }
  return out;
}

// The code page 936 bytes of a record string, cut at a character boundary at or below 255 bytes.
std::string RecordString(const std::string& utf8, const char* what) {
  std::string bytes;
  if (!Utf8ToCp936(utf8, bytes)) {
    WBLog().Log(1, "whiteboard: the %s does not convert to code page 936; sent empty", what);
    return {};
  }
  if (bytes.size() > kMaxRecordString) {
    // Cutting at a plain 255 could split a two-byte character; if one starts at the last byte
    // allowed, the result is 254 bytes. The limit comes from the one-byte length fields of the new
    // page record.
    bytes.resize(Cp936BoundedLength(bytes, kMaxRecordString));
    WBLog().Log(1, "whiteboard: the %s is longer than %zu bytes; cut to %zu", what, kMaxRecordString, bytes.size());
  }
  return bytes;
}

}  // namespace

// ---- view operations ----

std::string BuildAddObjectOp(int subPage, const CDrawObj& obj) {
  // With a null buffer GetData only reports the size it needs; AppendItem calls it again to write.
  const uint32_t blobSize = obj.GetData(nullptr, 0);
  if (uint64_t{blobSize} + kOpItemHead > kMaxOpItem) {
    WBLog().Log(1, "whiteboard: object 0x%08x (%u bytes) is too large for one record; not sent", obj.GetId(), blobSize);
    return {};
  }
  CByteWriter w;
  w.Raw(StartAddOp());
  AppendItem(w, subPage, obj, blobSize);
  std::string op = std::move(w.Bytes());
  FinishAddOp(op, 1);
  return op;
}

// The count must stay the last field before the ids: ParseViewOp finds it two bytes before the end
// of the head, for deletes and moves alike.
std::vector<std::string> BuildDeleteObjectsOps(int subPage, const std::vector<DWORD>& ids) {
  return IdRecords(ids, kMaxIdsPerDelete, [&](CByteWriter& w, uint16_t n) {
    w.U8(WBOP_DELETE_OBJECTS);
    w.U8(static_cast<uint8_t>(subPage));
    w.U16(n);
  });
}

std::vector<std::string> BuildMoveObjectsOps(int subPage, const WBPoint& offset, const std::vector<DWORD>& ids) {
  return IdRecords(ids, kMaxIdsPerMove, [&](CByteWriter& w, uint16_t n) {
    w.U8(WBOP_MOVE_OBJECTS);
    w.U8(static_cast<uint8_t>(subPage));
    w.I32(offset.x);
    w.I32(offset.y);
    w.U16(n);
  });
}

std::string BuildMoveHandleOp(int subPage, DWORD id, int handle, const WBPoint& offset) {
  CByteWriter w;
  w.U8(WBOP_MOVE_HANDLE);
  w.U8(static_cast<uint8_t>(subPage));
  w.U32(id);
  w.U16(static_cast<uint16_t>(handle));
  w.I32(offset.x);
  w.I32(offset.y);
  return std::move(w.Bytes());
}

std::string BuildScrollOp(const WBPoint& position, const WBSize& page, const WBSize& total) {
  CByteWriter w;
  w.U8(WBOP_SCROLL);
  for (int32_t v : {position.x, position.y, page.cx, page.cy, total.cx, total.cy}) w.I32(v);
  return std::move(w.Bytes());
}

// Packs the objects of all sub-pages into as few add operations as the split limit allows in
// document order. Items carry their own sub-page, so one operation may span several. A page
// without objects returns true without calling send; false comes before anything was sent.
bool SplitPageObjects(CWBDocument& doc, const std::function<void(const std::string& op)>& send) {
  std::vector<std::string> ops;
  {
    // The lock covers only the packing. The operations are sent after it is released, so send
    // never runs with this hold on the document.
    CScopedLock hold(doc.GetLock());
    // A sub-page index travels in one byte.
    if (doc.GetSubPageCount() > 255) {
      WBLog().Log(1, "whiteboard: a page of %d sub-pages cannot be shared", doc.GetSubPageCount());
      return false;
    }
    CByteWriter w;
    w.Raw(StartAddOp());
    uint32_t items = 0;
    for (int i = 0; i < doc.GetSubPageCount(); ++i) {
      for (const auto& obj : doc.GetSubPage(i)->objects) {
        const uint32_t blobSize = obj->GetData(nullptr, 0);
        const uint64_t itemSize = uint64_t{blobSize} + kOpItemHead;
        if (itemSize > kMaxOpItem) {
          WBLog().Log(1, "whiteboard: object 0x%08x (%u bytes) is too large for one record; not sent",
                      obj->GetId(), blobSize);
          continue;
        }
        // The test for items > 0 keeps an empty operation from being sent: an object that alone
        // reaches the split limit, but not kMaxOpItem, travels in an operation of its own.
        if (items > 0 && w.Size() + itemSize >= kPageSplitLimit) {
          FinishAddOp(w.Bytes(), items);
          ops.push_back(std::move(w.Bytes()));
          // The moved-from writer is replaced by a fresh one with a new head before the current
          // object is appended.
          w = CByteWriter();
          w.Raw(StartAddOp());
          items = 0;
        }
        AppendItem(w, i, *obj, blobSize);
        ++items;
      }
    }
    if (items > 0) {
      FinishAddOp(w.Bytes(), items);
      ops.push_back(std::move(w.Bytes()));
    }
  }
  for (const std::string& op : ops) send(op);
  return true;
}

// ---- page records ----

std::string BuildViewOpRecord(DWORD pageId, std::string_view op) {
  if (op.size() > kMaxViewOp) {
    WBLog().Log(1, "whiteboard: view operation of %zu bytes is too large; not sent", op.size());
    return {};
  }
  CByteWriter w;
  w.U8(WBREC_VIEW_OP);
  w.U32(pageId);
  w.U16(static_cast<uint16_t>(op.size()));
  w.Raw(op);
  return std::move(w.Bytes());
}

std::string BuildNewPageRecord(const WBNewPageInfo& info) {
  // This also ensures that the clamp of the picture count below gets a valid range, which
  // std::clamp requires.
  if (info.subPageCount < 0 || info.subPageCount > 255) {
    WBLog().Log(1, "whiteboard: a page of %d sub-pages cannot be shared", info.subPageCount);
    return {};
  }
  const std::string title = RecordString(info.title, "page title");
  const std::string list = RecordString(info.serverList, "server list");
  const std::string folder = RecordString(info.serverFolder, "server folder");
  CByteWriter w;
  w.U8(WBREC_NEW_PAGE);
  w.U32(info.pageId);
  w.I32(info.size.cx);
  w.I32(info.size.cy);
  w.U8(static_cast<uint8_t>(info.subPageCount));
  w.U8(static_cast<uint8_t>(std::clamp(info.pictureCount, 0, info.subPageCount)));
  w.U8(info.listing);
  w.U8(info.compressed);
  // The three length bytes come together, ahead of the strings, so a reader knows the whole record
  // size from the fixed head. With a title of 5 bytes, no list and a folder of 3, the record is 20
  // + 8 = 28 bytes.
  w.U8(static_cast<uint8_t>(title.size()));
  w.U8(static_cast<uint8_t>(list.size()));
  w.U8(static_cast<uint8_t>(folder.size()));
  w.Raw(title);
  w.Raw(list);
  w.Raw(folder);
  return std::move(w.Bytes());
}

static std::string PageIdRecord(uint8_t kind, DWORD pageId) {
  CByteWriter w;
  w.U8(kind);
  w.U32(pageId);
  return std::move(w.Bytes());
}

std::string BuildClosePageRecord(DWORD pageId) { return PageIdRecord(WBREC_CLOSE_PAGE, pageId); }

std::string BuildActivatePageRecord(DWORD pageId) { return PageIdRecord(WBREC_ACTIVATE_PAGE, pageId); }

std::string BuildZoomRecord(uint16_t numerator, uint16_t denominator) {
  CByteWriter w;
  w.U8(WBREC_ZOOM);
  w.U16(numerator);
  w.U16(denominator);
  return std::move(w.Bytes());
}

std::string BuildSubPageRecord(DWORD pageId, int subPage) {
  CByteWriter w;
  w.U8(WBREC_SUB_PAGE);
  w.U32(pageId);
  // Only the low byte travels, so callers must pass an index of 0 to 255.
  w.U8(static_cast<uint8_t>(subPage));
  return std::move(w.Bytes());
}

// ---- parsers ----

bool ParseViewOp(const uint8_t* data, size_t length, WBViewOp& op) {
  op = WBViewOp();
  if (data == nullptr || length == 0) return false;
  op.op = data[0];
  switch (op.op) {
    case WBOP_ADD_OBJECTS: {
      // The length is tested first, so the field at offset 5 is read only when it is there. An add
      // operation with nothing behind its head is refused.
      if (length <= kAddOpHead || length != kAddOpHead + GetU16(data + 5)) return false;
      const uint32_t count = GetU32(data + 1);
      size_t at = kAddOpHead;
      // The count is only an upper bound: the loop also ends when the bytes run out. A count of
      // 1000 followed by two whole items gives two items and still succeeds; a cut item at the end
      // is dropped.
      for (uint32_t i = 0; i < count && length - at >= kOpItemHead; ++i) {
        const uint16_t blobLength = GetU16(data + at + 6);
        // Written as a subtraction from what is left, which cannot underflow because at never
        // passes length.
        if (length - at - kOpItemHead < blobLength) break;
        WBViewOpItem item;
        item.subPage = data[at];
        item.type = data[at + 1];
        item.id = GetU32(data + at + 2);
        item.blob = std::string_view(reinterpret_cast<const char*>(data + at + kOpItemHead), blobLength);
        op.items.push_back(item);
        at += kOpItemHead + blobLength;
      }
      return true;
    }
    case WBOP_DELETE_OBJECTS:
    case WBOP_MOVE_OBJECTS: {
      const size_t head = op.op == WBOP_DELETE_OBJECTS ? kDeleteOpHead : kMoveOpHead;
      if (length < head) return false;
      const uint16_t n = GetU16(data + head - 2);
      // The length must match exactly: a delete of 3 ids is 4 + 12 = 16 bytes, and one byte more
      // or less is refused.
      if (length != head + 4 * size_t{n}) return false;
      op.subPage = data[1];
      if (op.op == WBOP_MOVE_OBJECTS) op.offset = {GetI32(data + 2), GetI32(data + 6)};
      for (size_t i = 0; i < n; ++i) op.ids.push_back(GetU32(data + head + 4 * i));
      return true;
    }
    case WBOP_MOVE_HANDLE:
      if (length != kMoveHandleOpSize) return false;
      op.subPage = data[1];
      op.ids.push_back(GetU32(data + 2));
      op.handle = GetU16(data + 6);
      op.offset = {GetI32(data + 8), GetI32(data + 12)};
      return true;
    case WBOP_SCROLL:
      if (length != kScrollOpSize) return false;
      op.scrollPosition = {GetI32(data + 1), GetI32(data + 5)};
      op.scrollPage = {GetI32(data + 9), GetI32(data + 13)};
      op.scrollTotal = {GetI32(data + 17), GetI32(data + 21)};
      return true;
    default:
      return false;
  }
}

// Returns the bytes the record took, so the caller can step to the next one; 0 means short or
// unknown. Unlike ParseViewOp it allows bytes behind the record. On 0 the kind may already be set,
// so the return value decides, not the record.
size_t ParsePageRecord(const uint8_t* data, size_t length, WBPageRecord& record) {
  record = WBPageRecord();
  if (data == nullptr || length == 0) return 0;
  record.kind = data[0];
  switch (record.kind) {
    case WBREC_VIEW_OP: {
      if (length < kViewOpRecordHead) return 0;
      const size_t v = GetU16(data + 5);
      // A view operation of length 0 passes here and still takes its head's bytes; ParseViewOp is
      // what refuses it.
      if (length < kViewOpRecordHead + v) return 0;
      record.pageId = GetU32(data + 1);
      record.viewOp = std::string_view(reinterpret_cast<const char*>(data + kViewOpRecordHead), v);
      return kViewOpRecordHead + v;
    }
    case WBREC_NEW_PAGE: {
      if (length < kNewPageRecordHead) return 0;
      const size_t l1 = data[17], l2 = data[18], l3 = data[19];
      const size_t total = kNewPageRecordHead + l1 + l2 + l3;
      if (length < total) return 0;
      WBNewPageInfo& p = record.newPage;
      record.pageId = p.pageId = GetU32(data + 1);
      p.size = {GetI32(data + 5), GetI32(data + 9)};
      p.subPageCount = data[13];
      p.pictureCount = data[14];
      p.listing = data[15];
      p.compressed = data[16];
      const char* s = reinterpret_cast<const char*>(data + kNewPageRecordHead);
      // The title is kept both as received and decoded from code page 936; the server list and
      // folder stay as the record's bytes.
      record.titleBytes.assign(s, l1);
      p.title = GetCp936Field(reinterpret_cast<const uint8_t*>(s), l1);
      p.serverList.assign(s + l1, l2);
      p.serverFolder.assign(s + l1 + l2, l3);
      return total;
    }
    case WBREC_CLOSE_PAGE:
    case WBREC_ACTIVATE_PAGE:
      if (length < kPageIdRecordSize) return 0;
      record.pageId = GetU32(data + 1);
      return kPageIdRecordSize;
    case WBREC_ZOOM:
      if (length < kZoomRecordSize) return 0;
      record.zoomNumerator = GetU16(data + 1);
      record.zoomDenominator = GetU16(data + 3);
      return kZoomRecordSize;
    case WBREC_SUB_PAGE:
      if (length < kSubPageRecordSize) return 0;
      record.pageId = GetU32(data + 1);
      record.subPage = data[5];
      return kSubPageRecordSize;
    default:
      return 0;
  }
}
