// Fuzz entry over the .wbf reader. The first byte picks how the rest is used: as a whole file,
// as the body after a correct magic, or as (offset, value) edits and a cut of a valid document,
// so random inputs reach the object lists and the pictures, not only the magic check.
#include <unistd.h>

#include <cstdint>

#include "wb_log.h"
#include <cstdlib>
#include <string>
#include <vector>

#include "draw_obj_kinds.h"
#include "fuzz_entry.h"
#include "paths.h"
#include "wb_document.h"

namespace {

std::string SeedDocument() {
  CWBDocument doc;
  doc.CreateEmptyPages(3, 0);
  for (int t = 1; t <= 13; ++t) {
    auto obj = CreateDrawObj(t, t);
    if (t == WBOBJ_ICON) static_cast<CIconObj*>(obj.get())->SetIcon(136, {1, 2});
    else obj->SetRect({t, t, 10 * t, 20 * t});
    if (t == WBOBJ_TEXT) obj->SetTextBytes("text");
    doc.AddObject(t % 3, std::move(obj));
  }
  std::string bytes = doc.SaveToBytes();
  // Give sub-pages 0 and 2 small pictures.
  bytes.resize(bytes.size() - 12);
  bytes += std::string("\x04\0\0\0PIC0\0\0\0\0\x02\0\0\0P2", 18);
  return bytes;
}


}  // namespace

std::vector<std::string> FuzzSeeds() {
  CWBDocument empty;
  empty.CreateEmptyPages(1, 0);
  // The first byte 0 hands the rest over as a whole file.
  return {std::string(1, '\0') + SeedDocument(), std::string(1, '\0') + empty.SaveToBytes()};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (WBLog().SetFlags(0), true);  // bad input is the point here
  (void)quiet;
  if (size < 1) return 0;
  static const std::string seed = SeedDocument();
  std::string bytes;
  switch (data[0] % 3) {
    case 0:
      bytes.assign(reinterpret_cast<const char*>(data + 1), size - 1);
      break;
    case 1:
      bytes = "WBDOC" + std::string(reinterpret_cast<const char*>(data + 1), size - 1);
      break;
    default:
      bytes = seed;
      for (size_t i = 1; i + 1 < size; i += 2) bytes[data[i] * 7 % bytes.size()] = static_cast<char>(data[i + 1]);
      if (size % 5 == 0) bytes.resize(data[size - 1] * 3 % bytes.size());
      break;
  }
  CWBDocument doc;
  doc.SetTempFolder(FuzzTempFolder());
  if (doc.LoadFromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
    doc.SaveToBytes();
    doc.GetTotalDataSize();
  }
  // Remove what the load unpacked so that a long run does not fill the disk.
  DeleteFolderContents(FuzzTempFolder().c_str());
  return 0;
}
