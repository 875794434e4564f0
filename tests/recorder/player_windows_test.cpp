// The player windows: the layout table, the recorded commands on a fake media port, the audio
// player, and the two library builds' differences, in an offscreen host window.
#include <gtest/gtest.h>

#include "player_win.h"

#include "byte_order.h"
#include "fake_player_media.h"
#include "log_writer.h"
#include "meeting_player.h"
#include "player_commands.h"
#include "smr_format.h"
#include "test_fixtures.h"
#include "twb_frame.h"
#include "ui_test_env.h"
#include "video_layout.h"

using namespace uitest;

namespace {

// Checks the layout calculation against a table of rectangles, then drives the player windows with
// raw command, audio and video records over a fake media port. In the fixture tests Make builds
// the log, host window and sink, Command feeds bytes to the sink, and the result is read from the
// renderer list, the fake port or the log. Pump has to run before a position is checked, because
// relayouts are posted and not done inside the command. The last two tests compare the default and
// the older variant. R turns a plain RECT into a CRect that EXPECT_EQ can compare.
CRect R(const RECT& r) { return CRect(r.left, r.top, r.right, r.bottom); }

// ---- the layout table ----

struct Expect {
  int index;
  bool enabled;
  bool placed;
  CRect rect;
};
struct LayoutCase {
  const char* name;
  int width, height, split;
  bool board;
  int count;
  bool changes;
  int boardW, boardH;  // 0: the whiteboard is not placed
  std::vector<Expect> expect;
};

TEST(VideoLayout, Table) {
  // Cells are whole-number divisions and the last column and row take the remainder: 641 / 2 is
  // 320, so the right column runs from 320 to 641. In split 8, 640 / 6 gives 106, and the first
  // large area is 3 x 106 = 318 wide while the second takes the rest. In the column case each cell
  // is 232 high and starts 245 below the previous one, so the third ends at 726, past the client's
  // 500; it keeps a rectangle but is disabled.
  const LayoutCase cases[] = {
      {"split 9 with whiteboard: the 9th renderer is disabled", 600, 450, 9, true, 9, true, 200, 150,
       {{0, true, true, CRect(200, 0, 400, 150)}, {1, true, true, CRect(400, 0, 600, 150)},
        {2, true, true, CRect(0, 150, 200, 300)}, {7, true, true, CRect(400, 300, 600, 450)},
        {8, false, false, CRect()}}},
      {"split 4 without whiteboard; the last column and row reach the edge", 641, 481, 4, false, 5, true, 0, 0,
       {{0, true, true, CRect(0, 0, 320, 240)}, {3, true, true, CRect(320, 240, 641, 481)}, {4, false, false, CRect()}}},
      {"split 16 with whiteboard", 400, 400, 16, true, 15, true, 100, 100,
       {{0, true, true, CRect(100, 0, 200, 100)}, {14, true, true, CRect(300, 300, 400, 400)}}},
      {"split 6: the large area, two right cells, two bottom cells, the corner", 640, 480, 6, false, 7, true, 0, 0,
       {{0, true, true, CRect(0, 0, 426, 320)}, {1, true, true, CRect(426, 0, 640, 160)},
        {2, true, true, CRect(426, 160, 640, 320)}, {3, true, true, CRect(0, 320, 213, 480)},
        {4, true, true, CRect(213, 320, 426, 480)}, {5, true, true, CRect(426, 320, 640, 480)},
        {6, false, false, CRect()}}},
      {"split 6 with whiteboard: every renderer in the small cells", 640, 480, 6, true, 2, true, 426, 320,
       {{0, true, true, CRect(426, 0, 640, 160)}, {1, true, true, CRect(426, 160, 640, 320)}}},
      {"split 10", 500, 500, 10, false, 10, true, 0, 0,
       {{0, true, true, CRect(0, 0, 400, 400)}, {4, true, true, CRect(400, 300, 500, 400)},
        {5, true, true, CRect(0, 400, 100, 500)}, {9, true, true, CRect(400, 400, 500, 500)}}},
      {"split 12", 600, 600, 12, false, 12, true, 0, 0,
       {{0, true, true, CRect(0, 0, 500, 500)}, {6, true, true, CRect(0, 500, 100, 600)},
        {11, true, true, CRect(500, 500, 600, 600)}}},
      {"split 8 at 640: cells 106 wide, bottom row 79 high", 640, 480, 8, false, 8, true, 0, 0,
       {{0, true, true, CRect(0, 0, 318, 401)}, {1, true, true, CRect(318, 0, 640, 401)},
        {2, true, true, CRect(0, 401, 106, 480)}, {7, true, true, CRect(530, 401, 640, 480)}}},
      {"split 8 with whiteboard", 640, 480, 8, true, 8, true, 318, 401,
       {{0, true, true, CRect(318, 0, 640, 401)}, {6, true, true, CRect(530, 401, 640, 480)}, {7, false, false, CRect()}}},
      {"column 320 x 500: the third cell does not fit", 320, 500, 0, false, 3, true, 0, 0,
       {{0, true, true, CRect(4, 4, 316, 236)}, {1, true, true, CRect(4, 249, 316, 481)}, {2, false, true, CRect(4, 494, 316, 726)}}},
      {"split 1 with whiteboard: every renderer disabled", 320, 240, 1, true, 2, true, 320, 240,
       {{0, false, false, CRect()}, {1, false, false, CRect()}}},
      {"split 1 without whiteboard", 320, 240, 1, false, 2, true, 0, 0,
       {{0, true, true, CRect(0, 0, 320, 240)}, {1, false, false, CRect()}}},
      {"split 7 does nothing", 320, 240, 7, true, 3, false, 0, 0, {}},
      {"nothing without renderers and whiteboard", 320, 240, 4, false, 0, false, 0, 0, {}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    VideoLayoutInput in;
    in.client = CRect(0, 0, c.width, c.height);
    in.splitCount = c.split;
    in.boardShown = c.board;
    in.count = c.count;
    const VideoLayoutResult out = ComputeVideoLayout(in);
    EXPECT_EQ(out.changes, c.changes);
    EXPECT_EQ(out.placeBoard, c.boardW != 0);
    if (c.boardW) {
      EXPECT_EQ(out.boardWidth, c.boardW);
      EXPECT_EQ(out.boardHeight, c.boardH);
    }
    for (const Expect& e : c.expect) {
      // Stops the whole table, later cases included, since reading past the end would be
      // undefined.
      ASSERT_LT(e.index, static_cast<int>(out.renderers.size()));
      const VideoLayoutCell& cell = out.renderers[e.index];
      // An unset enable falls back to the opposite of the expected value, so a renderer the layout
      // left alone fails the check instead of passing by chance.
      EXPECT_EQ(cell.enable.value_or(!e.enabled), e.enabled) << "renderer " << e.index;
      EXPECT_EQ(cell.rect.has_value(), e.placed) << "renderer " << e.index;
      if (e.placed && cell.rect) EXPECT_EQ(R(*cell.rect), e.rect) << "renderer " << e.index;
    }
  }
}

// With fullIndex at 1 only that renderer gets a rectangle; the other two keep both optionals
// empty, which means leave them as they are and not disable them.
TEST(VideoLayout, FullRendererTakesTheWholeFrameAndNothingElseChanges) {
  VideoLayoutInput in;
  in.client = CRect(0, 0, 640, 480);
  in.splitCount = 9;
  in.count = 3;
  in.fullIndex = 1;
  const VideoLayoutResult out = ComputeVideoLayout(in);
  ASSERT_EQ(out.renderers.size(), 3u);
  EXPECT_FALSE(out.renderers[0].rect || out.renderers[0].enable || out.renderers[2].rect || out.renderers[2].enable);
  ASSERT_TRUE(out.renderers[1].rect);
  EXPECT_EQ(R(*out.renderers[1].rect), CRect(0, 0, 640, 480));
  EXPECT_FALSE(out.placeBoard);
}

// The cases run in turn on one renderer, and a call that gets through shows as a rise of one in
// the fake's position count. Negative coordinates (-1 as left, -5 as bottom) and a disabled
// renderer must leave the count alone.
TEST(PlayVideoRender, SetPosOnlyWhileEnabledAndWithinTheFrame) {
  CFakePlayerMedia media;
  CPlayVideoRender r(media, 5, nullptr, nullptr);
  ASSERT_NE(r.GetHandle(), 0u);
  EXPECT_EQ(R(r.GetRect()), CRect(0, 0, 1, 1));
  const struct {
    bool enabled;
    CRect rect;
    bool passed;
  } cases[] = {
      {true, CRect(0, 0, 320, 240), true},
      {true, CRect(-1, 0, 320, 240), false},
      {true, CRect(0, 10, 320, -5), false},
      {false, CRect(10, 10, 20, 20), false},
  };
  for (const auto& c : cases) {
    r.Enable(c.enabled);
    EXPECT_EQ(media.Get(r.GetHandle()).enabled, c.enabled);
    const int before = media.Get(r.GetHandle()).positions;
    r.SetPos(c.rect);
    EXPECT_EQ(media.Get(r.GetHandle()).positions - before, c.passed ? 1 : 0) << c.rect.left << "," << c.rect.bottom;
  }
  media.refuseRenders = true;
  CPlayVideoRender refused(media, 6, nullptr, nullptr);
  EXPECT_EQ(refused.GetHandle(), 0u);
  refused.SetPos(CRect(0, 0, 10, 10));  // no picture, no call
}

// ---- the player windows on a fake port ----

std::vector<uint8_t> Cmd(std::initializer_list<uint8_t> b) { return std::vector<uint8_t>(b); }
// One opcode byte and a four-byte id, five bytes in all; commands with a flag append it to this.
std::vector<uint8_t> IdCmd(uint8_t op, uint32_t id) {
  std::vector<uint8_t> c(5);
  c[0] = op;
  PutU32(c.data() + 1, id);
  return c;
}

// The sink is handed the fake port and the raw log pointer, so both are declared before it and
// outlive it.
struct PlayerFixture : ::testing::Test {
  CFakePlayerMedia media;
  ScratchDir dir;
  std::unique_ptr<CLogWriter> log;
  CSpyWnd host;
  std::unique_ptr<CPlayerWindowSink> sink;

  // Called from the test body and not from a SetUp, so that a test can first set refusals on the
  // fake port or choose a variant. A failed ASSERT in here leaves only this function, and the test
  // itself carries on.
  void Make(PlayerWindowsVariant variant = {}, CRect hostRect = CRect(0, 0, 640, 480)) {
    log = std::make_unique<CLogWriter>(LOG_TO_FILE, 3, (dir / "p.log").c_str(), false);
    ASSERT_TRUE(host.CreateTop(hostRect));
    sink = std::make_unique<CPlayerWindowSink>(media, nullptr, log.get(), variant);
    ASSERT_TRUE(sink->Create(host.m_hWnd));
    // Without a pause a relayout is due at once, so Pump alone brings it about and no test has to
    // wait.
    Frame()->SetRelayoutPause(0);
    Pump();
  }
  // The sink goes first, while the host that parents its windows still exists; the Pump then
  // drains what the teardown posted.
  void TearDown() override {
    sink.reset();
    host.DestroyWindow();
    Pump();
  }
  TMeetingPlayer* P() { return sink->Player(); }
  TVideoFrm* Frame() { return P()->GetVideoFrame(); }
  TWBFrame* Board() { return Frame()->GetBoardFrame(); }
  // Returns the sink's verdict: false means the record was refused, while a command that is
  // accepted but has no effect gives true.
  bool Command(const std::vector<uint8_t>& c) {
    return sink->OnRecord(smr::kCommand, 0, c.data(), static_cast<uint32_t>(c.size()));
  }
  std::vector<uint32_t> Ids() {
    std::vector<uint32_t> out;
    for (const auto& r : Frame()->Renderers()) out.push_back(r.id);
    return out;
  }
  std::string Log() {
    log->SetFlags(0);
    return ReadFile(dir / "p.log");
  }
};

TEST_F(PlayerFixture, StartMakesThePlayerWindowsInTheHost) {
  Make();
  EXPECT_EQ(media.overlayOffs, 1);
  EXPECT_EQ(media.startPlays, 1);
  EXPECT_EQ(media.playAccess, SNDIO_PLAY_ACCESS);
  EXPECT_EQ(P()->GetParent(), &host);
  EXPECT_EQ(P()->GetDlgCtrlID(), static_cast<int>(kMeetingPlayerId));
  EXPECT_FALSE(P()->IsWindowVisible());
  ASSERT_NE(Frame(), nullptr);
  EXPECT_EQ(Frame()->GetDlgCtrlID(), static_cast<int>(kVideoFrameId));
  EXPECT_EQ(Frame()->GetParent(), &host);
  CRect r;
  Frame()->GetClientRect(&r);
  EXPECT_EQ(r, CRect(0, 0, 640, 480)) << "moved to the video area (the host's client) by 0x465";
  EXPECT_FALSE(Board()->IsWindowVisible());

  sink->SetWindowRect(CRect(10, 20, 330, 260));
  Pump();
  Frame()->GetWindowRect(&r);
  host.ScreenToClient(&r);
  EXPECT_EQ(r, CRect(10, 20, 330, 260));
}

// Uses its own port and sink and never calls Make, so the zero start count proves that a failed
// Create does not begin playback.
TEST_F(PlayerFixture, HostThatIsNotAWindowGivesNoPlayer) {
  CFakePlayerMedia m;
  CPlayerWindowSink s(m, nullptr, nullptr, {});
  EXPECT_FALSE(s.Create(reinterpret_cast<HWND>(0x51)));
  EXPECT_EQ(m.startPlays, 0);
}

TEST_F(PlayerFixture, Commands) {
  Make();
  for (uint32_t id : {1u, 2u, 3u}) EXPECT_TRUE(Command(IdCmd(1, id)));
  EXPECT_TRUE(Command(IdCmd(1, 3)));  // twice: two renderers
  EXPECT_EQ(Ids(), (std::vector<uint32_t>{1, 2, 3, 3}));
  EXPECT_TRUE(Command(IdCmd(2, 3)));
  EXPECT_EQ(Ids(), (std::vector<uint32_t>{1, 2, 3}));
  // Opcode 4 moves an id to the front, 1,2,3 to 3,1,2; opcode 7 below moves it to the end again.
  EXPECT_TRUE(Command(IdCmd(4, 3)));
  EXPECT_EQ(Ids(), (std::vector<uint32_t>{3, 1, 2}));
  EXPECT_TRUE(Command(IdCmd(7, 3)));
  EXPECT_EQ(Ids(), (std::vector<uint32_t>{1, 2, 3}));
  // Nine bytes: the opcode and the two ids to swap. Swapping 1 and 3 turns 1,2,3 into 3,2,1.
  std::vector<uint8_t> swap(9);
  swap[0] = 6;
  PutU32(swap.data() + 1, 1);
  PutU32(swap.data() + 5, 3);
  EXPECT_TRUE(Command(swap));
  EXPECT_EQ(Ids(), (std::vector<uint32_t>{3, 2, 1}));
  EXPECT_TRUE(Command(IdCmd(3, 1)));  // float: nothing
  EXPECT_TRUE(Command(Cmd({4, 1, 0})));  // too short for its id: nothing
  EXPECT_EQ(Ids(), (std::vector<uint32_t>{3, 2, 1}));
  EXPECT_FALSE(Command(Cmd({1}))) << "one byte is refused";

  // Full video: an unknown id changes nothing; the flag follows a found id.
  std::vector<uint8_t> full = IdCmd(5, 99);
  full.push_back(1);
  EXPECT_TRUE(Command(full));
  EXPECT_EQ(P()->FullVideo(), 0);
  EXPECT_FALSE(Frame()->IsFullMode());
  full = IdCmd(5, 2);
  full.push_back(1);
  EXPECT_TRUE(Command(full));
  EXPECT_EQ(P()->FullVideo(), 1);
  EXPECT_TRUE(Frame()->IsFullMode());
  for (const auto& r : Frame()->Renderers()) EXPECT_EQ(r.enabled, r.id == 2) << r.id;
  Pump();
  uint32_t fullHandle = 0;
  for (const auto& r : Frame()->Renderers())
    if (r.id == 2) fullHandle = r.handle;
  EXPECT_EQ(R(media.Get(fullHandle).pos), CRect(0, 0, 640, 480));
  // Deleting the full renderer ends full mode.
  EXPECT_TRUE(Command(IdCmd(2, 2)));
  EXPECT_FALSE(Frame()->IsFullMode());

  // Split, show flags, audio sources; wrong lengths change nothing.
  EXPECT_TRUE(Command(Cmd({16, 4, 0})));
  EXPECT_EQ(Frame()->GetSplitCount(), 0);
  EXPECT_TRUE(Command(Cmd({16, 4})));
  EXPECT_EQ(Frame()->GetSplitCount(), 4);
  // Choosing a split has cleared the whiteboard flag, though no command 18 was sent.
  EXPECT_EQ(P()->ShowBoard(), 0);
  EXPECT_TRUE(Command(Cmd({17, 0})));
  EXPECT_EQ(P()->ShowVideo(), 0);
  EXPECT_TRUE(Command(Cmd({19, 0})));
  EXPECT_EQ(P()->ShowChat(), 0);
  EXPECT_TRUE(Command(IdCmd(20, 7)));
  EXPECT_TRUE(Command(IdCmd(20, 8)));
  EXPECT_TRUE(Command(IdCmd(21, 7)));
  EXPECT_EQ(P()->GetAudio()->Sources(), (std::vector<uint32_t>{8}));
  EXPECT_EQ(media.sources, (std::vector<uint32_t>{8}));

  // The relayout the commands posted places the renderers in the 2 x 2 grid.
  Pump();
  const auto rs = Frame()->Renderers();
  // Deleting 2 left 3 and 1, in that order. No whiteboard is shown, so they take the first two
  // cells, each 640 / 2 by 480 / 2.
  ASSERT_EQ(rs.size(), 2u);
  EXPECT_EQ(R(media.Get(rs[0].handle).pos), CRect(0, 0, 320, 240));
  EXPECT_EQ(R(media.Get(rs[1].handle).pos), CRect(320, 0, 640, 240));
}

TEST_F(PlayerFixture, ShowSplitHideHidesTheWhiteboard) {
  Make();
  EXPECT_TRUE(Command(Cmd({18, 1})));
  Pump();
  EXPECT_TRUE(Board()->IsWindowVisible());
  EXPECT_TRUE(Command(Cmd({16, 4})));  // clears the flag, the frame stays
  Pump();
  EXPECT_TRUE(Board()->IsWindowVisible());
  CRect r;
  Board()->GetWindowRect(&r);
  EXPECT_EQ(r.Size(), CSize(320, 240)) << "placed in the grid's first cell by 0x5F6";
  // The split already set the flag to 0, so this shows that hiding acts on the frame even when the
  // flag does not change.
  EXPECT_TRUE(Command(Cmd({18, 0})));
  Pump();
  EXPECT_FALSE(Board()->IsWindowVisible());
  // After a reset the flag is 1 again; 18 with flag 1 shows the hidden frame.
  sink->Reset();
  EXPECT_EQ(P()->ShowBoard(), 1);
  EXPECT_TRUE(Command(Cmd({18, 1})));
  Pump();
  EXPECT_TRUE(Board()->IsWindowVisible());
}

TEST_F(PlayerFixture, RenderersAndSourcesStayBounded) {
  Make();
  // Commands past the limits still return true; they add nothing, and the sizes stay at the two
  // maximums.
  for (uint32_t i = 0; i < 1000; ++i) {
    EXPECT_TRUE(Command(IdCmd(1, i)));
    EXPECT_TRUE(Command(IdCmd(20, i)));
  }
  EXPECT_EQ(Frame()->Renderers().size(), kMaxPlayerRenderers);
  EXPECT_EQ(P()->GetAudio()->Sources().size(), kMaxPlayerAudioSources);
  Pump();
  // The text carries the number, so a change of the renderer limit or of the wording needs this
  // line changed too.
  EXPECT_NE(Log().find("already 32 renderers"), std::string::npos);
}

TEST_F(PlayerFixture, RefusedRenderersExistWithoutPictures) {
  media.refuseRenders = true;
  Make();
  EXPECT_TRUE(Command(IdCmd(1, 5)));
  std::vector<uint8_t> video(20, 0);
  PutU32(video.data(), 5);
  // The renderer has no picture, yet its video record is accepted, so a refusal by the port does
  // not fail the record.
  EXPECT_TRUE(sink->OnRecord(smr::kVideo, 0, video.data(), 20));
  ASSERT_EQ(Frame()->Renderers().size(), 1u);
  EXPECT_EQ(Frame()->Renderers()[0].handle, 0u);
  Pump();
}

TEST_F(PlayerFixture, AudioRecordsAndThePlaybackCallback) {
  media.refusePlay = true;  // a refused start plays on without sound
  Make();
  EXPECT_TRUE(Command(IdCmd(20, 9)));
  // Source 9, sequence 1 and 40 bytes of sound; the 8-byte record further down has the two numbers
  // and nothing to play.
  std::vector<uint8_t> audio(8 + 40, 0);
  PutU32(audio.data(), 9);
  PutU32(audio.data() + 4, 1);
  EXPECT_TRUE(sink->OnRecord(smr::kAudio, 0, audio.data(), static_cast<uint32_t>(audio.size())));
  EXPECT_FALSE(sink->OnRecord(smr::kAudio, 0, audio.data(), 8)) << "an 8-byte audio record is refused";
  EXPECT_EQ(media.writes[9], 1);
  short samples[320] = {};
  ASSERT_NE(media.playCallback, nullptr);
  // The callback returns the bytes it filled, 320 samples of 2 bytes = 640, and the last sample
  // shows that the mix reaches the end of the buffer.
  EXPECT_EQ(media.playCallback(media.playUser, nullptr, samples, sizeof samples), static_cast<int>(sizeof samples));
  EXPECT_EQ(samples[319], media.mixValue);
  EXPECT_EQ(media.playCallback(nullptr, nullptr, samples, sizeof samples), 0);
  EXPECT_EQ(media.playCallback(media.playUser, nullptr, nullptr, 640), 0);
  std::vector<uint8_t> video(4, 0);
  EXPECT_FALSE(sink->OnRecord(smr::kVideo, 0, video.data(), 4)) << "a video record without a frame is refused";
  sink->Stop();
  // Stop still ends playback once, although the start was refused.
  EXPECT_EQ(media.stopPlays, 1);
  EXPECT_TRUE(media.groupAliveAtStop) << "the source group outlives playback";
  EXPECT_EQ(media.groupsDestroyed, 1);
  EXPECT_NE(Log().find("void TMeetingPlayer::Stop()"), std::string::npos);
}

// ---- the two builds ----


TEST_F(PlayerFixture, ThisBuildPlacesTheWhiteboardByMessageAndLogsTheVideoFrame) {
  Make();
  EXPECT_TRUE(Command(Cmd({18, 1})));
  EXPECT_TRUE(Command(Cmd({16, 9})));
  Pump();
  CRect r;
  Board()->GetWindowRect(&r);
  Frame()->ScreenToClient(&r);
  // Split 9 on 640 x 480: 640 / 3 is 213 and 480 / 3 is 160, and the whiteboard has the first
  // cell.
  EXPECT_EQ(r, CRect(0, 0, 213, 160));
  Board()->SendMessage(kMsgBoardPlace, 100, 50);
  Board()->GetWindowRect(&r);
  EXPECT_EQ(r.Size(), CSize(100, 50));
  // Timer 100 is the older build's only.
  EXPECT_TRUE(Command(IdCmd(1, 1)));
  // Runs the relayout from the add first, so that it is not counted against the timer below.
  Pump();
  const uint32_t h = Frame()->Renderers()[0].handle;
  const int before = media.Get(h).positions;
  Frame()->SetTimer(100, 10);
  Advance(10);
  EXPECT_EQ(media.Get(h).positions, before);
  Frame()->KillTimer(100);
  // Stop comes before the log is read, because both expected lines are written on the way down.
  sink->Stop();
  const std::string log = Log();
  EXPECT_NE(log.find("void TVideoFrm::OnDestroy()"), std::string::npos) << log;
  EXPECT_NE(log.find("void TMeetingPlayer::Stop()"), std::string::npos) << log;
}

TEST_F(PlayerFixture, OlderBuildMovesTheWhiteboardItselfAndRelaysOutOnTimer100) {
  PlayerWindowsVariant older;
  older.boardPlacedByMessage = false;
  older.relayoutTimer100 = true;
  older.destroyLogLine = false;
  older.stopLogLine = false;
  Make(older);
  EXPECT_TRUE(Command(Cmd({18, 1})));
  EXPECT_TRUE(Command(Cmd({16, 9})));
  Pump();
  CRect r;
  Board()->GetWindowRect(&r);
  Frame()->ScreenToClient(&r);
  EXPECT_EQ(r, CRect(0, 0, 213, 160));
  Board()->SendMessage(kMsgBoardPlace, 100, 50);  // no handler
  Board()->GetWindowRect(&r);
  EXPECT_EQ(r.Size(), CSize(213, 160));
  EXPECT_TRUE(Command(IdCmd(1, 1)));
  Pump();
  const uint32_t h = Frame()->Renderers()[0].handle;
  const int before = media.Get(h).positions;
  Frame()->SetTimer(100, 10);
  Advance(10);
  // Asks only for more than before, since the number of calls per relayout is not fixed here.
  EXPECT_GT(media.Get(h).positions, before);
  Frame()->KillTimer(100);
  // Taken before the frame goes, because Board() reaches the whiteboard through it.
  HWND board = Board()->m_hWnd;
  Frame()->DestroyWindow();
  EXPECT_FALSE(IsWindow(board));
  sink->Stop();
  const std::string log = Log();
  EXPECT_EQ(log.find("void TVideoFrm::OnDestroy()"), std::string::npos) << log;
  EXPECT_EQ(log.find("void TMeetingPlayer::Stop()"), std::string::npos) << log;
}

}  // namespace
