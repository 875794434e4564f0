/*
 * Range checks on received page and zoom records, each refusal logged with the values that caused
 * it. They only judge; skipping the record is left to the caller.
 */
#include "wb_record_policy.h"

#include "wb_log.h"

bool WBAcceptNewPage(const WBNewPageInfo& info) {
  if (info.size.cx < 1 || info.size.cx > kMaxReceivedPageSide || info.size.cy < 1 ||
      info.size.cy > kMaxReceivedPageSide || info.subPageCount < 1 || info.subPageCount > kWBMaxSubPages) {
    WBLog().Log(1, "whiteboard: new page 0x%08x of %dx%d with %d sub-pages skipped", info.pageId, info.size.cx,
                info.size.cy, info.subPageCount);
    return false;
  }
  return true;
}

bool WBAcceptZoom(uint16_t numerator, uint16_t denominator) {
  const uint32_t num = numerator, den = denominator;
  // Multiplying avoids fractions and includes both ends: 1/4 and 4/1 pass, 1/5 fails as 4 < 5. 32
  // bits are needed, since 4 * 65535 exceeds 16.
  if (den == 0 || (num != 0 && (4 * num < den || num > 4 * den))) {
    WBLog().Log(1, "whiteboard: zoom %u/%u skipped", num, den);
    return false;
  }
  return true;
}

void WBLogPagesRefused(int refused, int held) {
  if (refused > 0)
    WBLog().Log(1, "whiteboard: %d new pages not made: the whiteboard holds %d pages, as many as it keeps", refused,
                held);
}
