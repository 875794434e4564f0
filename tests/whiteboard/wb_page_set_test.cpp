/*
 * Feeds byte blocks of whiteboard records to a page set and checks what becomes of its pages,
 * their documents, the zoom and the active page. The helpers build records and operations by hand,
 * so that a test can spoil a single field, and most tests push them through OnReceiveRecords,
 * which returns the number of bytes it used. Two fakes catch what the set sends outwards: one
 * keeps the messages to other users, the other writes change notifications down as text in the
 * order they come. Many cases run under both policies, Terminal and Player, because the two differ
 * in zoom, scrolling, backgrounds and queries to the holder of data control.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "draw_obj_kinds.h"
#include "wb_bytes.h"
#include "wb_dump.h"
#include "wb_page_set.h"
#include "wb_record_policy.h"
#include "wb_records.h"
#include "wb_test_util.h"

namespace {

// The pointer looks into the string's own buffer, so the string must outlive its use and must not
// change meanwhile.
const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Keeps each message per recipient instead of sending it, so a test can count the queries and see
// whom they went to. A test sets the holder before it applies records.
class CFakeRelay : public IWBRelay {
 public:
  bool hasHolder = false;
  DWORD holder = 0;
  DWORD self = 1;
  std::vector<std::pair<DWORD, std::string>> sent;
  bool FindDataControlHolder(DWORD& userId) override {
    // userId is left untouched when nobody holds data control; callers have to go by the return
    // value.
    if (hasHolder) userId = holder;
    return hasHolder;
  }
  DWORD GetOwnUserId() override { return self; }
  bool SendToUsers(const DWORD* ids, uint16_t count, const BYTE* data, uint16_t length) override {
    for (uint16_t i = 0; i < count; ++i) sent.emplace_back(ids[i], std::string(reinterpret_cast<const char*>(data), length));
    return true;
  }
};

// The record is a fixed head of 20 bytes followed by the strings, with the page id at offset 1.
// The range of the values is not checked here, which lets tests announce sizes such as 0 or -1.
std::string NewPage(DWORD id, int subPages, WBSize size = {800, 600}, int pictures = 0) {
  WBNewPageInfo info;
  info.pageId = id;
  info.size = size;
  info.subPageCount = subPages;
  info.pictureCount = pictures;
  info.title = "page";
  return BuildNewPageRecord(info);
}

// An item is 8 bytes of head (sub-page, type, id, blob length) and then the blob. Type and
// sub-page go in unchecked, so that items the receiver must skip can be built too.
std::string Item(int subPage, int type, DWORD id, const std::string& blob) {
  CByteWriter w;
  w.U8(static_cast<uint8_t>(subPage));
  w.U8(static_cast<uint8_t>(type));
  w.U32(id);
  w.U16(static_cast<uint16_t>(blob.size()));
  w.Raw(blob);
  return w.Bytes();
}

// Seven bytes stand before the items: the operation, the item count in four bytes and the body
// length B in two. A well-formed operation is therefore B + 7 bytes long.
std::string AddOp(const std::vector<std::string>& items) {
  CByteWriter w;
  w.U8(WBOP_ADD_OBJECTS);
  std::string body;
  for (const auto& i : items) body += i;
  w.U32(static_cast<uint32_t>(items.size()));
  w.U16(static_cast<uint16_t>(body.size()));
  w.Raw(body);
  return w.Bytes();
}

// A line's blob is 22 bytes: 6 of attributes and two points of 8 bytes each. The object's id of 0
// does not matter, as the item head carries the id that the receiver uses.
std::string LineBlob(int x) {
  CLineObj line(0);
  const WBPoint p[] = {{x, x}, {x + 1, x + 1}};
  line.SetPoints(p, 2);
  std::string b(22, '\0');
  line.GetData(reinterpret_cast<BYTE*>(b.data()), 22);
  return b;
}

size_t Apply(CWBPageSet& set, const std::string& bytes) { return set.OnReceiveRecords(U8(bytes), bytes.size()); }

TEST(WBPageSet, ReceiveLoopConsumesWholeRecordsOnly) {
  CScratchFolder temp{"wbtest"};
  CWBPageSet set(WBPagePolicy::Terminal);
  set.SetTempFolder(temp.Dir() + "/");
  // The lone byte 7 appended below starts no known record, so the count must stop right before it
  // while the two records ahead of it take effect.
  const std::string two = NewPage(7, 1) + BuildActivatePageRecord(7);
  EXPECT_EQ(Apply(set, two + "\x07"), two.size());
  ASSERT_NE(set.FindPage(7), nullptr);
  EXPECT_EQ(set.GetActivePage()->id, 7u);
  // A view-operation record promising more bytes than the block holds: nothing used or changed.
  std::string rec = BuildViewOpRecord(7, AddOp({Item(0, 1, 1, LineBlob(1))}));
  // The length field in the record still names the full operation, so it now promises one byte
  // more than follows.
  rec.pop_back();
  EXPECT_EQ(Apply(set, rec), 0u);
  EXPECT_EQ(set.FindPage(7)->doc->GetObjectCount(), 0);
  EXPECT_EQ(set.OnReceiveRecords(nullptr, 0), 0u);
}

// Operations go straight to OnRemoteOp here, without the record around them, so the length rules
// of each operation are tested apart from those of the record. The steps build on each other:
// later ones use the objects that earlier ones left.
TEST(WBPageSet, RemoteOpTable) {
  CWBPageSet set(WBPagePolicy::Player);
  Apply(set, NewPage(1, 2));
  WBPage& page = *set.FindPage(1);
  auto apply = [&](const std::string& op) { set.OnRemoteOp(page, U8(op), op.size()); };

  // Op 1 needs V = B + 7.
  std::string bad = AddOp({Item(0, 1, 10, LineBlob(1))});
  // B stays as it was while the operation grows to B + 8 bytes, so the whole operation is refused,
  // including its well-formed item.
  bad.push_back('\0');
  apply(bad);
  EXPECT_EQ(page.doc->GetObjectCount(), 0);
  // Items of type 0 or 14 and items for a sub-page that does not exist are skipped; the next
  // items are still applied.
  apply(AddOp({Item(0, 0, 11, ""), Item(0, 1, 12, LineBlob(2)), Item(0, 14, 13, ""), Item(5, 1, 14, LineBlob(3)),
               Item(1, 1, 15, LineBlob(4))}));
  // The count covers both sub-pages: 12 on the first and 15 on the second. Object 14 was meant for
  // sub-page 5 of a page that has two.
  EXPECT_EQ(page.doc->GetObjectCount(), 2);
  ASSERT_NE(page.doc->FindObject(0, 12), nullptr);
  ASSERT_NE(page.doc->FindObject(1, 15), nullptr);
  EXPECT_EQ(page.doc->FindObject(1, 15)->GetPoints()[0], (WBPoint{4, 4}));
  // 16 is the object moved below; 17 stands after the unknown id in the deletion, which shows that
  // the loop goes on past an id it cannot find.
  apply(AddOp({Item(0, 1, 16, LineBlob(5)), Item(0, 1, 17, LineBlob(6))}));

  // Op 2 with one unknown id still deletes the others.
  for (const auto& op : BuildDeleteObjectsOps(0, {12, 999, 17})) apply(op);
  EXPECT_EQ(page.doc->FindObject(0, 12), nullptr);
  EXPECT_EQ(page.doc->FindObject(0, 17), nullptr);
  EXPECT_NE(page.doc->FindObject(0, 16), nullptr);

  // Op 3 offsets add with saturation.
  for (const auto& op : BuildMoveObjectsOps(0, {INT32_MAX, -10}, {16})) apply(op);
  // The second point was {6, 6}: x would pass the top of the range and stays at INT32_MAX, while y
  // becomes 6 - 10 = -4.
  EXPECT_EQ(page.doc->FindObject(0, 16)->GetPoints()[1], (WBPoint{INT32_MAX, -4}));

  // Op 4 needs exactly 16 bytes.
  std::string handle = BuildMoveHandleOp(1, 15, 0, {100, 0});
  apply(handle + "x");
  EXPECT_EQ(page.doc->FindObject(1, 15)->GetPoints()[0], (WBPoint{4, 4}));
  apply(handle);
  // Handle 0 is the line's first point, so {4, 4} moves by {100, 0} to {104, 4}.
  EXPECT_EQ(page.doc->FindObject(1, 15)->GetPoints()[0], (WBPoint{104, 4}));

  // An operation of no bytes is ignored.
  set.OnRemoteOp(page, U8(handle), 0);
  EXPECT_EQ(page.doc->GetObjectCount(), 2);
}

TEST(WBPageSet, RecordsForMissingPagesAndSubPages) {
  CWBPageSet set(WBPagePolicy::Player);
  Apply(set, NewPage(1, 2));
  const std::string op = BuildViewOpRecord(2, AddOp({Item(0, 1, 10, LineBlob(1))}));
  EXPECT_EQ(Apply(set, op), op.size());  // consumed, no page 2
  EXPECT_EQ(set.FindPage(1)->doc->GetObjectCount(), 0);
  // Sub-pages count from 0, so a page with two of them takes 1 and ignores 2.
  Apply(set, BuildSubPageRecord(1, 1));
  EXPECT_EQ(set.FindPage(1)->curSubPage, 1);
  Apply(set, BuildSubPageRecord(1, 2));  // out of range
  EXPECT_EQ(set.FindPage(1)->curSubPage, 1);
  // A new page becomes the active one by itself, so page 2 is active until the second record
  // brings page 1 back.
  Apply(set, NewPage(2, 1) + BuildActivatePageRecord(1));
  EXPECT_EQ(set.GetActivePage()->id, 1u);
  Apply(set, BuildClosePageRecord(1));
  EXPECT_EQ(set.FindPage(1), nullptr);
  // Closing the active page leaves none active, although page 2 is still in the set.
  EXPECT_EQ(set.GetActivePage(), nullptr);
  EXPECT_EQ(set.GetPages().size(), 1u);
}

// One set serves all cases, and each record arrives in a block of its own. The holder is asked
// whether or not the page can be made, unless there is no holder or the holder is this user (self
// is 1).
TEST(WBPageSet, NewPageChecksAndHolderQuery) {
  CScratchFolder temp{"wbtest"};
  CFakeRelay relay;
  CWBPageSet set(WBPagePolicy::Terminal, &relay);
  set.SetTempFolder(temp.Dir() + "/");
  struct Case {
    std::string record;
    bool hasHolder;
    DWORD holder;
    bool pageMade;
    bool queried;
  };
  const Case cases[] = {
      {NewPage(1, 1), true, 5, true, true},
      {NewPage(2, 1), true, 1, true, false},   // the holder is this user
      {NewPage(3, 1), false, 0, true, false},  // nobody holds data control
      {NewPage(4, 1, {0, 600}), true, 5, false, true},
      {NewPage(5, 1, {32768, 600}), true, 5, false, true},
      {NewPage(6, 1, {800, -1}), true, 5, false, true},
      {NewPage(7, 0), true, 5, false, true},
      {NewPage(8, 1).substr(0, 19), true, 5, false, true},  // too short: still asks
  };
  for (const Case& c : cases) {
    relay.hasHolder = c.hasHolder;
    relay.holder = c.holder;
    // Without this the queries of earlier cases would be counted again.
    relay.sent.clear();
    const DWORD id = GetU32(U8(c.record) + 1);
    const size_t used = Apply(set, c.record);
    // A refused page's record is still used up whole, so that records after it can be read; only
    // the one cut to 19 bytes, one short of the fixed head, uses nothing.
    EXPECT_EQ(used, c.record.size() == 19 ? 0u : c.record.size()) << id;
    EXPECT_EQ(set.FindPage(id) != nullptr, c.pageMade) << id;
    ASSERT_EQ(relay.sent.size(), c.queried ? 1u : 0u) << id;
    if (c.queried) {
      EXPECT_EQ(relay.sent[0].first, c.holder);
      // The length is given because the second byte is zero and would otherwise end the string
      // after one byte.
      EXPECT_EQ(relay.sent[0].second, std::string("\x40\x00", 2));
    }
  }
  // The terminal names background files for the pictures to download; the player does not.
  Apply(set, NewPage(20, 3, {800, 600}, 2));
  EXPECT_EQ(set.FindPage(20)->doc->GetBackgroundCount(), 2);
  CFakeRelay quiet;
  // A holder other than this user is set, so the silence checked below comes from the player's
  // policy and not from having nobody to ask.
  quiet.hasHolder = true;
  quiet.holder = 9;
  CWBPageSet player(WBPagePolicy::Player, &quiet);
  Apply(player, NewPage(20, 3, {800, 600}, 2));
  EXPECT_EQ(player.FindPage(20)->doc->GetBackgroundCount(), 0);
  EXPECT_TRUE(quiet.sent.empty());
}

// The terminal takes any base as long as the ratio lies from 0.25 to 4.00, plus 0 for fit; 24/100
// and 401/100 fall just outside. The player takes only base 100 and no 0. A refused zoom leaves a
// fresh set at 100/100.
TEST(WBPageSet, ZoomPolicies) {
  struct Case {
    WBPagePolicy policy;
    uint16_t num, den;
    int wantNum, wantDen;
  };
  const Case cases[] = {
      {WBPagePolicy::Terminal, 0, 100, 0, 100},     // fit
      {WBPagePolicy::Terminal, 150, 100, 150, 100},
      {WBPagePolicy::Terminal, 1, 4, 1, 4},         // 0.25
      {WBPagePolicy::Terminal, 8, 2, 8, 2},         // 4.00
      {WBPagePolicy::Terminal, 401, 100, 100, 100},
      {WBPagePolicy::Terminal, 24, 100, 100, 100},
      {WBPagePolicy::Terminal, 150, 0, 100, 100},
      {WBPagePolicy::Player, 150, 50, 100, 100},    // base other than 100
      {WBPagePolicy::Player, 500, 100, 100, 100},
      {WBPagePolicy::Player, 0, 100, 100, 100},
      {WBPagePolicy::Player, 200, 100, 200, 100},
  };
  for (const Case& c : cases) {
    CWBPageSet set(c.policy);
    Apply(set, BuildZoomRecord(c.num, c.den));
    EXPECT_EQ(set.GetZoomNumerator(), c.wantNum) << c.num << "/" << c.den;
    EXPECT_EQ(set.GetZoomDenominator(), c.wantDen) << c.num << "/" << c.den;
  }
  // The player refits to its window: 600 pixels for a page 800 wide gives 75.
  CWBPageSet player(WBPagePolicy::Player);
  // 600 * 100 / 800 = 75, and this wins over the 200/100 that arrives after the page.
  player.SetViewWidth(600);
  Apply(player, NewPage(1, 1, {800, 600}) + BuildZoomRecord(200, 100));
  EXPECT_EQ(player.GetZoomNumerator(), 75);
}

TEST(WBPageSet, ScrollOnlyForTheTerminal) {
  // Of the three points in the operation, the first is the one that ends up as the page's scroll
  // position.
  const std::string rec = NewPage(1, 1) + BuildViewOpRecord(1, BuildScrollOp({30, 40}, {1, 1}, {2, 2}));
  CScratchFolder temp{"wbtest"};
  CWBPageSet terminal(WBPagePolicy::Terminal), player(WBPagePolicy::Player);
  terminal.SetTempFolder(temp.Dir() + "/");
  Apply(terminal, rec);
  Apply(player, rec);
  EXPECT_EQ(terminal.FindPage(1)->scroll, (WBPoint{30, 40}));
  EXPECT_EQ(player.FindPage(1)->scroll, (WBPoint{0, 0}));
}

// A random document sent as records and applied arrives as the same document.
TEST(WBPageSet, RandomDocumentRoundTripsThroughRecords) {
  // The fixed seed gives the same twenty documents on every run, so a failing round can be
  // repeated.
  std::mt19937 rng(29);
  for (int round = 0; round < 20; ++round) {
    CWBDocument doc;
    const int subPages = 1 + rng() % 4;
    doc.CreateEmptyPages(subPages, 0);
    const int objects = rng() % 400;
    std::uniform_int_distribution<int32_t> coord(-5000, 5000);
    for (int i = 0; i < objects; ++i) {
      // Types run from 1 to 13, the same range the receiver accepts.
      const int type = 1 + rng() % 13;
      auto obj = CreateDrawObj(type, rng());
      // Rectangles are generated normalised: reading normalises them.
      const WBRect r = NormalizeRect({coord(rng), coord(rng), coord(rng), coord(rng)});
      if (type == WBOBJ_ICON) {
        static_cast<CIconObj*>(obj.get())->SetIcon(rng(), {r.left, r.top});
      } else if (type >= 3 && type <= 10 && type != WBOBJ_POLY) {
        obj->SetRect(r);
      } else {
        // Types 1 and 2 have exactly two points. With at most 600 points, a pencil item takes 8 +
        // 10 + 4800 = 4818 bytes, far below the size at which splitting leaves an object out and
        // the documents would differ.
        std::vector<WBPoint> pts(type <= 2 ? 2 : 1 + rng() % 600);
        for (auto& p : pts) p = {coord(rng), coord(rng)};
        obj->SetPoints(pts.data(), pts.size());
      }
      if (type != WBOBJ_ICON) obj->SetColor(rng() & 0xFFFFFF);  // an icon's blob has no colour
      obj->SetWidth(static_cast<BYTE>(1 + rng() % 10));
      if (type == WBOBJ_TEXT) obj->SetTextBytes(std::string(rng() % 150, 'w'));
      doc.AddObject(rng() % subPages, std::move(obj));
    }
    WBNewPageInfo info;
    info.pageId = 0x1234;
    doc.GetPageSize(&info.size);
    info.subPageCount = doc.GetSubPageCount();
    std::string stream = BuildNewPageRecord(info);
    // The page record stands first in the stream, because operations for a page that does not
    // exist yet are used up without effect.
    SplitPageObjects(doc, [&](const std::string& op) { stream += BuildViewOpRecord(info.pageId, op); });
    CWBPageSet set(WBPagePolicy::Player);
    ASSERT_EQ(Apply(set, stream), stream.size());
    EXPECT_EQ(DescribeSubPages(*set.FindPage(0x1234)->doc), DescribeSubPages(doc)) << round;
  }
}

// The change notifications a window showing the page set follows.
class CRecordingObserver : public IWBPageSetObserver {
 public:
  std::vector<std::string> events;
  bool refuse = false;
  bool OnPageCreated(WBPage& page) override {
    events.push_back("created " + std::to_string(page.id));
    return !refuse;
  }
  void OnPageClosed(DWORD id) override { events.push_back("closed " + std::to_string(id)); }
  void OnPageActivated(WBPage& page) override { events.push_back("activated " + std::to_string(page.id)); }
  void OnSubPageChanged(WBPage& page) override { events.push_back("sub-page " + std::to_string(page.curSubPage)); }
  void OnZoomChanged(int n, int d) override { events.push_back("zoom " + std::to_string(n) + "/" + std::to_string(d)); }
  void OnObjectsChanged(WBPage&, int subPage, const WBRect& r, bool erase) override {
    // Only the top-left corner and the erase flag are kept, so a wrong right or bottom edge would
    // not show here.
    events.push_back("objects " + std::to_string(subPage) + " " + std::to_string(r.left) + "," +
                     std::to_string(r.top) + (erase ? " erase" : ""));
  }
  void OnAllPagesRemoved() override { events.push_back("all removed"); }
};

TEST(WBPageSet, ChangeNotifications) {
  CWBPageSet set(WBPagePolicy::Player);
  CRecordingObserver seen;
  set.SetObserver(&seen);
  CLineObj line(7);
  line.SetRect(WBRect{100, 100, 200, 200});
  auto apply = [&](const std::string& r) { return set.OnReceiveRecords(U8(r), r.size()); };
  apply(NewPage(1, 2) + NewPage(2, 1));
  // The repeated sub-page record changes nothing and gives no second event.
  apply(BuildActivatePageRecord(1) + BuildSubPageRecord(1, 1) + BuildSubPageRecord(1, 1));
  apply(BuildViewOpRecord(1, BuildAddObjectOp(0, line)));
  apply(BuildViewOpRecord(1, BuildDeleteObjectsOps(0, {99})[0]));  // unknown: nothing
  // The area still starts at 89, the old left edge, although the line moved 10 to the right: it
  // has to cover the old place too, and erase is set to clear it.
  apply(BuildViewOpRecord(1, BuildMoveObjectsOps(0, WBPoint{10, 0}, {7})[0]));
  // The player refuses 200/50 because its base is not 100, so only the second record is reported.
  apply(BuildZoomRecord(200, 50) + BuildZoomRecord(200, 100));
  apply(BuildClosePageRecord(2) + BuildClosePageRecord(3));
  // Page 1 is still open, yet removing everything gives the one event and no "closed 1".
  set.RemoveAllPages();
  const std::vector<std::string> expected = {
      "created 1", "activated 1", "created 2", "activated 2", "activated 1", "sub-page 1",
      "objects 0 89,89", "objects 0 89,89 erase", "zoom 200/100", "closed 2", "all removed"};
  EXPECT_EQ(seen.events, expected);

  // A page whose window cannot be made is dropped and not shown.
  seen.events.clear();
  // The refusal must leave neither an activation nor a close event, since no window was ever
  // shown.
  seen.refuse = true;
  apply(NewPage(5, 1));
  EXPECT_EQ(set.FindPage(5), nullptr);
  EXPECT_EQ(set.GetActivePage(), nullptr);
  EXPECT_EQ(seen.events, (std::vector<std::string>{"created 5"}));
}

}  // namespace

// Whatever a run of records announces, the set holds at most kWBMaxPages pages, makes no file for
// a picture that has not arrived, and asks the holder of data control for its sub-page once.
TEST(WBPageSet, ARunOfNewPagesMakesAtMostTheMostPagesAndAsksTheHolderOnce) {
  for (WBPagePolicy policy : {WBPagePolicy::Terminal, WBPagePolicy::Player}) {
    SCOPED_TRACE(policy == WBPagePolicy::Terminal ? "terminal" : "player");
    CScratchFolder temp{"wbtest"};
    CFakeRelay relay;
    relay.hasHolder = true;
    relay.holder = 5;
    CWBPageSet set(policy, &relay);
    set.SetTempFolder(temp.Dir() + "/");
    std::string run;
    // Ids rise from 1, so the pages kept are exactly those up to kWBMaxPages and the next id must
    // be missing. Each page claims 255 sub-pages and 255 pictures, the most a single byte can
    // hold.
    for (DWORD id = 1; id <= 100; ++id) run += NewPage(id, 255, {800, 600}, 255);
    // Records of pages beyond the limit are used up as well; stopping at them would block whatever
    // follows.
    EXPECT_EQ(Apply(set, run), run.size());
    EXPECT_EQ(set.GetPages().size(), static_cast<size_t>(kWBMaxPages));
    EXPECT_NE(set.FindPage(kWBMaxPages), nullptr);
    EXPECT_EQ(set.FindPage(kWBMaxPages + 1), nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(temp.Dir()));
    // All 100 records come in one block, and that block leads to a single query.
    EXPECT_EQ(relay.sent.size(), policy == WBPagePolicy::Terminal ? 1u : 0u);
  }
}
