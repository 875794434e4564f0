/*
 * Gives typed access to the print block through a pointer it does not own. Text passes through
 * GetText and SetText, which hand a field's offset and size to the CP936 field helpers, while
 * count and status are read and written as 32-bit integers. Nothing here takes the lock, so a
 * caller holds it across a group of calls to see fields that belong together.
 */
#include "vprinter_share_block.h"

#include <cstring>

#include "byte_order.h"
#include "text_cp936.h"

std::string CVPrinterShareBlock::GetText(size_t at, size_t size) const { return GetCp936Field(m_view + at, size); }

bool CVPrinterShareBlock::SetText(size_t at, size_t size, std::string_view utf8) {
  return PutCp936Field(m_view + at, size, utf8);
}

std::string CVPrinterShareBlock::GetTag() const { return GetText(kTagAt, kTagSize); }
std::string CVPrinterShareBlock::GetFolder() const { return GetText(kFolderAt, kFolderSize); }
std::string CVPrinterShareBlock::GetBaseName() const { return GetText(kBaseAt, kBaseSize); }
std::string CVPrinterShareBlock::GetExtension() const { return GetText(kExtensionAt, kExtensionSize); }
bool CVPrinterShareBlock::SetTag(std::string_view utf8) { return SetText(kTagAt, kTagSize, utf8); }
bool CVPrinterShareBlock::SetFolder(std::string_view utf8) { return SetText(kFolderAt, kFolderSize, utf8); }
bool CVPrinterShareBlock::SetBaseName(std::string_view utf8) { return SetText(kBaseAt, kBaseSize, utf8); }
bool CVPrinterShareBlock::SetExtension(std::string_view utf8) {
  return SetText(kExtensionAt, kExtensionSize, utf8);
}
DWORD CVPrinterShareBlock::GetPageCount() const { return GetU32(m_view + kCountAt); }
void CVPrinterShareBlock::SetPageCount(DWORD count) { PutU32(m_view + kCountAt, count); }
DWORD CVPrinterShareBlock::GetStatus() const { return GetU32(m_view + kStatusAt); }
void CVPrinterShareBlock::SetStatus(DWORD status) { PutU32(m_view + kStatusAt, status); }
// Clears the status to VPRINTER_IDLE and empties the tag too, so HasTag is false until SetTag is
// called again.
void CVPrinterShareBlock::Zero() { std::memset(m_view, 0, kVPrinterShareBlockSize); }
