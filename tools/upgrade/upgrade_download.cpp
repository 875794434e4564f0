#include "upgrade_download.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstring>

#include "curl_session.h"
#include "system_error_text.h"

namespace {

struct Transfer {
  CURL* easy = nullptr;
  int fd = -1;
  uint64_t maxBytes = 0;
  uint64_t written = 0;
  bool refused = false;  // the body of a non-200 answer or past the size limit
  bool writeFailed = false;
  int writeErrno = 0;
  const std::atomic<bool>* cancel = nullptr;
  const DownloadProgress* progress = nullptr;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t length = size * count;
  long status = 0;
  curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200 || t->written + length > t->maxBytes) {
    t->refused = true;
    return 0;
  }
  for (size_t done = 0; done < length;) {
    const ssize_t n = write(t->fd, data + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      t->writeFailed = true;
      t->writeErrno = n < 0 ? errno : ENOSPC;
      return 0;
    }
    done += static_cast<size_t>(n);
  }
  t->written += length;
  return length;
}

int TransferInfo(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->cancel->load()) return 1;
  if (*t->progress) {
    curl_off_t length = -1;
    curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    (*t->progress)(t->written, static_cast<int64_t>(length));
  }
  return 0;
}

}  // namespace

std::string UpgradeUrl(const std::string& server, const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded.push_back(static_cast<char>(c));
    } else {
      encoded.push_back('%');
      encoded.push_back(kHex[c >> 4]);
      encoded.push_back(kHex[c & 15]);
    }
  }
  return "http://" + server + "/Upgrade/" + encoded;
}

ScaledProgress ScaleProgress(uint64_t received, int64_t length) {
  ScaledProgress scaled;
  if (length <= 0) return scaled;  // no announced length: the range 0..0
  uint64_t range = static_cast<uint64_t>(length);
  uint64_t pos = received > range ? range : received;
  while (range > static_cast<uint64_t>(INT_MAX)) {
    range >>= 1;
    pos >>= 1;
  }
  scaled.range = static_cast<int>(range);
  scaled.pos = static_cast<int>(pos);
  return scaled;
}

DownloadOutcome UpgradeDownload(const std::string& url, int fd, const UpgradeDownloadLimits& limits,
                                const std::atomic<bool>& cancel, const DownloadProgress& progress) {
  DownloadOutcome outcome;
  CurlSessionLimits curlLimits;
  curlLimits.protocols = "http,https";
  curlLimits.maxRedirects = limits.maxRedirects;
  curlLimits.connectTimeoutMs = limits.connectTimeoutMs;
  curlLimits.lowSpeedBytes = limits.lowSpeedBytes;
  curlLimits.lowSpeedSeconds = limits.lowSpeedSeconds;
  curlLimits.maxBytes = limits.maxBytes;
  CCurlSession session(url, curlLimits);
  CURL* easy = session.Easy();
  if (!easy) {
    outcome.result = DownloadResult::StartFailed;
    outcome.error = "libcurl did not start";
    return outcome;
  }
  Transfer t;
  t.easy = easy;
  t.fd = fd;
  t.maxBytes = limits.maxBytes;
  t.cancel = &cancel;
  t.progress = &progress;
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WriteBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &TransferInfo);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
  const CURLcode code = curl_easy_perform(easy);
  outcome.status = session.Status();
  outcome.contentLength = session.ContentLength();
  outcome.received = t.written;
  if (cancel.load() || code == CURLE_ABORTED_BY_CALLBACK) {
    outcome.result = DownloadResult::Cancelled;
    outcome.error = "cancelled";
  } else if (outcome.status != 200 && outcome.status != 0) {
    outcome.error = "HTTP status " + std::to_string(outcome.status);
    outcome.fault = DownloadFault::Status;
  } else if (t.refused && outcome.status == 200) {
    outcome.error = "larger than " + std::to_string(limits.maxBytes) + " bytes";
    outcome.fault = DownloadFault::TooLarge;
  } else if (code != CURLE_OK) {
    outcome.error = curl_easy_strerror(code);
    outcome.fault = code == CURLE_COULDNT_RESOLVE_HOST ? DownloadFault::UnknownHost
                    : code == CURLE_COULDNT_CONNECT    ? DownloadFault::NoConnection
                    : code == CURLE_OPERATION_TIMEDOUT ? DownloadFault::TimedOut
                                                       : DownloadFault::Transfer;
    outcome.code = static_cast<int>(code);
  } else if (t.writeFailed) {
    outcome.error = std::string("cannot write the download: ") + strerror(t.writeErrno);
    outcome.fault = DownloadFault::Write;
    outcome.code = t.writeErrno;
  } else if (outcome.contentLength >= 0 && static_cast<uint64_t>(outcome.contentLength) != t.written) {
    outcome.error = "the body does not match its Content-Length";
    outcome.fault = DownloadFault::Truncated;
  } else if (outcome.status == 200) {
    outcome.result = DownloadResult::Ok;
  } else {
    outcome.error = "no answer";
    outcome.fault = DownloadFault::Transfer;
  }
  if (progress && outcome.result == DownloadResult::Ok) progress(t.written, outcome.contentLength);
  return outcome;
}

std::string DownloadFaultText(const DownloadOutcome& outcome) {
  switch (outcome.fault) {
    case DownloadFault::None: return outcome.result == DownloadResult::Ok ? std::string() : "没有下载";
    case DownloadFault::Status:
      return outcome.status == 404 ? "服务器上没有这个文件" : "服务器拒绝了请求（状态码 " + std::to_string(outcome.status) + "）";
    case DownloadFault::TooLarge: return "文件超过允许的大小";
    case DownloadFault::UnknownHost: return "服务器名称无法解析";
    case DownloadFault::NoConnection: return "无法连接到服务器";
    case DownloadFault::TimedOut: return "服务器长时间没有应答";
    case DownloadFault::Transfer: return "传输中断（错误码 " + std::to_string(outcome.code) + "）";
    case DownloadFault::Write: return "无法保存下载的文件（" + SystemErrorText(outcome.code) + "）";
    case DownloadFault::Truncated: return "下载的文件不完整";
  }
  return {};
}
