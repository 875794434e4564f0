/*
 * Checks a queue whose numbered buffers move between a free list and a full list kept in sequence
 * order. The usual round is GetFree, SetSequence and InsertSorted, then GetFull and PutFree.
 * Insert wraps the first half, and FullSequences reads the order by emptying the full list and
 * filling it again. The last test runs that round on two threads at once, the others on one.
 */
#include "sorted_buffer_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

namespace {

// Buffers go back in the order they were taken, so the list ends as it began if no other thread
// uses the queue meanwhile.
std::vector<DWORD> FullSequences(CSortedBufferQueue& q) {
  // Drain and restore to read the order of the full list.
  std::vector<CDataBuffer*> taken;
  while (CDataBuffer* b = q.GetFull(0)) taken.push_back(b);
  std::vector<DWORD> seqs;
  for (auto* b : taken) {
    seqs.push_back(b->GetSequence());
    q.PutFull(b);
  }
  return seqs;
}

// Returns 1 when the buffer was queued and 0 for a duplicate number. GetFree(0) does not wait, so
// a free buffer must be there already.
int Insert(CSortedBufferQueue& q, DWORD seq) {
  CDataBuffer* b = q.GetFree(0);
  EXPECT_NE(b, nullptr);
  b->SetSequence(seq);
  return q.InsertSorted(b);
}

TEST(SortedBufferQueue, InsertsInTheMiddleAndRefusesDuplicates) {
  CSortedBufferQueue q(60, 16);
  for (DWORD s : {10u, 11u, 13u}) ASSERT_EQ(Insert(q, s), 1);
  EXPECT_EQ(Insert(q, 12), 1);
  EXPECT_EQ(FullSequences(q), (std::vector<DWORD>{10, 11, 12, 13}));
  const DWORD freeBefore = q.GetFreeCount();
  EXPECT_EQ(Insert(q, 11), 0);
  EXPECT_EQ(q.GetFreeCount(), freeBefore);  // taken one, the duplicate went back
  EXPECT_EQ(q.GetFullCount(), 4u);
  EXPECT_EQ(q.InsertSorted(nullptr), 0);
}

TEST(SortedBufferQueue, OrdersAcrossTheCounterWrap) {
  // Order follows distance across the wrap, not size: 4294967280 lies 21 steps before 5 and goes
  // in front of it.
  struct Case {
    std::vector<DWORD> queued;
    DWORD inserted;
    std::vector<DWORD> expected;
  } cases[] = {
      {{4294967290u}, 3, {4294967290u, 3}},
      {{5}, 4294967280u, {4294967280u, 5}},
      {{4294967290u, 4294967295u}, 0, {4294967290u, 4294967295u, 0}},
      {{1000, 1001}, 10, {1000, 1001, 10}},  // far below and not wrapped: appended
  };
  for (const auto& c : cases) {
    CSortedBufferQueue q(60, 16);
    for (DWORD s : c.queued) Insert(q, s);
    EXPECT_EQ(Insert(q, c.inserted), 1);
    EXPECT_EQ(FullSequences(q), c.expected);
  }
}

TEST(SortedBufferQueue, DropsFromEitherEndAndNothingForZeroOrQuit) {
  CSortedBufferQueue q(60, 16);
  for (DWORD s = 0; s < 60; ++s) Insert(q, s);
  EXPECT_EQ(q.GetFillPercent(), 100u);
  q.Drop(0, 0);
  q.Drop(-3, 0);
  EXPECT_EQ(q.GetFullCount(), 60u);
  q.Drop(15, 0);
  EXPECT_EQ(q.GetFullCount(), 45u);
  EXPECT_EQ(q.GetFreeCount(), 15u);
  DWORD first = 0;
  ASSERT_EQ(q.PeekFirstSequence(&first), 1);
  EXPECT_EQ(first, 15u);
  // A second argument of 1 drops from the back, where 0 dropped from the front: 15..59 becomes
  // 15..57.
  q.Drop(2, 1);
  auto seqs = FullSequences(q);
  EXPECT_EQ(seqs.back(), 57u);
  q.Drop(1, 7);  // neither end
  EXPECT_EQ(q.GetFullCount(), 43u);
  // Both ends of the range count, so 20 to 29 is ten.
  EXPECT_EQ(q.CountInRange(20, 29), 10);
  q.SetQuit();
  q.Drop(5, 0);
  EXPECT_EQ(q.GetFullCount(), 43u);
  q.ResetQuit();
  q.Drop(5, 0);
  EXPECT_EQ(q.GetFullCount(), 38u);
}

TEST(SortedBufferQueue, FillPercentAndEmptyPeek) {
  CSortedBufferQueue q(60, 16);
  DWORD s = 77;
  EXPECT_EQ(q.PeekFirstSequence(&s), 0);
  // A failed peek leaves the caller's variable as it was.
  EXPECT_EQ(s, 77u);
  for (DWORD i = 0; i < 59; ++i) Insert(q, i);
  // 59 * 100 / 60 is 98.3, cut to 98.
  EXPECT_EQ(q.GetFillPercent(), 98u);
  CSortedBufferQueue none(0, 16);
  EXPECT_EQ(none.GetFillPercent(), 0u);
}

TEST(SortedBufferQueue, DataBufferGrowsForLargerData) {
  CDataBuffer b(4);
  const char text[] = "0123456789";
  ASSERT_TRUE(DataBufferSetData(b, text, 10));
  EXPECT_GE(b.GetCapacity(), 10u);
  EXPECT_EQ(b.GetLength(), 10u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.GetData()), 10), "0123456789");
  EXPECT_TRUE(DataBufferReserve(b, 5));
  EXPECT_EQ(b.GetLength(), 10u);  // no growth needed, nothing touched
}

// Packets shuffled within windows of 16 arrive on one thread; a second thread takes them only
// while at least two windows are queued, so everything must come out in order.
TEST(SortedBufferQueue, HundredThousandShuffledPacketsComeOutSorted) {
  // 100000 is 6250 whole windows of 16, so the shuffle below never reaches past the end.
  constexpr DWORD kTotal = 100000, kWindow = 16;
  const DWORD start = 4294967295u - 50000;  // crosses the counter wrap
  std::vector<DWORD> order(kTotal);
  for (DWORD i = 0; i < kTotal; ++i) order[i] = start + i;
  std::mt19937 rng(7);
  for (DWORD w = 0; w < kTotal; w += kWindow) std::shuffle(order.begin() + w, order.begin() + w + kWindow, rng);

  CSortedBufferQueue q(60, 8);
  std::atomic<bool> done{false};
  std::vector<DWORD> out;
  out.reserve(kTotal);
  std::thread consumer([&] {
    while (out.size() < kTotal) {
      // At most 15 queued packets belong to a window still arriving, so with 32 queued the head
      // comes from a finished window and no smaller number can follow it.
      if (q.GetFullCount() < 2 * kWindow && !done) {
        std::this_thread::yield();
        continue;
      }
      CDataBuffer* b = q.GetFull(10);
      if (!b) continue;
      out.push_back(b->GetSequence());
      q.PutFree(b);
    }
  });
  for (DWORD s : order) {
    // Waits while all 60 buffers are in use; the consumer already takes from 32 on, so one comes
    // back.
    CDataBuffer* b = q.GetFree(INFINITE);
    ASSERT_NE(b, nullptr);
    b->SetSequence(s);
    ASSERT_EQ(q.InsertSorted(b), 1);
  }
  // Without this the consumer would wait forever on the last packets, fewer than 32.
  done = true;
  consumer.join();
  ASSERT_EQ(out.size(), kTotal);
  for (DWORD i = 0; i < kTotal; ++i) ASSERT_EQ(out[i], start + i) << "at " << i;
}

}  // namespace
