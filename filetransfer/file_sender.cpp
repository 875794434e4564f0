/*
 * Uploads one file in two stages. StartTransfer opens the file, connects and completes the
 * handshake on the caller's thread, because the server's file id is returned as the handle.
 * BeginTransfer then starts the thread, whose Run sends the data through SendBody and updates the
 * progress. Both stages use m_buffer, which works because the handshake is over before the thread
 * starts.
 */
#include "file_sender.h"

#include <algorithm>

#include "ftp_protocol.h"

CFileSender::CFileSender() : CWorkerThread("File Sender thread"), m_buffer(ftp::kMessageBuffer) {}

CFileSender::~CFileSender() { CFileSender::Stop(); }

int CFileSender::GetProgress(int& percent) {
  const TransferFigures figures = m_progress.Get();
  percent = figures.totalPercent;
  return figures.state;
}

bool CFileSender::Connect(const char* host, WORD port, int conferenceId) {
  if (!host) {
    FileRelay_SetError("no server address");
    return false;
  }
  m_stream = ConnectStream(host, port);
  if (!m_stream) {
    FileRelay_SetError("cannot connect to the file server %s:%u", host, static_cast<unsigned>(port));
    return false;
  }
  m_host = host;
  m_port = port;
  m_conferenceId = conferenceId;
  return true;
}

int CFileSender::StartTransfer(const char* host, WORD port, int conferenceId, const char* localFile,
                               uint32_t& handle) {
  FileRelay_ClearError();
  if (IsStarted()) {
    FileRelay_SetError("the transfer was already started");
    return 0;
  }
  if (!localFile) {
    FileRelay_SetError("no file to send");
    return 0;
  }
  uint64_t size = 0;
  std::string error;
  m_file = OpenSourceFile(localFile, &size, &error);
  if (!m_file.IsOpen()) {
    FileRelay_SetError("%s", error.c_str());
    return 0;
  }
  // The size travels as a u32; an empty file could never complete.
  if (size == 0 || size > 0xFFFFFFFFull) {
    FileRelay_SetError("\"%s\" cannot be sent: %s", localFile, size == 0 ? "the file is empty" : "4 GiB or more");
    m_file.Reset();
    return 0;
  }
  if (!Connect(host, port, conferenceId)) {
    m_file.Reset();
    return 0;
  }
  const size_t length = ftp::BuildSendFileReq(m_buffer.data(), static_cast<uint32_t>(conferenceId),
                                              static_cast<uint32_t>(size));
  uint32_t fileId = 0;
  if (!SendFrame(length) ||
      !ftp::ParseFileAck(m_buffer.data(), ReceiveReply(m_stream.get(), m_buffer.data(), ftp::kMessageBuffer),
                         ftp::FTP_SENDFILE_ACK, &fileId)) {
    FileRelay_SetError("the file server refused the upload of \"%s\" or did not answer", localFile);
    m_stream.reset();
    m_file.Reset();
    return 0;
  }
  // On failure BeginTransfer has already released the stream and the file, and handle keeps the
  // caller's value.
  if (!BeginTransfer(fileId, static_cast<uint32_t>(size))) return 0;
  handle = fileId;
  return 1;
}

bool CFileSender::BeginTransfer(uint32_t handle, uint32_t totalSize) {
  // All of this is set before Start, because Run reads the size at once and SendBody checks m_stop
  // before its first frame.
  m_handle = handle;
  m_size = totalSize;
  m_sent = 0;
  m_progress.Reset();
  m_stop = false;
  if (Start()) return true;
  FileRelay_SetError("cannot start the sender thread");
  m_stream.reset();
  m_file.Reset();
  return false;
}

bool CFileSender::SendFrame(size_t length) {
  return TcpStream_Send(m_stream.get(), m_buffer.data(), static_cast<DWORD>(length)) != 0;
}

int CFileSender::SendBody(int fd, uint64_t size, uint16_t code, const std::function<void(size_t)>& onChunk) {
  uint64_t done = 0;
  while (done < size) {
    if (m_stop) return 0;
    // With full reads, 70000 bytes go out as 32768, 32768 and 4464; a short read only makes a
    // smaller frame.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(ftp::kMaxChunk, size - done));
    // The data are read in behind the two bytes kept for the code, so the frame leaves from one
    // buffer without another copy.
    const long n = ReadSome(fd, m_buffer.data() + 2, want);
    if (n <= 0) return -1;  // a read error, or the file ended before its size
    PutU16(m_buffer.data(), code);
    // Stop closes the connection to wake a blocked send, so a failed send counts as an error only
    // when no stop was asked for.
    if (!SendFrame(static_cast<size_t>(n) + 2)) return m_stop ? 0 : -1;
    done += static_cast<uint64_t>(n);
    onChunk(static_cast<size_t>(n));
  }
  return 1;
}

DWORD CFileSender::Run() {
  const uint32_t size = m_size.load();
  const int result = SendBody(m_file.Get(), size, ftp::FTP_DATA, [this, size](size_t n) {
    // While the transfer runs only this thread writes m_sent, so a separate load and store lose no
    // count.
    const uint32_t sent = m_sent.load() + static_cast<uint32_t>(n);
    m_sent = sent;
    m_progress.Update([&](TransferFigures& f) { f.totalPercent = PercentOf(sent, size); });
  });
  if (result != 0) m_progress.Finish(result);
  return 0;
}

void CFileSender::Stop() {
  m_stop = true;
  if (m_stream) m_stream->Close();
  // The join comes before the releases, because the thread uses the stream and the file until Run
  // returns.
  Join();
  m_stream.reset();
  m_file.Reset();
}
