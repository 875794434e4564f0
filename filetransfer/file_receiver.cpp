/*
 * Downloads one file on a worker thread. StartTransfer prepares the target and the state, then Run
 * carries out Receive: connect, request, acknowledgement with the size, data frames, commit. The
 * caller polls m_progress meanwhile and must call Stop before starting another transfer, since a
 * finished thread still counts as started until it is joined.
 */
#include "file_receiver.h"

#include "ftp_protocol.h"

CFileReceiver::CFileReceiver() : CWorkerThread("File Receiver Thread"), m_buffer(ftp::kMessageBuffer) {}

// The derived part is already gone here, so a derived class whose thread uses its own members must
// stop it in its own destructor.
CFileReceiver::~CFileReceiver() { CFileReceiver::Stop(); }

int CFileReceiver::GetProgress(int& percent) {
  const TransferFigures figures = m_progress.Get();
  percent = figures.totalPercent;
  return figures.state;
}

int CFileReceiver::StartTransfer(const char* host, WORD port, int conferenceId, uint32_t fileId,
                                 const char* localFile) {
  FileRelay_ClearError();
  if (IsStarted()) {
    FileRelay_SetError("the transfer was already started");
    return 0;
  }
  if (!host || !localFile) {
    FileRelay_SetError("no server address or no local file");
    return 0;
  }
  m_stream.reset(TcpStream_Create(2));
  std::string error;
  // A bad local path fails here, on the caller's thread; a failed connection shows only later, as
  // progress state -1.
  if (!m_stream || !m_target.Create(localFile, &error)) {
    FileRelay_SetError("%s", error.empty() ? "cannot create the connection" : error.c_str());
    m_stream.reset();
    return 0;
  }
  m_stream->SetTimings(FileRelay_Settings().stream);
  m_host = host;
  m_port = port;
  m_handle = fileId;
  m_conferenceId = conferenceId;
  m_size = 0;
  m_received = 0;
  m_progress.Reset();
  m_stop = false;
  if (!Start()) {
    FileRelay_SetError("cannot start the receiver thread");
    m_target.Discard();
    m_stream.reset();
    return 0;
  }
  return 1;
}

int CFileReceiver::Receive() {
  if (!TcpStream_Connect(m_stream.get(), m_host.c_str(), m_port)) return m_stop ? 0 : -1;
  // A stop that came during the connect closed nothing yet: see it before waiting on the socket.
  if (m_stop) return 0;
  const size_t length = ftp::BuildRecvFileReq(m_buffer.data(), static_cast<uint32_t>(m_conferenceId), m_handle);
  if (!TcpStream_Send(m_stream.get(), m_buffer.data(), static_cast<DWORD>(length))) return m_stop ? 0 : -1;
  uint32_t size = 0;
  const DWORD reply = ReceiveReply(m_stream.get(), m_buffer.data(), ftp::kMessageBuffer);
  if (m_stop) return 0;
  if (!ftp::ParseFileAck(m_buffer.data(), reply, ftp::FTP_RECVFILE_ACK, &size)) return -1;
  m_size = size;
  uint32_t received = 0;
  // An announced size of 0 is a complete, empty file.
  while (received < size) {
    const DWORD n = TcpStream_ReceiveTimeout(m_stream.get(), m_buffer.data(), ftp::kMessageBuffer,
                                             FileRelay_Settings().inactivitySeconds);
    if (m_stop) return 0;
    // n includes the two-byte code, so a frame with data has at least 3 bytes; a receive that
    // returns 0 fails here too.
    if (n < 3 || GetU16(m_buffer.data()) != ftp::FTP_DATA) return -1;
    const uint32_t data = n - 2;
    // Subtracting cannot wrap, as received never exceeds size: with 90 of 100 received, 20 more
    // bytes exceed the 10 left.
    if (data > size - received) return -1;  // more than the server announced
    if (!m_target.Append(m_buffer.data() + 2, data)) return LocalFailure();
    received += data;
    m_received = received;
    m_progress.Update([&](TransferFigures& f) { f.totalPercent = PercentOf(received, size); });
  }
  return m_target.Commit() ? 1 : LocalFailure();
}

int CFileReceiver::LocalFailure() {
  m_progress.SetLocalError(m_target.Error());
  return -1;
}

int CFileReceiver::GetLocalError() { return m_progress.Get().localError; }

DWORD CFileReceiver::Run() {
  const int result = Receive();
  // The target is discarded before the final state is published, so a caller who sees -1 finds the
  // cleanup done. A stop publishes no final state.
  if (result != 1) m_target.Discard();
  if (result != 0) m_progress.Finish(result);
  return 0;
}

void CFileReceiver::Stop() {
  // Set before the close, so that the call it breaks off reads as a stop and not a failure. The
  // thread uses the stream until the join.
  m_stop = true;
  if (m_stream) m_stream->Close();
  Join();
  m_target.Discard();
  m_stream.reset();
}
