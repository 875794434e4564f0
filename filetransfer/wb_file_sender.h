// CWBFileSender: uploads the page files of a whiteboard document over one connection. Pages that
// are not JPEG pictures (the first page decides) are gzip-compressed into ".zip" copies first; the
// server answers with the folder that holds the pages.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "file_sender.h"

class CWBFileSender : public CFileSender {
 public:
  explicit CWBFileSender(std::function<uint32_t()> nextHandle);
  // Deletes the compressed copies.
  ~CWBFileSender() override;

  // 1 started, 0 failed (FileRelay_GetError says why; a compression failure gives the
  // exception's text and the page file).
  int StartWB(const char* host, WORD port, int conferenceId, uint8_t documentType, const char** pageFiles,
              uint16_t pageCount, uint8_t& compressed, uint32_t& handle);
  // State; page being sent, its percent, percent of all bytes.
  int GetProgress3(int& page, int& pagePercent, int& totalPercent);
  // UTF-8, converted once from the server's answer.
  const std::string& GetSrvFolder() const { return m_serverFolder; }

 protected:
  DWORD Run() override;

 private:
  void DeleteCopies();

  std::function<uint32_t()> m_nextHandle;
  std::vector<std::string> m_pages;  // the copies when compressing
  std::vector<uint32_t> m_pageSizes;
  std::vector<std::string> m_copies;  // compressed copies to delete
  uint16_t m_pageCount = 0;
  uint8_t m_documentType = 0;
  uint8_t m_compressed = 0;
  std::string m_serverFolder;
};
