/*
 * Uploads the pages of a whiteboard document and learns the server's folder for them. StartWB does
 * the preparation on the caller's thread: it compresses the pages if needed, measures them,
 * connects, sends the request and checks the folder in the answer. Run then sends a head and a
 * body for each page in order and updates the figures from the bytes sent. The compressed copies
 * must last as long as the sending, so they are deleted on a failed start or in the destructor.
 */
#include "wb_file_sender.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "ftp_protocol.h"
#include "gzip_file.h"
#include "text_cp936.h"
#include "wb_folder.h"

CWBFileSender::CWBFileSender(std::function<uint32_t()> nextHandle) : m_nextHandle(std::move(nextHandle)) {}

CWBFileSender::~CWBFileSender() {
  // Sending is stopped before the copies it reads are deleted.
  CFileSender::Stop();
  DeleteCopies();
}

void CWBFileSender::DeleteCopies() {
  for (const std::string& copy : m_copies) unlink(copy.c_str());
  m_copies.clear();
}

int CWBFileSender::StartWB(const char* host, WORD port, int conferenceId, uint8_t documentType,
                           const char** pageFiles, uint16_t pageCount, uint8_t& compressed, uint32_t& handle) {
  FileRelay_ClearError();
  if (IsStarted() || !pageFiles || pageCount == 0) {
    FileRelay_SetError("no pages to send");
    return 0;
  }
  m_pages.clear();
  for (uint16_t i = 0; i < pageCount; ++i) {
    if (!pageFiles[i]) {
      FileRelay_SetError("page %u has no file name", static_cast<unsigned>(i));
      return 0;
    }
    m_pages.emplace_back(pageFiles[i]);
  }
  // The first page decides for all: JPEG pages go as they are, anything else compressed.
  const std::string& first = m_pages.front();
  const size_t slash = first.rfind('/');
  const size_t dot = first.rfind('.');
  // A dot counts only after the last slash: "/docs.v2/page" has no extension and is compressed,
  // while "/docs/P1.JPG" gives ".jpg" and is sent as it is.
  std::string extension = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? first.substr(dot) : "";
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  m_compressed = (extension == ".jpg" || extension == ".jpeg") ? 0 : 1;
  if (m_compressed) {
    for (std::string& page : m_pages) {
      const std::string copy = UniqueSiblingName(page, ".zip");
      try {
        CGzipCompressor(page.c_str()).Convert(copy.c_str());
      } catch (const CZipException& e) {
        FileRelay_SetError("%s %s", e.GetErrorMessage(), page.c_str());
        DeleteCopies();
        return 0;
      }
      m_copies.push_back(copy);
      // From here on the list names the copy, so the sizes below and the sending in Run refer to
      // the compressed bytes.
      page = copy;
    }
  }
  uint64_t total = 0;
  m_pageSizes.clear();
  for (const std::string& page : m_pages) {
    struct stat st {};
    if (stat(page.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      FileRelay_SetError("cannot open the page \"%s\"", page.c_str());
      DeleteCopies();
      return 0;
    }
    total += static_cast<uint64_t>(st.st_size);
    // Capped so that the narrowing cannot wrap to a small size; a page that large also makes the
    // total check below refuse the start.
    m_pageSizes.push_back(static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), 0xFFFFFFFFull)));
  }
  // The total is passed on as a 32-bit number, so 0xFFFFFFFF bytes is the largest sum taken.
  if (total > 0xFFFFFFFFull) {
    FileRelay_SetError("the pages hold 4 GiB or more");
    DeleteCopies();
    return 0;
  }
  if (!Connect(host, port, conferenceId)) {
    DeleteCopies();
    return 0;
  }
  const size_t length = ftp::BuildSendWbReq(m_buffer.data(), static_cast<uint32_t>(conferenceId), pageCount, documentType);
  std::string folder;
  // Request and answer share m_buffer: the answer overwrites the request once that has been sent.
  if (!SendFrame(length) ||
      !ftp::ParseSendWbAck(m_buffer.data(), ReceiveReply(m_stream.get(), m_buffer.data(), ftp::kMessageBuffer), &folder)) {
    FileRelay_SetError("the file server refused the whiteboard pages or did not answer");
    m_stream.reset();
    DeleteCopies();
    return 0;
  }
  if (!IsAcceptableWbFolder(folder) || !Cp936ToUtf8(folder, m_serverFolder)) {
    FileRelay_SetError("the file server's folder for the whiteboard pages is not acceptable");
    m_stream.reset();
    DeleteCopies();
    return 0;
  }
  m_pageCount = pageCount;
  m_documentType = documentType;
  if (!BeginTransfer(m_nextHandle(), static_cast<uint32_t>(total))) {
    DeleteCopies();
    return 0;
  }
  // Both outputs are set only when the transfer has begun; a failed start leaves the caller's
  // values alone.
  handle = m_handle;
  compressed = m_compressed;
  return 1;
}

int CWBFileSender::GetProgress3(int& page, int& pagePercent, int& totalPercent) {
  const TransferFigures figures = m_progress.Get();
  page = figures.page;
  pagePercent = figures.pagePercent;
  totalPercent = figures.totalPercent;
  return figures.state;
}

DWORD CWBFileSender::Run() {
  const uint32_t total = m_size.load();
  for (size_t i = 0; i < m_pages.size(); ++i) {
    if (m_stop) return 0;
    m_progress.Update([i](TransferFigures& f) {
      f.page = static_cast<int>(i);
      f.pagePercent = 0;
    });
    // The size measured in StartWB is announced and sent, not the one OpenSourceFile returns, so
    // the pages stay in step with the total.
    const uint32_t pageSize = m_pageSizes[i];
    uint64_t size = 0;
    std::string error;
    CUniqueFd fd = OpenSourceFile(m_pages[i], &size, &error);
    if (!fd.IsOpen()) {
      m_progress.Finish(-1);
      return 0;
    }
    ftp::BuildWbPageHead(m_buffer.data(), static_cast<uint16_t>(i), pageSize);
    if (!SendFrame(ftp::kWbPageHeadSize)) {
      // A send that fails after a stop was asked for is not reported as a failure.
      if (!m_stop) m_progress.Finish(-1);
      return 0;
    }
    uint32_t pageSent = 0;
    const int result = SendBody(fd.Get(), pageSize, ftp::FTP_ITEM_DATA, [&](size_t n) {
      pageSent += static_cast<uint32_t>(n);
      // m_sent runs on over all pages while pageSent starts anew: with pages of 300 and 100 bytes,
      // the end of the first shows 100 percent for the page and 75 for the whole.
      const uint32_t sent = m_sent.load() + static_cast<uint32_t>(n);
      m_sent = sent;
      m_progress.Update([&](TransferFigures& f) {
        f.totalPercent = PercentOf(sent, total);
        f.pagePercent = PercentOf(pageSent, pageSize);
      });
    });
    if (result < 0) m_progress.Finish(-1);
    // A result of 0 ends the thread without touching the state; only a negative one was marked as
    // failed above.
    if (result <= 0) return 0;
    m_progress.Update([](TransferFigures& f) { f.pagePercent = 100; });
  }
  // Done is reported only if the bytes counted over all pages add up to the announced total.
  m_progress.Finish(m_sent.load() == total ? 1 : -1);
  return 0;
}
