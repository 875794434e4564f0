// The download on the fake file server's HTTP side: statuses, bodies cut short or chunked,
// redirects, a stalled server and a cancel.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <future>
#include <thread>

#include "upgrade_failure_text.h"
#include "upgrade_test_support.h"

namespace {

using upgradetest::CUpgradeBench;
using upgradetest::MakeZip;
using upgradetest::Snapshot;

// The smallest useful archive: one executable regular file under the name of the program being
// upgraded.
std::string Zip() { return MakeZip({{"confdesk", "new terminal", S_IFREG | 0755}}); }

// A refused download leaves the folder as it was, and the window's line says why in the user's
// words: no such file for 404, the status for the others.
TEST(UpgradeDownload, FailingStatusesLeaveTheFolderAsItWas) {
  for (const int status : {404, 408, 504, 500, 403, 401}) {
    SCOPED_TRACE(status);
    // A new bench for each status, so nothing from one round can hide a leftover of the next.
    CUpgradeBench bench;
    bench.ServeSigned(Zip());
    fakefs::HttpFault fault;
    fault.status = status;
    bench.server.SetHttpFault("/Upgrade/confdesk.zip", fault);
    // Taken after the bench is set up, because the folder already holds the public key.
    const auto before = Snapshot(bench.folder.Dir());
    const UpgradeReport report = bench.RunUpgrade();
    EXPECT_EQ(report.outcome, UpgradeOutcome::DownloadFailed);
    EXPECT_EQ(bench.statuses.back(), kTextDownloadFailed);
    EXPECT_EQ(Snapshot(bench.folder.Dir()), before);  // no download left behind
    const std::string line = UpgradeFailureLine(report, bench.Options());
    // Only 404 has words of its own; for the other statuses the number is put into a common
    // sentence.
    const std::string why =
        status == 404 ? "（服务器上没有这个文件）" : "（服务器拒绝了请求（状态码 " + std::to_string(status) + "））";
    EXPECT_EQ(line, std::string(kTextDownloadFailed) + "：confdesk.zip" + why);
    EXPECT_NE(report.detail.find("HTTP status " + std::to_string(status)), std::string::npos) << "for the log";
  }
}

// A server that cannot be reached, a folder that cannot be written: the reasons in the user's
// words.
TEST(UpgradeDownload, AServerThatCannotBeReachedIsToldInTheUsersWords) {
  CUpgradeBench bench;
  UpgradeOptions options = bench.Options();
  options.server = "127.0.0.1:1";  // nothing listens on port 1
  const UpgradeReport report = bench.RunUpgrade(options);
  EXPECT_EQ(report.outcome, UpgradeOutcome::DownloadFailed);
  EXPECT_EQ(UpgradeFailureLine(report, options), std::string(kTextDownloadFailed) + "：confdesk.zip（无法连接到服务器）");
  // The unreachable server stays in options, yet the line names the folder: a folder that cannot
  // be written is reported ahead of any connection failure.
  options.programFolder = bench.folder.Path("missing");
  const UpgradeReport cannot = bench.RunUpgrade(options);
  EXPECT_EQ(UpgradeFailureLine(cannot, options),
            std::string(kTextUpgradeFailed) + "：无法写入程序文件夹 " + options.programFolder + "（文件或文件夹不存在）");
}

TEST(UpgradeDownload, BodyCutShortOfItsLengthFails) {
  CUpgradeBench bench;
  bench.ServeSigned(Zip());
  fakefs::HttpFault fault;
  // The header announces 100 bytes more than are sent, so the body ends early though all of the
  // real archive arrived.
  fault.contentLengthDelta = 100;
  bench.server.SetHttpFault("/Upgrade/confdesk.zip", fault);
  const auto before = Snapshot(bench.folder.Dir());
  EXPECT_EQ(bench.RunUpgrade().outcome, UpgradeOutcome::DownloadFailed);
  EXPECT_EQ(Snapshot(bench.folder.Dir()), before);
}

TEST(UpgradeDownload, ChunkedBodyWithoutLengthSucceedsWithAnEmptyRange) {
  CUpgradeBench bench;
  bench.ServeSigned(MakeZip({{"confdesk", std::string(20000, 'x')}}));
  fakefs::HttpFault fault;
  fault.chunked = true;
  bench.server.SetHttpFault("/Upgrade/confdesk.zip", fault);
  // The job is driven directly to attach an observer. Prepare comes before Run, and its Completed
  // means ready to run, not upgraded.
  CUpgradeJob job(bench.Options());
  ASSERT_EQ(job.Prepare().outcome, UpgradeOutcome::Completed);
  std::vector<std::pair<int, int>> bars;
  CUpgradeJob::Observer observer;
  observer.progress = [&](int range, int pos) { bars.emplace_back(range, pos); };
  EXPECT_EQ(job.Run(observer).outcome, UpgradeOutcome::Completed);
  ASSERT_FALSE(bars.empty());
  // Without a Content-Length there is no total to measure against, so every report is 0 of 0
  // instead of an invented share.
  for (const auto& [range, pos] : bars) {
    EXPECT_EQ(range, 0);
    EXPECT_EQ(pos, 0);
  }
}

TEST(UpgradeDownload, RedirectToHttpIsFollowedAndToFileRefused) {
  CUpgradeBench bench;
  const std::string zip = Zip();
  bench.server.AddHttpFile("/mirror/confdesk.zip", zip);
  // The signature exists only beside the original address. The upgrade completes, so it is looked
  // up there and not next to the mirror's copy.
  bench.server.AddHttpFile("/Upgrade/confdesk.zip.minisig", bench.signer.Sign(zip));
  fakefs::HttpFault redirect;
  redirect.status = 302;
  redirect.location = "http://127.0.0.1:" + std::to_string(bench.server.HttpPort()) + "/mirror/confdesk.zip";
  bench.server.SetHttpFault("/Upgrade/confdesk.zip", redirect);
  EXPECT_EQ(bench.RunUpgrade().outcome, UpgradeOutcome::Completed);

  CUpgradeBench other;
  other.ServeSigned(zip);
  // A server must not be able to turn a download into reading a local file, so a redirect to that
  // scheme ends as a failed download.
  redirect.location = "file:///etc/passwd";
  other.server.SetHttpFault("/Upgrade/confdesk.zip", redirect);
  EXPECT_EQ(other.RunUpgrade().outcome, UpgradeOutcome::DownloadFailed);
}

TEST(UpgradeDownload, StalledServerIsDroppedAfterTheLowSpeedLimit) {
  CUpgradeBench bench;
  bench.ServeSigned(MakeZip({{"confdesk", std::string(50000, 'x')}}));
  fakefs::HttpFault fault;
  fault.stallBody = true;
  bench.server.SetHttpFault("/Upgrade/confdesk.zip", fault);
  UpgradeOptions options = bench.Options();
  // One second keeps the test short: the transfer is dropped once its speed stays under the limit
  // for that long.
  options.download.lowSpeedSeconds = 1;
  options.download.lowSpeedBytes = 1000;  // the half body sent first does not count as progress
  const auto before = Snapshot(bench.folder.Dir());
  EXPECT_EQ(bench.RunUpgrade(options).outcome, UpgradeOutcome::DownloadFailed);
  EXPECT_EQ(Snapshot(bench.folder.Dir()), before);
}

TEST(UpgradeDownload, CancelEndsASlowDownload) {
  CUpgradeBench bench;
  bench.ServeSigned(std::string(1 << 20, 'z'));  // 1024 pieces, 100 ms apart: minutes
  fakefs::HttpFault fault;
  fault.slowChunkMs = 100;
  bench.server.SetHttpFault("/Upgrade/confdesk.zip", fault);
  CUpgradeJob job(bench.Options());
  ASSERT_EQ(job.Prepare().outcome, UpgradeOutcome::Completed);
  std::promise<void> started;
  std::atomic<bool> seen{false};
  CUpgradeJob::Observer observer;
  observer.progress = [&](int, int pos) {
    // A position above 0 means body bytes have arrived, so the cancel hits a running transfer. The
    // exchange lets set_value run once; a second call would throw.
    if (pos > 0 && !seen.exchange(true)) started.set_value();
  };
  // Run blocks, so it gets its own thread; without launch::async it could be deferred and never
  // start. As the last local, result is destroyed first, and its destructor waits for Run while
  // the job and observer still exist.
  auto result = std::async(std::launch::async, [&] { return job.Run(observer); });
  ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  job.Cancel();
  // A hang guard, not a measurement: libcurl looks at the cancel at least once a second.
  ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(result.get().outcome, UpgradeOutcome::Cancelled);
  EXPECT_TRUE(Snapshot(bench.folder.Dir()).size() == 1);  // the key only
}

TEST(UpgradeDownload, ProgressIsScaledPastTheRangeOfAnInt) {
  // 5 GiB is 5368709120 bytes, above INT_MAX at 2147483647, so range and position must both be
  // scaled down.
  const int64_t length = 5ll << 30;
  const ScaledProgress half = ScaleProgress(static_cast<uint64_t>(length / 2), length);
  EXPECT_GT(half.range, 0);
  EXPECT_LE(half.range, INT_MAX);
  // Scaling may round, so the share is compared with a tolerance and not the exact numbers.
  EXPECT_NEAR(static_cast<double>(half.pos) / half.range, 0.5, 0.001);
  const ScaledProgress done = ScaleProgress(static_cast<uint64_t>(length), length);
  // Exact equality here: a finished download must fill the bar, whatever the rounding.
  EXPECT_EQ(done.pos, done.range);
  const ScaledProgress small = ScaleProgress(300, 1000);
  // A length that fits an int is passed through unscaled: 300 of 1000 stays so.
  EXPECT_EQ(small.range, 1000);
  EXPECT_EQ(small.pos, 300);
  // A length of -1 stands for unknown and gives the empty range that the chunked download reports.
  EXPECT_EQ(ScaleProgress(300, -1).range, 0);
}

TEST(UpgradeDownload, UrlEncodesTheArchiveName) {
  EXPECT_EQ(UpgradeUrl("h:81", "confdesk.zip"), "http://h:81/Upgrade/confdesk.zip");
  // Each UTF-8 byte outside ASCII is percent-encoded, three for each of these characters, and the
  // space becomes %20, not a plus sign.
  EXPECT_EQ(UpgradeUrl("h", "会议 v2.zip"), "http://h/Upgrade/%E4%BC%9A%E8%AE%AE%20v2.zip");
}

}  // namespace
