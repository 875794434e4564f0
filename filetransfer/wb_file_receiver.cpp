/*
 * Downloads a whiteboard document page by page over HTTP and puts each page in its local file.
 * StartWB checks and stores the request, then starts the thread that executes Run. Run fetches the
 * pages in order through FetchPage and Fetch, and gives each fetched page to an asynchronous
 * CommitPage, which renames or unpacks it. Results are collected from the front of a queue, so the
 * published page index advances in page order. Stop sets a flag and wakes the connection; a
 * transfer stopped while fetching keeps state 0.
 */
#include "wb_file_receiver.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <mutex>

#include "curl_session.h"
#include "gzip_file.h"
#include "text_cp936.h"
#include "wb_folder.h"

namespace {

constexpr int kMaxRedirects = 3;
constexpr int kPollMs = 50;
// Once a fifth commit is queued, Run waits for the oldest, which bounds the threads and temporary
// files when the disk is slower than the network.
constexpr size_t kCommitsInFlight = 4;

// "http://host[:port]/..." → "host[:port]" in lower case; empty when not plain http.
std::string HostOf(const std::string& url) {
  const std::string prefix = "http://";
  if (url.size() <= prefix.size() || strncasecmp(url.c_str(), prefix.c_str(), prefix.size()) != 0) return "";
  // The port stays part of the result, so the same name with another port counts as another host.
  // Without a slash the rest of the URL is taken.
  std::string host = url.substr(prefix.size(), url.find('/', prefix.size()) - prefix.size());
  for (char& c : host) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return host;
}

struct BodySink {
  CTempTarget* target = nullptr;
  uint64_t written = 0;
  uint64_t cap = 0;
  // Stays negative until libcurl knows the length of the body; WriteBody asks again with each
  // chunk until then.
  curl_off_t expected = -1;
  CTransferProgress* progress = nullptr;
  CURL* easy = nullptr;
  bool overCap = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const size_t n = size * count;
  // Checked before the write, so the file never grows past the cap: a chunk that would cross it is
  // refused whole.
  if (sink->written + n > sink->cap) {
    sink->overCap = true;
    return 0;  // libcurl ends the transfer with a write error
  }
  // Returning a count other than n makes libcurl end the transfer, so a failed write stops the
  // download at once.
  if (!sink->target->Append(data, n)) return 0;
  sink->written += n;
  if (sink->expected < 0) curl_easy_getinfo(sink->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &sink->expected);
  if (sink->expected > 0) {
    const int percent = std::min(100, PercentOf(sink->written, static_cast<uint64_t>(sink->expected)));
    sink->progress->Update([percent](TransferFigures& f) { f.pagePercent = percent; });
  }
  return n;
}

}  // namespace

CWBFileReceiver::CWBFileReceiver(std::function<uint32_t()> nextHandle) : m_nextHandle(std::move(nextHandle)) {}

CWBFileReceiver::~CWBFileReceiver() {
  // Stopping comes before the cleanup because Fetch uses the multi handle on the transfer's
  // thread. The qualified name states which Stop runs, as a destructor does not dispatch to a
  // derived class.
  CWBFileReceiver::Stop();
  if (m_multi) curl_multi_cleanup(static_cast<CURLM*>(m_multi));
}

void CWBFileReceiver::Stop() {
  // The flag is set before the wake-up; the other way round, the loop in Fetch could wake, see no
  // stop and go back to waiting. curl_multi_wakeup may be called from another thread.
  m_stop = true;
  if (m_multi) curl_multi_wakeup(static_cast<CURLM*>(m_multi));
  CFileReceiver::Stop();
}

int CWBFileReceiver::StartWB(const char* host, WORD port, int conferenceId, uint8_t documentType, uint8_t compressed,
                             const char** localFiles, uint16_t pageCount, const char* serverFolder,
                             uint32_t& handle) {
  FileRelay_ClearError();
  if (IsStarted() || !host || !localFiles || pageCount == 0 || !serverFolder) {
    FileRelay_SetError("no server, pages or server folder");
    return 0;
  }
  if (!IsAcceptableHttpHost(host)) {
    FileRelay_SetError("the server address \"%s\" is not a host name or address", host);
    return 0;
  }
  if (!IsAcceptableWbFolder(serverFolder) || !Utf8ToCp936(serverFolder, m_folderCp936)) {
    FileRelay_SetError("the whiteboard folder \"%s\" is not acceptable", serverFolder);
    return 0;
  }
  m_localFiles.clear();
  for (uint16_t i = 0; i < pageCount; ++i) {
    if (!localFiles[i]) {
      FileRelay_SetError("page %u has no local file", static_cast<unsigned>(i));
      return 0;
    }
    // The names are copied, so the caller's array need not outlive this call.
    m_localFiles.emplace_back(localFiles[i]);
  }
  CurlGlobalStart();
  m_multi = curl_multi_init();
  if (!m_multi) {
    FileRelay_SetError("cannot create the HTTP client");
    return 0;
  }
  m_httpHost = host;
  m_port = port;
  m_host = host;
  m_conferenceId = conferenceId;
  m_documentType = documentType;
  m_compressed = compressed;
  m_pageCount = pageCount;
  m_handle = m_nextHandle();
  handle = m_handle;
  // What Run reads, the figures and the stop flag included, is set before Start lets the thread
  // go.
  m_progress.Reset();
  m_stop = false;
  if (!Start()) {
    FileRelay_SetError("cannot start the receiver thread");
    return 0;
  }
  return 1;
}

int CWBFileReceiver::GetProgress3(int& page, int& pagePercent, int& totalPercent) {
  const TransferFigures figures = m_progress.Get();
  page = figures.page;
  pagePercent = figures.pagePercent;
  totalPercent = figures.totalPercent;
  return figures.state;
}

int CWBFileReceiver::Fetch(const std::string& firstUrl, CTempTarget& target,
                           const std::function<void()>& whileWaiting) {
  const FileRelaySettings& settings = FileRelay_Settings();
  CURLM* multi = static_cast<CURLM*>(m_multi);
  // Later hops are compared with the host of the first URL, not with that of the hop before.
  const std::string host = HostOf(firstUrl);
  std::string url = firstUrl;
  for (int redirects = 0;; ++redirects) {
    // WriteBody stores a body whatever its status, so the text of a redirect answer may be in the
    // file and must go before the next request.
    if (!target.Rewind()) {
      m_progress.SetLocalError(target.Error());
      return -1;
    }
    CurlSessionLimits limits;  // plain http; redirects are checked below
    limits.connectTimeoutMs = static_cast<long>(settings.httpConnectTimeoutMs);
    limits.lowSpeedSeconds = static_cast<long>(settings.httpLowSpeedSeconds);
    limits.maxBytes = settings.wbPageCap;
    CCurlSession session(url, limits);
    CURL* easy = session.Easy();
    if (!easy) return -1;
    BodySink sink;
    sink.target = &target;
    sink.cap = settings.wbPageCap;
    sink.progress = &m_progress;
    sink.easy = easy;
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
    curl_multi_add_handle(multi, easy);
    CURLcode result = CURLE_OK;
    bool done = false;
    while (!done && !m_stop) {
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
          result = msg->data.result;
          done = true;
        }
      }
      if (done) break;
      // Waits for network activity, at most 50 ms, so whileWaiting can report finished commits
      // even while the server is silent.
      curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);  // Stop wakes it
      whileWaiting();
    }
    // Status and redirect address are read here because the session ends with this pass of the
    // loop; the easy handle leaves the multi handle before that.
    const long status = session.Status();
    const std::string next = session.RedirectUrl();
    curl_multi_remove_handle(multi, easy);
    // Looked at before the errors, so a transfer cut short by Stop counts as stopped and not as
    // failed.
    if (m_stop) return 0;
    // A body the page's file did not take (a full disk) ends the transfer with a write error.
    if (target.Error() != 0) m_progress.SetLocalError(target.Error());
    if (!done || result != CURLE_OK) return -1;
    if (status == 200) return 1;
    // A redirect is followed only to the same host, at most three times.
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    // The counter starts at 0: answers 0, 1 and 2 may redirect, and a redirect in answer 3 fails,
    // so at most four requests are made for a page.
    if (!redirect || next.empty() || redirects >= kMaxRedirects || HostOf(next) != host) return -1;
    url = next;
  }
}

int CWBFileReceiver::FetchPage(unsigned index, CTempTarget& download, const std::function<void()>& whileWaiting) {
  const std::string url = WbPageUrl(m_httpHost, m_conferenceId, m_folderCp936, index);
  std::string error;
  if (!download.Create(m_localFiles[index], &error)) {
    m_progress.SetLocalError(download.Error());
    return -1;
  }
  return Fetch(url, download, whileWaiting);
}

bool CWBFileReceiver::CommitPage(unsigned index, CTempTarget& download) {
  const std::string& local = m_localFiles[index];
  if (!m_compressed) {
    if (download.Commit()) return true;
    m_progress.SetLocalError(download.Error());
    return false;
  }
  // Compressed: unpack into a new file beside the target, then put it in the target's place.
  const std::string unpacked = UniqueSiblingName(local, ".part");
  try {
    // The download itself is not committed in this branch; the packed file is removed when its
    // CTempTarget is destroyed.
    CGzipDecompressor(download.TempPath().c_str(), FileRelay_Settings().wbPageCap).Convert(unpacked.c_str());
  } catch (const CZipException& e) {
    FileRelay_SetError("%s %s", e.GetErrorMessage(), local.c_str());
    if (e.GetErrorNumber() != 0) m_progress.SetLocalError(e.GetErrorNumber());
    return false;
  }
  if (rename(unpacked.c_str(), local.c_str()) != 0) {
    // errno is read before unlink can overwrite it.
    m_progress.SetLocalError(errno);
    unlink(unpacked.c_str());
    return false;
  }
  return true;
}

DWORD CWBFileReceiver::Run() {
  // Pages are committed on threads of their own while the next pages are fetched here; flushes
  // that run at the same time share the file system's journal commits. They finish in page order
  // as far as the index is concerned: it moves past a page only when that page and every page
  // before it are in place.
  struct PendingCommit {
    unsigned index;
    // Held by pointer so that the target keeps its address when the entry moves into the queue;
    // the commit thread uses that address.
    std::unique_ptr<CTempTarget> download;
    // Declared after download and so destroyed first: the future of an async task waits for the
    // task in its destructor, while the target still exists.
    std::future<bool> done;
  };
  std::deque<PendingCommit> pending;
  bool failed = false;
  auto finishFront = [&] {
    PendingCommit& front = pending.front();
    // Blocks until the commit has ended, unless finishReady found it ready.
    const bool ok = front.done.get();
    // After one failure later pages no longer move the index, even if their own commits succeed.
    if (ok && !failed) {
      m_progress.Update([&](TransferFigures& f) {
        // With 3 pages, finishing page 0 gives page 1 and 33 percent; finishing page 2 gives page
        // 2, the last valid index, and 100 percent.
        f.page = static_cast<int>(std::min<unsigned>(front.index + 1, m_pageCount - 1u));
        f.totalPercent = PercentOf(front.index + 1, m_pageCount);
      });
    }
    failed = failed || !ok;
    pending.pop_front();
  };
  // A page whose commit has ended is reported at once, also while the next page is on its way, so
  // the bar and the whiteboard show each picture as it lands, not one picture late.
  const auto finishReady = [&] {
    // A zero wait only asks for the state. Just the front is asked, so a later page that ends
    // early waits for those before it.
    while (!pending.empty() && pending.front().done.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      finishFront();
    }
  };
  int result = 1;
  for (unsigned i = 0; i < m_pageCount && result == 1 && !failed; ++i) {
    auto download = std::make_unique<CTempTarget>();
    m_progress.Update([](TransferFigures& f) { f.pagePercent = 0; });
    result = m_stop ? 0 : FetchPage(i, *download, finishReady);
    if (result != 1) break;
    m_progress.Update([](TransferFigures& f) { f.pagePercent = 100; });
    // Taken before the move below leaves download null.
    CTempTarget* target = download.get();
    pending.push_back({i, std::move(download),
                       std::async(std::launch::async, [this, i, target] { return CommitPage(i, *target); })});
    while (pending.size() > kCommitsInFlight) finishFront();
    finishReady();
  }
  while (!pending.empty()) finishFront();
  // Reached with no commit still running. A stop leaves the state at 0 and so is not reported as a
  // failure.
  if (result == 0) return 0;
  m_progress.Finish(result == 1 && !failed ? 1 : -1);
  return 0;
}
