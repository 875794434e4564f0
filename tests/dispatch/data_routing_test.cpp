// Broadcast data by kind nibble, the batch walk, the whiteboard history step under the application
// lock with the recorder, and relayed data by sub-command.
#include <thread>

#include "command_codes.h"
#include "dispatch_fixture.h"

namespace {

// The block length goes into bytes 2 and 3 and the block starts at byte 4, so a block of 3 bytes
// makes a message of 7. Length field and message size agree here.
Msg Data(const std::string& block) { return Msg(CMD_DATA, 4 + block.size()).U16(2, block.size()).Bytes(4, block); }
// It has the same layout as a single block, but the run may hold several records of different
// kinds one after another.
Msg Batch(const std::string& run) { return Msg(CMD_DATA_BATCH, 4 + run.size()).U16(2, run.size()).Bytes(4, run); }
// n counts the payload from byte 12 on, including the two bytes of the sub-command, so a bare
// query has n = 2 and a message of 14 bytes. Payload behind the sub-command stays zero.
Msg Relay(DWORD sender, WORD sub, size_t n) {
  // Writing the sub-command grows the message to 14 bytes at least; the closing Size sets it to 12
  // + n again when n is below 2.
  return Msg(CMD_RELAYED_DATA, 12 + n).U32(4, sender).U16(8, static_cast<WORD>(n)).U16(12, sub).Size(12 + n);
}
// Records contain zero bytes, at which a string built from a plain literal would end. Appending
// byte by byte keeps them, and taking ints spares the callers a cast for values above 0x7F.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

}  // namespace

// Another member holds data control: the whiteboard records it sends are taken.
class DataRoutingTest : public DispatchTest {
 protected:
  // The base constructor has already put member 7 into the table, so its state can be set here.
  // Without a holder other than this terminal, the whiteboard cases below would be dropped.
  DataRoutingTest() { members.SetDataControlState(kOther, 2); }
};

// The high nibble of the first byte picks the receiver: 0 whiteboard, 1 document pages, 2 web;
// 0x31, 0xF1 and an empty block reach nobody. Whiteboard records also go to the history, except
// type 3, which removes a page: bytes 78 56 34 12 are read low byte first as 0x12345678 =
// 305419896. With one byte less there is no whole page number, so the board still gets the record
// but the history is left alone.
TEST_F(DataRoutingTest, DataBlocksGoByTheirKindNibble) {
  struct Case {
    const char* name;
    std::string block;
    Calls expected;
  };
  const Case cases[] = {
      {"whiteboard", B({0x01, 0x01, 0xaa}), {"board.OnReceiveRecords(0101aa)", "history.Add(0101aa)"}},
      {"whiteboard kind 6", B({0x06, 0x00}), {"board.OnReceiveRecords(0600)", "history.Add(0600)"}},
      {"document pages", B({0x12, 0x01, 0xbb}), {"doc.OnReceiveRecords(1201bb)"}},
      {"web", B({0x24, 0x00}), {"web.OnReceiveRecords(2400)"}},
      {"kind 0x30", B({0x31, 0x00}), {}},
      {"kind 0xF0", B({0xF1, 0x00}), {}},
      {"empty block", "", {}},
      {"close page", B({0x03, 0x78, 0x56, 0x34, 0x12}),
       {"board.OnReceiveRecords(0378563412)", "history.RemovePage(305419896)"}},
      {"short close page", B({0x03, 0x78, 0x56, 0x34}), {"board.OnReceiveRecords(03785634)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing the whole list also checks the order of the calls and that no further call was
    // made.
    EXPECT_EQ(Send(Data(c.block)), c.expected);
  }
}

TEST_F(DataRoutingTest, WhileRecordingTheRecorderGetsTheSameWhiteboardBytes) {
  g_bRecording.store(TRUE);
  EXPECT_EQ(Send(Data(B({0x01, 0x01, 0xaa}))),
            (Calls{"board.OnReceiveRecords(0101aa)", "history.Add(0101aa)", "rec.WriteBoardData(0101aa)"}));
  // This close page record is too short to name a page, so the history is skipped, yet the
  // recorder still gets the same bytes as the board.
  EXPECT_EQ(Send(Data(B({0x03, 0x01, 0x00}))),
            (Calls{"board.OnReceiveRecords(030100)", "rec.WriteBoardData(030100)"}));
  // Web records are not written to the recorder, even while recording.
  EXPECT_EQ(Send(Data(B({0x21, 0x00}))), Calls{"web.OnReceiveRecords(2100)"});
}

// Each receiver is handed the whole rest of the run and reports how much it used; the walk goes on
// behind that. In the first case the board sees 8 bytes and uses 5 (0101aa and 0200), so the
// history gets those 5 and the web gets the last 3. A record that claims 5 payload bytes where 3
// are left uses nothing, which ends the walk without a history step.
TEST_F(DataRoutingTest, BatchWalk) {
  struct Case {
    const char* name;
    std::string run;
    Calls expected;
  };
  // In the close page case the page number is taken from the four bytes behind the first: 04 0a 00
  // 00 gives 0x0A04 = 2564.
  const Case cases[] = {
      {"whiteboard then web", B({0x01, 0x01, 0xaa, 0x02, 0x00, 0x21, 0x01, 0xbb}),
       {"board.OnReceiveRecords(0101aa020021 01bb)", "history.Add(0101aa0200)", "web.OnReceiveRecords(2101bb)"}},
      {"web then whiteboard", B({0x21, 0x00, 0x01, 0x00}),
       {"web.OnReceiveRecords(2100 0100)", "board.OnReceiveRecords(0100)", "history.Add(0100)"}},
      {"stops at kind 0x30", B({0x11, 0x00, 0x31, 0x00, 0x01, 0x00}), {"doc.OnReceiveRecords(1100 31000100)"}},
      {"stops when a frame takes nothing", B({0x01, 0x05, 0xaa, 0x21, 0x00}), {"board.OnReceiveRecords(0105aa2100)"}},
      {"close page inside a batch", B({0x03, 0x04, 0x0a, 0x00, 0x00, 0x00}),
       {"board.OnReceiveRecords(03040a000000)", "history.RemovePage(2564)"}},
      {"short close page inside a batch", B({0x03, 0x02, 0x01, 0x00}), {"board.OnReceiveRecords(03020100)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Calls expected = c.expected;
    // The blanks in the expected calls only mark where one receiver's records end; the recorded
    // calls have none.
    for (std::string& call : expected) std::erase(call, ' ');
    EXPECT_EQ(Send(Batch(c.run)), expected);
  }
}

// A count above what is left is cut to the rest, so the history never gets bytes past the end of
// the run. Here the web uses 2 of 5 bytes and the board claims 3 + 100 of the remaining 3: the log
// names 103, the history gets 3.
TEST_F(DataRoutingTest, BatchOverCountIsClampedAndEndsTheWalk) {
  // The whiteboard claims more than the run holds.
  trace.consume = [](char frame, std::span<const BYTE> rest) -> size_t {
    // The other receivers keep their normal count, so the walk gets as far as the whiteboard
    // record.
    return frame == 'b' ? rest.size() + 100 : CDispatchTrace::ConsumeOwnKind(frame, rest);
  };
  EXPECT_EQ(Send(Batch(B({0x21, 0x00, 0x01, 0x07, 0xaa}))),
            (Calls{"web.OnReceiveRecords(21000107aa)", "board.OnReceiveRecords(0107aa)", "history.Add(0107aa)"}));
  EXPECT_NE(LogText().find("used 103 of 3 bytes left"), std::string::npos);

  // A document frame that over-counts: the walk stops, nothing after it is handled.
  trace.consume = [](char frame, std::span<const BYTE> rest) -> size_t {
    return frame == 'd' ? rest.size() + 1 : CDispatchTrace::ConsumeOwnKind(frame, rest);
  };
  EXPECT_EQ(Send(Batch(B({0x11, 0x00, 0x01, 0x00}))), Calls{"doc.OnReceiveRecords(11000100)"});
}

TEST_F(DataRoutingTest, HistoryStepRunsUnderTheApplicationLock) {
  bool lockedElsewhere = false;
  DispatchEntryPoints entries = trace.EntryPoints();
  // Only the history entry is replaced; the other entry points remain those of the trace.
  entries.history.Add = [&](const BYTE*, size_t) {
    // Another thread cannot take the lock while the history is updated.
    std::thread probe([&] {
      // The mutex is recursive, so the thread that holds it could lock it again; the attempt has
      // to come from a different thread to fail.
      std::unique_lock<std::recursive_mutex> attempt(ApplicationLock(), std::try_to_lock);
      lockedElsewhere = !attempt.owns_lock();
    });
    // Joining inside the callback makes the probe finish while the dispatcher is still in its
    // history step.
    probe.join();
  };
  // The entry points are given at construction, so the changed set needs a dispatcher of its own
  // over the same state.
  CServerDispatcher d({login, members, settings, &log}, trace.Panes(), entries);
  const Msg m = Data(B({0x01, 0x00}));
  d.DispatchServerMessage(m.bytes().data(), m.size());
  EXPECT_TRUE(lockedElsewhere);
  std::unique_lock<std::recursive_mutex> after(ApplicationLock(), std::try_to_lock);
  EXPECT_TRUE(after.owns_lock()) << "released afterwards";
}

// This runs on the plain fixture, where member 7 has not been given data control.
TEST_F(DispatchTest, WhiteboardDataIsDroppedUnlessAnotherMemberHoldsDataControl) {
  // CMD_DATA names no sender: only the holder of data control draws and sends whiteboard records.
  struct Case {
    const char* name;
    DWORD holder;  // 0: nobody
  };
  for (const Case& c : {Case{"nobody holds data control", 0}, Case{"this terminal holds it", kOwn}}) {
    SCOPED_TRACE(c.name);
    // Both states are cleared first so that a holder from the previous case does not carry over.
    members.SetDataControlState(kOther, 0);
    members.SetDataControlState(kOwn, 0);
    if (c.holder) members.SetDataControlState(c.holder, 2);
    // With recording on, the empty call list also shows that dropped records do not reach the
    // recorder.
    g_bRecording.store(TRUE);
    EXPECT_EQ(Send(Data(B({0x02, 0x01, 0xaa}))), Calls{});
    // In a batch the whiteboard's records end the walk; a web record before them is taken.
    EXPECT_EQ(Send(Batch(B({0x21, 0x00, 0x01, 0x01, 0xaa, 0x21, 0x00}))), Calls{"web.OnReceiveRecords(21000101aa2100)"});
    g_bRecording.store(FALSE);
  }
  // The 3 bytes are the single block 02 01 aa. The log gathers the lines of both cases, so each
  // reason can be looked for after the loop.
  EXPECT_NE(LogText().find("whiteboard data of 3 bytes dropped: no member holds data control"), std::string::npos)
      << LogText();
  EXPECT_NE(LogText().find("this terminal holds data control itself"), std::string::npos);
}

// Each known sub-command has its own exact n. A wrong n or an unknown sub-command causes no call,
// but the message itself still counts as handled and the result is TRUE.
TEST_F(DispatchTest, RelayedDataBySubCommand) {
  struct Case {
    const char* name;
    WORD sub;
    size_t n;
    Calls expected;
  };
  const Case cases[] = {
      {"param query", 1, 2, {"remote.OnParamQuery(7,2)"}},
      {"param data", 2, 1260, {"remote.OnParamData(7,1260)"}},
      {"param apply", 3, 108, {"remote.OnParamApply(7,108)"}},
      {"page query", 0x40, 2, {"board.SendCurrentSubPage()"}},
      {"param data, short", 2, 1259, {}},
      {"param apply, long", 3, 109, {}},
      {"page query, long", 0x40, 3, {}},
      {"subtitle, short", 0x840, 215, {}},
      {"unknown sub-command", 0x41, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BOOL result = FALSE;
    EXPECT_EQ(Send(Relay(kOther, c.sub, c.n), &result), c.expected);
    EXPECT_TRUE(result);
  }
  // n = 1 carries no sub-command: the message is dropped.
  BOOL result = TRUE;
  // The size of 13 agrees with n = 1, yet a sub-command needs two bytes, and here the result is
  // FALSE.
  EXPECT_EQ(Send(Msg(CMD_RELAYED_DATA, 13).U32(4, kOther).U16(8, 1).U8(12, 1), &result), Calls{});
  EXPECT_FALSE(result);
}

