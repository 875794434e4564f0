#include "web_file_sender.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "ftp_protocol.h"
#include "text_cp936.h"

namespace {

// Text from the server: converted once; an embedded NUL or control byte, or bytes that are not
// CP936, refuse it.
bool FromServerText(const std::string& cp936, std::string* utf8) {
  for (unsigned char c : cp936)
    if (c < 0x20 || c == 0x7F) return false;
  return Cp936ToUtf8(cp936, *utf8);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

CWebFileSender::CWebFileSender(std::function<uint32_t()> nextHandle) : m_nextHandle(std::move(nextHandle)) {}

std::string CWebFileSender::PartsFolder(const std::string& pageFile) {
  // Only a dot in the file's own name starts an extension (not one in a folder name).
  const size_t slash = pageFile.rfind('/');
  const size_t dot = pageFile.rfind('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? pageFile.substr(0, dot) : pageFile) + ".files/";
}

std::string CWebFileSender::RequestExtension(const std::string& pageFile) {
  const std::string name = BaseName(pageFile);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return "htm";
  const std::string extension = name.substr(dot + 1);
  return extension.size() < 10 ? extension : "htm";
}

int CWebFileSender::StartTransfer(const char* host, WORD port, int conferenceId, const char* pageFile,
                                  uint32_t& handle) {
  FileRelay_ClearError();
  if (IsStarted() || !pageFile) {
    FileRelay_SetError("no page file, or the transfer was already started");
    return 0;
  }
  m_pageFile = pageFile;
  uint64_t pageSize = 0;
  std::string error;
  m_file = OpenSourceFile(m_pageFile, &pageSize, &error);
  if (!m_file.IsOpen()) {
    FileRelay_SetError("%s", error.c_str());
    return 0;
  }
  m_file.Reset();  // the thread opens it again when its turn comes
  uint64_t total = pageSize;

  // The parts: regular files only (a link or a special file such as a FIFO is skipped), in name
  // order, counted now so the thread sends exactly what the total says.
  m_partsFolder = PartsFolder(m_pageFile);
  m_parts.clear();
  if (DIR* dir = opendir(m_partsFolder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      struct stat st {};
      const std::string path = m_partsFolder + entry->d_name;
      if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      Part part;
      part.name = entry->d_name;
      if (!Utf8ToCp936(part.name, part.wireName) || static_cast<uint64_t>(st.st_size) > 0xFFFFFFFFull) {
        closedir(dir);
        FileRelay_SetError("the part \"%s\" cannot be sent (name not in CP936, or 4 GiB or more)", path.c_str());
        return 0;
      }
      part.size = static_cast<uint32_t>(st.st_size);
      total += part.size;
      m_parts.push_back(std::move(part));
    }
    closedir(dir);
  }
  std::sort(m_parts.begin(), m_parts.end(), [](const Part& a, const Part& b) { return a.name < b.name; });
  if (total > 0xFFFFFFFFull) {
    FileRelay_SetError("\"%s\" cannot be sent: 4 GiB or more in all", pageFile);
    return 0;
  }
  m_pageSize = static_cast<uint32_t>(pageSize);

  // The request names the page by its extension and its parts folder, in CP936.
  const std::string name = BaseName(m_pageFile);
  const std::string extension = RequestExtension(m_pageFile);
  const std::string stem = extension.size() < name.size() && name.rfind('.') != std::string::npos
                               ? name.substr(0, name.rfind('.'))
                               : name;
  std::string wireExtension, wireFolder;
  if (!Utf8ToCp936(extension, wireExtension) || wireExtension.size() >= ftp::kWebExtField ||
      !Utf8ToCp936(stem + ".files", wireFolder)) {
    FileRelay_SetError("the page name \"%s\" cannot be written in CP936", name.c_str());
    return 0;
  }
  const size_t length = ftp::BuildSendWebReq(m_buffer.data(), m_buffer.size(), static_cast<uint32_t>(conferenceId),
                                             wireExtension, wireFolder);
  if (length == 0) {
    FileRelay_SetError("the page name \"%s\" is too long", name.c_str());
    return 0;
  }
  if (!Connect(host, port, conferenceId)) return 0;
  std::string url, path;
  if (!SendFrame(length) ||
      !ftp::ParseSendWebAck(m_buffer.data(), ReceiveReply(m_stream.get(), m_buffer.data(), ftp::kMessageBuffer), &url,
                            &path)) {
    FileRelay_SetError("the file server refused the web page \"%s\" or did not answer", pageFile);
    m_stream.reset();
    return 0;
  }
  if (!FromServerText(url, &m_url) || !FromServerText(path, &m_serverPath)) {
    FileRelay_SetError("the file server's URL or server path for \"%s\" is not usable text", pageFile);
    m_stream.reset();
    return 0;
  }
  if (!BeginTransfer(m_nextHandle(), static_cast<uint32_t>(total))) return 0;
  handle = m_handle;
  return 1;
}

int CWebFileSender::SendFile(int fd, uint32_t size, uint16_t code) {
  const uint32_t total = m_size.load();
  return SendBody(fd, size, code, [this, total](size_t n) {
    const uint32_t sent = m_sent.load() + static_cast<uint32_t>(n);
    m_sent = sent;
    m_progress.Update([&](TransferFigures& f) { f.totalPercent = PercentOf(sent, total); });
  });
}

DWORD CWebFileSender::Run() {
  auto finish = [this](int state) {
    m_file.Reset();
    m_progress.Finish(state);
    return 0;
  };
  uint64_t pageSize = 0;
  std::string error;
  m_file = OpenSourceFile(m_pageFile, &pageSize, &error);
  if (!m_file.IsOpen()) return finish(-1);
  // The size counted at the start goes out; a page that shrank since fails below.
  const uint32_t size = m_pageSize;
  ftp::BuildWebPageHead(m_buffer.data(), size);
  if (!SendFrame(ftp::kWebPageHeadSize)) return finish(m_stop ? 0 : -1);
  int result = SendFile(m_file.Get(), size, ftp::FTP_ITEM_DATA);
  if (result <= 0) return finish(result);
  for (const Part& part : m_parts) {
    if (m_stop) return finish(0);
    // Opened without following a link and without blocking, and it must still be a regular file.
    CUniqueFd fd(open((m_partsFolder + part.name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {};
    if (!fd.IsOpen() || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return finish(-1);
    fcntl(fd.Get(), F_SETFL, 0);
    const size_t length = ftp::BuildExtraHead(m_buffer.data(), m_buffer.size(), part.size, part.wireName);
    if (length == 0 || !SendFrame(length)) return finish(m_stop ? 0 : -1);
    result = SendFile(fd.Get(), part.size, ftp::FTP_EXTRA_DATA);
    if (result <= 0) return finish(result);
  }
  // Everything counted at the start went out, or the upload failed.
  return finish(m_sent.load() == m_size.load() ? 1 : -1);
}
