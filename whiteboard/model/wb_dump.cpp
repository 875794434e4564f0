/*
 * Turns a document into text by walking its sub-pages in order and formatting each object's
 * fields, then a hash of its serialised blob. The document's lock is held for the whole walk, so
 * the object pointers stay valid between lines.
 */
#include "wb_dump.h"

#include <cstdio>
#include <vector>

#include "scoped_lock.h"

std::string DescribeObject(const CDrawObj& obj) {
  const WBRect b = obj.GetBoundRect();
  char line[200];
  std::snprintf(line, sizeof line, "%s id 0x%08x blob %u colour 0x%06x bounds (%d,%d)-(%d,%d) points %u",
                obj.GetClassName(), obj.GetId(), obj.GetData(nullptr, 0), obj.GetColor(), b.left, b.top,
                b.right, b.bottom, obj.GetPointCount());
  std::string s = line;
  if (obj.GetType() == WBOBJ_TEXT) s += " text \"" + obj.GetText() + "\"";
  // The blob itself, so two listings agree only when the objects round-trip byte for byte.
  std::vector<BYTE> blob(obj.GetData(nullptr, 0));
  blob.resize(obj.GetData(blob.data(), static_cast<uint32_t>(blob.size())));
  // 32-bit FNV-1a: XOR the byte in, then multiply, wrapping modulo 2^32. The order of bytes
  // counts, and an empty blob gives 811c9dc5.
  uint32_t sum = 2166136261u;
  for (BYTE c : blob) sum = (sum ^ c) * 16777619u;
  std::snprintf(line, sizeof line, " hash %08x", sum);
  return s + line;
}

std::string DescribeSubPages(CWBDocument& doc) {
  CScopedLock hold(doc.GetLock());
  std::string s;
  for (int i = 0; i < doc.GetSubPageCount(); ++i) {
    const WBSubPage* page = doc.GetSubPage(i);
    s += "sub-page " + std::to_string(i) + ": " + std::to_string(page->objects.size()) + " objects\n";
    for (const auto& obj : page->objects) s += "  " + DescribeObject(*obj) + "\n";
  }
  return s;
}
