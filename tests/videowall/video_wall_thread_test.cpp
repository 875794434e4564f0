// Renderer threads against the wall's removals (run under ThreadSanitizer by CI): a thread plays
// the video library, posting status messages with the contexts it was given and running the
// record taps, while the UI thread adds and removes videos and handles the posts. Statuses for
// removed items must name nothing, and no tap may run on a freed item.
#include <atomic>
#include <chrono>
#include <thread>

#include "wall_fixture.h"

using namespace walltest;

namespace {

TEST_F(WallTest, RendererPostsAndTapsAgainstRemoval) {
  g_bRecording = TRUE;
  std::atomic<bool> stop{false};
  // The renderer makes a few passes per round of the UI thread: it runs beside every removal, yet
  // never posts faster than a slow (sanitized) UI thread can drain its queue.
  std::atomic<uint32_t> rounds{0};
  std::thread renderer([&] {
    BYTE frame[32] = {};
    uint32_t n = 0;
    while (!stop.load()) {
      if (n >= (rounds.load() + 1) * 4) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      // Every receiver the library ever made, removed or not (a renderer that outlives its item).
      for (int number = 1; number <= 64; ++number) {
        if (FakeVideoLibrary::Receiver* r = library.Find(number)) {
          library.PostStatus(reinterpret_cast<void*>(static_cast<uintptr_t>(number)), r->window,
                             (n & 1) ? ((64 << 16) | 10) : 0);
          library.RunTap(number, frame, sizeof frame);
        }
      }
      ++n;
      std::this_thread::yield();
    }
  });
  for (int round = 0; round < 30; ++round) {
    const DWORD id = 1 + static_cast<DWORD>(round % 5);
    if (wall->HasVideo(id)) wall->RemoveVideo(id);
    else wall->AddVideo("成员" + std::to_string(id), id);
    uitest::Pump();
    ++rounds;
  }
  stop = true;
  renderer.join();
  uitest::Pump();
  // Only items still on the wall may be connected; their number matches what the wall holds.
  for (size_t i = 0; i < wall->ItemCount(); ++i) EXPECT_TRUE(wall->IsValidItem(wall->ItemAt(i)));
  const auto writes = recorder.Calls();
  for (const std::string& call : writes) EXPECT_EQ(call.rfind("Write ", 0) == 0 || call.rfind("AddVideo", 0) == 0 ||
                                                    call.rfind("DelVideo", 0) == 0, true) << call;
}

}  // namespace
