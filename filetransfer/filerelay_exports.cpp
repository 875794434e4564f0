// The exported ZQFTP_ functions: each finds its list and calls the transfer under the list's lock.
#include "filerelay.h"

#include <memory>

#include "transfer_lists.h"

namespace {

// Lists live as long as the library; their destruction at unload stops every transfer left.
CSendTransferList g_fileSendList;
CReceiveTransferList g_fileRecvList;
// This list and the two whiteboard lists also number their transfers, each from its own counter
// starting at 0. The same handle value can therefore name different transfers in different lists,
// and must only go to the functions of its own kind.
CWebSendList g_webSendList;
CWBSendList g_wbSendList;
CWBReceiveList g_wbRecvList;

}  // namespace

CSendTransferList& FileSendList() { return g_fileSendList; }
CReceiveTransferList& FileRecvList() { return g_fileRecvList; }

// The handle is the id that StartTransfer delivers, not a counter value. The caller's variable is
// written only on success, after the sender is listed.
int ZQFTP_StartSendFile(const char* host, uint16_t port, int conferenceId, const char* localFile, uint32_t& handle) {
  auto sender = std::make_unique<CFileSender>();
  uint32_t id = 0;
  if (!sender->StartTransfer(host, port, conferenceId, localFile, id)) return 0;
  // Add stops the sender itself when the id is listed already, so this branch only has to report
  // it. The running upload keeps its place.
  if (!g_fileSendList.Add(std::move(sender))) {
    FileRelay_SetError("the server gave file id %u, which a running upload holds already", id);
    return 0;
  }
  handle = id;
  return 1;
}

// With skips the lambda for an unlisted handle, so the result stays -1 and percent keeps the
// caller's value.
int ZQFTP_GetFileSendProgress(uint32_t handle, int& percent) {
  int state = -1;
  g_fileSendList.With(handle, [&](CFileSender& t) { state = t.GetProgress(percent); });
  return state;
}

// Once this returns, the handle is unlisted and a progress query gives -1. A query made meanwhile
// waits for the list's lock until the stop is done.
void ZQFTP_StopSendFile(uint32_t handle) { g_fileSendList.Stop(handle); }

int ZQFTP_StartRecvFile(const char* host, uint16_t port, int conferenceId, uint32_t fileId, const char* localFile) {
  FileRelay_ClearError();
  // Tested before any transfer is started for the id. The lock is released again after the test,
  // so two threads can both pass it for one id; Add below decides which one stays.
  if (g_fileRecvList.Contains(fileId)) {
    FileRelay_SetError("file %u is being received already", fileId);
    return 0;
  }
  auto receiver = std::make_unique<CFileReceiver>();
  if (!receiver->StartTransfer(host, port, conferenceId, fileId, localFile)) return 0;
  if (!g_fileRecvList.Add(std::move(receiver))) {
    FileRelay_SetError("file %u is being received already", fileId);
    return 0;
  }
  return 1;
}

int ZQFTP_GetFileRecvProgress(uint32_t handle, int& percent) {
  int state = -1;
  g_fileRecvList.With(handle, [&](CFileReceiver& t) { state = t.GetProgress(percent); });
  return state;
}

void ZQFTP_StopRecvFile(uint32_t handle) { g_fileRecvList.Stop(handle); }

// An unlisted handle gives 0, so the error has to be read before ZQFTP_StopRecvFile drops the
// transfer.
int ZQFTP_GetFileRecvError(uint32_t handle) {
  int error = 0;
  g_fileRecvList.With(handle, [&](CFileReceiver& t) { error = t.GetLocalError(); });
  return error;
}

int ZQFTP_StartSendWebFile(const char* host, uint16_t port, int conferenceId, const char* pageFile,
                           uint32_t& handle) {
  // The sender takes its handle through this callback, which locks the list. It must run while
  // this thread does not hold that lock, and not on the transfer's own thread, since Stop joins
  // that thread with the lock held.
  auto sender = std::make_unique<CWebFileSender>([] { return g_webSendList.NextHandle(); });
  uint32_t id = 0;
  if (!sender->StartTransfer(host, port, conferenceId, pageFile, id)) return 0;
  g_webSendList.Add(std::move(sender));  // counter handles are unique
  handle = id;
  return 1;
}

// The path is copied into the caller's string under the lock, so it outlives the transfer. The
// result is its length in bytes; an unlisted handle gives 0 and leaves the string as it was.
int ZQFTP_GetWebFileSrvPath(uint32_t handle, std::string& serverPath) {
  int length = 0;
  g_webSendList.With(handle, [&](CWebFileSender& t) {
    serverPath = t.GetSrvPath();
    length = static_cast<int>(serverPath.size());
  });
  return length;
}

int ZQFTP_GetWebFileUrl(uint32_t handle, std::string& url) {
  int length = 0;
  g_webSendList.With(handle, [&](CWebFileSender& t) {
    url = t.GetUrl();
    length = static_cast<int>(url.size());
  });
  return length;
}

int ZQFTP_GetWebFileSendProgress(uint32_t handle, int& percent) {
  int state = -1;
  g_webSendList.With(handle, [&](CWebFileSender& t) { state = t.GetProgress(percent); });
  return state;
}

void ZQFTP_StopSendWebFile(uint32_t handle) { g_webSendList.Stop(handle); }

int ZQFTP_StartSendWBFile(const char* host, uint16_t port, int conferenceId, uint8_t documentType,
                          const char** pageFiles, uint16_t pageCount, uint8_t& compressed, uint32_t& handle) {
  auto sender = std::make_unique<CWBFileSender>([] { return g_wbSendList.NextHandle(); });
  uint32_t id = 0;
  // Collected in a local so that the caller's compressed flag changes only when the start
  // succeeds.
  uint8_t packed = 0;
  if (!sender->StartWB(host, port, conferenceId, documentType, pageFiles, pageCount, packed, id)) return 0;
  g_wbSendList.Add(std::move(sender));
  compressed = packed;
  handle = id;
  return 1;
}

int ZQFTP_GetWBFileSrvPath(uint32_t handle, std::string& serverFolder) {
  int length = 0;
  g_wbSendList.With(handle, [&](CWBFileSender& t) {
    serverFolder = t.GetSrvFolder();
    length = static_cast<int>(serverFolder.size());
  });
  return length;
}

int ZQFTP_GetWBFileSendProgress(uint32_t handle, int& page, int& pagePercent, int& totalPercent) {
  int state = -1;
  g_wbSendList.With(handle, [&](CWBFileSender& t) { state = t.GetProgress3(page, pagePercent, totalPercent); });
  return state;
}

void ZQFTP_StopSendWBFile(uint32_t handle) { g_wbSendList.Stop(handle); }

// Here compressed and serverFolder are inputs: the values the uploading side got from
// ZQFTP_StartSendWBFile and ZQFTP_GetWBFileSrvPath.
int ZQFTP_StartRecvWBFile(const char* host, uint16_t port, int conferenceId, uint8_t documentType, uint8_t compressed,
                          const char** localFiles, uint16_t pageCount, const char* serverFolder, uint32_t& handle) {
  auto receiver = std::make_unique<CWBFileReceiver>([] { return g_wbRecvList.NextHandle(); });
  uint32_t id = 0;
  if (!receiver->StartWB(host, port, conferenceId, documentType, compressed, localFiles, pageCount, serverFolder, id))
    return 0;
  g_wbRecvList.Add(std::move(receiver));
  handle = id;
  return 1;
}

int ZQFTP_GetWBFileRecvProgress(uint32_t handle, int& page, int& pagePercent, int& totalPercent) {
  int state = -1;
  g_wbRecvList.With(handle, [&](CWBFileReceiver& t) { state = t.GetProgress3(page, pagePercent, totalPercent); });
  return state;
}

void ZQFTP_StopRecvWBFile(uint32_t handle) { g_wbRecvList.Stop(handle); }

int ZQFTP_GetWBFileRecvError(uint32_t handle) {
  int error = 0;
  g_wbRecvList.With(handle, [&](CWBFileReceiver& t) { error = t.GetLocalError(); });
  return error;
}

// Each list is emptied in turn, waiting for its transfers to stop. The lists stay usable and their
// counters are not reset, so a transfer started later does not get the handle of one stopped here.
void ZQFTP_Shutdown() {
  g_wbSendList.RemoveAll();
  g_wbRecvList.RemoveAll();
  g_fileSendList.RemoveAll();
  g_fileRecvList.RemoveAll();
  g_webSendList.RemoveAll();
}

// The result is the text's length in bytes, so 0 means that there is no text.
int ZQFTP_GetLastError(std::string& text) {
  text = FileRelay_GetError();
  return static_cast<int>(text.size());
}
