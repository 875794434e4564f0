/*
 * Holds a whiteboard document as a list of sub-pages, each with its drawing objects and the path
 * of a background picture, and converts it from and to .wbf bytes. A load parses into a local
 * list, unpacking pictures to temporary files on the way, and swaps the list in under m_lock only
 * when parsing succeeds. A save builds all the bytes in memory, then replaces the target through a
 * temporary file and a rename. Adding, removing and finding objects take the same lock, but
 * pointers handed out are used after it is released.
 */
#include "wb_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>

#include "log_writer.h"
#include "paths.h"
#include "process_temp_folder.h"
#include "scoped_lock.h"
#include "wb_log.h"
#include "wb_picture.h"
#include "win32_time.h"

namespace {

constexpr char kMagic[5] = {'W', 'B', 'D', 'O', 'C'};

// Running out of memory counts as a failed read, so callers see one kind of failure and no
// exception from the growing string.
bool ReadWholeFile(const char* path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  try {
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::bad_alloc&) {
    return false;
  }
  return !in.bad();
}

// "a/b.wbf" gives "a", "/b.wbf" gives "/" and "b.wbf" gives ".", so the result can always be
// opened as a folder.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Mode for a file written over `path`: the old file's permission bits, else 0666 less the umask
// (read from /proc so that the process-wide umask is never changed, even for a moment).
mode_t NewFileMode(const char* path) {
  struct stat st {};
  if (stat(path, &st) == 0) return st.st_mode & 07777;
  // Used when the status file has no Umask line: 0666 less 022 gives 0644.
  mode_t mask = 022;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) mask = static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  return 0666 & ~mask;
}

}  // namespace

CWBDocument::CWBDocument() = default;

CWBDocument::~CWBDocument() { RemoveAll(); }

// The folder set on the document comes first, then the process's own, then Temp/ in the
// application data folder.
std::string CWBDocument::GetTempFolder() const {
  if (!m_tempFolder.empty()) return m_tempFolder;
  if (std::string own = GetProcessTempFolder(); !own.empty()) return own;
  return GetAppDataDir() + "Temp/";
}

// Drops the sub-pages and their objects only; picture files on disk, the path and the page size
// stay.
void CWBDocument::RemoveAll() {
  CScopedLock hold(&m_lock);
  m_subPages.clear();
}

bool CWBDocument::MakeSubPages(int count) {
  // Converted to size_t, a negative count would become a huge one.
  if (count < 0) return false;
  CScopedLock hold(&m_lock);
  try {
    m_subPages.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// When the first path ends in .wbf, the whole document comes from that file, and `count` and the
// other paths are ignored. Otherwise the paths are pictures, one per sub-page, with null for none.
// A non-null `paths` needs at least one entry even when `count` is 0.
BOOL CWBDocument::Create(int count, const char* const* paths) {
  RemoveAll();
  if (paths != nullptr && paths[0] != nullptr && GetFileExt(paths[0]) == "wbf") {
    m_path = paths[0];
    return Load(paths[0]);
  }
  if (!MakeSubPages(count)) return FALSE;
  if (paths != nullptr && count > 0 && paths[0] != nullptr) {
    WBSize size;
    // The first picture sets the page size. If it cannot be measured, the call fails with the
    // empty sub-pages already made.
    if (!GetPictureSize(paths[0], &size)) return FALSE;
    m_pageSize = size;
  }
  if (paths != nullptr)
    for (int i = 0; i < count; ++i)
      if (paths[i] != nullptr) m_subPages[i].picturePath = paths[i];
  return TRUE;
}

// Returns the folder with a closing slash, so callers can append a name directly, or an empty
// string with errno set.
std::string CWBDocument::MakeTempFolder() const {
  std::string folder = GetTempFolder();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  if (!CreateFolderTree(folder.c_str())) {
    // Kept aside because logging may change errno.
    const int error = errno;
    WBLog().Log(1, "whiteboard: the temp folder %s cannot be made: %s", folder.c_str(), std::strerror(error));
    errno = error;  // for the caller
    return {};
  }
  return folder;
}

// Leaves an empty file on disk and returns its name; the caller opens it again to fill it, and
// removes it if that fails.
std::string CWBDocument::ReserveBackgroundFile(DWORD tick, int index) {
  const std::string folder = MakeTempFolder();
  if (folder.empty()) return {};
  // mkstemp opens with O_EXCL: two documents (or two members' pages) never share a file.
  std::string pattern = folder + "wb" + std::to_string(tick) + "_" + std::to_string(index) + "_XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    const int error = errno;
    WBLog().Log(1, "whiteboard: cannot create a background file in %s: %s", folder.c_str(), std::strerror(error));
    errno = error;  // for the caller
    return {};
  }
  close(fd);
  return std::string(name.data());
}

BOOL CWBDocument::CreateEmptyPages(int count, int pictureCount) {
  RemoveAll();
  if (!MakeSubPages(count)) return FALSE;
  // Only the low 16 bits count, and never more pictures than sub-pages: 0x10002 with five
  // sub-pages gives 2.
  const int pictures = std::min(count, static_cast<int>(pictureCount & 0xFFFF));
  if (pictures <= 0) return TRUE;
  // Only names: a picture's file is made when the picture arrives (the download writes it beside
  // its name and renames it into place), so an announced picture that never comes costs nothing.
  // The process id and a number of its own per document keep the names apart from every other
  // page's, in this process and in any other one sharing the folder.
  static std::atomic<uint32_t> documents{0};
  const std::string folder = MakeTempFolder();
  // The sub-pages are usable without pictures, so a missing folder does not fail the call.
  if (folder.empty()) return TRUE;
  const std::string prefix =
      folder + "wb" + std::to_string(getpid()) + "_" + std::to_string(documents.fetch_add(1)) + "_";
  CScopedLock hold(&m_lock);
  for (int i = 0; i < pictures; ++i) m_subPages[i].picturePath = prefix + std::to_string(i);
  return TRUE;
}

BOOL CWBDocument::Load(const char* path) {
  m_loadStatus = {};
  if (path == nullptr) {
    m_loadStatus = {WbfError::OpenFailed, 0};
    return FALSE;
  }
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) {
    m_loadStatus = {WbfError::OpenFailed, 0};
    WBLog().Log(1, "whiteboard: cannot read %s", path);
    return FALSE;
  }
  // Set as soon as the file has been read, so it names this file even when parsing then fails.
  m_path = path;
  const BOOL ok = LoadFromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (!ok)
    WBLog().Log(1, "whiteboard: %s: %s at offset %llu", path, WbfErrorName(m_loadStatus.error),
                static_cast<unsigned long long>(m_loadStatus.offset));
  return ok;
}

// Parses without holding the lock, on local variables, so a failed load leaves the current
// sub-pages and page size as they were.
BOOL CWBDocument::LoadFromBytes(const uint8_t* data, size_t size) {
  m_loadStatus = {};
  // Kept apart from the load status, since a picture that cannot be unpacked does not fail the
  // load.
  m_pictureWriteError = 0;
  std::vector<WBSubPage> pages;
  // Starts from the current size, which stays in force unless the first background gives another.
  WBSize pageSize = m_pageSize;
  bool ok = false;
  try {
    ok = ParseWbf(data, size, pages, pageSize);
  } catch (const std::bad_alloc&) {
    m_loadStatus = {WbfError::NoMemory, 0};
    ok = false;
  }
  if (!ok) {
    // A parse that fails among the pictures may already have unpacked some; their files would
    // otherwise stay behind with nothing naming them.
    for (const WBSubPage& page : pages)
      if (!page.picturePath.empty()) unlink(page.picturePath.c_str());
    return FALSE;
  }
  CScopedLock hold(&m_lock);
  // The former sub-pages move into `pages` and are destroyed after the lock is released, because
  // `hold` was declared later and so ends first.
  m_subPages.swap(pages);
  m_pageSize = pageSize;
  return TRUE;
}

// Reads the 5-byte magic, a 32-bit sub-page count, the object lists of all sub-pages, and then for
// each sub-page a 32-bit length with its picture bytes. Faults up to the last length field fail
// the load; trouble with the picture data only ends the unpacking.
bool CWBDocument::ParseWbf(const uint8_t* data, size_t size, std::vector<WBSubPage>& pages, WBSize& pageSize) {
  CByteReader in(data, size);
  const uint8_t* magic;
  if (!in.Take(sizeof kMagic, magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0) {
    m_loadStatus = {WbfError::BadMagic, 0};
    return false;
  }
  uint32_t n;
  if (!in.U32(n)) {
    m_loadStatus = {WbfError::Truncated, in.Offset()};
    return false;
  }
  // A file without sub-pages is valid and ends here, which also lets the code below rely on
  // pages[0].
  if (n == 0) return true;
  // Every object list takes at least its 2-byte count.
  if (n > m_maxSubPages || n > in.Left() / 2) {
    // The count starts at offset 5, right after the magic.
    m_loadStatus = {WbfError::BadSubPageCount, 5};
    return false;
  }
  // The count is bounded before this allocation: with 10 bytes left, at most 5 sub-pages get here.
  pages.resize(n);
  CWbfArchiveReader archive(in, 0);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t count;
    if (!archive.ReadCount(count)) {
      m_loadStatus = archive.Status();
      return false;
    }
    for (uint32_t k = 0; k < count; ++k) {
      std::unique_ptr<CDrawObj> obj = archive.ReadObject();
      if (!obj) {
        m_loadStatus = archive.Status();
        return false;
      }
      pages[i].objects.push_back(std::move(obj));
    }
  }

  const DWORD tick = GetTickCount();
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t s;
    if (!in.U32(s)) {
      m_loadStatus = {WbfError::Truncated, in.Offset()};
      return false;
    }
    // A zero length means no background, and the path stays empty.
    if (s == 0) continue;
    const std::string file = ReserveBackgroundFile(tick, static_cast<int>(i));
    if (file.empty()) {
      m_pictureWriteError = errno != 0 ? errno : EIO;
      break;  // nowhere to unpack: the picture phase ends, the load stands
    }
    pages[i].picturePath = file;
    // Never more than is left: a length of 1000 with 600 bytes remaining writes 600. That
    // shortened file is kept, and the loop ends after it.
    const size_t have = std::min<size_t>(s, in.Left());
    const uint8_t* bytes;
    in.Take(have, bytes);
    // Cleared so that an older error is not reported for this file.
    errno = 0;
    const int fd = open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    const bool written = fd >= 0 && WriteAll(fd, bytes, have);
    // Taken before close, which could change errno.
    const int error = errno != 0 ? errno : EIO;
    if (fd >= 0) close(fd);
    if (!written) {
      // A part of a picture is no picture: it goes, and frees what it took of a full disk.
      WBLog().Log(1, "whiteboard: cannot write background %s: %s", file.c_str(), std::strerror(error));
      unlink(file.c_str());
      pages[i].picturePath.clear();
      m_pictureWriteError = error;
      break;
    }
    if (have < s) {
      WBLog().Log(1, "whiteboard: background of sub-page %u is cut short (%zu of %u bytes)", i, have, s);
      break;
    }
  }
  WBSize first;
  if (!pages[0].picturePath.empty() && ReadPictureSize(pages[0].picturePath.c_str(), first)) pageSize = first;
  return true;
}

// Must write the same layout that ParseWbf reads, all object lists first and then all pictures.
// The lock is held while the picture files are read, so other users of it wait.
std::string CWBDocument::SaveToBytes() {
  CScopedLock hold(&m_lock);
  CByteWriter out;
  out.Raw(kMagic, sizeof kMagic);
  out.U32(static_cast<uint32_t>(m_subPages.size()));
  CWbfArchiveWriter archive(out);
  for (const WBSubPage& page : m_subPages) {
    archive.WriteCount(static_cast<uint32_t>(page.objects.size()));
    for (const auto& obj : page.objects) archive.WriteObject(*obj);
  }
  for (const WBSubPage& page : m_subPages) {
    std::string picture;
    struct stat st {};
    // A downloaded page's picture that has not arrived has no file yet: an empty entry.
    const bool present = !page.picturePath.empty() && (stat(page.picturePath.c_str(), &st) == 0 || errno != ENOENT);
    // A stat failure other than a missing file counts as present, so the failing read is logged
    // and not passed over in silence.
    if (present && !ReadWholeFile(page.picturePath.c_str(), picture)) {
      WBLog().Log(1, "whiteboard: background %s cannot be read; saved without it", page.picturePath.c_str());
      picture.clear();
    }
    // The length field has 32 bits.
    if (picture.size() > 0xFFFFFFFFu) {
      WBLog().Log(1, "whiteboard: background %s is too large; saved without it", page.picturePath.c_str());
      picture.clear();
    }
    // Written even when it is 0, since the reader expects one entry per sub-page.
    out.U32(static_cast<uint32_t>(picture.size()));
    out.Raw(picture);
  }
  return std::move(out.Bytes());
}

BOOL CWBDocument::Save(const char* path) {
  if (path == nullptr || *path == '\0') return FALSE;
  std::string bytes;
  try {
    bytes = SaveToBytes();
  } catch (const std::bad_alloc&) {
    WBLog().Log(1, "whiteboard: out of memory saving %s", path);
    return FALSE;
  }
  // The temporary file lies beside the target, so the rename stays within one folder and swaps the
  // file in a single step; a reader sees the old file or the new one.
  std::string pattern = std::string(path) + ".XXXXXX";
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    WBLog().Log(1, "whiteboard: cannot create %s: %s", temp.data(), std::strerror(errno));
    return FALSE;
  }
  // The new file takes the mode of the file it replaces, else the usual 0666 less the umask.
  const char* failed = nullptr;
  // `failed` names the first step that went wrong, and each later step except close is then
  // skipped. The mode is set explicitly because mkostemp creates the file for its owner only.
  if (fchmod(fd, NewFileMode(path)) != 0) failed = "set the mode of";
  if (!failed && !WriteAll(fd, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) failed = "write";
  // Flushed before the rename, so that after a crash the name does not lead to data that never
  // reached the disk.
  if (!failed && fsync(fd) != 0) failed = "flush";
  if (close(fd) != 0 && !failed) failed = "close";
  if (!failed && rename(temp.data(), path) != 0) failed = "rename over";
  if (failed) {
    const int error = errno;
    // Only "rename over" starts with 'r', and its message names the target; the other steps
    // concern the temporary file.
    WBLog().Log(1, "whiteboard: cannot %s %s: %s", failed, failed[0] == 'r' ? path : temp.data(),
                std::strerror(error));
    unlink(temp.data());
    return FALSE;
  }
  // Flushing the folder makes the rename itself durable. The new file is already in place, so an
  // error here does not fail the save.
  const int dir = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  m_path = path;
  return TRUE;
}

// write may take fewer bytes than asked, so the rest is offered again, and an interrupted call is
// repeated. A result of 0 sets EIO to give the caller a reason. A size of 0 succeeds at once.
bool CWBDocument::WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Takes ownership in every case: with a bad index the object is destroyed and the caller is not
// told.
void CWBDocument::AddObject(int subPage, std::unique_ptr<CDrawObj> obj) {
  CScopedLock hold(&m_lock);
  if (!obj || subPage < 0 || subPage >= GetSubPageCount()) return;
  m_subPages[subPage].objects.push_back(std::move(obj));
}

// Hands ownership of the first object with this id to the caller, or returns null.
std::unique_ptr<CDrawObj> CWBDocument::RemoveObject(int subPage, DWORD id) {
  CScopedLock hold(&m_lock);
  if (subPage < 0 || subPage >= GetSubPageCount()) return nullptr;
  auto& list = m_subPages[subPage].objects;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if ((*it)->GetId() == id) {
      // Moved out before erase, which destroys the list's element.
      std::unique_ptr<CDrawObj> obj = std::move(*it);
      list.erase(it);
      return obj;
    }
  }
  return nullptr;
}

// The document keeps ownership. The lock ends with the call, so the pointer is good only until the
// object is removed or the sub-pages are replaced.
CDrawObj* CWBDocument::FindObject(int subPage, DWORD id) {
  CScopedLock hold(&m_lock);
  if (subPage < 0 || subPage >= GetSubPageCount()) return nullptr;
  for (const auto& obj : m_subPages[subPage].objects)
    if (obj->GetId() == id) return obj.get();
  return nullptr;
}

// Points into the vector without taking the lock; making, loading or clearing sub-pages
// invalidates it.
WBSubPage* CWBDocument::GetSubPage(int index) {
  if (index < 0 || index >= GetSubPageCount()) return nullptr;
  return &m_subPages[index];
}

void CWBDocument::GetPageSize(WBSize* size) const {
  if (size != nullptr) *size = m_pageSize;
}

BOOL CWBDocument::GetPictureSize(const char* path, WBSize* size) {
  WBSize s;
  if (!ReadPictureSize(path, s)) return FALSE;
  if (size != nullptr) *size = s;
  return TRUE;
}

// Takes what follows the last dot of the whole path, in lower case: "a/B.WBF" gives "wbf". A dot
// in a folder name counts too, so "a.b/c" gives "b/c".
std::string CWBDocument::GetFileExt(const char* path) {
  if (path == nullptr) return {};
  const char* dot = std::strrchr(path, '.');
  if (dot == nullptr) return {};
  std::string ext(dot + 1);
  // tolower is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Counts the paths set, including announced pictures whose files have not arrived yet.
int CWBDocument::GetBackgroundCount() const {
  return static_cast<int>(std::count_if(m_subPages.begin(), m_subPages.end(),
                                        [](const WBSubPage& p) { return !p.picturePath.empty(); }));
}

// Fills one entry per sub-page in order, an empty string where there is no background, and returns
// how many were filled, at most `capacity`.
int CWBDocument::GetBackgroundFiles(std::string* out, int capacity) const {
  int n = 0;
  for (; n < capacity && n < GetSubPageCount(); ++n) out[n] = m_subPages[n].picturePath;
  return n;
}

// Adds up the blob sizes of the objects, asked for with a null buffer; background pictures are not
// included.
DWORD CWBDocument::GetTotalDataSize() {
  CScopedLock hold(&m_lock);
  DWORD total = 0;
  for (const WBSubPage& page : m_subPages)
    for (const auto& obj : page.objects) total += obj->GetData(nullptr, 0);
  return total;
}

int CWBDocument::GetObjectCount() {
  CScopedLock hold(&m_lock);
  size_t n = 0;
  for (const WBSubPage& page : m_subPages) n += page.objects.size();
  return static_cast<int>(n);
}
