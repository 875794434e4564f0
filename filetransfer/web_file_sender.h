// CWebFileSender: uploads a saved web page and the regular files of its "<page>.files" folder over
// one connection; the server answers with the page's URL and the server path where it is stored.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "file_sender.h"

class CWebFileSender : public CFileSender {
 public:
  // nextHandle gives the web-send list's next handle once the server accepted the request.
  explicit CWebFileSender(std::function<uint32_t()> nextHandle);

  // The page file's start: counts the page and its parts, asks the server, starts the thread.
  int StartTransfer(const char* host, WORD port, int conferenceId, const char* pageFile, uint32_t& handle) override;

  // UTF-8, converted once from the server's CP936 answer.
  const std::string& GetUrl() const { return m_url; }
  const std::string& GetSrvPath() const { return m_serverPath; }

  // Parts folder of a page file: the path without the file's extension, followed by ".files/".
  static std::string PartsFolder(const std::string& pageFile);
  // The extension the request carries: the file's extension when shorter than 10 characters,
  // else (and without one) "htm".
  static std::string RequestExtension(const std::string& pageFile);

 protected:
  DWORD Run() override;

 private:
  struct Part {
    std::string name;  // file name inside the parts folder (UTF-8)
    std::string wireName;  // the same in CP936
    uint32_t size = 0;
  };
  // Sends one file (head frame already sent) and adds to the totals. 1, 0 stopped, -1 failed.
  int SendFile(int fd, uint32_t size, uint16_t code);

  std::function<uint32_t()> m_nextHandle;
  std::string m_pageFile;
  uint32_t m_pageSize = 0;
  std::string m_partsFolder;
  std::vector<Part> m_parts;
  std::string m_url;
  std::string m_serverPath;
};
