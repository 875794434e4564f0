// Fuzz entry over the page set: random blocks of page records (after a valid new page, so view
// operations reach a page) applied under the terminal's or the player's policy.
#include <unistd.h>

#include <cstdint>

#include "wb_log.h"
#include <string>
#include <vector>

#include "fuzz_entry.h"
#include "paths.h"
#include "wb_page_set.h"
#include "wb_records.h"
#include "draw_obj_kinds.h"

namespace {

class CCountingRelay : public IWBRelay {
 public:
  bool FindDataControlHolder(DWORD& userId) override {
    userId = 2;
    return true;
  }
  DWORD GetOwnUserId() override { return 1; }
  bool SendToUsers(const DWORD*, uint16_t, const BYTE*, uint16_t) override { return true; }
};


}  // namespace

// Page records as the terminal sends them, on the page the entry opens, behind the policy byte.
std::vector<std::string> FuzzSeeds() {
  const DWORD page = 0x01010101;
  auto rect = CreateDrawObj(WBOBJ_RECT, 7);
  rect->SetRect({1, 2, 30, 40});
  auto text = CreateDrawObj(WBOBJ_TEXT, 8);
  text->SetRect({5, 5, 60, 20});
  text->SetTextBytes("text");
  std::string ops = BuildViewOpRecord(page, BuildAddObjectOp(0, *rect)) +
                    BuildViewOpRecord(page, BuildAddObjectOp(1, *text)) +
                    BuildViewOpRecord(page, BuildMoveHandleOp(0, 7, 2, {3, 4})) +
                    BuildViewOpRecord(page, BuildScrollOp({10, 20}, {400, 300}, {800, 600}));
  for (const auto& op : BuildMoveObjectsOps(0, {5, 5}, {7, 8})) ops += BuildViewOpRecord(page, op);
  for (const auto& op : BuildDeleteObjectsOps(1, {8})) ops += BuildViewOpRecord(page, op);
  const std::string pages = BuildSubPageRecord(page, 1) + BuildZoomRecord(3, 2) + BuildActivatePageRecord(page) +
                            BuildClosePageRecord(page);
  return {"\x01" + ops, std::string(1, '\0') + ops + pages, "\x01" + pages};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (WBLog().SetFlags(0), true);  // bad input is the point here
  (void)quiet;
  if (size < 1) return 0;
  CCountingRelay relay;
  CWBPageSet set(data[0] & 1 ? WBPagePolicy::Terminal : WBPagePolicy::Player, &relay);
  set.SetTempFolder(FuzzTempFolder());
  WBNewPageInfo info;
  info.pageId = 0x01010101;  // a page id random bytes easily repeat
  info.size = {800, 600};
  info.subPageCount = 2;
  const std::string page = BuildNewPageRecord(info);
  set.OnReceiveRecords(reinterpret_cast<const uint8_t*>(page.data()), page.size());
  // The rest, record by record as the dispatcher hands blocks over: each call starts where the
  // previous one stopped using bytes, skipping one byte after a stop.
  size_t at = 1;
  while (at < size) {
    const size_t used = set.OnReceiveRecords(data + at, size - at);
    at += used ? used : 1;
  }
  set.RemoveAllPages();
  DeleteFolderContents(FuzzTempFolder().c_str());
  return 0;
}
