// Ini files in place of the Windows profile functions (and of the registry).
//
// UTF-8 text; sections and keys are found without regard to ASCII case; lines the program does
// not touch (unknown keys, comments, blank lines) are kept as they were. A save writes a temporary
// file beside the target and renames it over the target, so a failed save leaves the old file
// whole; files are created with mode 0600.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "win32_types.h"

class CIniFile {
 public:
  CIniFile() = default;
  // Reads the file; a missing file is an empty one (true). False when it exists but cannot be read
  // (a folder of that name, no permission, a read error), with the errno value in *errorNumber.
  bool Load(const std::string& path, int* errorNumber = nullptr);
  // Writes the whole file atomically (temp file, fsync, rename), mode 0600. False on failure, with
  // the reason in `error` (the step, the file and the system's words) and the errno value in
  // *errorNumber when given; the old file is then unchanged.
  bool Save(const std::string& path, std::string* error = nullptr, int* errorNumber = nullptr) const;

  // The value of section/key, or nothing when absent.
  bool Get(std::string_view section, std::string_view key, std::string& value) const;
  // Sets a value, adding the key (at the end of its section) or the section (at the end) as needed.
  void Set(std::string_view section, std::string_view key, std::string_view value);
  // Removes a key; removes a whole section when key is empty.
  void Remove(std::string_view section, std::string_view key = {});

  // The whole text as it would be saved.
  std::string Text() const;

 private:
  struct Line {
    std::string text;      // the line as read or written, without its line end
    std::string section;   // for a section header: its name
    std::string key;       // for a key line: its key (trimmed)
    std::string value;     // for a key line: its value (trimmed)
    enum Kind { Other, Section, Key } kind = Other;
  };
  // Index of the section header, or -1.
  long FindSection(std::string_view section) const;
  long FindKey(std::string_view section, std::string_view key) const;

  std::vector<Line> m_lines;
};

// The profile functions under the names the system's code calls. `file` is a full path.
// Copies the value (or the default) into out (size bytes with the NUL, cut on a UTF-8 character
// boundary) and returns the bytes copied.
DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* out, DWORD size,
                              const char* file);
std::string GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, const char* file);
// The value read as a decimal integer (leading blanks and sign allowed, reading stops at the
// first non-digit); the default when the key is absent or holds no digits.
UINT GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* file);
// Writes one value; a null value removes the key, a null key the whole section.
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file);
