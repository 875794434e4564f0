// CFileReceiver: downloads a file by its server id into a local file, over a framed connection
// of its own. The data go to a temporary file beside the target, renamed onto it only when the
// file is complete. Base of the whiteboard page receiver.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "transfer_progress.h"
#include "transfer_support.h"
#include "worker_thread.h"

class CFileReceiver : public CWorkerThread {
 public:
  CFileReceiver();
  ~CFileReceiver() override;

  virtual int GetProgress(int& percent);
  // Why a failed download's own file could not be written (an errno value; 0: it failed otherwise).
  int GetLocalError();
  virtual uint32_t GetHandle() const { return m_handle; }
  // Sets the stop flag, shuts the connection, joins the thread; an incomplete file is removed.
  virtual void Stop();
  // Prepares the temporary target and starts the thread, which connects and asks for the file.
  // 1 started, 0 failed.
  virtual int StartTransfer(const char* host, WORD port, int conferenceId, uint32_t fileId, const char* localFile);

 protected:
  DWORD Run() override;
  // The download proper: 1 complete, 0 stopped, -1 failed.
  int Receive();
  // The file could not be written: keeps the target's reason; -1.
  int LocalFailure();

  TcpStreamPtr m_stream;
  CTempTarget m_target;
  uint32_t m_handle = 0;
  std::string m_host;
  WORD m_port = 0;
  int m_conferenceId = 0;
  std::atomic<uint32_t> m_size{0};
  std::atomic<uint32_t> m_received{0};
  CTransferProgress m_progress;
  std::atomic<bool> m_stop{false};
  std::vector<uint8_t> m_buffer;
};
