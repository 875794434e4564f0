// The persistent-object archive format the .wbf file stores its object lists in: counts, class
// references (new-class and known-class tags) and object records, with one numbering of classes
// and objects running through the whole file. The reader is strict: anything this format's writer
// never produces for drawing objects is refused with an error code and the file offset.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "draw_obj.h"
#include "wb_bytes.h"

enum class WbfError : int {
  None = 0,
  OpenFailed,        // the file cannot be opened or read
  BadMagic,          // not "WBDOC"
  Truncated,         // the file ends where a count, tag, record or size is expected
  BadSubPageCount,   // more sub-pages than the bytes left could hold, or above 0x7FFFFFFF
  NullTag,           // tag 0: a null object where a drawing object must be
  ObjectReference,   // a back-reference to an object (objects are never written twice)
  BadClassReference, // a class reference whose number names no class
  ClassNameTooLong,  // a class name of 64 bytes or more
  UnknownClass,      // a class name that is not one of the thirteen kinds
  BaseClass,         // the base class "CDrawObj"
  BadSchema,         // a schema other than 0
  TypeMismatch,      // a record whose type byte differs from its class
  BlobTooLarge,      // a blob longer than the bytes left or than the 16 MiB cap
  NoMemory,          // an allocation failed
};

const char* WbfErrorName(WbfError e);

struct WbfStatus {
  WbfError error = WbfError::None;
  uint64_t offset = 0;  // file offset of the field that failed
  bool ok() const { return error == WbfError::None; }
};

inline constexpr uint16_t kWbfNewClassTag = 0xFFFF;
inline constexpr uint16_t kWbfClassTag = 0x8000;
inline constexpr uint16_t kWbfBigObjectTag = 0x7FFF;
inline constexpr uint32_t kWbfBigClassTag = 0x80000000u;
inline constexpr size_t kWbfMaxClassName = 64;
inline constexpr uint32_t kWbfMaxBlob = 16u << 20;
// An object record: u8 type, u32 id, u32 blob length.
inline constexpr size_t kWbfRecordHead = 9;
static_assert(1 + 4 + 4 == kWbfRecordHead);

class CWbfArchiveWriter {
 public:
  explicit CWbfArchiveWriter(CByteWriter& out) : m_out(out) {}
  // u16 below 0xFFFF, else u16 0xFFFF then u32.
  void WriteCount(uint32_t count);
  // Class reference, then the object record (type, id, blob length, blob).
  void WriteObject(const CDrawObj& obj);

 private:
  CByteWriter& m_out;
  std::map<std::string, uint32_t> m_classNumbers;
  uint32_t m_nextNumber = 1;
};

class CWbfArchiveReader {
 public:
  // `base` is the file offset of data[0], for error reports.
  CWbfArchiveReader(CByteReader& in, uint64_t base) : m_in(in), m_base(base) {}
  bool ReadCount(uint32_t& count);
  // One drawing object with its class reference; null with the status set on any fault.
  std::unique_ptr<CDrawObj> ReadObject();
  const WbfStatus& Status() const { return m_status; }

 private:
  bool Fail(WbfError e, size_t offset);

  CByteReader& m_in;
  uint64_t m_base;
  WbfStatus m_status;
  // Entry n of the numbering: a class (its type number) or an object (0).
  std::vector<int> m_entries{0};
};
