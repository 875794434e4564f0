// Fuzz target over the page set: random blocks of page records (after a valid new page, so view
// operations reach a page) applied under the terminal's or the player's policy.
#include <unistd.h>

#include <cstdint>

#include "wb_log.h"
#include <string>

#include "fuzz_support.h"
#include "paths.h"
#include "wb_page_set.h"
#include "wb_records.h"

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (g_WBLog.SetFlags(0), true);  // bad input is the point here
  (void)quiet;
  if (size < 1) return 0;
  CCountingRelay relay;
  CWBPageSet set(data[0] & 1 ? WBPagePolicy::Terminal : WBPagePolicy::Player, &relay);
  set.SetTempFolder(FuzzTempFolder("wbpagefuzz"));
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
  DeleteFolderContents(FuzzTempFolder("wbpagefuzz").c_str());
  return 0;
}
