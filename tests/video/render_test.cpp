// Renderers without a window system: the decode-and-render thread, its pending list, statistics,
// record tap and still pictures, and the VIDEO_Render_ registry, all through a headless host whose
// memory surface keeps each presented picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <set>
#include <thread>

#include "render_registry.h"
#include "render_support.h"
#include "vidcore.h"

using namespace render_test;

namespace {

// Tests address windows by these made-up handles. SetUp registers both with the host; 0x999 and
// 0x777, used further down, are not registered and so stand for something that is not a window.
const HWND kWindow = FakeWindow(0x501);
const HWND kNotifyWindow = FakeWindow(0x502);
// Message id the renderers post to kNotifyWindow. wParam carries the caller's context value back;
// lParam is 0 for a format change and packed counters for statistics.
constexpr UINT kVideoStatus = 0x400 + 103;

// Polls a condition the renderer's counters answer (up to 20 s); false on time-out.
template <typename F>
bool WaitFor(F done) {
  // 10000 rounds of 2 ms give the 20 s. Sleeping between checks leaves the processor to the render
  // thread being waited for.
  for (int i = 0; i < 10000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // One last check, so that a condition met during the final sleep still counts as success.
  return done();
}

// Renderers made in a test body are locals there, so they are gone before TearDown clears the
// global host and before the host member is destroyed. A renderer kept in the fixture would have
// to be released ahead of both.
class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so tests may use the coder without
    // checking it again.
    ASSERT_TRUE(coder.Ok());
    host.AddWindow(kWindow, {0, 0, 352, 288});
    host.AddWindow(kNotifyWindow, {0, 0, 10, 10});
    // The VIDEO_Render_ functions take no host argument; they reach the headless one through this
    // global. Renderers built by Make get it through their constructor instead.
    SetVideoWindowHost(&host);
  }
  void TearDown() override { SetVideoWindowHost(nullptr); }

  // Notification is set up before the window, so it is in place before the first frame can be
  // written. The context 77 is what FormatNotices tests expect in wParam.
  std::unique_ptr<CVideoRenderDec> Make(IClock* clock = nullptr) {
    auto r = std::make_unique<CVideoRenderDec>(clock, &host);
    r->SetNotify(kNotifyWindow, kVideoStatus, 77);
    r->SetWindow(kWindow);
    return r;
  }
  // Sequence and picture number are separate on purpose: the sequence decides order, while the
  // number is drawn into the picture and read back from what the host shows. Two frames can thus
  // share a sequence and still be told apart.
  void Send(CVideoRenderDec& r, DWORD seq, bool key, uint32_t number, BYTE flip = 1) {
    auto f = coder.Frame(seq, key, number, flip);
    r.Write(f.data(), static_cast<DWORD>(f.size()));
  }
  // The count covers frames that were put aside or refused as well as those drawn, so it tells
  // when the render thread has dealt with the input even if nothing appeared.
  static bool Processed(CVideoRenderDec& r, DWORD n) {
    return WaitFor([&] { return r.GetProcessedCount() >= n; });
  }
  // Picks format-change notices by their zero lParam. A statistics message has its frame count in
  // the low word, so it is not mistaken for one.
  std::vector<Posted> FormatNotices() {
    std::vector<Posted> out;
    for (auto& p : host.PostedMessages())
      if (p.lParam == 0) out.push_back(p);
    return out;
  }

  CHeadlessHost host;
  CPatternCoder coder;
};

TEST_F(RendererTest, OutOfOrderFrameWaitsAndIsDrawnAfterTheMissingOne) {
  auto r = Make();
  Send(*r, 1, true, 1);
  Send(*r, 2, false, 2);
  // Sequence 3 is still missing, so 4 has to wait. Once 3 arrives both are drawn, giving 1, 2, 3,
  // 4 and not 1, 2, 4, 3.
  Send(*r, 4, false, 4);
  Send(*r, 3, false, 3);
  ASSERT_TRUE(host.WaitShown(4));
  ASSERT_TRUE(Processed(*r, 4));
  EXPECT_EQ(host.Numbers(), (std::vector<long long>{1, 2, 3, 4}));
  EXPECT_EQ(r->GetWidth(), 352);
  EXPECT_EQ(r->GetHeight(), 288);
}

TEST_F(RendererTest, LostFramesKeepTheNewestSixUntilTheNextKeyFrame) {
  auto r = Make();
  for (DWORD s = 1; s <= 5; ++s) Send(*r, s, s == 1, s);
  ASSERT_TRUE(Processed(*r, 5));
  // 6 and 7 are lost, so these seven frames cannot be decoded. The list holds six: 8 is pushed out
  // and 9 to 14 remain. The processed count still rises by seven, from 5 to 12.
  for (DWORD s = 8; s <= 14; ++s) Send(*r, s, false, s);
  ASSERT_TRUE(Processed(*r, 12));
  EXPECT_EQ(r->GetPendingSequences(), (std::vector<DWORD>{9, 10, 11, 12, 13, 14}));
  // A key frame needs no earlier picture, so drawing jumps from 5 to 15 and the waiting frames,
  // now out of date, are discarded.
  Send(*r, 15, true, 15);
  ASSERT_TRUE(Processed(*r, 13));
  EXPECT_EQ(host.Numbers(), (std::vector<long long>{1, 2, 3, 4, 5, 15}));
  EXPECT_TRUE(r->GetPendingSequences().empty());
}

TEST_F(RendererTest, NothingIsShownBeforeTheFirstKeyFrame) {
  auto r = Make();
  Send(*r, 1, false, 1);
  Send(*r, 2, false, 2);
  ASSERT_TRUE(Processed(*r, 2));
  EXPECT_TRUE(host.Numbers().empty());
  // Width stays 0 until a key frame has set the picture format.
  EXPECT_EQ(r->GetWidth(), 0);
  Send(*r, 3, true, 3);
  ASSERT_TRUE(host.WaitShown(1));
  EXPECT_EQ(host.Numbers().front(), 3);
}

TEST_F(RendererTest, OfTwoPendingFramesWithOneNumberTheLaterComesFirst) {
  auto r = Make();
  Send(*r, 1, true, 1);
  Send(*r, 3, false, 30);  // earlier copy of number 3
  Send(*r, 3, false, 31);  // later copy
  // Both copies must already be waiting before 2 arrives, or the test would not exercise the
  // choice between them.
  ASSERT_TRUE(Processed(*r, 3));
  Send(*r, 2, false, 2);
  ASSERT_TRUE(Processed(*r, 4));
  // Frame 2 closes the gap, and of the two copies of 3 the later one (31) is taken. Picture 30 is
  // not drawn.
  EXPECT_EQ(host.Numbers(), (std::vector<long long>{1, 2, 31}));
}

TEST_F(RendererTest, FormatChangeOnAKeyFrameIsAnnouncedOnce) {
  CPatternCoder qvga(320, 240);
  auto r = Make();
  Send(*r, 1, true, 1);
  ASSERT_TRUE(Processed(*r, 1));
  ASSERT_EQ(FormatNotices().size(), 1u);
  EXPECT_EQ(FormatNotices()[0].wParam, 77u);
  // The new size on a non-key frame is refused and announces nothing.
  auto nonKey = qvga.Frame(2, false, 2);
  r->Write(nonKey.data(), static_cast<DWORD>(nonKey.size()));
  ASSERT_TRUE(Processed(*r, 2));
  EXPECT_EQ(FormatNotices().size(), 1u);
  EXPECT_EQ(r->GetWidth(), 352);
  auto key = qvga.Frame(3, true, 3);
  r->Write(key.data(), static_cast<DWORD>(key.size()));
  ASSERT_TRUE(host.WaitShown(2));
  // Waiting for the processed count as well as the picture ensures frame 3 is completely handled
  // before the notices are counted.
  ASSERT_TRUE(Processed(*r, 3));
  EXPECT_EQ(FormatNotices().size(), 2u);
  auto shown = host.ShownPictures();
  EXPECT_EQ(shown.back().width, 320);
  EXPECT_EQ(shown.back().height, 240);
  EXPECT_EQ(shown.back().number, 3);
  EXPECT_EQ(r->GetWidth(), 320);
  EXPECT_EQ(r->GetHeight(), 240);
}

TEST_F(RendererTest, StatisticsReportFramesAndKilobitsOnceASecond) {
  // The renderer reads time from this clock, so the one-second boundary falls exactly where the
  // test puts it, with no real waiting.
  CManualClock clock(5000);
  // A renderer for a non-window still counts what it is given.
  auto r = std::make_unique<CVideoRenderDec>(&clock, &host);
  // The notify parameter is a caller's context pointer: every bit of it comes back.
  constexpr DWORD_PTR kContext = 0x00007F5A12345678;
  r->SetNotify(kNotifyWindow, kVideoStatus, kContext);
  r->SetWindow(FakeWindow(0x999));
  std::vector<BYTE> frame(1000, 0);
  VIDEO_FRAME_HEAD head;
  head.bFlags = MakeVideoFlags(true, VIDEO_CODEC_H264, 3);
  WriteVideoFrameHead(head, frame.data(), frame.size());
  // The 24 writes fall at 5000, 5040, ... 5920 ms. The advances add up to 23 * 40 + 80 = 1000, so
  // the next write lands on 6000 ms exactly.
  for (int i = 0; i < 24; ++i) {
    r->Write(frame.data(), 1000);
    clock.Advance(i == 23 ? 80 : 40);
  }
  EXPECT_TRUE(host.PostedMessages().empty());
  r->Write(frame.data(), 1000);  // at 6000 ms
  // Read without waiting: the statistics message is expected to have been posted by the time Write
  // returns.
  auto posted = host.PostedMessages();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].hwnd, kNotifyWindow);
  EXPECT_EQ(posted[0].message, kVideoStatus);
  EXPECT_EQ(posted[0].wParam, kContext);
  // Low word: 25 frames, including the one that crossed the second. High word: 25 * 1000 bytes * 8
  // = 200000 bits, that is 200 kilobits.
  EXPECT_EQ(posted[0].lParam, 25 + (200 << 16));
  EXPECT_EQ(host.LayerCount(), 0u);
}

TEST_F(RendererTest, HostileFramesAreDroppedAndCountedNeverKept) {
  auto r = Make();
  std::vector<std::vector<BYTE>> bad;
  for (size_t len = 13; len <= 16; ++len) {  // size code 7 without room for the explicit size
    std::vector<BYTE> f(len, 0);
    // Byte 9 of the frame head holds the flags; the other bytes stay zero.
    f[9] = MakeVideoFlags(true, VIDEO_CODEC_H264, 7);
    bad.push_back(f);
  }
  VIDEO_FRAME_HEAD head;
  head.dwSequence = 1;
  head.bFlags = MakeVideoFlags(true, VIDEO_CODEC_H264, 7);
  // The largest size the two 16-bit fields can state, with just 200 bytes behind it. At four bytes
  // a pixel such a picture would need about 17 GB, so it has to be refused before memory is
  // reserved.
  head.wWidth = 65535;
  head.wHeight = 65535;
  std::vector<BYTE> big(16 + 200, 0x11);
  WriteVideoFrameHead(head, big.data(), big.size());
  bad.push_back(big);
  auto codec3 = coder.Frame(1, true, 1);
  // Replaces just the codec field with 3 and keeps the other flag bits, so the codec is the sole
  // reason for refusal.
  codec3[9] = static_cast<BYTE>((codec3[9] & ~kVideoCodecMask) | (3 << kVideoCodecShift));
  bad.push_back(codec3);
  auto invalid = coder.Frame(1, true, 1);
  invalid[9] &= static_cast<BYTE>(~VIDEO_FLAG_VALID);
  bad.push_back(invalid);
  for (auto& f : bad) r->Write(f.data(), static_cast<DWORD>(f.size()));
  ASSERT_TRUE(Processed(*r, static_cast<DWORD>(bad.size())));
  // Seven frames: four short ones, the oversized one, the unknown codec and the one without the
  // valid flag.
  EXPECT_EQ(r->GetRefusedCount(), bad.size());
  EXPECT_TRUE(r->GetPendingSequences().empty());
  // Random payloads behind a good header: decoded or refused, never a crash; memory stays bounded.
  std::mt19937 rng(7);
  for (DWORD s = 2; s < 40; ++s) {
    std::vector<BYTE> f(12 + 500 + rng() % 3000);
    for (auto& b : f) b = static_cast<BYTE>(rng());
    VIDEO_FRAME_HEAD h;
    h.dwSequence = s;
    // Sequences 5, 10, ... 35 are marked as key frames, so random data reaches the decoder both as
    // a fresh start and as a dependent frame.
    h.bFlags = MakeVideoFlags(s % 5 == 0, VIDEO_CODEC_H264, 3);
    WriteVideoFrameHead(h, f.data(), f.size());
    r->Write(f.data(), static_cast<DWORD>(f.size()));
    if (s % 8 == 0) {
      // Keeps the writer from running far ahead of the queue. Up to sequence s, 7 + (s - 1) = s +
      // 6 frames were written, so one may still be under way: at s = 8, 13 of 14. Dropped frames
      // are added because they are not counted as processed.
      ASSERT_TRUE(WaitFor([&] { return r->GetProcessedCount() + r->GetDroppedCount() >= s + 5; }));
    }
  }
  ASSERT_TRUE(WaitFor([&] { return r->GetProcessedCount() + r->GetDroppedCount() >= 44; }));
  EXPECT_LE(r->GetPendingSequences().size(), CVideoRenderDec::kMaxPending);
  // A good key frame still shows.
  size_t before = host.Numbers().size();
  Send(*r, 100, true, 100);
  ASSERT_TRUE(host.WaitShown(before + 1));
  EXPECT_EQ(host.Numbers().back(), 100);
}

TEST_F(RendererTest, SavePictureWritesNothingBeforeAPictureThenTheBitmapOfTheLast) {
  auto r = Make();
  // The process id keeps test processes running side by side out of each other's directory.
  const std::string dir = ::testing::TempDir() + "render_still_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/still.bmp";
  // The call returns 1 for a renderer without a picture too, so the result alone does not tell
  // whether a file was written.
  EXPECT_EQ(r->SavePicture(path.c_str()), 1);
  EXPECT_FALSE(std::filesystem::exists(path));
  r->SetText("label never burnt in");
  for (BYTE flip : {1, 0}) {
    // A different number for each row order, so a file left over from the first round cannot pass
    // in the second.
    const uint32_t n = flip ? 41 : 42;
    Send(*r, n, true, n, flip);
    ASSERT_TRUE(WaitFor([&] { return !host.Numbers().empty() && host.Numbers().back() == n; }));
    EXPECT_EQ(r->SavePicture(path.c_str()), 1);
    std::ifstream in(path, std::ios::binary);
    std::vector<BYTE> bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 14 bytes of file header and 40 of info header, then 352 * 288 * 4 = 405504 bytes of pixels.
    // Byte 28 is the low byte of the bits per pixel.
    ASSERT_EQ(bmp.size(), 54u + 352 * 288 * 4);
    ASSERT_EQ(bmp[28], 32);
    // Rows bottom first in the file: bring them upright and read the barcode.
    std::vector<BYTE> upright(352 * 288 * 4);
    // Upright row 0 comes from file row 287, at offset 54 + 287 * 1408 = 404150.
    for (int y = 0; y < 288; ++y)
      std::memcpy(&upright[y * 352 * 4], &bmp[54 + (287 - y) * 352 * 4], 352 * 4);
    EXPECT_EQ(ReadNumberRgb32(upright.data(), 352, 288, 352 * 4), n) << "flip " << int(flip);
    // No label box at the top-left of the still.
    EXPECT_FALSE(upright[0] == 0xAC && upright[1] == 0x50 && upright[2] == 0x18);
  }
  std::filesystem::remove_all(dir);
}

TEST_F(RendererTest, PicturesAreHandedOverHeldAndNeverWrittenWhileALayerHoldsThem) {
  // The host keeps every held picture, as a layer (and a paint reading it) does: each must still
  // show the number it was presented with after the pictures behind it were decoded.
  host.KeepHeldPictures(true);
  auto r = Make();
  for (DWORD n = 1; n <= 12; ++n) {
    Send(*r, n, n == 1, 300 + n);
    // Going one frame at a time keeps the queue from filling; a dropped frame would spoil the
    // count of twelve.
    ASSERT_TRUE(Processed(*r, n));
  }
  ASSERT_TRUE(host.WaitShown(12));
  // A redraw shows the last picture again, the same buffer held once more.
  r->OnEraseBk();
  ASSERT_TRUE(host.WaitShown(13));
  std::vector<CHeadlessHost::Held> held = host.HeldPictures();
  ASSERT_EQ(held.size(), 13u);
  std::set<const BYTE*> buffers;
  for (size_t i = 0; i < held.size(); ++i) {
    const CHeadlessHost::Held& h = held[i];
    // Entries 0 to 11 carry 301 to 312; entry 12 is the redraw and repeats 312.
    EXPECT_EQ(h.number, i < 12 ? 301 + static_cast<long long>(i) : 312) << i;
    // Reads the barcode again from the held memory. Had the renderer decoded into a buffer still
    // held, a later number would stand there.
    EXPECT_EQ(ReadNumberRgb32(h.pixels, h.width, h.height, h.stride), h.number) << "written while held: " << i;
    buffers.insert(h.pixels);
  }
  // Thirteen holds but twelve buffers: the redraw passes the same memory again and makes no copy.
  EXPECT_EQ(buffers.size(), 12u);
  EXPECT_EQ(held[12].pixels, held[11].pixels);
  // Once the layer lets go, the renderer decodes into a few buffers again and again.
  host.KeepHeldPictures(false);
  const size_t before = host.HeldBufferCount();
  for (DWORD n = 13; n <= 40; ++n) {
    Send(*r, n, false, 300 + n);
    ASSERT_TRUE(Processed(*r, n));
  }
  ASSERT_TRUE(host.WaitShown(41));
  EXPECT_EQ(host.Numbers().back(), 340);
  // These 28 further pictures may bring in at most three new buffers; the rest must be reused
  // ones.
  EXPECT_LE(host.HeldBufferCount(), before + 3);
}

TEST_F(RendererTest, LabelTextIsKeptUpTo255BytesEndingOnACharacterBoundary) {
  auto r = Make();
  std::string text = "a";
  for (int i = 0; i < 130; ++i) text += "\xE4\xB8\xAD";  // three bytes each
  r->SetText(text.c_str());
  Send(*r, 1, true, 1);
  ASSERT_TRUE(host.WaitShown(1));
  const std::string shown = host.ShownPictures().back().label;
  // The text is 1 + 130 * 3 = 391 bytes. 84 whole characters end at byte 253; an 85th would end at
  // 256, past the limit of 255, so the label stops at 253 and no character is split.
  EXPECT_EQ(shown, text.substr(0, 1 + 84 * 3));
  r->SetText("Room 2");
  // New text appears with the next drawing, so a background repaint is enough and no new frame is
  // needed. A null text clears the label.
  r->OnEraseBk();
  ASSERT_TRUE(host.WaitShown(2));
  EXPECT_EQ(host.ShownPictures().back().label, "Room 2");
  r->SetText(nullptr);
  r->OnEraseBk();
  ASSERT_TRUE(host.WaitShown(3));
  EXPECT_EQ(host.ShownPictures().back().label, "");
}

// ---------------------------------------------------------------------------------------------
// The registry and the exports.

struct RecordSink {
  std::atomic<int> calls{0};
  std::atomic<bool> block{false};
  // Fulfilled by the first callback that blocks. A second set_value would throw, hence the
  // exchange on enteredSet.
  std::promise<void> entered;
  std::atomic<bool> enteredSet{false};
  // Must be given a valid future before block is set, because the callback waits on it as soon as
  // it sees the flag.
  std::shared_future<void> release;
  static void Callback(void* user, BYTE* frame, DWORD length) {
    auto* s = static_cast<RecordSink*>(user);
    s->calls.fetch_add(1);
    if (s->block.load()) {
      if (!s->enteredSet.exchange(true)) s->entered.set_value();
      s->release.wait();
    }
  }
};

class RenderExportsTest : public RendererTest {};

TEST_F(RenderExportsTest, HandlesCountUpAndAreNeverReused) {
  EXPECT_EQ(VIDEO_Render_Create(kWindow, nullptr), 0u);
  std::string wrong = kVideoAccessString;
  // Same length with one bit changed in the last character; below, the right string with one
  // character added. Both must fail, so neither a matching start nor a matching length is enough.
  wrong.back() ^= 1;
  EXPECT_EQ(VIDEO_Render_Create(kWindow, wrong.c_str()), 0u);
  EXPECT_EQ(VIDEO_Render_Create(kWindow, (std::string(kVideoAccessString) + "x").c_str()), 0u);
  uint32_t a = VIDEO_Render_Create(kWindow, kVideoAccessString);
  uint32_t b = VIDEO_Render_Create(kWindow, kVideoAccessString);
  uint32_t c = VIDEO_Render_Create(kWindow, kVideoAccessString);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(c, a + 2);
  VIDEO_Render_Destroy(b);
  uint32_t d = VIDEO_Render_Create(kWindow, kVideoAccessString);
  // b is free again, yet its number is passed over, so a caller still holding b cannot reach the
  // new renderer.
  EXPECT_EQ(d, a + 3);
  // Destroyed and null handles do nothing.
  for (uint32_t h : {0u, b}) {
    auto f = coder.Frame(1, true, 1);
    VIDEO_Render_Write(h, f.data(), static_cast<DWORD>(f.size()));
    VIDEO_Render_OnEraseBk(h);
    VIDEO_Render_DrawText(h, "x");
    EXPECT_EQ(VIDEO_Render_SavePicture(h, "/nonexistent/x.bmp"), 0);
    EXPECT_EQ(VIDEO_Render_SetImage(h, "x.bmp", IMG_DISPLAY_CENTER), 0);
    EXPECT_EQ(VIDEO_Render_GetWidth(h), 0);
    EXPECT_EQ(VIDEO_Render_GetHeight(h), 0);
  }
  EXPECT_EQ(VIDEO_Render_SetImage(a, "x.bmp", POINT{1, 2}), 1);
  EXPECT_EQ(VIDEO_Render_GetWidth(a), 0);  // no picture format yet
  for (uint32_t h : {a, c, d}) VIDEO_Render_Destroy(h);
}

TEST_F(RenderExportsTest, HandlesInOneChainStayReachableWhenOneGoes) {
  std::vector<uint32_t> made;
  uint32_t first = 0, second = 0;
  while (!second) {
    uint32_t h = VIDEO_Render_Create(FakeWindow(0x999), kVideoAccessString);
    ASSERT_NE(h, 0u);
    made.push_back(h);
    // Handles count up by one, so a multiple of 11 turns up within eleven creations and its
    // partner with the same remainder eleven later. The loop therefore ends after at most 22.
    if (!first && h % 11 == 0) {
      first = h;
    } else if (first && h == first + 11) {
      second = h;
    }
  }
  VIDEO_Render_Destroy(first);
  EXPECT_EQ(VIDEO_Render_SetImage(second, "x", IMG_DISPLAY_CENTER), 1);
  EXPECT_EQ(VIDEO_Render_SetImage(first, "x", IMG_DISPLAY_CENTER), 0);
  // The list still contains first, which thus gets a second Destroy; that call must do nothing.
  for (uint32_t h : made) VIDEO_Render_Destroy(h);
}

TEST_F(RenderExportsTest, RendererForANonWindowNeverDraws) {
  uint32_t h = VIDEO_Render_Create(FakeWindow(0x777), kVideoAccessString);
  ASSERT_NE(h, 0u);
  for (DWORD s = 1; s <= 15; ++s) {
    auto f = coder.Frame(s, s == 1, s);
    VIDEO_Render_Write(h, f.data(), static_cast<DWORD>(f.size()));
  }
  VIDEO_Render_OnEraseBk(h);
  EXPECT_EQ(host.LayerCount(), 0u);
  EXPECT_TRUE(host.Numbers().empty());
  // Sequence 1 is a key frame of 352 x 288, yet no picture format is taken from it.
  EXPECT_EQ(VIDEO_Render_GetWidth(h), 0);
  VIDEO_Render_Destroy(h);
}

TEST_F(RenderExportsTest, DrawingOffStillDecodesRecordsAndCounts) {
  uint32_t h = VIDEO_Render_Create(kWindow, kVideoAccessString);
  RecordSink sink;
  VIDEO_Render_SetRecord(h, 1, &sink, &RecordSink::Callback);
  VIDEO_Render_SetNotify(h, kNotifyWindow, kVideoStatus, 5);
  auto f1 = coder.Frame(1, true, 1);
  VIDEO_Render_Write(h, f1.data(), static_cast<DWORD>(f1.size()));
  ASSERT_TRUE(host.WaitShown(1));
  VIDEO_Render_EnableRend(h, 0);
  // Repeated on purpose: a single call with 1 further down turns drawing on again, so the setting
  // is a flag and not a count.
  VIDEO_Render_EnableRend(h, 0);
  for (DWORD s = 2; s <= 4; ++s) {
    auto f = coder.Frame(s, false, s);
    VIDEO_Render_Write(h, f.data(), static_cast<DWORD>(f.size()));
  }
  ASSERT_TRUE(WaitFor([&] { return sink.calls.load() == 4; }));
  auto r = VideoRenderRegistry().Find(h);
  // The record callback may run before its frame is counted as processed, so the sink's count
  // alone does not show that frame 4 is finished.
  ASSERT_TRUE(Processed(*r, 4));
  VIDEO_Render_OnEraseBk(h);
  EXPECT_EQ(host.Numbers(), (std::vector<long long>{1}));
  EXPECT_EQ(VIDEO_Render_GetWidth(h), 352);
  EXPECT_EQ(FormatNotices().size(), 1u);
  // Drawing on again: the background repaint shows the last decoded picture.
  VIDEO_Render_EnableRend(h, 1);
  VIDEO_Render_OnEraseBk(h);
  ASSERT_TRUE(host.WaitShown(2));
  // Pictures 2 and 3 were decoded but not shown. The repaint brings up 4, which proves decoding
  // went on while drawing was off.
  EXPECT_EQ(host.Numbers().back(), 4);
  VIDEO_Render_Destroy(h);
}

TEST_F(RenderExportsTest, NoRecordCallbackAfterSetRecordOffReturns) {
  uint32_t h = VIDEO_Render_Create(kWindow, kVideoAccessString);
  RecordSink sink;
  VIDEO_Render_SetRecord(h, 1, &sink, &RecordSink::Callback);
  coder.Picture(1);  // the writer thread only reads the coder's cache
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (DWORD s = 1; !stop.load(); ++s) {
      // With key frames throughout, a dropped frame does not hold up the ones after it, and the
      // processed count keeps rising.
      auto f = coder.Frame(s, true, 1);
      VIDEO_Render_Write(h, f.data(), static_cast<DWORD>(f.size()));
      std::this_thread::yield();
    }
  });
  ASSERT_TRUE(WaitFor([&] { return sink.calls.load() >= 3; }));
  VIDEO_Render_SetRecord(h, 0, nullptr, nullptr);
  // Sampled after SetRecord has returned; a callback that was still running when the call was made
  // may rightly have raised the count before that.
  const int after = sink.calls.load();
  auto r = VideoRenderRegistry().Find(h);
  const DWORD processed = r->GetProcessedCount();
  // Three more frames show that the render thread kept working. Without this wait an unchanged
  // count could just mean that nothing had happened.
  ASSERT_TRUE(WaitFor([&] { return r->GetProcessedCount() >= processed + 3; }));
  EXPECT_EQ(sink.calls.load(), after);
  stop = true;
  writer.join();
  VIDEO_Render_Destroy(h);
}

TEST_F(RenderExportsTest, ABlockedRendererStallsNoOtherCall) {
  uint32_t stalled = VIDEO_Render_Create(kWindow, kVideoAccessString);
  uint32_t other = VIDEO_Render_Create(kWindow, kVideoAccessString);
  RecordSink sink;
  std::promise<void> release;
  // The future is in place before block is set, and both before the callback is installed, so the
  // render thread finds the sink complete.
  sink.release = release.get_future().share();
  sink.block = true;
  VIDEO_Render_SetRecord(stalled, 1, &sink, &RecordSink::Callback);
  auto f = coder.Frame(1, true, 1);
  VIDEO_Render_Write(stalled, f.data(), static_cast<DWORD>(f.size()));
  // From here the render thread is known to be inside the callback, so the writes below pile up in
  // the queue.
  sink.entered.get_future().wait();
  // Its background repaint waits for the drawing lock on a thread of its own.
  std::thread erase([&] { VIDEO_Render_OnEraseBk(stalled); });
  // Writes to the stalled renderer return at once (its queue fills, then frames are dropped) and
  // the other renderer draws meanwhile.
  for (DWORD s = 2; s < 40; ++s) {
    auto g = coder.Frame(s, false, s);
    VIDEO_Render_Write(stalled, g.data(), static_cast<DWORD>(g.size()));
  }
  auto r = VideoRenderRegistry().Find(stalled);
  EXPECT_GT(r->GetDroppedCount(), 0u);
  auto g = coder.Frame(1, true, 7);
  VIDEO_Render_Write(other, g.data(), static_cast<DWORD>(g.size()));
  // The stalled renderer was sent a picture 7 as well, but it cannot draw before the release
  // below, so a 7 shown now comes from the other one.
  ASSERT_TRUE(host.WaitUntil([&] {
    for (auto& s : host.m_shown)
      if (s.number == 7) return true;
    return false;
  }));
  // The release has to come before the join: the repaint waits for the blocked renderer, and
  // joining first would hang.
  release.set_value();
  erase.join();
  VIDEO_Render_Destroy(stalled);
  VIDEO_Render_Destroy(other);
}

TEST_F(RenderExportsTest, DestroyWhileFourRenderersStream) {
  uint32_t h[4];
  for (auto& x : h) x = VIDEO_Render_Create(kWindow, kVideoAccessString);
  coder.Picture(1);  // the writer threads only read the coder's cache
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int i = 0; i < 4; ++i)
    writers.emplace_back([&, i] {
      for (DWORD s = 1; !stop.load(); ++s) {
        // Sequences 1, 5, 9, ... are key frames, so a renderer that dropped frames can resume
        // within four.
        auto f = coder.Frame(s, s % 4 == 1, 1);
        VIDEO_Render_Write(h[i], f.data(), static_cast<DWORD>(f.size()));
        VIDEO_Render_OnEraseBk(h[i]);
      }
    });
  // Pictures are demonstrably being drawn before the handles are destroyed.
  ASSERT_TRUE(host.WaitShown(8));
  // Destroyed before stop is set, so the writers go on calling Write and OnEraseBk during and
  // after it. Calls on the dead handles must do nothing.
  for (auto x : h) VIDEO_Render_Destroy(x);
  stop = true;
  for (auto& t : writers) t.join();
  // Checked after the writers have ended, so a late repaint that brought a layer back would be
  // noticed.
  EXPECT_EQ(host.LayerCount(), 0u);
}

}  // namespace
