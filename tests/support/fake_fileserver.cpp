/*
 * Answers a framed file-transfer protocol on one loopback port and HTTP on another, with faults
 * that a test can switch on. AcceptLoop gives each connection a thread; Serve reads one request
 * and passes it to the handler for its code, while ServeHttp answers one HTTP request. Handlers
 * and test meet in tables under m_lock: files and pages go in, uploads and logs come out.
 * m_changed wakes the Wait methods, pauses, holds and gates. A handler copies its fault when it
 * logs the request, so a later change affects later requests only.
 */
#include "fake_fileserver.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>

#include "framed_peer.h"

namespace fakefs {

namespace {

// A payload opens with one of these codes. An answer has its request's code plus 0x1000, so 0x8003
// is answered by 0x9003; the 0xA001 to 0xA004 codes mark the frames that follow.
constexpr uint16_t kSendFileReq = 0x8001, kRecvFileReq = 0x8002, kSendWebReq = 0x8003, kSendWbReq = 0x8004;
constexpr uint16_t kSendFileAck = 0x9001, kRecvFileAck = 0x9002, kSendWebAck = 0x9003, kSendWbAck = 0x9004;
constexpr uint16_t kData = 0xA001, kItemData = 0xA002, kExtraHead = 0xA003, kExtraData = 0xA004;

// Low byte first: the bytes 0x01 0x80 give 0x8001. The casts through uint8_t keep a char above
// 0x7F from being sign-extended. There is no bounds check here, so callers test the size first.
uint16_t U16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | (static_cast<uint8_t>(s[at + 1]) << 8));
}
uint32_t U32(const std::string& s, size_t at) {
  return static_cast<uint32_t>(U16(s, at)) | (static_cast<uint32_t>(U16(s, at + 2)) << 16);
}
void Put16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, static_cast<uint16_t>(v & 0xFFFF));
  Put16(s, static_cast<uint16_t>(v >> 16));
}
// Drops all but the last `keep` entries once a quarter more have gathered.
template <typename T>
void KeepLast(std::vector<T>& entries, size_t keep) {
  // With keep 100, up to 125 entries stay as they are and 126 are cut to the newest 100, so the
  // cost of shifting is paid only now and then.
  if (entries.size() > keep + keep / 4) entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(keep));
}

// Stops at a NUL, after max bytes or at the end of s, so a field filled to its last byte without a
// terminator is still read whole.
std::string CString(const std::string& s, size_t at, size_t max) {
  std::string out;
  for (size_t i = at; i < s.size() && i < at + max && s[i] != '\0'; ++i) out.push_back(s[i]);
  return out;
}

}  // namespace

CFakeFileServer::CFakeFileServer() = default;

CFakeFileServer::~CFakeFileServer() { Stop(); }

bool CFakeFileServer::Start() { return Start(0, 0); }

bool CFakeFileServer::Start(uint16_t port, uint16_t httpPort) {
  m_listener = std::make_unique<testkit::CLoopbackListener>(port);
  m_httpListener = std::make_unique<testkit::CLoopbackListener>(httpPort);
  // A listener that reports port 0 counts as failed. Neither thread is started unless both ports
  // are listening.
  if (m_listener->Port() == 0 || m_httpListener->Port() == 0) return false;
  m_stop = false;
  m_acceptThread = std::thread([this] { AcceptLoop(m_listener.get(), false); });
  m_httpThread = std::thread([this] { AcceptLoop(m_httpListener.get(), true); });
  return true;
}

void CFakeFileServer::Stop() {
  // The exchange lets one caller do the work: a second Stop, such as the destructor's after an
  // explicit one, returns here.
  if (m_stop.exchange(true)) return;
  // The accept loops see the flag within their 50 ms wait; the listeners close once they are out.
  if (m_acceptThread.joinable()) m_acceptThread.join();
  if (m_httpThread.joinable()) m_httpThread.join();
  if (m_listener) m_listener->Close();
  if (m_httpListener) m_httpListener->Close();
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Shut down rather than closed: a handler blocked in send or recv returns, while its own
    // thread still owns the descriptor and closes it.
    for (int fd : m_fds) shutdown(fd, SHUT_RDWR);
  }
  // Wakes the handlers waiting on a gate, a hold or a pause, which JoinAll would otherwise wait
  // for. As m_lock was taken after the flag was set, a waiter has either seen the flag or is
  // already waiting for this call.
  m_changed.notify_all();
  m_threads.JoinAll();
}

uint16_t CFakeFileServer::Port() const { return m_listener ? m_listener->Port() : 0; }
uint16_t CFakeFileServer::HttpPort() const { return m_httpListener ? m_httpListener->Port() : 0; }

void CFakeFileServer::AcceptLoop(testkit::CLoopbackListener* listener, bool http) {
  while (!m_stop) {
    // Runs on each round, about every 50 ms when idle, so threads of ended connections are
    // collected while the server is running.
    m_threads.JoinFinished();
    {
      // The request logs keep their last lines only: a long run keeps no history of them.
      std::lock_guard<std::mutex> guard(m_lock);
      KeepLast(m_log, kKeptLogLines);
      KeepLast(m_httpHeaders, kKeptLogLines);
      KeepLast(m_httpPosts, kKeptLogLines);
    }
    std::unique_ptr<testkit::CFramedPeer> peer = listener->Accept(2, 50);
    if (!peer) continue;
    std::lock_guard<std::mutex> guard(m_lock);
    // Looked at again after the accept: a connection that arrives just as Stop sets the flag gets
    // no thread.
    if (m_stop) break;
    m_fds.push_back(peer->Fd());
    ++m_open;
    const int connection = ++m_connectionCount;
    // The lambda is stored in a std::function, which needs a copyable callable; a captured
    // unique_ptr would make it move-only, hence the shared_ptr.
    m_threads.Start(connection, [this, http, connection, p = std::shared_ptr<testkit::CFramedPeer>(std::move(peer))] {
      if (http) ServeHttp(p->Fd());
      else Serve(p->Fd());
      {
        std::lock_guard<std::mutex> g(m_lock);
        m_fds.erase(std::remove(m_fds.begin(), m_fds.end(), p->Fd()), m_fds.end());
      }
      p->Close();  // after it left the list that Stop shuts down
      m_threads.Finished(connection);
    });
  }
}

// Runs at the end of a handler, before its thread closes the descriptor. WaitNoConnections
// therefore reports that the handlers are done, not that their threads have been joined.
void CFakeFileServer::ConnectionEnded() {
  std::lock_guard<std::mutex> guard(m_lock);
  --m_open;
  m_changed.notify_all();
}

bool CFakeFileServer::Pause(unsigned ms) {
  std::unique_lock<std::mutex> guard(m_lock);
  // wait_for gives the predicate's value, which is true on a stop, so the negation yields true
  // when the whole time has passed. Notifications for other reasons only make it check again.
  return !m_changed.wait_for(guard, std::chrono::milliseconds(ms), [this] { return m_stop.load(); });
}

bool CFakeFileServer::WriteRaw(int fd, const void* data, size_t length) {
  const auto* p = static_cast<const char*>(data);
  while (length > 0) {
    // send may take just part of the data, hence the loop. MSG_NOSIGNAL turns a connection closed
    // by the peer into an error return instead of a SIGPIPE that could end the process.
    const ssize_t n = send(fd, p, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// An 8-byte payload goes out as FE 00 08 00 FE 00 and the 8 bytes, 14 in all. The length field has
// 16 bits, so a payload must not exceed 65535 bytes.
bool CFakeFileServer::WriteFrame(int fd, const std::string& payload) {
  std::string frame;
  frame.push_back(static_cast<char>(0xFE));
  frame.push_back(0);
  Put16(frame, static_cast<uint16_t>(payload.size()));
  frame.push_back(static_cast<char>(0xFE));
  frame.push_back(0);
  frame += payload;
  return WriteRaw(fd, frame.data(), frame.size());
}

// Reads exactly one kind-2 frame, waking every 50 ms to see a stop (and the deadline).
bool CFakeFileServer::ReadFrame(int fd, std::string& payload,
                                std::optional<std::chrono::steady_clock::time_point> deadline) {
  auto readExact = [&](char* out, size_t length) {
    size_t done = 0;
    while (done < length) {
      pollfd pfd{fd, POLLIN, 0};
      const int ready = poll(&pfd, 1, 50);
      // Both checks come before the read, so data that arrives together with a stop or after the
      // deadline is left unread. Without a deadline the wait ends only by data, the end of the
      // connection or a stop.
      if (m_stop) return false;
      if (deadline && std::chrono::steady_clock::now() >= *deadline) return false;
      if (ready <= 0) continue;
      const ssize_t n = recv(fd, out + done, length - done, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  };
  unsigned char header[6];
  if (!readExact(reinterpret_cast<char*>(header), 6)) return false;
  if (header[0] != 0xFE || header[4] != 0xFE) return false;
  // Low byte first: 0x2C at offset 2 and 0x01 at offset 3 give 300.
  const size_t length = header[2] | (header[3] << 8);
  payload.assign(length, '\0');
  // An empty frame counts as read; the callers' size checks deal with it.
  return length == 0 || readExact(payload.data(), length);
}

void CFakeFileServer::Log(const std::string& line) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_log.push_back(line);
  m_changed.notify_all();
}

void CFakeFileServer::Serve(int fd) {
  std::string request;
  // One deadline covers the whole first frame, however slowly its bytes arrive. The frames that
  // handlers read later have none.
  const auto hello = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_helloTimeoutMs.load());
  if (ReadFrame(fd, request, hello) && request.size() >= 2) {
    switch (U16(request, 0)) {
      case kSendFileReq: ServeSendFile(fd, request); break;
      case kRecvFileReq: ServeRecvFile(fd, request); break;
      case kSendWebReq: ServeSendWeb(fd, request); break;
      case kSendWbReq: ServeSendWb(fd, request); break;
      default: Log("UNKNOWN"); break;
    }
  }
  // The handlers return to this point on each of their paths, so the open count goes down once per
  // connection.
  ConnectionEnded();
}

namespace {
// The ack for a fault: status 1, or one byte short, or nothing.
bool ShapeAck(SendFault fault, std::string& ack) {
  // An ack starts with a two-byte code and a two-byte status, so index 2 is the low byte of the
  // status. A false result tells the caller to send nothing.
  if (fault == SendFault::BadStatus) ack[2] = 1;
  if (fault == SendFault::WrongAckLength) ack.pop_back();
  return fault != SendFault::NoAnswer;
}
}  // namespace

void CFakeFileServer::ServeSendFile(int fd, const std::string& request) {
  // Fixed layout of 20 bytes, of which the conference at offset 4 and the announced size at offset
  // 16 are used.
  if (request.size() != 20) {
    Log("SENDFILE bad length");
    return;
  }
  const uint32_t conf = U32(request, 4), size = U32(request, 16);
  uint32_t id;
  SendFault fault;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_log.push_back("SENDFILE conf=" + std::to_string(conf) + " size=" + std::to_string(size));
    fault = m_sendFault;
    // The number is used up even by a request with a fault, but only one without gets an upload
    // entry. AddFile draws from the same counter, so an upload and a file do not share an id.
    id = m_nextId++;
    if (fault == SendFault::None) m_uploads[id] = StoredUpload{conf, size, {}, {}, false};
  }
  std::string ack;
  Put16(ack, kSendFileAck);
  Put16(ack, 0);
  Put32(ack, id);
  if (!ShapeAck(fault, ack) || !WriteFrame(fd, ack) || fault != SendFault::None) {
    Pause(100);  // let the client read what it got before the connection ends
    return;
  }
  std::string frame;
  // Reads until the client closes, a stop comes or a frame has the wrong code. Reaching the
  // announced size does not end the loop, so surplus data is recorded too.
  while (ReadFrame(fd, frame)) {
    std::lock_guard<std::mutex> guard(m_lock);
    StoredUpload& up = m_uploads[id];
    if (frame.size() < 2 || U16(frame, 0) != kData) {
      m_log.push_back("SENDFILE bad data frame");
      break;
    }
    up.data.append(frame, 2, std::string::npos);
    // The recorded length includes the two code bytes: a piece of 1000 bytes is noted as 1002.
    up.frames.push_back(frame.size());
    if (up.data.size() >= up.announced) up.complete = true;
    m_changed.notify_all();
  }
}

void CFakeFileServer::ServeRecvFile(int fd, const std::string& request) {
  if (request.size() != 16) {
    Log("RECVFILE bad length");
    return;
  }
  const uint32_t conf = U32(request, 4), id = U32(request, 8);
  RecvFault fault;
  size_t chunk;
  std::optional<std::string> file;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_log.push_back("RECVFILE conf=" + std::to_string(conf) + " id=" + std::to_string(id));
    fault = m_recvFault;
    // At least 1, because a step of 0 would keep the send loop from advancing. The upper limit
    // leaves room for the two-byte code within the 16-bit frame length: 65528 + 2 = 65530.
    chunk = std::max<size_t>(1, std::min<size_t>(m_recvChunk, 65528));
    if (auto it = m_files.find(id); it != m_files.end()) file = it->second;
  }
  std::string ack;
  Put16(ack, kRecvFileAck);
  // Status 1 stands for an unknown id as well as for the BadStatus fault; the size field still
  // tells the file's size when the file exists.
  Put16(ack, (file && fault != RecvFault::BadStatus) ? 0 : 1);
  Put32(ack, fault == RecvFault::SizeZero ? 0 : static_cast<uint32_t>(file ? file->size() : 0));
  if (fault == RecvFault::WrongAckLength) ack.pop_back();
  if (!WriteFrame(fd, ack)) return;
  if (!file || fault == RecvFault::BadStatus || fault == RecvFault::WrongAckLength || fault == RecvFault::SizeZero) {
    Pause(100);
    return;
  }
  std::string data = *file;
  // The ack has already named the real size, so a 100-byte file is announced as 100 and arrives as
  // 110.
  if (fault == RecvFault::MoreThanAnnounced) data.append(10, 'X');
  for (size_t at = 0; at < data.size(); at += chunk) {
    {
      std::unique_lock<std::mutex> guard(m_lock);
      // While the gate is on, each frame costs one token: after ReleaseFrames(2) two frames leave
      // and the third waits here. With the gate off nothing is taken.
      m_changed.wait(guard, [this] { return m_stop || !m_gated || m_gateTokens > 0; });
      if (m_stop) return;
      if (m_gated) --m_gateTokens;
    }
    std::string frame;
    Put16(frame, kData);
    // With this fault the first frame holds the code alone, yet the loop moves on by a full chunk.
    // For a 100-byte file and a chunk of 40, the client gets bytes 40 to 99 and not the first 40.
    if (!(fault == RecvFault::TwoByteFrame && at == 0)) frame.append(data, at, chunk);
    if (!WriteFrame(fd, frame)) return;
    if (fault == RecvFault::CloseMidway) return;
    if (fault == RecvFault::Stall) {
      // Silence until the client gives up or the server stops.
      pollfd pfd{fd, POLLIN, 0};
      // poll gives 0 while the client is silent; data from it or its closing ends the wait.
      while (!m_stop && poll(&pfd, 1, 50) == 0) {
      }
      return;
    }
  }
  // Keep the connection until the client closes it.
  std::string ignored;
  while (ReadFrame(fd, ignored)) {
  }
}

void CFakeFileServer::ServeSendWeb(int fd, const std::string& request) {
  // 20 fixed bytes and then the folder name, whose length is at offset 18: a 6-byte name makes a
  // request of 26 bytes.
  if (request.size() < 20 || request.size() != 20u + U16(request, 18)) {
    Log("SENDWEB bad length");
    return;
  }
  WebUpload up;
  up.conferenceId = U32(request, 4);
  up.extension = CString(request, 8, 10);
  up.folderName = CString(request, 20, request.size() - 20);
  std::string url, path;
  SendFault fault;
  size_t index;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_log.push_back("SENDWEB conf=" + std::to_string(up.conferenceId) + " ext=" + up.extension +
                    " name=" + up.folderName);
    url = m_webUrl;
    path = m_webServerPath;
    fault = m_sendFault;
    // The position is kept rather than a reference, because another connection may append to m_web
    // and move its elements. The loop below looks the entry up afresh under the lock for each
    // frame.
    index = m_web.size();
    m_web.push_back(up);
  }
  std::string ack;
  Put16(ack, kSendWebAck);
  Put16(ack, 0);
  // Both lengths come before both strings, so the client can split the joined text that follows.
  Put16(ack, static_cast<uint16_t>(url.size()));
  Put16(ack, static_cast<uint16_t>(path.size()));
  ack += url;
  ack += path;
  if (ShapeAck(fault, ack) && WriteFrame(fd, ack) && fault == SendFault::None) {
    std::string frame;
    // The hold is checked between frames: one set while ReadFrame is already waiting takes effect
    // after that frame.
    while (WaitUnheld() && ReadFrame(fd, frame) && frame.size() >= 2) {
      std::lock_guard<std::mutex> guard(m_lock);
      WebUpload& w = m_web[index];
      const uint16_t code = U16(frame, 0);
      // kData announces the page size and kItemData brings the page's bytes. kExtraHead opens an
      // extra file, with its size at offset 4, name length at 8 and name at 12, so a 5-byte name
      // makes 17 bytes. kExtraData adds to the extra file opened last.
      if (code == kData && frame.size() == 8) {
        w.pageSize = U32(frame, 4);
      } else if (code == kItemData) {
        w.page.append(frame, 2, std::string::npos);
      } else if (code == kExtraHead && frame.size() >= 12 && frame.size() == 12u + U32(frame, 8)) {
        w.extras.emplace_back(CString(frame, 12, frame.size() - 12), std::string());
        w.extraSizes.push_back(U32(frame, 4));
      } else if (code == kExtraData && !w.extras.empty()) {
        w.extras.back().second.append(frame, 2, std::string::npos);
      } else {
        m_log.push_back("SENDWEB bad frame");
        break;
      }
    }
  } else {
    Pause(100);
  }
  std::lock_guard<std::mutex> guard(m_lock);
  // Set after a fault or a broken frame as well, so WaitWebClosed counts failed uploads together
  // with good ones.
  m_web[index].closed = true;
  m_changed.notify_all();
}

void CFakeFileServer::ServeSendWb(int fd, const std::string& request) {
  if (request.size() != 12) {
    Log("SENDWB bad length");
    return;
  }
  WbUpload up;
  up.conferenceId = U32(request, 4);
  up.pageCount = U16(request, 8);
  up.documentType = static_cast<uint8_t>(request[10]);
  SendFault fault;
  size_t index;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    up.folder = m_wbFolder;
    m_log.push_back("SENDWB conf=" + std::to_string(up.conferenceId) + " pages=" + std::to_string(up.pageCount) +
                    " type=" + std::to_string(up.documentType));
    fault = m_sendFault;
    index = m_wb.size();
    m_wb.push_back(up);
  }
  std::string ack;
  Put16(ack, kSendWbAck);
  Put16(ack, 0);
  Put16(ack, static_cast<uint16_t>(up.folder.size()));
  ack += up.folder;
  if (ShapeAck(fault, ack) && WriteFrame(fd, ack) && fault == SendFault::None) {
    std::string frame;
    // -1 means that no page has been opened; page bytes sent before a page head are then logged as
    // a bad frame.
    int current = -1;
    while (WaitUnheld() && ReadFrame(fd, frame) && frame.size() >= 2) {
      std::lock_guard<std::mutex> guard(m_lock);
      WbUpload& w = m_wb[index];
      const uint16_t code = U16(frame, 0);
      if (code == kData && frame.size() == 12) {
        current = U16(frame, 2);
        // Pages may come in any order: page 3 arriving first makes the list four long, with 0 to 2
        // empty.
        if (w.pages.size() <= static_cast<size_t>(current)) w.pages.resize(static_cast<size_t>(current) + 1);
        // The page is open to HTTP from its head on, empty at first. Page 2 of folder abc in
        // conference 7 gets the path /WBShare/7/abc/abc2.
        m_wbPages["/WBShare/" + std::to_string(w.conferenceId) + "/" + w.folder + "/" + w.folder +
                  std::to_string(current)] = std::string();
      } else if (code == kItemData && current >= 0) {
        w.pages[static_cast<size_t>(current)].append(frame, 2, std::string::npos);
        const std::string path = "/WBShare/" + std::to_string(w.conferenceId) + "/" + w.folder + "/" + w.folder +
                                 std::to_string(current);
        // Copied whole after each piece, so an HTTP request during the upload gets what has
        // arrived so far.
        m_wbPages[path] = w.pages[static_cast<size_t>(current)];
      } else {
        m_log.push_back("SENDWB bad frame");
        break;
      }
    }
  } else {
    Pause(100);
  }
  std::lock_guard<std::mutex> guard(m_lock);
  m_wb[index].closed = true;
  m_changed.notify_all();
}

void CFakeFileServer::ServeHttp(int fd) {
  std::string request;
  char buffer[4096];
  const auto hello = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_helloTimeoutMs.load());
  // Ends at the blank line after the headers, at 16384 bytes or at the deadline. Whatever has come
  // by then is still parsed below.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
    pollfd pfd{fd, POLLIN, 0};
    const int ready = poll(&pfd, 1, 50);
    if (m_stop || std::chrono::steady_clock::now() >= hello) break;
    if (ready <= 0) continue;
    const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<size_t>(n));
  }
  const size_t sp1 = request.find(' ');
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the path is the two characters from 4. A
  // missing first space is carried over as npos and ends the request below.
  const size_t sp2 = sp1 == std::string::npos ? sp1 : request.find(' ', sp1 + 1);
  if (sp2 == std::string::npos) {
    ConnectionEnded();
    return;
  }
  const std::string method = request.substr(0, sp1);
  const std::string path = request.substr(sp1 + 1, sp2 - sp1 - 1);
  // A POST's body: as many bytes as its Content-Length says (at most 1 MiB), after the headers.
  std::string postType;
  std::string postBody;
  const size_t headEnd = request.find("\r\n\r\n");
  if (method == "POST" && headEnd != std::string::npos) {
    size_t length = 0;
    for (size_t at = 0, end; (end = request.find("\r\n", at)) != std::string::npos && end < headEnd; at = end + 2) {
      std::string line = request.substr(at, end - at);
      std::string name = line.substr(0, line.find(':'));
      // Lower case for the comparison, since HTTP header names may be written in any case.
      for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      std::string value = line.find(':') == std::string::npos ? "" : line.substr(line.find(':') + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      if (name == "content-length") length = std::min<size_t>(strtoul(value.c_str(), nullptr, 10), 1u << 20);
      if (name == "content-type") postType = value;
    }
    // The reads above may have gone past the headers; those bytes are the start of the body.
    postBody = request.substr(headEnd + 4);
    while (postBody.size() < length && !m_stop) {
      pollfd pfd{fd, POLLIN, 0};
      const int ready = poll(&pfd, 1, 50);
      if (ready <= 0) continue;
      const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
      if (n <= 0) break;
      postBody.append(buffer, static_cast<size_t>(n));
    }
    // Bytes beyond the stated length are cut off, while a body that ended early stays short and is
    // not padded.
    postBody.resize(std::min(postBody.size(), length));
  }
  // Pages and faults are known by their decoded path; the log keeps the path as requested.
  std::string decoded;
  for (size_t i = 0; i < path.size(); ++i) {
    // "%20" becomes one space, and i skips the two digits. A percent sign without two hex digits
    // after it is kept as it is.
    if (path[i] == '%' && i + 2 < path.size() && isxdigit(static_cast<unsigned char>(path[i + 1])) &&
        isxdigit(static_cast<unsigned char>(path[i + 2]))) {
      decoded.push_back(static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      decoded.push_back(path[i]);
    }
  }
  HttpFault fault;
  std::optional<std::string> page;
  std::string pageType = "application/octet-stream";
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_log.push_back(method + " " + path);
    std::vector<std::string> lines;
    // Stops at the blank line, where end equals at. The request line is the first entry of the
    // list.
    for (size_t at = 0, end; (end = request.find("\r\n", at)) != std::string::npos && end > at; at = end + 2)
      lines.push_back(request.substr(at, end - at));
    m_httpHeaders.push_back(std::move(lines));
    if (auto it = m_httpFaults.find(decoded); it != m_httpFaults.end()) fault = it->second;
    if (auto it = m_wbPages.find(decoded); it != m_wbPages.end()) page = it->second;
    if (method == "POST") {
      m_httpPosts.push_back({decoded, postType, postBody});
      // A POST to a path that has no page still gets an answer, a small page naming the path; a
      // registered page comes first.
      if (!page) page = "<html><head><title>posted</title></head><body>posted to " + decoded + "</body></html>";
      m_changed.notify_all();
    }
    if (auto it = m_httpTypes.find(decoded); it != m_httpTypes.end()) pageType = it->second;
    else if (method == "POST") pageType = "text/html; charset=utf-8";
  }
  auto respond = [&](int status, const char* reason, const std::string& extra) {
    const std::string body = std::to_string(status) + " " + reason + "\n";
    const std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n" + extra + "Connection: close\r\n\r\n";
    WriteRaw(fd, head.data(), head.size());
    WriteRaw(fd, body.data(), body.size());
  };
  // The fault's status is looked at before the page, so a redirect or a refusal works for a path
  // that has no page.
  if (fault.status == 301 || fault.status == 302) {
    respond(fault.status, "Moved", "Location: " + fault.location + "\r\n");
  } else if (fault.status != 200) {
    respond(fault.status, "Refused", "");
  } else if (!page && fault.oversizeBytes == 0) {
    respond(404, "Not Found", "");
  } else if (fault.chunked) {
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    WriteRaw(fd, head.data(), head.size());
    // Each chunk is its size in hex, a line end, the data and a line end: a page of 5000 bytes
    // goes out as chunks of 1000 and 388 hex.
    for (size_t at = 0; at < page->size(); at += 4096) {
      const size_t n = std::min<size_t>(4096, page->size() - at);
      char size[32];
      snprintf(size, sizeof(size), "%zx\r\n", n);
      if (!WriteRaw(fd, size, strlen(size)) || !WriteRaw(fd, page->data() + at, n) || !WriteRaw(fd, "\r\n", 2)) break;
    }
    WriteRaw(fd, "0\r\n\r\n", 5);
  } else if (fault.oversizeBytes > 0) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(fault.oversizeBytes) +
                             "\r\nConnection: close\r\n\r\n";
    WriteRaw(fd, head.data(), head.size());
    // One block is sent again and again, so a huge body never has to be held in memory.
    std::string block(65536, 'Z');
    for (uint64_t sent = 0; sent < fault.oversizeBytes && !m_stop;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), fault.oversizeBytes - sent));
      if (!WriteRaw(fd, block.data(), n)) break;
      sent += n;
    }
  } else {
    const std::string& body = *page;
    // A body of 100 bytes with a delta of 20 is announced as 120 and sent as 100, so the client
    // waits for bytes that do not come. With a delta of -20 it is announced as 80 and cut to 80.
    const long announced = static_cast<long>(body.size()) + fault.contentLengthDelta;
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + pageType + "\r\nContent-Length: " +
                             std::to_string(announced) + "\r\nConnection: close\r\n\r\n";
    WriteRaw(fd, head.data(), head.size());
    // A gated body waits for its token; a server that stops meanwhile sends none.
    const bool released = !fault.gated || [this] {
      std::unique_lock<std::mutex> guard(m_lock);
      // The headers have gone out by now, so the client knows the length while it waits. Tokens
      // come from the same store as those for gated file frames, but here one is needed whatever
      // SetRecvGate says.
      m_changed.wait(guard, [this] { return m_stop || m_gateTokens > 0; });
      if (m_stop) return false;
      --m_gateTokens;
      return true;
    }();
    if (!released) {
    } else if (fault.stallBody) {
      // Sends half of the body and then stays silent, with the connection open, until the client
      // sends or closes or the server stops.
      WriteRaw(fd, body.data(), body.size() / 2);
      pollfd pfd{fd, POLLIN, 0};
      while (!m_stop && poll(&pfd, 1, 50) == 0) {
      }
    } else if (fault.slowChunkMs > 0) {
      for (size_t at = 0; at < body.size(); at += 1024) {
        // Pause returns false on a stop, which ends a slow body early instead of holding up the
        // join.
        if (!WriteRaw(fd, body.data() + at, std::min<size_t>(1024, body.size() - at)) || !Pause(fault.slowChunkMs))
          break;
      }
    } else {
      // The max keeps a negative announced length from turning into a huge size_t.
      WriteRaw(fd, body.data(), std::min<size_t>(body.size(), static_cast<size_t>(std::max<long>(announced, 0))));
    }
  }
  // Tells the client that the answer is over. The descriptor itself is closed by the connection's
  // thread, after it has left m_fds.
  shutdown(fd, SHUT_WR);
  ConnectionEnded();
}

// Shares its table with the pages that uploads create, so adding a path again replaces its bytes.
// A content type set earlier for the path stays in force.
void CFakeFileServer::AddHttpFile(const std::string& path, const std::string& bytes) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_wbPages[path] = bytes;
}
void CFakeFileServer::AddHttpFile(const std::string& path, const std::string& bytes, const std::string& contentType) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_wbPages[path] = bytes;
  m_httpTypes[path] = contentType;
}

std::vector<CFakeFileServer::HttpPost> CFakeFileServer::HttpPosts() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_httpPosts;
}

bool CFakeFileServer::WaitHttpPosts(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_lock);
  // count is compared with the number of posts kept in the log, so posts made before this call
  // count too.
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_httpPosts.size() >= count; });
}

std::vector<std::vector<std::string>> CFakeFileServer::HttpRequestHeaders() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_httpHeaders;
}

void CFakeFileServer::SetRecvFault(RecvFault fault) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_recvFault = fault;
}
void CFakeFileServer::SetRecvGate(bool gated) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_gated = gated;
  // Frames already waiting at the gate wake up and go on when it has been turned off.
  m_changed.notify_all();
}
void CFakeFileServer::ReleaseFrames(int count) {
  std::lock_guard<std::mutex> guard(m_lock);
  // Tokens add up and stay until they are used, so they can be released before the frames that
  // need them.
  m_gateTokens += count;
  m_changed.notify_all();
}
void CFakeFileServer::SetUploadHold(bool hold) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_hold = hold;
  m_changed.notify_all();
}
bool CFakeFileServer::WaitUnheld() {
  std::unique_lock<std::mutex> guard(m_lock);
  m_changed.wait(guard, [this] { return m_stop || !m_hold; });
  // False only on a stop, which ends the upload loop that called it.
  return !m_stop;
}
void CFakeFileServer::SetSendFault(SendFault fault) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_sendFault = fault;
}
void CFakeFileServer::SetRecvChunk(size_t bytes) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_recvChunk = bytes;
}
void CFakeFileServer::SetWebAck(const std::string& url, const std::string& serverPath) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_webUrl = url;
  m_webServerPath = serverPath;
}
void CFakeFileServer::SetWbFolder(const std::string& folder) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_wbFolder = folder;
}
void CFakeFileServer::SetHttpFault(const std::string& path, const HttpFault& fault) {
  std::lock_guard<std::mutex> guard(m_lock);
  // Applies to each later request for the path until it is replaced. The key is compared with the
  // decoded path, so it is given without percent codes.
  m_httpFaults[path] = fault;
}

uint32_t CFakeFileServer::AddFile(const std::string& bytes) {
  std::lock_guard<std::mutex> guard(m_lock);
  const uint32_t id = m_nextId++;
  m_files[id] = bytes;
  return id;
}

void CFakeFileServer::AddWbPage(uint32_t conferenceId, const std::string& folder, unsigned index,
                                const std::string& bytes) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_wbPages["/WBShare/" + std::to_string(conferenceId) + "/" + folder + "/" + folder + std::to_string(index)] = bytes;
}

std::optional<StoredUpload> CFakeFileServer::Stored(uint32_t id) {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_uploads.find(id);
  if (it == m_uploads.end()) return std::nullopt;
  // Hands out a copy, which does not change while the upload goes on.
  return it->second;
}

bool CFakeFileServer::WaitComplete(uint32_t id, int timeoutMs) {
  std::unique_lock<std::mutex> guard(m_lock);
  return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
    auto it = m_uploads.find(id);
    // An id that is not known yet is waited for like an unfinished upload, so the call may come
    // before the client's request.
    return it != m_uploads.end() && it->second.complete;
  });
}

std::vector<WebUpload> CFakeFileServer::WebUploads() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_web;
}

std::vector<WbUpload> CFakeFileServer::WbUploads() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_wb;
}

bool CFakeFileServer::WaitWebClosed(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> guard(m_lock);
  return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
    // Counts all closed uploads since the server was made, so a test with several uploads has to
    // raise count each time.
    return static_cast<size_t>(std::count_if(m_web.begin(), m_web.end(), [](const WebUpload& w) { return w.closed; })) >=
           count;
  });
}

bool CFakeFileServer::WaitWbClosed(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> guard(m_lock);
  return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
    return static_cast<size_t>(std::count_if(m_wb.begin(), m_wb.end(), [](const WbUpload& w) { return w.closed; })) >=
           count;
  });
}

std::vector<std::string> CFakeFileServer::RequestLog() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_log;
}

bool CFakeFileServer::WaitNoConnections(int timeoutMs) {
  std::unique_lock<std::mutex> guard(m_lock);
  return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return m_open.load() == 0; });
}

}  // namespace fakefs
