// Fuzz target: the first byte picks a kind, the rest is a blob; SetData, then GetData and the
// geometry operations must stay within bounds.
#include <cstdint>

#include "wb_log.h"
#include <vector>

#include "draw_obj.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (g_WBLog.SetFlags(0), true);  // bad input is the point here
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
