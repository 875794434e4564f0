// CFileSender: uploads one local file to the file server over a framed connection of its own and
// learns the server's id for it. Base of the whiteboard and web page senders.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "transfer_progress.h"
#include "transfer_support.h"
#include "worker_thread.h"

class CFileSender : public CWorkerThread {
 public:
  CFileSender();
  ~CFileSender() override;

  // State: 0 running (or stopped), 1 done, -1 failed; percent of the bytes sent.
  virtual int GetProgress(int& percent);
  // Connects, sends FTP_SENDFILE_REQ and waits for the ack; on success the ack's file id is the
  // handle and the thread runs. 1 started, 0 failed (FileRelay_GetError says why).
  virtual int StartTransfer(const char* host, WORD port, int conferenceId, const char* localFile, uint32_t& handle);
  virtual uint32_t GetHandle() const { return m_handle; }
  // Sets the stop flag, shuts the connection (waking a blocked send), joins the thread and
  // releases the connection and the file. Safe to call more than once.
  virtual void Stop();

 protected:
  DWORD Run() override;

  // Sends one frame from m_buffer; false on failure.
  bool SendFrame(size_t length);
  // Sends `size` bytes of fd in frames of `code` + up to 32768 data bytes. onChunk gets each
  // count sent. 1 all sent, 0 stopped, -1 failed (a read error, a file that ends early, a send).
  int SendBody(int fd, uint64_t size, uint16_t code, const std::function<void(size_t)>& onChunk);
  // Connects and stores the common state; false on failure.
  bool Connect(const char* host, WORD port, int conferenceId);
  // After an accepted handshake: takes the handle and the total size, clears the counters and
  // starts the thread. False (connection and file released) when the thread cannot start.
  bool BeginTransfer(uint32_t handle, uint32_t totalSize);

  TcpStreamPtr m_stream;
  CUniqueFd m_file;
  uint32_t m_handle = 0;
  std::string m_host;
  WORD m_port = 0;
  int m_conferenceId = 0;
  std::atomic<uint32_t> m_size{0};
  std::atomic<uint32_t> m_sent{0};
  CTransferProgress m_progress;
  std::atomic<bool> m_stop{false};
  std::vector<uint8_t> m_buffer;
};
