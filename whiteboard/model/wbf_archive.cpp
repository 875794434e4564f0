/*
 * Stores drawing objects as a class reference followed by a type, id and blob record, and reads
 * them back under the same rules. Writer and reader each keep one running number for classes and
 * objects together, starting at 1, and must advance it in step, since a later class reference is
 * only a number. One writer or reader instance therefore has to handle all objects of a file in
 * order. On the reading side the first fault is kept in the status and reported with its file
 * offset.
 */
#include "wbf_archive.h"

#include <cstring>
#include <new>

const char* WbfErrorName(WbfError e) {
  switch (e) {
    case WbfError::None: return "ok";
    case WbfError::OpenFailed: return "cannot open or read the file";
    case WbfError::BadMagic: return "not a whiteboard file (magic)";
    case WbfError::Truncated: return "file ends early";
    case WbfError::BadSubPageCount: return "sub-page count too large";
    case WbfError::NullTag: return "null object tag";
    case WbfError::ObjectReference: return "object back-reference";
    case WbfError::BadClassReference: return "class reference names no class";
    case WbfError::ClassNameTooLong: return "class name of 64 bytes or more";
    case WbfError::UnknownClass: return "unknown class";
    case WbfError::BaseClass: return "base class CDrawObj";
    case WbfError::BadSchema: return "schema other than 0";
    case WbfError::TypeMismatch: return "type byte differs from its class";
    case WbfError::BlobTooLarge: return "blob too large";
    case WbfError::NoMemory: return "out of memory";
  }
  return "unknown error";
}

// ---- writer ----

void CWbfArchiveWriter::WriteCount(uint32_t count) {
  // 0xFFFF marks the long form, so a count of exactly 65535 already needs it and takes six bytes.
  if (count < 0xFFFF) {
    m_out.U16(static_cast<uint16_t>(count));
  } else {
    m_out.U16(0xFFFF);
    m_out.U32(count);
  }
}

void CWbfArchiveWriter::WriteObject(const CDrawObj& obj) {
  const std::string name = obj.GetClassName();
  auto known = m_classNumbers.find(name);
  if (known == m_classNumbers.end()) {
    m_out.U16(kWbfNewClassTag);
    m_out.U16(0);  // schema
    m_out.U16(static_cast<uint16_t>(name.size()));
    m_out.Raw(name);
    // The class takes a number before its object does: the first object written makes its class 1
    // and itself 2, a second one of that class is written as 0x8001 and becomes 3, and the next
    // new class gets 4.
    m_classNumbers.emplace(name, m_nextNumber++);
  } else if (known->second < kWbfBigObjectTag) {
    m_out.U16(static_cast<uint16_t>(kWbfClassTag | known->second));
  } else {
    // From 0x7FFF on the short form is unusable: 0x8000 | 0x7FFF would be 0xFFFF, the new-class
    // tag.
    m_out.U16(kWbfBigObjectTag);
    m_out.U32(kWbfBigClassTag | known->second);
  }
  ++m_nextNumber;  // the object's own number

  // The record: type, id, then the blob as GetData writes it (length 0 for an object without
  // geometry, or when the buffer cannot be had).
  m_out.U8(static_cast<uint8_t>(obj.GetType()));
  m_out.U32(obj.GetId());
  uint32_t length = 0;
  std::string& bytes = m_out.Bytes();
  const size_t lengthAt = bytes.size();
  // Placeholder, patched at the end through its index because the resizes can move the buffer.
  m_out.U32(0);
  const uint32_t need = obj.GetData(nullptr, 0);
  if (need > 0) {
    try {
      bytes.resize(lengthAt + 4 + need);
      length = obj.GetData(reinterpret_cast<BYTE*>(&bytes[lengthAt + 4]), need);
      // Trims the tail when the second call returns fewer bytes than the first announced.
      bytes.resize(lengthAt + 4 + length);
    } catch (const std::bad_alloc&) {
      bytes.resize(lengthAt + 4);
      length = 0;
    }
  }
  PutU32(reinterpret_cast<uint8_t*>(&bytes[lengthAt]), length);
}

// ---- reader ----

bool CWbfArchiveReader::Fail(WbfError e, size_t offset) {
  // A later failure never overwrites the first one.
  if (m_status.ok()) m_status = {e, m_base + offset};
  return false;
}

bool CWbfArchiveReader::ReadCount(uint32_t& count) {
  const size_t at = m_in.Offset();
  uint16_t w;
  if (!m_in.U16(w)) return Fail(WbfError::Truncated, at);
  if (w != 0xFFFF) {
    count = w;
    return true;
  }
  if (!m_in.U32(count)) return Fail(WbfError::Truncated, at);
  return true;
}

std::unique_ptr<CDrawObj> CWbfArchiveReader::ReadObject() {
  const size_t tagAt = m_in.Offset();
  uint16_t tag;
  if (!m_in.U16(tag)) return Fail(WbfError::Truncated, tagAt), nullptr;
  int type = 0;
  if (tag == kWbfNewClassTag) {
    uint16_t schema, nameLength;
    const size_t schemaAt = m_in.Offset();
    if (!m_in.U16(schema) || !m_in.U16(nameLength)) return Fail(WbfError::Truncated, schemaAt), nullptr;
    if (nameLength >= kWbfMaxClassName) return Fail(WbfError::ClassNameTooLong, schemaAt + 2), nullptr;
    const uint8_t* name = nullptr;
    const size_t nameAt = m_in.Offset();
    if (!m_in.Take(nameLength, name)) return Fail(WbfError::Truncated, nameAt), nullptr;
    const std::string className(reinterpret_cast<const char*>(name), nameLength);
    if (className == "CDrawObj") return Fail(WbfError::BaseClass, nameAt), nullptr;
    // This object serves only to turn the class name into its type number, and is then dropped.
    auto probe = CreateDrawObjByClassName(className);
    if (!probe) return Fail(WbfError::UnknownClass, nameAt), nullptr;
    if (schema != 0) return Fail(WbfError::BadSchema, schemaAt), nullptr;
    type = probe->GetType();
    m_entries.push_back(type);
  } else {
    uint32_t ref;
    if (tag == kWbfBigObjectTag) {
      if (!m_in.U32(ref)) return Fail(WbfError::Truncated, tagAt + 2), nullptr;
    } else {
      // Moves the class bit to bit 31 so that both forms test alike: tag 0x8001 becomes
      // 0x80000001, class number 1.
      ref = (static_cast<uint32_t>(tag & kWbfClassTag) << 16) | (tag & ~kWbfClassTag & 0xFFFF);
    }
    if (ref == 0) return Fail(WbfError::NullTag, tagAt), nullptr;
    if (!(ref & kWbfBigClassTag)) return Fail(WbfError::ObjectReference, tagAt), nullptr;
    const uint32_t number = ref & ~kWbfBigClassTag;
    // Entry 0 and the entries of objects hold 0, so a number that points at either is refused like
    // one past the end.
    if (number >= m_entries.size() || m_entries[number] == 0)
      return Fail(WbfError::BadClassReference, tagAt), nullptr;
    type = m_entries[number];
  }
  // Matches the writer's second increment; without it every later class number would be off.
  m_entries.push_back(0);  // the object's own number

  const size_t recordAt = m_in.Offset();
  uint8_t recordType;
  uint32_t id, length;
  if (!m_in.U8(recordType) || !m_in.U32(id) || !m_in.U32(length))
    return Fail(WbfError::Truncated, recordAt), nullptr;
  if (recordType != type) return Fail(WbfError::TypeMismatch, recordAt), nullptr;
  // Checked before anything is created, so the Take below cannot run short. The reported offset
  // skips type and id (1 + 4 bytes) to point at the length field.
  if (length > kWbfMaxBlob || length > m_in.Left())
    return Fail(WbfError::BlobTooLarge, recordAt + 5), nullptr;
  std::unique_ptr<CDrawObj> obj;
  try {
    obj = CreateDrawObj(type, id);
  } catch (const std::bad_alloc&) {
    return Fail(WbfError::NoMemory, recordAt), nullptr;
  }
  const uint8_t* blob = nullptr;
  m_in.Take(length, blob);
  if (length > 0) obj->SetData(blob, length);
  return obj;
}
