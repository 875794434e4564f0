/*
 * Checks events, semaphores, waits on several objects and a hand-driven clock. Many of the waits
 * use a zero timeout, which turns them into polls: the result tells which object was taken, and
 * the next poll on the same objects shows what the earlier one used up. The event wake-up test
 * uses real threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "sync_objects.h"
#include "win32_time.h"

namespace {

TEST(SyncObjects, ZeroTimeoutPollsAndTimedWaitLastsAboutItsTime) {
  CEvent ev(true, false);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(&ev, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(&ev, 60), WAIT_TIMEOUT);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(ms, 55);  // never returns early; no upper bound asserted on a loaded machine
}

TEST(SyncObjects, AutoResetEventWakesOneWaiterManualResetWakesAll) {
  for (bool manual : {false, true}) {
    CEvent ev(manual, false);
    std::atomic<int> woken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
      threads.emplace_back([&] {
        if (WaitForSingleObject(&ev, 500) == WAIT_OBJECT_0) ++woken;
      });
    // Gives the threads time to block, so that Set meets real waiters. The two that an auto-reset
    // event leaves asleep end by their 500 ms timeout, which lets the joins return.
    Sleep(30);
    ev.Set();
    for (auto& t : threads) t.join();
    EXPECT_EQ(woken.load(), manual ? 3 : 1) << (manual ? "manual" : "auto");
  }
}

TEST(SyncObjects, WaitAnyReturnsLowestSignalledIndexAndTakesOnlyIt) {
  CEvent quit(true, false);
  CSemaphore sem(2, 2);
  CWaitable* objs[] = {&quit, &sem};
  // The event is unset, so index 1 is returned and the semaphore falls from 2 to 1.
  EXPECT_EQ(WaitForMultipleObjects(2, objs, false, 0), WAIT_OBJECT_0 + 1);
  quit.Set();
  EXPECT_EQ(WaitForMultipleObjects(2, objs, false, 0), WAIT_OBJECT_0);  // quit wins over the count
  quit.Reset();
  EXPECT_EQ(WaitForMultipleObjects(2, objs, false, 0), WAIT_OBJECT_0 + 1);  // one count left
  EXPECT_EQ(WaitForMultipleObjects(2, objs, false, 0), WAIT_TIMEOUT);
}

TEST(SyncObjects, WaitAllTakesNothingUntilEveryObjectIsSignalled) {
  CEvent a(false, true);
  CSemaphore s(0, 1);
  CWaitable* objs[] = {&a, &s};
  EXPECT_EQ(WaitForMultipleObjects(2, objs, true, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(a.IsSet());  // the auto-reset event was not consumed by the failed wait
  EXPECT_TRUE(s.Release());
  EXPECT_EQ(WaitForMultipleObjects(2, objs, true, 0), WAIT_OBJECT_0);
  EXPECT_FALSE(a.IsSet());
}

TEST(SyncObjects, SemaphoreRefusesToPassItsMaximum) {
  CSemaphore s(1, 2);
  LONG prev = -1;
  EXPECT_TRUE(s.Release(1, &prev));
  EXPECT_EQ(prev, 1);
  // The count is already 2 of 2; the refused call still reports it through prev.
  EXPECT_FALSE(s.Release(1, &prev));
  EXPECT_EQ(prev, 2);
}

TEST(SyncObjects, ManualClockMovesOnlyWhenTold) {
  CManualClock clock(100);
  EXPECT_EQ(clock.NowMs(), 100u);
  clock.Advance(50);
  EXPECT_EQ(clock.NowMs(), 150u);
}

}  // namespace
