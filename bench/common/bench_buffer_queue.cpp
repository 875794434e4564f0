// Hand-off rate of CBufferQueue against a plain mutex + deque + condition variable queue carrying
// the same 640-byte frames, with 1 and 4 producer/consumer pairs, in one run.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "buffer_queue.h"

namespace {

// Times how fast fixed-size frames pass from producer threads to consumer threads through two
// queues, then prints frames per second and their ratio. Each run starts its threads inside
// Seconds, so thread start-up and joining fall within the measured time. Producers and consumers
// are equal in number and loop equally often, so the frames put in match the frames taken out and
// the joins can return.
constexpr int kItemsPerProducer = 200000;
constexpr DWORD kFrame = 640;
constexpr DWORD kBuffers = 16;

// The peer: a bounded queue of owned frames, one lock and two condition variables.
class PlainQueue {
 public:
  void Push(std::vector<BYTE> item) {
    std::unique_lock<std::mutex> lock(m_);
    // The predicate is rechecked after each wake-up, so a spurious one cannot push the queue past
    // 16 frames, the count CBufferQueue is also built with.
    notFull_.wait(lock, [&] { return q_.size() < kBuffers; });
    q_.push_back(std::move(item));
    notEmpty_.notify_one();
  }
  std::vector<BYTE> Pop() {
    std::unique_lock<std::mutex> lock(m_);
    notEmpty_.wait(lock, [&] { return !q_.empty(); });
    auto item = std::move(q_.front());
    q_.pop_front();
    // One pop frees one slot, so waking one producer is enough.
    notFull_.notify_one();
    return item;
  }

 private:
  std::mutex m_;
  std::condition_variable notFull_, notEmpty_;
  std::deque<std::vector<BYTE>> q_;
};

template <class Fn>
double Seconds(Fn fn) {
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double RunBufferQueue(int pairs) {
  CBufferQueue q(kBuffers, kFrame);
  BYTE frame[kFrame] = {1};
  return Seconds([&] {
    std::vector<std::thread> threads;
    for (int p = 0; p < pairs; ++p) {
      threads.emplace_back([&] {
        for (int i = 0; i < kItemsPerProducer; ++i) {
          // Buffers circulate: taken free, filled, put full, then copied out by a consumer and put
          // back free for reuse.
          CDataBuffer* b = q.GetFree(INFINITE);
          memcpy(b->GetData(), frame, kFrame);
          b->SetLength(kFrame);
          q.PutFull(b);
        }
      });
      threads.emplace_back([&] {
        BYTE out[kFrame];
        for (int i = 0; i < kItemsPerProducer; ++i) {
          CDataBuffer* b = q.GetFull(INFINITE);
          memcpy(out, b->GetData(), b->GetLength());
          q.PutFree(b);
        }
      });
    }
    for (auto& t : threads) t.join();
  });
}

double RunPlainQueue(int pairs) {
  PlainQueue q;
  BYTE frame[kFrame] = {1};
  return Seconds([&] {
    std::vector<std::thread> threads;
    for (int p = 0; p < pairs; ++p) {
      threads.emplace_back([&] {
        // Builds a new 640-byte vector for each frame, so this figure includes an allocation per
        // hand-off.
        for (int i = 0; i < kItemsPerProducer; ++i) q.Push(std::vector<BYTE>(frame, frame + kFrame));
      });
      threads.emplace_back([&] {
        BYTE out[kFrame];
        for (int i = 0; i < kItemsPerProducer; ++i) {
          auto item = q.Pop();
          memcpy(out, item.data(), item.size());
        }
      });
    }
    for (auto& t : threads) t.join();
  });
}

}  // namespace

int main() {
  printf("%-6s %16s %16s %8s\n", "pairs", "CBufferQueue/s", "mutex+deque/s", "ratio");
  for (int pairs : {1, 4}) {
    // A frame counts once per hand-off, not once per side: 4 pairs give 4 * 200000 = 800000.
    const double items = static_cast<double>(pairs) * kItemsPerProducer;
    const double ours = items / RunBufferQueue(pairs);
    const double peer = items / RunPlainQueue(pairs);
    printf("%-6d %16.0f %16.0f %8.2f\n", pairs, ours, peer, ours / peer);
  }
  return 0;
}
