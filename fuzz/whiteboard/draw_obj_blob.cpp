// Fuzz entry over drawing-object blobs: the first byte picks a kind, the rest is a blob; SetData, then GetData and the
// geometry operations must stay within bounds.
#include <cstdint>

#include "wb_log.h"
#include <vector>

#include "draw_obj.h"
#include "draw_obj_kinds.h"
#include "fuzz_entry.h"

// A blob of each kind as the objects write them, behind the byte that picks the kind.
std::vector<std::string> FuzzSeeds() {
  std::vector<std::string> seeds;
  for (int t = 1; t <= 13; ++t) {
    auto obj = CreateDrawObj(t, t);
    if (t == WBOBJ_ICON) static_cast<CIconObj*>(obj.get())->SetIcon(136, {1, 2});
    else obj->SetRect({t, t, 10 * t, 20 * t});
    if (t == WBOBJ_TEXT) obj->SetTextBytes("text");
    std::vector<BYTE> blob(obj->GetData(nullptr, 0));
    obj->GetData(blob.data(), static_cast<uint32_t>(blob.size()));
    seeds.push_back(std::string(1, static_cast<char>(t - 1)) + FuzzBytes(blob.data(), blob.size()));
  }
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (WBLog().SetFlags(0), true);  // bad input is the point here
  (void)quiet;
  if (size < 1) return 0;
  auto obj = CreateDrawObj(1 + data[0] % 13, 1);
  obj->SetData(data + 1, static_cast<uint32_t>(size - 1));
  std::vector<BYTE> out(obj->GetData(nullptr, 0));
  obj->GetData(out.data(), static_cast<uint32_t>(out.size()));
  obj->GetBoundRect();
  obj->GetInvalidRect();
  obj->IntersectsRect({-50, -50, 50, 50});
  obj->ContainsPoint({0, 0});
  obj->MoveHandle(data[0] % 9, {INT32_MAX, INT32_MIN});
  obj->Offset({INT32_MIN, INT32_MAX});
  obj->GetHandleCursor(data[0] % 9);
  obj->GetText();
  return 0;
}
