/*
 * Opens a zip archive through libzip, from a descriptor or from memory, plans its unpacking and
 * writes it into a staging folder. Check turns each entry into a PlannedEntry with a normalised
 * path and refuses the whole archive at the first bad one, before anything is written. Extract
 * works from that list alone and holds the real data to the sizes and CRCs recorded there. It must
 * therefore run only after Check has returned true: a failed Check leaves the entries before the
 * refused one in m_entries.
 */
#include "upgrade_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "text_cp936.h"
#include "upgrade_fs.h"
#include "upgrade_release.h"

namespace {

// Strict check: the lead byte gives the number of continuation bytes, and the decoded value must
// need that many. The bytes C0 AF decode to 0x2F, a '/' hidden in two bytes, and are refused
// because 0x2F is below 0x80. Surrogates and values above 0x10FFFF are refused too. Empty text
// passes.
bool IsUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    uint32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    // The last byte of the sequence is at i + extra, so a sequence cut off by the end of the text
    // is refused before it is read.
    if (i + extra >= text.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      code = (code << 6) | (d & 0x3F);
    }
    if ((extra == 1 && code < 0x80) || (extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

std::string ZipText(zip_t* archive) { return zip_strerror(archive); }

// Names reserved for the upgrade's own staging, backup, journal and installed version.
bool IsReserved(const std::string& component) {
  return component.rfind(".selfupdate.", 0) == 0 || component == kUpgradeVersionFile;
}

}  // namespace

// Turns the stored bytes into a UTF-8 name and its path components, or says in why it is refused.
// "a/./b//c\" gives a, b, c with directory set: empty and "." parts vanish, and '\' separates like
// '/'. The conversion has to precede the splitting, since the second byte of a CP936 character can
// be 0x5C, the code of '\'.
bool NormaliseEntryName(std::string_view raw, bool utf8Flag, std::string& name, std::vector<std::string>& components,
                        bool& directory, std::string& why) {
  components.clear();
  directory = false;
  // Bytes that are valid UTF-8 are taken as such even without the flag; CP936 is tried only for
  // unflagged names that are not.
  if (IsUtf8(raw)) {
    name = std::string(raw);
  } else if (utf8Flag || !Cp936ToUtf8(raw, name)) {
    // The caller quotes name in its message, so a readable form is left there even though the name
    // is refused.
    name.clear();
    for (unsigned char c : raw) name.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    why = "name is neither UTF-8 nor CP936";
    return false;
  }
  if (name.empty()) {
    why = "empty name";
    return false;
  }
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) {
      why = "control character in the name";
      return false;
    }
  }
  if (name.front() == '/' || name.front() == '\\') {
    why = "absolute path";
    return false;
  }
  // The ':' test on the components would refuse this as well; here it gets the more exact reason.
  if (name.size() >= 2 && name[1] == ':') {
    why = "drive prefix";
    return false;
  }
  std::string part;
  // i runs one past the last character so that a final part without a separator after it is also
  // stored; the size test comes first and keeps name[i] in range.
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/' || name[i] == '\\') {
      if (part == "..") {
        why = "parent folder reference";
        return false;
      }
      if (!part.empty() && part != ".") components.push_back(part);
      part.clear();
    } else {
      part.push_back(name[i]);
    }
  }
  // Taken from name, because the components no longer show a trailing separator.
  directory = name.back() == '/' || name.back() == '\\';
  // Names such as "." or "./" end up here. Later code relies on at least one component when it
  // calls front() and back().
  if (components.empty()) {
    why = "empty name";
    return false;
  }
  for (const std::string& c : components) {
    if (c.find(':') != std::string::npos) {
      why = "':' in the name";
      return false;
    }
    // 255 bytes is the usual Linux limit for one name. It is measured after conversion: 100
    // Chinese characters take 200 bytes in CP936 but usually 300 in UTF-8.
    if (c.size() > 255) {
      why = "name component too long";
      return false;
    }
  }
  // Length of the joined path with its separators: "a" and "bc" give 1 + 1 + 2 = 4, as in "a/bc".
  size_t length = components.size() - 1;
  for (const std::string& c : components) length += c.size();
  if (length > kMaxUpgradePath) {
    why = "path longer than " + std::to_string(kMaxUpgradePath) + " bytes";
    return false;
  }
  // Only the first component is tested, so a reserved name is refused at the top of the program
  // folder but allowed deeper down.
  if (IsReserved(components.front())) {
    why = "name reserved for the upgrade itself";
    return false;
  }
  return true;
}

CUpgradeArchive::~CUpgradeArchive() {
  // zip_discard closes the archive without writing anything back, and with it the descriptor that
  // OpenFd handed over.
  if (m_archive) zip_discard(static_cast<zip_t*>(m_archive));
}

bool CUpgradeArchive::Opened(void* archive, int code, std::string& error) {
  if (!archive) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    error = zip_error_strerror(&e);
    zip_error_fini(&e);
    return false;
  }
  m_archive = archive;
  return true;
}

// libzip takes over the descriptor it is given, so it gets a duplicate and the caller keeps its
// own. The two share one file offset, so the caller's position moves as well.
bool CUpgradeArchive::OpenFd(int fd, std::string& error) {
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0 || lseek(copy, 0, SEEK_SET) != 0) {
    if (copy >= 0) close(copy);
    error = "cannot read the archive";
    return false;
  }
  int code = 0;
  zip_t* archive = zip_fdopen(copy, ZIP_RDONLY | ZIP_CHECKCONS, &code);
  // zip_fdopen takes ownership only when it succeeds; after a failure the duplicate is still ours
  // to close.
  if (!archive) close(copy);
  return Opened(archive, code, error);
}

// The buffer is not copied or freed here (the 0 argument), so data must stay valid and unchanged
// as long as this object reads from the archive.
bool CUpgradeArchive::OpenBuffer(const void* data, size_t length, std::string& error) {
  zip_error_t e;
  zip_error_init(&e);
  zip_source_t* source = zip_source_buffer_create(data, length, 0, &e);
  if (!source) {
    error = zip_error_strerror(&e);
    zip_error_fini(&e);
    return false;
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &e);
  if (!archive) {
    // An opened archive owns its source; after a failed open the source has to be freed here.
    zip_source_free(source);
    error = zip_error_strerror(&e);
    zip_error_fini(&e);
    return false;
  }
  zip_error_fini(&e);
  m_archive = archive;
  return true;
}

// Plans all entries and refuses the archive as a whole. Each entry is compared with the limits,
// with the entries before it and, when programFolder is not negative, with what already lies in
// that folder.
bool CUpgradeArchive::Check(int programFolder, const UnpackLimits& limits, std::string& error) {
  auto* archive = static_cast<zip_t*>(m_archive);
  m_entries.clear();
  if (!archive) {
    error = "no archive";
    return false;
  }
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0) {
    error = ZipText(archive);
    return false;
  }
  if (static_cast<uint64_t>(count) > limits.maxEntries) {
    error = "the archive holds " + std::to_string(count) + " entries, more than " + std::to_string(limits.maxEntries);
    return false;
  }
  std::set<std::string> files, folders;
  uint64_t total = 0;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    PlannedEntry entry;
    entry.index = i;
    const char* raw = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
    const char* strict = zip_get_name(archive, i, ZIP_FL_ENC_STRICT);
    if (!raw || !strict) {
      error = "entry " + std::to_string(i) + ": " + ZipText(archive);
      return false;
    }
    // With the UTF-8 flag libzip's strict reading leaves the bytes as they are; without it,
    // strict reading converts from CP437, which changes every byte above 0x7F.
    const bool flagged = std::strcmp(raw, strict) == 0;
    std::string why;
    // A plain ASCII name reads the same both ways and so counts as flagged, which does no harm: it
    // is valid UTF-8 and never reaches the CP936 step.
    if (!NormaliseEntryName(raw, flagged, entry.name, entry.components, entry.directory, why)) {
      error = "refused entry " + Quoted(entry.name) + ": " + why;
      return false;
    }
    // The joined path is the key for finding duplicates: "a//b" and "a/./b" both become "a/b".
    for (const auto& c : entry.components) entry.path += (entry.path.empty() ? "" : "/") + c;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, i, 0, &st) != 0) {
      error = "entry " + Quoted(entry.name) + ": " + ZipText(archive);
      return false;
    }
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
      error = "refused entry " + Quoted(entry.name) + ": encrypted";
      return false;
    }
    if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0)) {
      error = "refused entry " + Quoted(entry.name) + ": unsupported compression";
      return false;
    }
    entry.size = st.size;
    entry.crc = st.crc;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    // Archives made on Unix keep the file mode in the upper 16 bits: attributes 0x81ED0000 give
    // mode 0100755, a regular file with permissions 0755.
    if (zip_file_get_external_attributes(archive, i, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX) {
      const unsigned mode = attributes >> 16;
      const unsigned type = mode & S_IFMT;
      if (type == S_IFLNK || type == S_IFCHR || type == S_IFBLK || type == S_IFIFO || type == S_IFSOCK) {
        error = "refused entry " + Quoted(entry.name) + ": " + (type == S_IFLNK ? "symbolic link" : "special file");
        return false;
      }
      if (type == S_IFDIR) entry.directory = true;
      // The mask drops write permission for group and others and the set-id bits, so 0777 becomes
      // 0755. A mode without permission bits leaves unixMode as it was, and Extract then looks for
      // another source.
      if (mode & 0777) entry.unixMode = static_cast<int>(mode & 0755);
    } else if (opsys == ZIP_OPSYS_DOS && (attributes & 0x10)) {
      // 0x10 is the DOS directory attribute; it marks a folder whose name lacks the trailing
      // separator.
      entry.directory = true;
    }
    if (!entry.directory) {
      if (entry.size > limits.maxEntrySize) {
        error = "refused entry " + Quoted(entry.name) + ": larger than " + std::to_string(limits.maxEntrySize) + " bytes";
        return false;
      }
      // The sum is tested after every addition, so it never exceeds maxTotalSize by more than one
      // entry's size.
      total += entry.size;
      if (total > limits.maxTotalSize) {
        error = "the archive unpacks to more than " + std::to_string(limits.maxTotalSize) + " bytes";
        return false;
      }
    }
    // Duplicates after normalising, and a file where another entry needs a folder.
    if (files.count(entry.path) || (!entry.directory && folders.count(entry.path))) {
      error = "refused entry " + Quoted(entry.name) + ": duplicate of another entry";
      return false;
    }
    // Each parent path is recorded as a folder, so a clash is found in either order. File "a" then
    // "a/b" stops here on prefix "a"; "a/b" then file "a" stops above, because "a" is already in
    // folders. A folder entry may repeat.
    std::string prefix;
    for (size_t k = 0; k + 1 < entry.components.size(); ++k) {
      prefix += (prefix.empty() ? "" : "/") + entry.components[k];
      if (files.count(prefix)) {
        error = "refused entry " + Quoted(entry.name) + ": " + prefix + " is a file in the archive";
        return false;
      }
      folders.insert(prefix);
    }
    if (entry.directory) {
      folders.insert(entry.path);
    } else {
      files.insert(entry.path);
    }
    // What lies in the program folder: the parents must be real folders (or missing), a file
    // must not land on a folder.
    if (programFolder >= 0) {
      std::vector<std::string> parents(entry.components.begin(), entry.components.end() - 1);
      std::string walkError;
      CUniqueFd parent = OpenFolderChain(programFolder, parents, false, nullptr, walkError);
      // errno separates a missing parent, where nothing can clash, from a real obstacle. No call
      // that could change errno may come between OpenFolderChain and this test.
      if (!parent.IsOpen() && errno != ENOENT) {
        error = "refused entry " + Quoted(entry.name) + ": " + walkError;
        return false;
      }
      if (parent.IsOpen()) {
        struct stat existing;
        // A symbolic link is looked at itself, not its target, so it counts as no folder: a folder
        // entry is refused there, a file entry is not.
        if (fstatat(parent.Get(), entry.components.back().c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
          const bool isFolder = S_ISDIR(existing.st_mode);
          if (entry.directory != isFolder && (entry.directory || isFolder)) {
            error = "refused entry " + Quoted(entry.name) + ": " + entry.path +
                    (isFolder ? " is a folder" : " is not a folder");
            return false;
          }
        }
      }
    }
    m_entries.push_back(std::move(entry));
  }
  return true;
}

// Writes the planned entries below stagingFolder; programFolder is consulted only for the modes of
// existing files. On failure or cancellation what has been written so far stays in stagingFolder.
bool CUpgradeArchive::Extract(int stagingFolder, int programFolder, const UnpackLimits& limits,
                              const std::atomic<bool>& cancel, std::string& error) {
  auto* archive = static_cast<zip_t*>(m_archive);
  std::vector<char> block(65536);
  for (const PlannedEntry& entry : m_entries) {
    if (cancel.load()) {
      error = "cancelled";
      return false;
    }
    // A folder entry needs its whole chain made, a file only its parents: "a/b/" makes a and b,
    // "a/b.txt" only a.
    std::vector<std::string> parents(entry.components.begin(), entry.components.end() - (entry.directory ? 0 : 1));
    CUniqueFd folder = OpenFolderChain(stagingFolder, parents, true, nullptr, error);
    if (!folder.IsOpen()) return false;
    if (entry.directory) continue;
    // The mode: from the archive's Unix attributes, else the replaced file's, else 0644.
    mode_t mode = 0644;
    if (entry.unixMode >= 0) {
      mode = static_cast<mode_t>(entry.unixMode);
    } else {
      std::string ignored;
      std::vector<std::string> targetParents(entry.components.begin(), entry.components.end() - 1);
      CUniqueFd target = OpenFolderChain(programFolder, targetParents, false, nullptr, ignored);
      struct stat existing;
      if (target.IsOpen() && fstatat(target.Get(), entry.components.back().c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISREG(existing.st_mode))
        mode = existing.st_mode & 0777;
    }
    // O_EXCL makes the open fail if the name already exists, so stagingFolder must not hold files
    // from an earlier run. The file stays private at 0600 until its contents are complete.
    CUniqueFd out(openat(folder.Get(), entry.components.back().c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.IsOpen()) {
      error = "cannot write " + entry.path + ": " + strerror(errno);
      return false;
    }
    zip_file_t* in = zip_fopen_index(archive, entry.index, 0);
    if (!in) {
      error = "entry " + Quoted(entry.name) + ": " + ZipText(archive);
      return false;
    }
    uint64_t written = 0;
    uLong crc = crc32(0, nullptr, 0);
    bool ok = true;
    for (;;) {
      const zip_int64_t n = zip_fread(in, block.data(), block.size());
      if (n < 0) {
        error = "entry " + Quoted(entry.name) + ": " + zip_file_strerror(in);
        ok = false;
        break;
      }
      if (n == 0) break;
      written += static_cast<uint64_t>(n);
      // Tested before the block is written, so surplus data never reaches the disk. It also makes
      // Check's total hold for the real output, as that total was added up from declared sizes.
      if (written > entry.size || written > limits.maxEntrySize) {
        error = "entry " + Quoted(entry.name) + ": gives more bytes than it declares";
        ok = false;
        break;
      }
      crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(n));
      if (!WriteAll(out.Get(), block.data(), static_cast<size_t>(n))) {
        error = "cannot write " + entry.path + ": " + strerror(errno);
        ok = false;
        break;
      }
      // Also asked after each block, so that a large entry does not delay cancelling.
      if (cancel.load()) {
        error = "cancelled";
        ok = false;
        break;
      }
    }
    // The loop leaves by break, not return, so that the entry is closed on every path;
    // zip_file_strerror needs it still open.
    zip_fclose(in);
    if (!ok) return false;
    if (written != entry.size) {
      error = "entry " + Quoted(entry.name) + ": gives fewer bytes than it declares";
      return false;
    }
    if (static_cast<uint32_t>(crc) != entry.crc) {
      error = "entry " + Quoted(entry.name) + ": CRC error";
      return false;
    }
    // fchmod sets the exact bits, whereas a mode passed to openat would be cut by the umask. fsync
    // comes last, so contents and mode are flushed before the entry counts as unpacked.
    if (fchmod(out.Get(), mode) != 0 || fsync(out.Get()) != 0) {
      error = "cannot write " + entry.path + ": " + strerror(errno);
      return false;
    }
  }
  return true;
}
