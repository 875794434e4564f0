/*
 * Pins down the byte layout of whiteboard records and operations and the rules for their lengths.
 * The golden tests compare what the builders write with bytes spelled out in hex; the splitting
 * tests check that large selections and whole documents are cut into pieces that fit, and the last
 * two tests give the parsers whole, short and overlong input. Numbers are little-endian
 * throughout. An operation is built first and then wrapped in a page record, which adds 7 bytes:
 * kind, page id and length.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw_obj_kinds.h"
#include "wb_bytes.h"
#include "wb_records.h"

namespace {

// Anything that is not a hex digit is skipped, so spaces can mark the fields. Digits are taken in
// pairs and an odd last one is dropped.
std::string Hex(const char* hex) {
  std::string out;
  std::string digits;
  for (const char* p = hex; *p; ++p)
    if (std::isxdigit(static_cast<unsigned char>(*p))) digits += *p;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  return out;
}

const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// With its 22-byte blob and the 8-byte item head, such a line takes 30 bytes in an operation; the
// offsets and sizes in the splitting test rest on that.
std::unique_ptr<CDrawObj> Line(DWORD id, int x) {
  auto line = CreateDrawObj(WBOBJ_LINE, id);
  const WBPoint p[] = {{x, 0}, {0, x}};
  line->SetPoints(p, 2);
  return line;
}

// The item takes 18 + 8 * points bytes, so the number of points sets its size exactly; where the
// points lie does not matter.
std::unique_ptr<CDrawObj> Pencil(DWORD id, size_t points) {
  auto pencil = CreateDrawObj(WBOBJ_PENCIL, id);
  std::vector<WBPoint> pts(points, WBPoint{3, 4});
  pencil->SetPoints(pts.data(), pts.size());
  return pencil;
}

TEST(WBRecords, GoldenViewOperations) {
  auto line = Line(0x11223344, 1);
  line->SetColor(0xFF);
  // The body length 0x1e is 30, the 8-byte item head plus the blob, and 0x16 is the blob's own 22
  // bytes.
  EXPECT_EQ(BuildAddObjectOp(2, *line),
            Hex("01 01000000 1e00  02 01 44332211 1600"
                "ff000000 00 01 01000000 00000000 00000000 01000000"));
  EXPECT_EQ(BuildDeleteObjectsOps(1, {5, 6}), std::vector<std::string>{Hex("02 01 0200 05000000 06000000")});
  EXPECT_EQ(BuildMoveObjectsOps(0, {-1, 2}, {7}),
            std::vector<std::string>{Hex("03 00 ffffffff 02000000 0100 07000000")});
  EXPECT_EQ(BuildMoveHandleOp(3, 9, 4, {10, -20}), Hex("04 03 09000000 0400 0a000000 ecffffff"));
  EXPECT_EQ(BuildScrollOp({1, 2}, {3, 4}, {5, 6}),
            Hex("05 01000000 02000000 03000000 04000000 05000000 06000000"));
  // An object whose GetData writes nothing travels with L = 0 and no bytes.
  CRectObj empty(0x77);
  EXPECT_EQ(BuildAddObjectOp(0, empty), Hex("01 01000000 0800 00 03 77000000 0000"));
}

TEST(WBRecords, GoldenPageRecords) {
  EXPECT_EQ(BuildViewOpRecord(0xAABBCCDD, Hex("02 01 0100 05000000")),
            Hex("01 ddccbbaa 0800 02 01 0100 05000000"));
  WBNewPageInfo info;
  info.pageId = 0x01020304;
  info.size = {800, 600};
  info.subPageCount = 3;
  info.pictureCount = 2;
  info.listing = 1;
  info.compressed = 0;
  info.title = "WB 1";
  info.serverList = "10.0.0.1|";
  info.serverFolder = "dir";
  // The three string lengths (4, 9 and 3) stand together at offsets 17 to 19, and the strings
  // follow back to back without terminators. A reader can only separate them by these lengths.
  EXPECT_EQ(BuildNewPageRecord(info), Hex("02 04030201 20030000 58020000 03 02 01 00 04 09 03") + "WB 1" +
                                          "10.0.0.1|" + "dir");
  EXPECT_EQ(BuildClosePageRecord(0x01020304), Hex("03 04030201"));
  EXPECT_EQ(BuildActivatePageRecord(0x01020304), Hex("04 04030201"));
  EXPECT_EQ(BuildZoomRecord(150, 100), Hex("05 9600 6400"));
  EXPECT_EQ(BuildSubPageRecord(0x01020304, 2), Hex("06 04030201 02"));
}

TEST(WBRecords, NewPageStringsAreCutAtACharacterBoundary) {
  WBNewPageInfo info;
  info.subPageCount = 1;
  info.size = {1, 1};
  info.title = std::string(300, 'T');
  info.serverList = "a|";
  std::string rec = BuildNewPageRecord(info);
  // Fixed head, title cut to the 255 that its length byte can hold, server list, and an empty
  // folder.
  EXPECT_EQ(rec.size(), 20u + 255 + 2 + 0);
  EXPECT_EQ(static_cast<uint8_t>(rec[17]), 255);
  EXPECT_EQ(rec.substr(20, 255), std::string(255, 'T'));
  // 200 ASCII bytes and 30 two-byte characters: cut after 27 of them, at 254 bytes.
  std::string title(200, 'a');
  // The character takes three bytes in this string but two in the record. 200 + 27 * 2 = 254 fits,
  // and a 28th would need 256. The parsed title is back in the three-byte form, hence 27 * 3
  // below.
  for (int i = 0; i < 30; ++i) title += "白";
  info.title = title;
  rec = BuildNewPageRecord(info);
  EXPECT_EQ(static_cast<uint8_t>(rec[17]), 254);
  WBPageRecord parsed;
  ASSERT_EQ(ParsePageRecord(U8(rec), rec.size(), parsed), rec.size());
  EXPECT_EQ(parsed.newPage.title, title.substr(0, 200 + 27 * 3));
  // More than 255 sub-pages cannot be described.
  info.subPageCount = 256;
  EXPECT_TRUE(BuildNewPageRecord(info).empty());
}

TEST(WBRecords, SelectionsSplitIntoRecordsThatFit) {
  // Two full operations and one id over, so the third must hold a single id.
  std::vector<DWORD> ids(2 * 8188 + 1);
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<DWORD>(i);
  const auto deletes = BuildDeleteObjectsOps(0, ids);
  ASSERT_EQ(deletes.size(), 3u);
  // The id count follows the operation and sub-page bytes in a deletion; in a move the two 4-byte
  // offsets come before it, which puts it at 10.
  EXPECT_EQ(GetU16(U8(deletes[0]) + 2), 8188);
  EXPECT_EQ(GetU16(U8(deletes[2]) + 2), 1);
  EXPECT_LE(BuildViewOpRecord(1, deletes[0]).size(), kMaxPageRecord);
  // A move's head is 8 bytes longer than a deletion's, which costs two ids: 4 + 4 * 8188 and 12 +
  // 4 * 8186 both give 32756 bytes. 8187 ids are thus one too many for a single operation.
  const auto moves = BuildMoveObjectsOps(0, {1, 1}, std::vector<DWORD>(8187, 1));
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(GetU16(U8(moves[0]) + 10), 8186);
  EXPECT_LE(BuildViewOpRecord(1, moves[0]).size(), kMaxPageRecord);
  EXPECT_TRUE(BuildViewOpRecord(1, std::string(kMaxViewOp + 1, '\1')).empty());
}

TEST(WBRecords, WholePageSplitting) {
  CWBDocument doc;
  doc.CreateEmptyPages(2, 0);
  for (int i = 0; i < 3000; ++i) doc.AddObject(i % 2, Line(i, i));
  std::vector<std::string> ops;
  ASSERT_TRUE(SplitPageObjects(doc, [&](const std::string& op) { ops.push_back(op); }));
  ASSERT_GT(ops.size(), 1u);
  uint64_t items = 0;
  for (const std::string& op : ops) {
    EXPECT_LT(op.size(), kPageSplitLimit);
    // The length field has to agree with the real size, or the receiver would refuse the
    // operation.
    EXPECT_EQ(GetU16(U8(op) + 5) + kAddOpHead, op.size());
    items += GetU32(U8(op) + 1);
  }
  EXPECT_EQ(items, 3000u);

  // A line, a curve whose item alone passes 0x6000, a line, a curve over 32750 bytes, a line.
  CWBDocument big;
  big.CreateEmptyPages(1, 0);
  big.AddObject(0, Line(1, 1));
  big.AddObject(0, Pencil(2, 4091));  // item 8 + 10 + 8 * 4091 = 32746 bytes
  big.AddObject(0, Line(3, 3));
  big.AddObject(0, Pencil(4, 4092));  // item 32754 bytes: skipped
  big.AddObject(0, Line(5, 5));
  ops.clear();
  SplitPageObjects(big, [&](const std::string& op) { ops.push_back(op); });
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(GetU32(U8(ops[0]) + 1), 1u);
  EXPECT_EQ(GetU32(U8(ops[1]) + 1), 1u);
  EXPECT_EQ(ops[1].size(), kAddOpHead + 32746);
  // 7 bytes of record head, 7 of operation head and the item of 32746.
  EXPECT_EQ(BuildViewOpRecord(9, ops[1]).size(), 32760u);
  EXPECT_EQ(GetU32(U8(ops[2]) + 1), 2u);
  // Past the 7-byte operation head, the id stands 2 bytes into the item, after sub-page and type;
  // the next line's item starts 30 bytes further on.
  EXPECT_EQ(GetU32(U8(ops[2]) + 7 + 2), 3u);
  EXPECT_EQ(GetU32(U8(ops[2]) + 7 + 30 + 2), 5u);
  // Adding a single object has the same limit as splitting, and reports an object that is too
  // large by an empty string.
  EXPECT_TRUE(BuildAddObjectOp(0, *Pencil(6, 4092)).empty());
  EXPECT_FALSE(BuildAddObjectOp(0, *Pencil(6, 4091)).empty());

  CWBDocument empty;
  empty.CreateEmptyPages(3, 0);
  ops.clear();
  // Having nothing to send counts as success; false is kept for a document that cannot be sent,
  // such as the one with 256 sub-pages below.
  EXPECT_TRUE(SplitPageObjects(empty, [&](const std::string& op) { ops.push_back(op); }));
  EXPECT_TRUE(ops.empty());
  CWBDocument tooMany;
  tooMany.CreateEmptyPages(256, 0);
  EXPECT_FALSE(SplitPageObjects(tooMany, [&](const std::string&) {}));
}

// The result is the number of bytes the first record takes, and bytes after it are left alone: the
// zoom record uses 5 of its 6. Zero stands both for a record that is not complete and for an
// unknown kind, so a caller cannot tell them apart by it.
TEST(WBRecords, ParsePageRecordLengthRules) {
  struct Case {
    std::string bytes;
    size_t used;
  };
  const Case cases[] = {
      {Hex("01 01000000 0300 02 00 00"), 10},
      {Hex("01 01000000 0400 02 00 00"), 0},  // promises one byte more than there is
      {Hex("01 01000000"), 0},
      {Hex("02 01000000 01000000 01000000 01 00 00 00 02 00 00") + "ab", 22},
      {Hex("02 01000000 01000000 01000000 01 00 00 00 03 00 00") + "ab", 0},
      {Hex("03 01000000"), 5},
      {Hex("04 010000"), 0},
      {Hex("05 0000 6400 ff"), 5},
      {Hex("06 01000000"), 0},
      {Hex("06 01000000 02"), 6},
      {Hex("07 01000000"), 0},
      {Hex("00"), 0},
  };
  for (const Case& c : cases) {
    WBPageRecord rec;
    EXPECT_EQ(ParsePageRecord(U8(c.bytes), c.bytes.size(), rec), c.used) << static_cast<int>(c.bytes[0]);
  }
}

// An operation must fill its bytes exactly: one too few or one too many and it is refused. A move
// of no objects is accepted, whereas an addition with an empty body is not.
TEST(WBRecords, ParseViewOpLengthRules) {
  struct Case {
    std::string bytes;
    bool accepted;
  };
  const std::string item = Hex("00 01 05000000 0000");
  const Case cases[] = {
      {"", false},
      {Hex("01 01000000 0000"), false},                  // V = 7: no items
      {Hex("01 01000000 0800") + item, true},
      {Hex("01 01000000 0900") + item, false},           // V != B + 7
      {Hex("02 00 0100 05000000"), true},
      {Hex("02 00 0100 05000000 00"), false},
      {Hex("02 00"), false},
      {Hex("03 00 00000000 00000000 0000"), true},
      {Hex("03 00 00000000 00000000 0100"), false},
      {Hex("04 00 05000000 0000 00000000 00000000"), true},
      {Hex("04 00 05000000 0000 00000000 000000"), false},
      {Hex("04 00 05000000 0000 00000000 00000000 00"), false},
      {std::string(1, '\5') + std::string(24, '\0'), true},
      {std::string(1, '\5') + std::string(23, '\0'), false},
      {Hex("06 00"), false},
  };
  for (const Case& c : cases) {
    WBViewOp op;
    EXPECT_EQ(ParseViewOp(U8(c.bytes), c.bytes.size(), op), c.accepted) << c.bytes.size();
  }
  // Items are taken while each fits; the first that does not ends the operation.
  const std::string two = Hex("01 05000000 1200") + item + Hex("00 01 06000000 0500 0102");
  WBViewOp op;
  ASSERT_TRUE(ParseViewOp(U8(two), two.size(), op));
  ASSERT_EQ(op.items.size(), 1u);
  EXPECT_EQ(op.items[0].id, 5u);
}

}  // namespace
