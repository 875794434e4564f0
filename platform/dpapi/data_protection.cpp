/*
 * Seals secrets with a key file of the current user and keeps them as text in ini files.
 * ProtectValue and UnprotectValue both get the key through GetKey, but sealing alone may create
 * it. ReadProtectedPassword and WriteProtectedPassword join these two with CIniFile. Sealed values
 * depend on the key file: once it is lost or replaced, what was sealed with it cannot be opened
 * again and has to be entered anew.
 */
#include "data_protection.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ini_file.h"

namespace {

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

bool ReadAll(int fd, unsigned char* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, out + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    // The end of the file before n bytes counts as a failure, so a caller does not go on with a
    // partly filled buffer.
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// Opens the key file, checking that it is a regular file of this user that nobody else may read.
bool LoadKey(const std::string& path, unsigned char* key, std::string* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    SetError(error, "cannot open the key file " + path + ": " + std::strerror(errno));
    return false;
  }
  struct stat st {};
  // The checks use the open descriptor, so they concern the same file that is read below. The mask
  // 077 covers group and others: mode 0600 passes, 0640 leaves 040 and fails.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            (st.st_mode & 077) == 0 && st.st_size == crypto_secretbox_KEYBYTES;
  if (!ok) {
    ::close(fd);
    SetError(error, "the key file " + path + " is not a private 32-byte file of this user");
    return false;
  }
  ok = ReadAll(fd, key, crypto_secretbox_KEYBYTES);
  ::close(fd);
  if (!ok) SetError(error, "cannot read the key file " + path);
  return ok;
}

// Loads the key, creating it (once, exclusively) when there is none yet.
bool GetKey(unsigned char* key, bool create, std::string* error) {
  // sodium_init may be called repeatedly; it returns 1 when the library is already set up, and a
  // negative value means failure.
  if (sodium_init() < 0) {
    SetError(error, "libsodium cannot start");
    return false;
  }
  const std::string path = GetSecretKeyPath();
  if (create && ::access(path.c_str(), F_OK) != 0) {
    // For "/home/u/.config/confdesk/secret.key" these are ".../.config/confdesk" and
    // ".../.config". The results of mkdir are ignored because the folders usually exist; a real
    // failure shows when the file is created.
    std::string folder = path.substr(0, path.rfind('/'));
    std::string parent = folder.substr(0, folder.rfind('/'));
    ::mkdir(parent.c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      unsigned char fresh[crypto_secretbox_KEYBYTES];
      crypto_secretbox_keygen(fresh);
      // fsync comes before the key is used, so that no value is sealed with a key that a crash
      // could still lose. After a failure the file is removed, or later calls would find it with a
      // wrong size and refuse it.
      bool ok = ::write(fd, fresh, sizeof fresh) == static_cast<ssize_t>(sizeof fresh) && ::fsync(fd) == 0;
      sodium_memzero(fresh, sizeof fresh);
      ::close(fd);
      if (!ok) {
        ::unlink(path.c_str());
        SetError(error, "cannot write the key file " + path);
        return false;
      }
    } else if (errno != EEXIST) {
      SetError(error, "cannot create the key file " + path + ": " + std::strerror(errno));
      return false;
    }
  }
  return LoadKey(path, key, error);
}

}  // namespace

std::string GetSecretKeyPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  // A relative or empty XDG_CONFIG_HOME is ignored, so the key's place does not depend on the
  // current directory.
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && home[0] ? home : "/tmp") + "/.config";
  }
  return base + "/confdesk/secret.key";
}

bool ProtectValue(std::string_view plain, std::string& out, std::string* error) {
  out.clear();
  unsigned char key[crypto_secretbox_KEYBYTES];
  if (!GetKey(key, true, error)) return false;
  // The layout is nonce (24 bytes), authentication tag (16), then the encrypted text. A 10-byte
  // password gives 50 bytes, which is 68 characters of base64 and 73 with the prefix.
  std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
  // A nonce must not be used twice with the same key, so each call draws a new one; the same
  // password therefore gives a different text each time. It is no secret and is stored in front of
  // the box.
  randombytes_buf(sealed.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(sealed.data() + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), sealed.data(), key);
  sodium_memzero(key, sizeof key);
  // The length includes the terminating zero, which lets the buffer be appended as a C string
  // below.
  std::vector<char> text(sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL));
  sodium_bin2base64(text.data(), text.size(), sealed.data(), sealed.size(), sodium_base64_VARIANT_ORIGINAL);
  out = std::string(kProtectedPrefix) + text.data();
  return true;
}

UnprotectResult UnprotectValue(std::string_view stored, std::string& plain, std::string* error) {
  plain.clear();
  const size_t prefix = std::strlen(kProtectedPrefix);
  if (stored.substr(0, prefix) != kProtectedPrefix) {
    plain = std::string(stored);
    return UnprotectResult::NotProtected;
  }
  std::string_view text = stored.substr(prefix);
  if (text.empty()) {
    SetError(error, "the protected value is empty");
    return UnprotectResult::Failed;
  }
  // Decoded base64 is shorter than its text, so the text's size is room enough.
  std::vector<unsigned char> sealed(text.size());
  size_t length = 0;
  if (sodium_init() < 0 ||
      sodium_base642bin(sealed.data(), sealed.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    SetError(error, "the protected value is not readable");
    return UnprotectResult::Failed;
  }
  unsigned char key[crypto_secretbox_KEYBYTES];
  // No key is created here: a new one could not open a value sealed earlier.
  if (!GetKey(key, false, error)) return UnprotectResult::Failed;
  // The minimum length checked above keeps this subtraction from wrapping. The extra byte keeps
  // the buffer from being empty for an empty password, and is left off again in the assign: 50 -
  // 24 - 16 + 1 = 11, of which 10 are used.
  std::vector<unsigned char> opened(length - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES + 1);
  int r = crypto_secretbox_open_easy(opened.data(), sealed.data() + crypto_secretbox_NONCEBYTES,
                                     length - crypto_secretbox_NONCEBYTES, sealed.data(), key);
  sodium_memzero(key, sizeof key);
  if (r != 0) {
    SetError(error, "the protected value does not open with this user's key");
    return UnprotectResult::Failed;
  }
  plain.assign(reinterpret_cast<const char*>(opened.data()), opened.size() - 1);
  sodium_memzero(opened.data(), opened.size());
  return UnprotectResult::Ok;
}

PasswordReadResult ReadProtectedPassword(const std::string& file, const char* section, const char* key,
                                         std::string& password, std::string* error) {
  password.clear();
  CIniFile ini;
  std::string stored;
  // An unreadable file, an absent key and an empty value all give Missing, without a reason in
  // error.
  if (!ini.Load(file) || !ini.Get(section, key, stored) || stored.empty()) return PasswordReadResult::Missing;
  switch (UnprotectValue(stored, password, error)) {
    case UnprotectResult::Ok:
      return PasswordReadResult::Ok;
    case UnprotectResult::Failed:
      password.clear();
      return PasswordReadResult::Failed;
    case UnprotectResult::NotProtected:
      break;
  }
  // A plain value of an earlier version: use it, and store it protected at once.
  WriteProtectedPassword(file, section, key, password, error);
  sodium_memzero(stored.data(), stored.size());
  // Returned even when the rewrite failed: the password is usable, error may then hold a reason,
  // and the next read tries again.
  return PasswordReadResult::Legacy;
}

bool WriteProtectedPassword(const std::string& file, const char* section, const char* key, std::string_view password,
                            std::string* error) {
  std::string protectedText;
  // Sealing comes first, so a key failure leaves the ini file untouched.
  if (!ProtectValue(password, protectedText, error)) return false;
  CIniFile ini;
  // Going on after a failed load would save a file holding this one entry and lose the others.
  if (!ini.Load(file)) {
    SetError(error, "cannot read " + file);
    return false;
  }
  ini.Set(section, key, protectedText);
  return ini.Save(file, error);
}
