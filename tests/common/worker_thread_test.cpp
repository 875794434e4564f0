/*
 * Runs small subclasses of CWorkerThread through starting, joining, naming, priority and
 * self-deletion. CountingThread blocks in Run until its event is set, which lets a test look at a
 * live thread for as long as it needs, then release it and join. The values Run records are
 * atomics or are read after Join.
 */
#include "worker_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <thread>

#include "sync_objects.h"

namespace {

class CountingThread : public CWorkerThread {
 public:
  using CWorkerThread::CWorkerThread;
  std::atomic<int> runs{0};
  // One Set has to serve both runs in CanRunAgainAfterJoin, so the event must stay signalled after
  // a wait.
  CEvent release{true, false};
  char osName[32] = {0};

 protected:
  DWORD Run() override {
    pthread_getname_np(pthread_self(), osName, sizeof osName);
    ++runs;
    WaitForSingleObject(&release, INFINITE);
    return 42;
  }
};

TEST(WorkerThread, StartTwiceRunsOneThreadAndExitCodeFollowsRun) {
  CountingThread t("Counter", 0);
  EXPECT_FALSE(t.IsStarted());
  ASSERT_TRUE(t.Start());
  ASSERT_TRUE(t.Start());
  EXPECT_TRUE(t.IsStarted());
  DWORD code = 0;
  ASSERT_TRUE(t.GetExitCode(&code));
  // Holds however slow the test is, because Run cannot return before release is set.
  EXPECT_EQ(code, STILL_ACTIVE);
  t.release.Set();
  ASSERT_TRUE(t.Join());
  EXPECT_EQ(t.runs.load(), 1);
  EXPECT_FALSE(t.IsStarted());
  EXPECT_FALSE(t.IsRunning());
  ASSERT_TRUE(t.GetExitCode(&code));
  EXPECT_EQ(code, 42u);
}

TEST(WorkerThread, CanRunAgainAfterJoin) {
  CountingThread t(nullptr, 0);
  EXPECT_STREQ(t.GetName(), "No name");
  t.release.Set();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(t.Start());
    ASSERT_TRUE(t.Join());
  }
  EXPECT_EQ(t.runs.load(), 2);
}

TEST(WorkerThread, JoinWithoutThreadOnlyClears) {
  CountingThread t("x", 0);
  EXPECT_TRUE(t.Join());
  EXPECT_EQ(t.GetThreadId(), 0u);
}

TEST(WorkerThread, OsNameIsCutToFifteenBytesOnACharacterBoundary) {
  // 4 ASCII + 4 three-byte characters = 16 bytes: the fourth character must not be split.
  const std::string name = "abcd\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD";
  CountingThread t(name.c_str(), 0);
  t.release.Set();
  ASSERT_TRUE(t.Start());
  ASSERT_TRUE(t.Join());
  // The limit is 15 bytes: 4 ASCII and three characters make 4 + 9 = 13, and a fourth would need
  // 16.
  EXPECT_EQ(std::string(t.osName), name.substr(0, 13));
  EXPECT_EQ(std::string(t.GetName()), name);  // the object keeps the full name
}

class SelfJoiner : public CWorkerThread {
 public:
  SelfJoiner() : CWorkerThread("SelfJoiner", 0) {}
  // -1 means Join has not returned yet, which keeps that apart from a refusal, 0.
  std::atomic<int> result{-1};

 protected:
  DWORD Run() override {
    result = Join() ? 1 : 0;
    return 0;
  }
};

TEST(WorkerThread, JoinFromTheThreadItselfRefusesInsteadOfDeadlocking) {
  SelfJoiner t;
  ASSERT_TRUE(t.Start());
  while (t.IsRunning()) std::this_thread::yield();
  EXPECT_EQ(t.result.load(), 0);
  EXPECT_TRUE(t.Join());
}

class SelfDeleting : public CWorkerThread {
 public:
  explicit SelfDeleting(std::atomic<bool>* deleted) : CWorkerThread("SelfDeleting", 0), deleted_(deleted) {}
  ~SelfDeleting() override { *deleted_ = true; }

 private:
  std::atomic<bool>* deleted_;
};

TEST(WorkerThread, AutoDeleteObjectIsDeletedByItsThread) {
  std::atomic<bool> deleted{false};
  // Allocated with new because its own thread deletes it; t must not be used once Start has
  // succeeded.
  auto* t = new SelfDeleting(&deleted);
  t->SetAutoDelete(true);
  ASSERT_TRUE(t->Start());
  for (int i = 0; i < 2000 && !deleted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(deleted.load());
}

TEST(WorkerThread, SuspendAndResumeReportFailure) {
  CountingThread t("s", 0);
  EXPECT_EQ(t.Suspend(), static_cast<DWORD>(-1));
  EXPECT_EQ(t.Resume(), static_cast<DWORD>(-1));
}

TEST(WorkerThread, PriorityLoweringIsAllowedWithoutThreadFails) {
  CountingThread t("p", 0);
  EXPECT_FALSE(t.SetPriority(THREAD_PRIORITY_LOWEST));  // no thread yet
  // The thread then waits on release inside Run, so it is surely alive when its priority is set.
  ASSERT_TRUE(t.Start());
  while (t.runs == 0) std::this_thread::yield();
  EXPECT_TRUE(t.SetPriority(THREAD_PRIORITY_BELOW_NORMAL));
  t.release.Set();
  t.Join();
}

}  // namespace
