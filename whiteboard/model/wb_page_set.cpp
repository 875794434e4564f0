/*
 * Applies a stream of page records to a list of whiteboard pages and tells an optional observer
 * what changed. OnReceiveRecords parses one record at a time and hands it to the Apply methods, or
 * to OnRemoteOp for drawing operations inside a page. The policy decides how zoom, scroll and
 * background pictures are treated, and whether the holder of data control is queried through the
 * relay. The active page is kept as an id plus a flag, not as a pointer, so closing a page leaves
 * nothing dangling there.
 */
#include "wb_page_set.h"

#include <algorithm>

#include "draw_obj.h"
#include "wb_bytes.h"
#include "wb_log.h"
#include "wb_record_policy.h"

CWBPageSet::CWBPageSet(WBPagePolicy policy, IWBRelay* relay) : m_policy(policy), m_relay(relay) {}

// New pages are not checked against ids already in the list; when two share an id, the one added
// earlier is found.
WBPage* CWBPageSet::FindPage(DWORD id) {
  for (const auto& page : m_pages)
    if (page->id == id) return page.get();
  return nullptr;
}

void CWBPageSet::SetZoom(int numerator, int denominator) {
  m_zoomNumerator = numerator;
  m_zoomDenominator = denominator;
}

void CWBPageSet::RemoveAllPages() {
  m_pages.clear();
  m_hasActive = false;
  m_activeId = 0;
  if (m_observer) m_observer->OnAllPagesRemoved();
}

// Returns the bytes of the whole records consumed. A record that parses to length 0 ends the loop,
// and its bytes are not counted. Records naming an unknown page are consumed without effect.
size_t CWBPageSet::OnReceiveRecords(const uint8_t* data, size_t length) {
  size_t used = 0;
  bool newPages = false;
  int refused = 0;
  while (used < length) {
    WBPageRecord rec;
    const size_t n = ParsePageRecord(data + used, length - used, rec);
    // Handled before the length check below, because a new-page record that is too short must
    // still set newPages and so trigger the query after the loop.
    if (rec.kind == WBREC_NEW_PAGE) {
      newPages = true;
      if (n > 0 && !ApplyNewPage(rec)) ++refused;
    }
    if (n == 0) break;
    switch (rec.kind) {
      case WBREC_VIEW_OP:
        if (WBPage* page = FindPage(rec.pageId))
          OnRemoteOp(*page, reinterpret_cast<const uint8_t*>(rec.viewOp.data()), rec.viewOp.size());
        break;
      case WBREC_CLOSE_PAGE:
        ApplyClosePage(rec.pageId);
        break;
      case WBREC_ACTIVATE_PAGE:
        if (WBPage* page = FindPage(rec.pageId)) {
          m_activeId = rec.pageId;
          m_hasActive = true;
          if (m_observer) m_observer->OnPageActivated(*page);
        }
        break;
      case WBREC_ZOOM:
        ApplyZoom(rec.zoomNumerator, rec.zoomDenominator);
        break;
      case WBREC_SUB_PAGE:
        if (WBPage* page = FindPage(rec.pageId))
          if (rec.subPage < page->doc->GetSubPageCount() && rec.subPage != page->curSubPage) {
            page->curSubPage = rec.subPage;
            if (m_observer) m_observer->OnSubPageChanged(*page);
          }
        break;
      default:
        break;
    }
    used += n;
  }
  WBLogPagesRefused(refused, static_cast<int>(m_pages.size()));
  // After new pages (applied, skipped or too short) the holder of data control is asked for its
  // sub-page: once for the run, whose pages all come from that holder.
  if (newPages) QueryHolderPage();
  return used;
}

// False means only that the page limit was reached, which the caller counts as refused. A page
// turned down for another reason, by the acceptance check, the document or the observer, returns
// true and is not counted.
bool CWBPageSet::ApplyNewPage(const WBPageRecord& rec) {
  const WBNewPageInfo& info = rec.newPage;
  if (!WBAcceptNewPage(info)) return true;
  if (m_pages.size() >= static_cast<size_t>(kWBMaxPages)) return false;
  auto page = std::make_unique<WBPage>();
  page->id = info.pageId;
  page->title = info.title;
  page->size = info.size;
  page->pictureCount = info.pictureCount;
  page->doc = std::make_unique<CWBDocument>();
  if (!m_tempFolder.empty()) page->doc->SetTempFolder(m_tempFolder);
  page->doc->SetPageSize(info.size);
  // Under other policies the document gets no background names, though page->pictureCount still
  // holds the announced number.
  const int pictures = m_policy == WBPagePolicy::Terminal ? info.pictureCount : 0;
  if (!page->doc->CreateEmptyPages(info.subPageCount, pictures)) return true;
  m_pages.push_back(std::move(page));
  WBPage& added = *m_pages.back();
  // The page is already in the list when the observer is asked, and it is taken off the end again
  // if the observer declines. The active page has not been touched by then.
  if (m_observer && !m_observer->OnPageCreated(added)) {
    m_pages.pop_back();
    return true;
  }
  // The new page is shown.
  m_activeId = info.pageId;
  m_hasActive = true;
  if (m_observer) m_observer->OnPageActivated(added);
  return true;
}

void CWBPageSet::ApplyClosePage(DWORD id) {
  auto it = std::find_if(m_pages.begin(), m_pages.end(), [&](const auto& p) { return p->id == id; });
  if (it == m_pages.end()) return;
  m_pages.erase(it);
  // The flag survives when another page with the same id remains. m_activeId keeps its old value,
  // so it means something only while m_hasActive is set.
  if (m_hasActive && m_activeId == id && !FindPage(id)) m_hasActive = false;
  if (m_observer) m_observer->OnPageClosed(id);
}

void CWBPageSet::ApplyZoom(uint16_t numerator, uint16_t denominator) {
  if (m_policy == WBPagePolicy::Terminal) {
    if (numerator == m_zoomNumerator && denominator == m_zoomDenominator) return;
    if (!WBAcceptZoom(numerator, denominator)) return;
    SetZoom(numerator, denominator);
    if (m_observer) m_observer->OnZoomChanged(m_zoomNumerator, m_zoomDenominator);
    return;
  }
  if (denominator != 100 || numerator < 25 || numerator > 400) return;
  // Compares with the stored zoom, which the refit below may have changed. After a request for 100
  // was refitted to 62, another request for 100 is therefore applied and reported again.
  if (numerator == m_zoomNumerator && m_zoomDenominator == 100) return;
  SetZoom(numerator, 100);
  // Refitting replaces the zoom by the fit-to-width value of the window.
  const WBPage* page = GetActivePage();
  // A view 500 wide on a page 800 wide gives 62.5, cut to 62. The lower bound of 1 keeps a very
  // wide page from producing zoom 0.
  if (m_viewWidth > 0 && page != nullptr && page->size.cx > 0)
    m_zoomNumerator = std::max(1, static_cast<int>(static_cast<double>(m_viewWidth) / page->size.cx * 100.0));
  if (m_observer) m_observer->OnZoomChanged(m_zoomNumerator, m_zoomDenominator);
}

// Sends nothing when there is no holder or when this user is the holder, since the query would go
// to itself.
void CWBPageSet::QueryHolderPage() {
  if (m_policy != WBPagePolicy::Terminal || m_relay == nullptr) return;
  DWORD holder = 0;
  if (!m_relay->FindDataControlHolder(holder) || holder == m_relay->GetOwnUserId()) return;
  BYTE payload[2];
  PutU16(payload, kRelayBoardPageQuery);
  m_relay->SendToUsers(&holder, 1, payload, sizeof payload);
}

void CWBPageSet::OnRemoteOp(WBPage& page, const uint8_t* data, size_t length) {
  WBViewOp op;
  if (!ParseViewOp(data, length, op)) return;
  CWBDocument& doc = *page.doc;
  // The area each sub-page's changed objects cover, for the observer.
  struct Dirty {
    int subPage;
    WBRect rect;
  };
  std::vector<Dirty> dirty;
  // Keeps one growing rectangle per sub-page, so the observer gets one call for each:
  // (0,0)-(10,10) and (20,5)-(30,15) become (0,0)-(30,15).
  auto touch = [&](int subPage, CDrawObj& obj) {
    if (!m_observer) return;
    const WBRect r = obj.GetInvalidRect();
    for (Dirty& d : dirty)
      if (d.subPage == subPage) {
        d.rect = UnionRect(d.rect, r);
        return;
      }
    dirty.push_back(Dirty{subPage, r});
  };
  bool erase = false;
  switch (op.op) {
    case WBOP_ADD_OBJECTS:
      for (const WBViewOpItem& item : op.items) {
        // A bad item is skipped and the rest still apply. The type range is tested first because
        // the result of CreateDrawObj is used without a null check.
        if (item.type < kFirstObjType || item.type > kLastObjType || item.subPage >= doc.GetSubPageCount()) continue;
        auto obj = CreateDrawObj(item.type, item.id);
        obj->SetData(reinterpret_cast<const BYTE*>(item.blob.data()), static_cast<uint32_t>(item.blob.size()));
        // Must come before AddObject, which takes ownership and leaves obj null.
        touch(item.subPage, *obj);
        doc.AddObject(item.subPage, std::move(obj));
      }
      break;
    case WBOP_DELETE_OBJECTS:
      for (DWORD id : op.ids) {
        // The area is read before the removal, because the pointer returned by RemoveObject is
        // dropped at once and the object destroyed with it.
        if (CDrawObj* obj = doc.FindObject(op.subPage, id)) touch(op.subPage, *obj);
        doc.RemoveObject(op.subPage, id);
      }
      break;
    case WBOP_MOVE_OBJECTS:
      erase = true;
      for (DWORD id : op.ids)
        if (CDrawObj* obj = doc.FindObject(op.subPage, id)) {
          obj->Offset(op.offset);
          touch(op.subPage, *obj);
        }
      break;
    case WBOP_MOVE_HANDLE:
      if (CDrawObj* obj = doc.FindObject(op.subPage, op.ids[0])) {
        obj->MoveHandle(op.handle, op.offset);
        touch(op.subPage, *obj);
      }
      break;
    case WBOP_SCROLL:
      // Only stored in the page; no area is recorded, so the observer is not called for a scroll.
      if (m_policy == WBPagePolicy::Terminal) page.scroll = op.scrollPosition;
      break;
    default:
      break;
  }
  // Without an observer touch records nothing, so this loop never runs with a null m_observer.
  for (const Dirty& d : dirty) m_observer->OnObjectsChanged(page, d.subPage, d.rect, erase);
}
