// CWBFileReceiver: fetches the pages of a whiteboard document from the file server's HTTP side
// (libcurl, driven through its multi interface so a stop takes effect at once), unpacking
// compressed pages. Each page reaches its local file through a temporary file, renamed on success.
// A page is made safe on disk (flushed, unpacked, renamed) on threads of their own while the next
// pages arrive; the page index moves past a page only once that page's file (and every earlier
// one) is in place, because the whiteboard redraws a page as soon as the index moves past it.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "file_receiver.h"

class CWBFileReceiver : public CFileReceiver {
 public:
  explicit CWBFileReceiver(std::function<uint32_t()> nextHandle);
  ~CWBFileReceiver() override;

  // host may carry a port ("host:port"); the framed port is not used by the download. The server
  // folder is UTF-8 (as the sender's GetSrvFolder gave it). 1 started, 0 refused.
  int StartWB(const char* host, WORD port, int conferenceId, uint8_t documentType, uint8_t compressed,
              const char** localFiles, uint16_t pageCount, const char* serverFolder, uint32_t& handle);
  // State; the page being fetched now, its percent, the percent of pages done.
  int GetProgress3(int& page, int& pagePercent, int& totalPercent);
  void Stop() override;

 protected:
  DWORD Run() override;

 private:
  // Fetches one URL into target; follows up to 3 redirects on the same host. 1, 0 stopped, -1 failed.
  // whileWaiting runs between two looks at the connection (at least every 50 ms).
  int Fetch(const std::string& url, CTempTarget& target, const std::function<void()>& whileWaiting);
  // Fetches page index into download: 1 fetched, 0 stopped, -1 failed.
  int FetchPage(unsigned index, CTempTarget& download, const std::function<void()>& whileWaiting);
  // Puts a fetched page in its local file (unpacking it when compressed); false on failure.
  bool CommitPage(unsigned index, CTempTarget& download);

  std::function<uint32_t()> m_nextHandle;
  std::vector<std::string> m_localFiles;
  uint16_t m_pageCount = 0;
  uint8_t m_documentType = 0;
  uint8_t m_compressed = 0;
  std::string m_httpHost;
  std::string m_folderCp936;
  void* m_multi = nullptr;  // CURLM*, alive from the start to the destructor
};
