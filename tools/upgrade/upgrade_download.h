// The upgrade's HTTP download over libcurl: one GET with the terminal's headers, redirects to http
// and https only, a connect time-out, a low-speed abort, a size limit, and progress and cancel
// through the transfer-info callback. Only a final 200 whose body matches its Content-Length
// counts as success.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

struct UpgradeDownloadLimits {
  long connectTimeoutMs = 15000;
  long lowSpeedBytes = 1;         // fewer bytes a second than this ...
  long lowSpeedSeconds = 30;      // ... for this long (libcurl averages over a few seconds) ends the transfer
  uint64_t maxBytes = 1ull << 31;  // the largest archive accepted
  int maxRedirects = 5;
};

enum class DownloadResult { Ok, StartFailed, Failed, Cancelled };

// Why a download failed, for the user's words.
enum class DownloadFault { None, Status, TooLarge, UnknownHost, NoConnection, TimedOut, Transfer, Write, Truncated };

struct DownloadOutcome {
  DownloadResult result = DownloadResult::Failed;
  long status = 0;           // the final response's status
  int64_t contentLength = -1;  // -1: none announced
  uint64_t received = 0;
  std::string error;         // why it failed, for the log
  DownloadFault fault = DownloadFault::None;
  int code = 0;              // libcurl's code (Transfer) or the errno of the write (Write)
};

// Why it failed, in the user's words ("" for a download that did not fail).
std::string DownloadFaultText(const DownloadOutcome& outcome);

// Called on the downloading thread: bytes so far and the announced length (-1 when none).
using DownloadProgress = std::function<void(uint64_t received, int64_t length)>;

// Downloads url into the open descriptor fd (written from its current offset). cancel is polled
// through libcurl's transfer-info callback, which libcurl calls at least once a second.
DownloadOutcome UpgradeDownload(const std::string& url, int fd, const UpgradeDownloadLimits& limits,
                                const std::atomic<bool>& cancel, const DownloadProgress& progress);

// "http://SERVER/Upgrade/<name, percent-encoded>".
std::string UpgradeUrl(const std::string& server, const std::string& name);

// Positions for a progress bar whose range is an int: the range and position are scaled down
// together until the length fits.
struct ScaledProgress {
  int range = 0;
  int pos = 0;
};
ScaledProgress ScaleProgress(uint64_t received, int64_t length);
