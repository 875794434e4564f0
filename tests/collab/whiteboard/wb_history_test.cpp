// The whiteboard's data history: what WBSendRecord sends, keeps and records in each meeting mode,
// what a page close removes, the replay into a new recording, and the dispatcher's history step
// through the terminal's entry points.
#include <algorithm>

#include "command_codes.h"
#include "dispatch_entry_points.h"
#include "meeting_state.h"
#include "member_table.h"
#include "server_dispatcher.h"
#include "terminal_config.h"
#include "wb_frame_fixture.h"
#include "wb_history.h"

namespace wbframe {
namespace {

// Notes what reaches the recorder, data records and background files in one list, so their order
// relative to each other can be checked. The functions from Calls() hold a pointer to this object
// and must be uninstalled before it goes.
struct RecorderSpy {
  std::vector<std::string> calls;
  WBRecorderCalls Calls() {
    return WBRecorderCalls{
        [this](unsigned char* data, int length) {
          calls.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
          return 0;
        },
        [this](const char* path, uint32_t pageId, uint32_t subPage) {
          calls.push_back("file " + std::string(path) + " " + std::to_string(pageId) + " " + std::to_string(subPage));
          return 0;
        }};
  }
};

// The history, the recorder functions, the data sender and the recording flag belong to the whole
// program. SetUp puts its own in place and TearDown restores what was there, which also keeps them
// from calling into a destroyed fixture.
class HistoryTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    WBHistoryClear();
    oldRecorder = WBSetRecorderCalls(spy.Calls());
    // Takes the place of the network: whatever would go to the other members lands in `wire`.
    oldSender = WBSetDataSender([this](const void* data, DWORD n) {
      wire.emplace_back(static_cast<const char*>(data), n);
      return TRUE;
    });
  }
  void TearDown() override {
    g_bRecording.store(FALSE);
    WBSetRecorderCalls(oldRecorder);
    WBSetDataSender(oldSender);
    WBHistoryClear();
    FrameTest::TearDown();
  }
  // Passes no callback, so the record takes the ordinary way through history, recorder and sender.
  // A Board has its own callback, and its records do not come here.
  void Send(const std::string& r) {
    WBSendRecord(reinterpret_cast<const BYTE*>(r.data()), static_cast<int>(r.size()), nullptr);
  }

  RecorderSpy spy;
  std::vector<std::string> wire;
  WBRecorderCalls oldRecorder;
  WBDataSender oldSender;
};

// Closing a page removes the records that name it, so a later replay does not redraw it. Of the
// seven records, five concern page 0x10 and go; the zoom names no page and stays, as does page
// 0x20.
TEST_F(HistoryTest, APageOpenedDrawnOnAndClosedLeavesOnlyZoomRecords) {
  const std::string op = BuildViewOpRecord(0x10, BuildScrollOp({0, 5}, {1, 1}, {1, 1}));
  const std::vector<std::string> records = {NewPage(0x10, 600, 800, 1, 0), BuildActivatePageRecord(0x10), op,
                                            BuildZoomRecord(150, 100), NewPage(0x20, 600, 800, 1, 0),
                                            BuildSubPageRecord(0x10, 0), std::string("\x33\x10\x00\x00\x00", 5)};
  for (const std::string& r : records) Send(r);
  Send(BuildClosePageRecord(0x10));
  EXPECT_EQ(WBHistorySnapshot(), (std::vector<std::string>{BuildZoomRecord(150, 100), NewPage(0x20, 600, 800, 1, 0)}))
      << "the other page and the zoom stay; a record of an unknown kind goes";
  // Seven records and the close make eight on the wire: removal from the history does not affect
  // what was sent.
  EXPECT_EQ(wire.size(), records.size() + 1) << "chaired: every record goes out, the close too";
}

// In mode 0 a record is still kept and recorded but does not go out. The zoom of 0 is kept just as
// given, so the history does not check values; that is left to whoever applies the record.
TEST_F(HistoryTest, DiscussionModeKeepsAndRecordsButSendsNothing) {
  g_LoginInfo.meetingMode = 0;
  g_bRecording.store(TRUE);
  Send(BuildZoomRecord(0, 100));
  EXPECT_TRUE(wire.empty());
  EXPECT_EQ(WBHistorySnapshot(), std::vector<std::string>{BuildZoomRecord(0, 100)});
  EXPECT_EQ(spy.calls, std::vector<std::string>{BuildZoomRecord(0, 100)});
}

TEST_F(HistoryTest, AShortCloseRecordRemovesNothingAndIsNotKept) {
  Send(NewPage(0x10, 600, 800, 1, 0));
  // A close record is one kind byte and a four-byte page id; this one lacks the last byte, so it
  // names no complete page.
  Send(std::string("\x03\x10\x00\x00", 4));
  EXPECT_EQ(WBHistorySnapshot(), std::vector<std::string>{NewPage(0x10, 600, 800, 1, 0)});
}

// A recording started in mid-meeting needs what came before it: first the shown page's background
// file, then the kept records. Replay only reads the history, so it can run several times here.
TEST_F(HistoryTest, ReplayWritesTheShownBackgroundOnceThenTheRecordsInArrivalOrder) {
  Board a;
  a.frame->EnableDrawing(TRUE);  // records 2 and 4 went to the board's own collector, not the history
  const std::string picture = TestPicture();
  const char* paths[] = {picture.c_str()};
  CWBView* view = a.Pages().CreatePage(&a.frame->GetSettings(), 1, paths);
  ASSERT_NE(view, nullptr);
  a.Pages().ActivatePage(view->GetPageId());
  // Page 0x44 does not exist on the board; the replay takes records from the history, not from the
  // frame's pages.
  const std::vector<std::string> kept = {BuildZoomRecord(50, 100), NewPage(0x44, 600, 800, 1, 0),
                                         BuildActivatePageRecord(0x44)};
  for (const std::string& r : kept) Send(r);
  spy.calls.clear();

  WBHistoryReplayToRecorder(a.frame);
  EXPECT_TRUE(spy.calls.empty()) << "not recording";

  g_bRecording.store(TRUE);
  WBHistoryReplayToRecorder(a.frame);
  // The line gives the path, the page id and sub-page 0, the one shown.
  std::vector<std::string> expected = {"file " + picture + " " + std::to_string(view->GetPageId()) + " 0"};
  expected.insert(expected.end(), kept.begin(), kept.end());
  EXPECT_EQ(spy.calls, expected);

  spy.calls.clear();
  // The first tab is the page made by the grant, which has no picture, so only the records are
  // written.
  a.Pages().ActivatePage(a.frame->GetTabCtrl().GetItemId(0));  // the empty page: no background
  WBHistoryReplayToRecorder(a.frame);
  EXPECT_EQ(spy.calls, kept);

  spy.calls.clear();
  a.Pages().RemoveAllPages();
  WBHistoryReplayToRecorder(a.frame);
  // The history still holds its three records, but without a shown page nothing at all is written.
  EXPECT_TRUE(spy.calls.empty()) << "no shown page";
}

// The recorder gets a background when painting first loads it. Later paints use the loaded
// picture, so the file is not written again at each redraw.
TEST_F(HistoryTest, ABackgroundShownWhileRecordingGoesToTheRecorderOnce) {
  Board a;
  a.frame->EnableDrawing(TRUE);
  g_bRecording.store(TRUE);
  const std::string picture = TestPicture();
  const char* paths[] = {picture.c_str()};
  CWBView* view = a.Pages().CreatePage(&a.frame->GetSettings(), 1, paths);
  ASSERT_NE(view, nullptr);
  a.Pages().ActivatePage(view->GetPageId());
  RenderToImage(view);
  RenderToImage(view);  // the loaded picture is kept: a second paint writes nothing
  const std::string file = "file " + picture + " " + std::to_string(view->GetPageId()) + " 0";
  EXPECT_EQ(std::count(spy.calls.begin(), spy.calls.end(), file), 1);
}

// Sends a batch through the real entry points and checks both ends: the frame applies the records
// and the history keeps the whiteboard's part of the batch, without the bytes behind it.
TEST_F(HistoryTest, TheDispatcherKeepsTheWhiteboardBytesOfABatchThroughTheTerminalsEntries) {
  Board b;
  LoginInfo login;
  login.ownUserId = 1;
  CMemberTable members(login);
  members.AddMember(7, "li", 2);
  // The sender needs data control for this.
  members.SetDataControlState(7, 2);  // the member whose whiteboard draws
  TerminalSettings settings;
  DispatchPanes panes;
  panes.board = b.frame;
  CServerDispatcher dispatcher(DispatchState{login, members, settings, nullptr}, panes, RealDispatchEntryPoints());
  const std::string board = NewPage(0x55, 600, 800, 1, 0) + BuildZoomRecord(200, 100);
  // Two more bytes that are not a whiteboard record; they must not end up in the history.
  const std::string run = board + std::string("\x21\x00", 2);
  std::vector<BYTE> message(4 + run.size());
  // The header is four bytes: the command and then the length of the data, each low byte first.
  message[0] = CMD_DATA_BATCH & 0xFF;
  message[1] = CMD_DATA_BATCH >> 8;
  message[2] = static_cast<BYTE>(run.size());
  message[3] = static_cast<BYTE>(run.size() >> 8);
  std::copy(run.begin(), run.end(), message.begin() + 4);
  dispatcher.DispatchServerMessage(message.data(), message.size());
  EXPECT_NE(b.Pages().FindPage(0x55), nullptr);
  EXPECT_EQ(b.frame->GetSettings().zoomNumerator, 200);
  // The page and zoom records are kept as one entry, just as they arrived together.
  EXPECT_EQ(WBHistorySnapshot(), std::vector<std::string>{board});
  // A close of that page through the dispatcher removes its records.
  const std::string close = BuildClosePageRecord(0x55);
  // The length is 5: the kind byte and the four-byte page id.
  std::vector<BYTE> closeMessage = {static_cast<BYTE>(CMD_DATA & 0xFF), static_cast<BYTE>(CMD_DATA >> 8), 5, 0};
  closeMessage.insert(closeMessage.end(), close.begin(), close.end());
  dispatcher.DispatchServerMessage(closeMessage.data(), closeMessage.size());
  // The zoom goes too, unlike a zoom sent by itself, because it shares an entry with the record
  // that made the page.
  EXPECT_TRUE(WBHistorySnapshot().empty());
  EXPECT_EQ(b.Pages().FindPage(0x55), nullptr);
}

}  // namespace
}  // namespace wbframe
