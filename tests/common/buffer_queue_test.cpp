/*
 * Drives a fixed pool of buffers round its cycle: GetFree, fill, PutFull, GetFull, read, PutFree.
 * Threads on both sides check order and loss, and single cases check blocking, both kinds of quit,
 * null buffers and failed allocation. A null from either getter means that the wait ran out or
 * that the queue is quitting, so loops with INFINITE rely on a partner's buffer or on SetQuit to
 * end. The last case resizes one buffer without a queue.
 */
#include "buffer_queue.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

TEST(BufferQueue, OneProducerOneConsumerSeeItemsInOrder) {
  CBufferQueue q(4, 16);
  ASSERT_TRUE(q.IsValid());
  constexpr DWORD kItems = 2000;
  std::thread producer([&] {
    for (DWORD i = 0; i < kItems; ++i) {
      CDataBuffer* b = q.GetFree(INFINITE);
      ASSERT_NE(b, nullptr);
      memcpy(b->GetData(), &i, sizeof i);
      b->SetLength(sizeof i);
      q.PutFull(b);
    }
  });
  for (DWORD i = 0; i < kItems; ++i) {
    CDataBuffer* b = q.GetFull(INFINITE);
    ASSERT_NE(b, nullptr);
    DWORD v = 0;
    memcpy(&v, b->GetData(), sizeof v);
    ASSERT_EQ(v, i);
    q.PutFree(b);
  }
  producer.join();
  // The count gets back to 4 only if each of the 2000 trips returned its buffer.
  EXPECT_EQ(q.GetFreeCount(), 4u);
}

TEST(BufferQueue, ManyProducersAndConsumersTakeEveryItemExactlyOnceInProducerOrder) {
  constexpr int kProducers = 4, kConsumers = 4, kPerProducer = 3000;
  CBufferQueue q(8, 8);
  // One counter per item, at producer * 3000 + number: item 5 of producer 2 counts at 6005.
  std::vector<std::atomic<int>> seen(kProducers * kPerProducer);
  std::atomic<bool> orderBroken{false};
  std::atomic<int> consumed{0};

  std::vector<std::thread> threads;
  for (int p = 0; p < kProducers; ++p)
    threads.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer; ++i) {
        CDataBuffer* b = q.GetFree(INFINITE);
        const uint32_t rec[2] = {static_cast<uint32_t>(p), static_cast<uint32_t>(i)};
        memcpy(b->GetData(), rec, sizeof rec);
        q.PutFull(b);
      }
    });
  for (int c = 0; c < kConsumers; ++c)
    threads.emplace_back([&] {
      // Kept per consumer, since a consumer can judge the order only of items it took itself; gaps
      // are normal. Starting at -1 lets item 0 pass.
      std::vector<int> last(kProducers, -1);
      while (CDataBuffer* b = q.GetFull(INFINITE)) {
        uint32_t rec[2];
        memcpy(rec, b->GetData(), sizeof rec);
        // The record is copied out first, because a producer may refill the buffer as soon as it
        // is free.
        q.PutFree(b);
        if (static_cast<int>(rec[1]) <= last[rec[0]]) orderBroken = true;
        last[rec[0]] = static_cast<int>(rec[1]);
        seen[rec[0] * kPerProducer + rec[1]]++;
        // Items are counted after they are taken, so at 12000 nothing is left in the queue, and
        // the quit only releases consumers still waiting.
        if (++consumed == kProducers * kPerProducer) q.SetQuit();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_FALSE(orderBroken.load());
  for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].load(), 1) << "item " << i;
}

TEST(BufferQueue, QuitWakesEveryWaiterAtOnceAndWinsOverFreeBuffers) {
  CBufferQueue q(2, 4);
  std::atomic<int> returned{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 5; ++i)
    waiters.emplace_back([&] {
      EXPECT_EQ(q.GetFull(INFINITE), nullptr);
      ++returned;
    });
  // Gives the waiters time to block; a thread that starts later still gets null from the quit.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(returned.load(), 0);
  q.SetQuit();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(returned.load(), 5);
  EXPECT_EQ(q.GetFree(INFINITE), nullptr) << "quit wins although both buffers are free";
  q.ClearQuit();
  EXPECT_NE(q.GetFree(0), nullptr);
}

TEST(BufferQueue, DrainedQuitStillDeliversFullBuffersThenNone) {
  CBufferQueue q(3, 4);
  for (DWORD i = 0; i < 2; ++i) {
    CDataBuffer* b = q.GetFree(0);
    b->SetSequence(i);
    q.PutFull(b);
  }
  // With true, full buffers are still handed out, while GetFree refuses at once although the third
  // buffer is free.
  q.SetQuit(true);
  EXPECT_EQ(q.GetFree(0), nullptr);
  CDataBuffer* first = q.GetFull(INFINITE);
  CDataBuffer* second = q.GetFull(INFINITE);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->GetSequence(), 0u);
  EXPECT_EQ(second->GetSequence(), 1u);
  EXPECT_EQ(q.GetFull(INFINITE), nullptr);
}

TEST(BufferQueue, ProducerBlocksWhenAllBuffersAreOut) {
  CBufferQueue q(2, 4);
  EXPECT_NE(q.GetFree(0), nullptr);
  CDataBuffer* b = q.GetFree(0);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(q.GetFree(20), nullptr);
  std::thread giver([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    q.PutFree(b);
  });
  // The first buffer is never given back, so the only one that can arrive here is b.
  EXPECT_EQ(q.GetFree(INFINITE), b);
  giver.join();
}

TEST(BufferQueue, NullBufferIsIgnored) {
  CBufferQueue q(1, 4);
  q.PutFull(nullptr);
  q.PutFree(nullptr);
  EXPECT_EQ(q.GetFull(0), nullptr);
  EXPECT_EQ(q.GetFreeCount(), 1u);
}

TEST(BufferQueue, FailedAllocationFailsTheWholeQueue) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizers reserve more address space than the limit below allows";
#else
  // In a child limited to 1 GiB of address space, two buffers of 768 MiB cannot both be had.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    rlimit lim{1u << 30, 1u << 30};
    setrlimit(RLIMIT_AS, &lim);
    CBufferQueue q(2, 768u << 20);
    const bool ok = !q.IsValid() && q.GetCount() == 0 && q.GetFree(0) == nullptr;
    // _exit keeps the forked copy from running the test program's exit handlers; the verdict
    // travels in the exit status.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

TEST(DataBuffer, ResizeReplacesTheStorage) {
  CDataBuffer b(8);
  b.SetLength(8);
  ASSERT_TRUE(b.Resize(64));
  EXPECT_EQ(b.GetCapacity(), 64u);
  // Resize drops the old contents, so the length of 8 falls back to 0.
  EXPECT_EQ(b.GetLength(), 0u);
  EXPECT_NE(b.GetBuffer(), nullptr);
}

}  // namespace
