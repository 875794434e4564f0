// The 2196-byte block the terminal and the virtual printer's page writer share (see
// CShareMemory), read and written field by field while its mutex is held. Text fields are
// NUL-terminated code page 936; integers little-endian. The terminal writes where the pages go
// and under which base name, and sets the status to 1 when a print starts; the page writer
// raises the count as pages are complete and ends the status at 3 (all pages written) or 4.
#pragma once
#include <string>
#include <string_view>

#include "win32_types.h"

// "Global\" is the Windows 6 form of the name, the one every current peer uses.
inline constexpr const char* kVPrinterShareName = "Global\\TamrelShareMemoryFileName";
inline constexpr DWORD kVPrinterShareBlockSize = 2196;
inline constexpr const char* kVPrinterTag = "TamrelVirtualPrinter";
// Page files are JPEG here (see platform/docconvert).
inline constexpr const char* kVPrinterPageExtension = "jpg";
// Page counts travel as one byte to the peers that receive the pages.
inline constexpr DWORD kVPrinterMaxPages = 255;

enum : DWORD { VPRINTER_IDLE = 0, VPRINTER_PRINTING = 1, VPRINTER_DONE = 3, VPRINTER_FAILED = 4 };

class CVPrinterShareBlock {
 public:
  // Offsets and sizes (text fields NUL included).
  static constexpr size_t kTagAt = 0, kTagSize = 128, kFolderAt = 128, kFolderSize = 1024, kBaseAt = 1152,
                          kBaseSize = 1024, kExtensionAt = 2176, kExtensionSize = 12, kCountAt = 2188,
                          kStatusAt = 2192;
  static_assert(kTagAt + kTagSize == kFolderAt && kFolderAt + kFolderSize == kBaseAt &&
                kBaseAt + kBaseSize == kExtensionAt && kExtensionAt + kExtensionSize == kCountAt &&
                kStatusAt + 4 == kVPrinterShareBlockSize);

  // A view of a mapped block of kVPrinterShareBlockSize bytes.
  explicit CVPrinterShareBlock(BYTE* view) : m_view(view) {}

  std::string GetTag() const;
  std::string GetFolder() const;
  std::string GetBaseName() const;
  std::string GetExtension() const;
  // Text setters refuse (false, field zeroed) a value whose CP936 form does not fit with its NUL.
  bool SetTag(std::string_view utf8);
  bool SetFolder(std::string_view utf8);
  bool SetBaseName(std::string_view utf8);
  bool SetExtension(std::string_view utf8);
  DWORD GetPageCount() const;
  void SetPageCount(DWORD count);
  DWORD GetStatus() const;
  void SetStatus(DWORD status);
  void Zero();
  // The tag field holds the printer tag: the block is the virtual printer's.
  bool HasTag() const { return GetTag() == kVPrinterTag; }

 private:
  bool SetText(size_t at, size_t size, std::string_view utf8);
  std::string GetText(size_t at, size_t size) const;
  BYTE* m_view;
};
