// Progress polls of every kind of transfer: a poll that took its figures while the transfer was
// running and is preempted until the transfer has ended hands back the figures of one moment,
// never a state from after the end with percents from before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "file_receiver.h"
#include "transfer_fixture.h"
#include "transfer_progress.h"
#include "wb_file_receiver.h"
#include "wb_file_sender.h"

namespace {

const char* kHost = "127.0.0.1";
constexpr int kConf = 5;
// Bounds each wait only against a transfer that hangs: two 8 MB pages under ThreadSanitizer on a
// loaded machine have taken more than ten seconds.
constexpr int kHangMs = 120000;

class ProgressTest : public TransferTest {
 protected:
  void TearDown() override {
    TransferProgress_SetPollHook(nullptr);
    TransferTest::TearDown();
  }
  std::string HttpHost() const { return "127.0.0.1:" + std::to_string(m_server.HttpPort()); }
};

// One kind of transfer as the test drives it: start it held up by the fake server, poll it, know
// when it is under way, let it run to its end. The transfer objects are polled directly: a poll
// through the exports holds its list while it runs.
struct TransferKind {
  const char* name;
  std::function<bool()> start;
  std::function<int(TransferFigures& figures)> poll;
  std::function<bool(const TransferFigures& figures)> underWay;
  std::function<void()> release;
  int lastPage;
};

TEST_F(ProgressTest, APollPreemptedWhileTheTransferEndsGivesTheFiguresOfOneMoment) {
  const auto nextHandle = [] { return 1u; };
  const std::vector<std::string> wbLocal = {Path("g0"), Path("g1")};
  const std::vector<std::string> wbPages = {WriteFile("up0.jpg", RandomBytes(8 << 20, 3)),
                                            WriteFile("up1.jpg", RandomBytes(8 << 20, 4))};
  CWBFileReceiver wbReceiver(nextHandle);
  CWBFileSender wbSender(nextHandle);
  CFileReceiver fileReceiver;
  uint32_t handle = 0;
  const TransferKind kinds[] = {
      {"whiteboard pages download: the second page's body waits",
       [&] {
         m_server.AddWbPage(kConf, "G", 0, RandomBytes(30000, 1));
         m_server.AddWbPage(kConf, "G", 1, RandomBytes(30000, 2));
         fakefs::HttpFault gated;
         gated.gated = true;
         m_server.SetHttpFault("/WBShare/5/G/G1", gated);
         const char* names[] = {wbLocal[0].c_str(), wbLocal[1].c_str()};
         return wbReceiver.StartWB(HttpHost().c_str(), m_server.Port(), kConf, 3, 0, names, 2, "G", handle) == 1;
       },
       [&](TransferFigures& f) { return wbReceiver.GetProgress3(f.page, f.pagePercent, f.totalPercent); },
       [&](const TransferFigures&) {
         // The index moves past a page while the next one arrives: here it waits with the body.
         const auto log = m_server.RequestLog();
         return std::find(log.begin(), log.end(), "GET /WBShare/5/G/G1") != log.end();
       },
       [&] { m_server.ReleaseFrames(1); }, 1},
      {"whiteboard pages upload: the server reads nothing, the sender blocks",
       [&] {
         m_server.SetUploadHold(true);
         const char* names[] = {wbPages[0].c_str(), wbPages[1].c_str()};
         uint8_t compressed = 9;
         return wbSender.StartWB(kHost, m_server.Port(), kConf, 3, names, 2, compressed, handle) == 1;
       },
       [&](TransferFigures& f) { return wbSender.GetProgress3(f.page, f.pagePercent, f.totalPercent); },
       [](const TransferFigures& f) { return f.totalPercent > 0; },
       [&] { m_server.SetUploadHold(false); }, 1},
      {"file download: each data frame waits",
       [&] {
         m_server.SetRecvChunk(1000);
         m_server.SetRecvGate(true);
         m_server.ReleaseFrames(1);
         const uint32_t id = m_server.AddFile(RandomBytes(10000, 5));
         return fileReceiver.StartTransfer(kHost, m_server.Port(), kConf, id, Path("f").c_str()) == 1;
       },
       [&](TransferFigures& f) { return fileReceiver.GetProgress(f.totalPercent); },
       [](const TransferFigures& f) { return f.totalPercent == 10; },
       [&] { m_server.ReleaseFrames(9); }, 0},
  };
  for (const TransferKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    ASSERT_TRUE(kind.start());
    TransferFigures figures;
    int state = 0;
    bool underWay = false;
    WaitState([&] {
      state = kind.poll(figures);
      underWay = kind.underWay(figures);
      return state != 0 || underWay ? 1 : 0;
    }, kHangMs);
    ASSERT_TRUE(state == 0 && underWay) << "state " << state << " at " << figures.totalPercent << " %";

    // The next poll is preempted after it took its figures; meanwhile the transfer runs to its end
    // (seen by polls of its own).
    bool preempt = true;
    int endState = 0;
    TransferFigures end;
    TransferProgress_SetPollHook([&] {
      if (!preempt) return;
      preempt = false;
      kind.release();
      endState = WaitState([&] { return kind.poll(end); }, kHangMs);
    });
    TransferFigures held;
    const int heldState = kind.poll(held);
    TransferProgress_SetPollHook(nullptr);

    EXPECT_FALSE(preempt);
    EXPECT_EQ(endState, 1);
    EXPECT_EQ(end.totalPercent, 100);
    EXPECT_EQ(end.page, kind.lastPage);
    EXPECT_TRUE(heldState == 0 && held.totalPercent < 100)
        << "a poll begun while the transfer ran reported state " << heldState << " at " << held.totalPercent
        << " % (page " << held.page << ", " << held.pagePercent << " % of it)";
  }
}

}  // namespace
