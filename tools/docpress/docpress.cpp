/*
 * Converts one document into a web page plus a folder of parts, then reports success through a
 * small shared-memory block. The extension picks one of four routes: text is decoded and escaped,
 * pictures and media are copied, and office documents go through a PDF to page images. Each route
 * yields an HTML body whose links point into the parts folder. The order matters: the block is
 * opened first, the parts are written next, then the page, and the block is set last. A failure at
 * any step leaves a message on standard error and the block unset.
 */
#include "docpress.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "doc_convert.h"
#include "page_writer.h"
#include "share_memory.h"
#include "text_cp936.h"

namespace {

// 32 << 20 is 33554432 bytes.
constexpr size_t kMaxTextBytes = 32u << 20;  // a text document larger than this is refused
constexpr DWORD kBlockSize = 4;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The result can always take "/" and a name: "a.html" gives ".", "/a.html" gives "/", and
// "/w/a.html" gives "/w".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Only puts the current folder in front; links and ".." stay as they are. If the current folder
// cannot be read, the path comes back unchanged.
std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (!::getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

bool ReadWholeFile(const std::string& path, size_t limit, std::string& out, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  out.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    // Tested before the append, so a file of exactly `limit` bytes is accepted and the string
    // never grows past it. Counting while reading also covers sources whose size is not known
    // beforehand.
    if (out.size() + static_cast<size_t>(n) > limit) {
      error = path + " is larger than " + std::to_string(limit) + " bytes";
      ::close(fd);
      return false;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

// A write may take only part of the data, so the loop moves on by what was taken. A result of 0
// counts as failure, since retrying it could loop forever.
bool WriteAllFd(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Writes a file complete under a temporary name in its folder, then renames it over its name (a
// link standing there is replaced, never followed).
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string& error) {
  // The temporary file stands in the target's own folder because rename cannot cross file systems.
  std::string temp = FolderOf(path) + "/.docpress-XXXXXX";
  // mkstemp fills in the X's and creates the file for its owner only, which is why the mode is
  // widened to 0644 before the rename.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    error = "cannot create a file beside " + path + ": " + std::strerror(errno);
    return false;
  }
  // The bytes are flushed to disk before the rename, so the final name does not come to stand for
  // data still unwritten.
  const bool written = WriteAllFd(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
  // fchmod and close may change errno, so the write's error is kept for the message. A failed
  // rename uses the fresh errno instead.
  const int savedErrno = errno;
  ::fchmod(fd, 0644);
  ::close(fd);
  if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(written ? errno : savedErrno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

// Copies a document into the parts folder under a name of our own.
bool CopyInto(const std::string& source, const std::string& target, std::string& error) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    error = source + ": " + std::strerror(errno);
    return false;
  }
  std::string temp = FolderOf(target) + "/.docpress-XXXXXX";
  const int out = ::mkstemp(temp.data());
  if (out < 0) {
    error = "cannot create a file beside " + target + ": " + std::strerror(errno);
    ::close(in);
    return false;
  }
  bool ok = true;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = source + ": " + std::strerror(errno);
      ok = false;
      break;
    }
    if (n == 0) break;
    // Streams through a fixed buffer, so media of any size is copied without being held in memory.
    if (!WriteAllFd(out, buffer, static_cast<size_t>(n))) {
      error = "cannot write " + target + ": " + std::strerror(errno);
      ok = false;
      break;
    }
  }
  ::close(in);
  ok = ok && ::fsync(out) == 0;
  ::fchmod(out, 0644);
  ::close(out);
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    error = "cannot write " + target + ": " + std::strerror(errno);
    ok = false;
  }
  // The target keeps its former content on failure, and the half-written temporary file is
  // removed.
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

int RemoveEntry(const char* path, const struct stat*, int type, struct FTW* ftw) {
  // Level 0 is the folder the walk started from.
  if (ftw->level == 0) return 0;  // the folder itself stays
  return (type == FTW_DP ? ::rmdir(path) : ::unlink(path)) == 0 ? 0 : -1;
}

// Leaves an empty folder of ours at `folder`: what stood there is removed (a link is removed,
// never followed).
bool PrepareEmptyFolder(const std::string& folder, std::string& error) {
  struct stat st{};
  if (::lstat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      // FTW_DEPTH visits contents before their folder, so each rmdir meets an empty one. FTW_PHYS
      // reports links themselves instead of walking through them.
      if (::nftw(folder.c_str(), &RemoveEntry, 16, FTW_PHYS | FTW_DEPTH) != 0) {
        error = "cannot empty " + folder + ": " + std::strerror(errno);
        return false;
      }
      return true;
    }
    if (::unlink(folder.c_str()) != 0) {
      error = "cannot remove " + folder + ": " + std::strerror(errno);
      return false;
    }
  }
  if (::mkdir(folder.c_str(), 0755) != 0) {
    error = "cannot create " + folder + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Strict check used to choose between UTF-8 and GBK, so a wrong yes would garble the text. For
// example, E4 B8 AD starts with 4, becomes 0x138 and then 0x4E2D, and is accepted. Pure ASCII and
// empty input are valid too.
bool IsValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t extra = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The sequence is cut off by the end of the text.
    if (i + extra >= s.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Refuses values written longer than needed (E0 80 80 decodes to 0, below 0x800), values above
    // 0x10FFFF, and the surrogate range.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

// The title is escaped here, but the body is inserted as it stands, so callers must escape any
// document text in it first.
std::string PageHtml(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + EscapeHtml(title) +
         "</title>\n</head>\n<body>\n" + body + "</body>\n</html>\n";
}

// ".JPG" and "jpg" both give "jpg"; only one leading dot is dropped.
std::string ExtensionWord(const std::string& extension) {
  std::string word = Lower(extension);
  if (!word.empty() && word[0] == '.') word.erase(0, 1);
  return word;
}

}  // namespace

DocKind ClassifyDocument(const std::string& extension) {
  const std::string word = ExtensionWord(extension);
  // The word later becomes part of file names and links, so only one to nine letters or digits are
  // let through; a slash, dot or quote ends as Unsupported.
  if (word.empty() || word.size() > 9 ||
      !std::all_of(word.begin(), word.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
    return DocKind::Unsupported;
  static const char* const kPictures[] = {"jpg", "jpeg", "png", "gif", "bmp"};
  static const char* const kMedia[] = {"mp3", "wav", "wma", "mid", "midi", "avi", "mpg", "mpeg", "mp4",
                                       "wmv", "asf", "mov", "mkv", "webm", "ogg", "flv", "swf"};
  // The fixed lists are tested before LibreOffice is asked, so a type it also handles still takes
  // the simpler route.
  if (word == "txt") return DocKind::Text;
  for (const char* p : kPictures)
    if (word == p) return DocKind::Picture;
  for (const char* m : kMedia)
    if (word == m) return DocKind::Media;
  // The check is given a file name, hence the made-up "document." in front.
  if (IsLibreOfficeType("document." + word)) return DocKind::Office;
  return DocKind::Unsupported;
}

std::string PartsFolderOf(const std::string& pagePath) {
  const size_t slash = pagePath.find_last_of('/');
  const size_t dot = pagePath.find_last_of('.');
  // A dot counts only inside the last component and not as its first character: "/w/a.html" gives
  // "/w/a.files", but "/w.d/page" gives "/w.d/page.files" and "/w/.html" gives "/w/.html.files".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return (hasExtension ? pagePath.substr(0, dot) : pagePath) + ".files";
}

std::string EncodeLinkComponent(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Works byte by byte, so each byte of a UTF-8 character gets its own escape; a space becomes
  // %20. The unsigned type keeps c >> 4 within 0 to 15 for bytes above 0x7F.
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// A single pass, so the '&' of an entity just written is not escaped again. Single quotes stay as
// they are, so attribute values must stand in double quotes.
std::string EscapeHtml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string TextAsUtf8(const std::string& bytes) {
  if (IsValidUtf8(bytes)) {
    // Dropped so that the mark does not end up as a character inside the page's <pre>.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
    return bytes;
  }
  std::string out;
  if (Cp936ToUtf8(bytes, out)) return out;
  // Character by character: a byte pair GBK cannot read becomes '?'.
  out.clear();
  for (size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    std::string one;
    // A lead byte 0x81 to 0xFE needs a second byte. When the pair fails, only the lead is replaced
    // and the next byte is tried on its own, so one bad byte does not swallow the text after it.
    if (c >= 0x81 && c <= 0xFE && i + 1 < bytes.size() && Cp936ToUtf8(bytes.substr(i, 2), one)) {
      out += one;
      i += 2;
    } else {
      out += '?';
      ++i;
    }
  }
  return out;
}

int RunDocPress(int argc, char** argv, const DocPressOptions& options) {
  if (argc != 5) {
    std::fprintf(stderr, "docpress: four arguments are needed, %d given%s%s\nusage: docpress .EXT SOURCE PAGE BLOCK\n",
                 argc - 1, argc > 1 ? ": " : "", argc > 1 ? argv[1] : "");
    return kDocPressUsage;
  }
  const std::string extension = argv[1];
  const std::string source = Absolute(argv[2]);
  const std::string page = Absolute(argv[3]);
  CShareMemory block;
  // Opened before any file is touched: without a block the result could not be reported, so
  // nothing is converted.
  if (!block.OpenExisting(argv[4], kBlockSize) || block.GetSize() < kBlockSize) {
    std::fprintf(stderr, "docpress: no result block \"%s\": %s\n", argv[4], block.GetError().c_str());
    return kDocPressNoBlock;
  }
  const DocKind kind = ClassifyDocument(extension);
  if (kind == DocKind::Unsupported) {
    std::fprintf(stderr, "docpress: documents of type \"%s\" are not converted\n", extension.c_str());
    return kDocPressFailed;
  }

  const std::string parts = PartsFolderOf(page);
  // Only the folder's own name goes into links: page "/w/my page.html" has parts "/w/my
  // page.files" and the link prefix "my%20page.files/".
  const std::string partsLink = EncodeLinkComponent(BaseName(parts)) + "/";
  const std::string title = BaseName(source);
  std::string error, body;
  bool ok = PrepareEmptyFolder(parts, error);
  if (ok) {
    switch (kind) {
      case DocKind::Text: {
        std::string bytes;
        ok = ReadWholeFile(source, kMaxTextBytes, bytes, error);
        if (ok) body = "<pre>" + EscapeHtml(TextAsUtf8(bytes)) + "</pre>\n";
        break;
      }
      case DocKind::Picture: {
        const std::string name = "image." + ExtensionWord(extension);
        ok = CopyInto(source, parts + "/" + name, error);
        if (ok) body = "<img src=\"" + partsLink + name + "\" alt=\"" + EscapeHtml(title) + "\">\n";
        break;
      }
      case DocKind::Media: {
        const std::string name = "media." + ExtensionWord(extension);
        ok = CopyInto(source, parts + "/" + name, error);
        if (ok)
          body = "<embed src=\"" + partsLink + name + "\">\n<p><a href=\"" + partsLink + name + "\">" +
                 EscapeHtml(title) + "</a></p>\n";
        break;
      }
      case DocKind::Office: {
        // An unset or empty TMPDIR falls back to /tmp.
        std::string work = (std::getenv("TMPDIR") && *std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
        work += "/docpress-XXXXXX";
        if (!::mkdtemp(work.data())) {
          error = std::string("cannot create a work folder: ") + std::strerror(errno);
          ok = false;
          break;
        }
        DocConvertOptions convert;
        convert.program = options.converter;
        convert.timeoutMs = options.convertTimeoutMs;
        std::string pdf;
        ok = ConvertToPdf(source, work, convert, pdf, &error);
        int pages = 0;
        if (ok) {
          const PageTarget target{parts, "page", "jpg"};
          // The callback keeps the latest page count and returns true to go on. That count then
          // drives the links, which use the same PageTarget as the writer so the names agree.
          ok = WritePdfPages(pdf, target, options.maxPages, [&](int done) { pages = done; return true; }, &error) ==
               PageWriteResult::Done;
          for (int n = 1; ok && n <= pages; ++n)
            body += "<p><img src=\"" + partsLink + PageFileName(target, n) + "\" alt=\"page " + std::to_string(n) +
                    "\"></p>\n";
        }
        // Runs after success and failure alike; the PDF is no longer needed once its pages are
        // pictures.
        RemoveWorkFolder(work);
        break;
      }
      case DocKind::Unsupported:
        break;
    }
  }
  // Written last, so the page does not appear before the parts it links to.
  if (ok) ok = WriteFileAtomically(page, PageHtml(title, body), error);
  if (!ok) {
    std::fprintf(stderr, "docpress: %s\n", error.c_str());
    return kDocPressFailed;
  }
  const uint32_t converted = 1;
  {
    CShareMemoryLock lock(block);
    std::memcpy(block.GetView(), &converted, sizeof converted);
  }
  return kDocPressConverted;
}
