// CWBPageSet: the whiteboard's pages without windows. It applies received page records the way
// the terminal's whiteboard frame and page views do (or, with the player's policy, the way the
// recording's whiteboard replay does): pages with id, title, size and sub-pages (a CWBDocument
// each), the active page, each page's shown sub-page and the whiteboard's zoom.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "wb_document.h"
#include "wb_records.h"

// What the page set needs of the command channel: who holds data control, who we are, and the
// relay to chosen members (the member table and the command manager provide them).
class IWBRelay {
 public:
  virtual ~IWBRelay() = default;
  // The first member whose data-control state is granted; false when there is none.
  virtual bool FindDataControlHolder(DWORD& userId) = 0;
  virtual DWORD GetOwnUserId() = 0;
  // Relays the payload to the listed members; false when nothing could be sent.
  virtual bool SendToUsers(const DWORD* ids, uint16_t count, const BYTE* data, uint16_t length) = 0;
};

enum class WBPagePolicy {
  Terminal,  // zoom 0 (fit) or 25 %..400 % of any denominator; scroll applied; page query relayed
  Player,    // zoom base 100 and 25..400 only; scroll ignored; sends nothing; no background names
};

struct WBPage {
  DWORD id = 0;
  std::string title;  // UTF-8
  WBSize size;
  int pictureCount = 0;
  int curSubPage = 0;
  WBPoint scroll;     // last scroll position received (terminal policy)
  std::unique_ptr<CWBDocument> doc;
};

// What a window showing the page set learns of every change it applies (the recording's replay
// windows follow the records this way). Each call comes after the change; the page stays valid
// during the call.
class IWBPageSetObserver {
 public:
  virtual ~IWBPageSetObserver() = default;
  // A new page; false when its window cannot be made: the page is then dropped and not shown.
  virtual bool OnPageCreated(WBPage& page) { return true; }
  virtual void OnPageClosed(DWORD id) {}
  virtual void OnPageActivated(WBPage& page) {}
  virtual void OnSubPageChanged(WBPage& page) {}
  virtual void OnZoomChanged(int numerator, int denominator) {}
  // Objects of one sub-page added, deleted or moved: the union of their invalid rectangles (page
  // coordinates, GetInvalidRect), and whether the area is repainted with erasing.
  virtual void OnObjectsChanged(WBPage& page, int subPage, const WBRect& invalid, bool erase) {}
  virtual void OnAllPagesRemoved() {}
};

class CWBPageSet {
 public:
  explicit CWBPageSet(WBPagePolicy policy, IWBRelay* relay = nullptr);
  CWBPageSet(const CWBPageSet&) = delete;
  CWBPageSet& operator=(const CWBPageSet&) = delete;

  // Applies the page records at the start of the data, back to back; returns the bytes they
  // took (0 when the first is short or unknown).
  size_t OnReceiveRecords(const uint8_t* data, size_t length);
  // Applies one view operation to a page (what a page view does with a received operation).
  void OnRemoteOp(WBPage& page, const uint8_t* op, size_t length);

  WBPage* FindPage(DWORD id);
  WBPage* GetActivePage() { return m_hasActive ? FindPage(m_activeId) : nullptr; }
  const std::vector<std::unique_ptr<WBPage>>& GetPages() const { return m_pages; }
  int GetZoomNumerator() const { return m_zoomNumerator; }
  int GetZoomDenominator() const { return m_zoomDenominator; }
  void SetZoom(int numerator, int denominator);
  // Player policy: the replay window's width; a zoom record then refits the pages to it.
  void SetViewWidth(int width) { m_viewWidth = width; }
  // Folder for the background files of new pages (terminal policy).
  void SetTempFolder(const std::string& folder) { m_tempFolder = folder; }
  void RemoveAllPages();
  void SetObserver(IWBPageSetObserver* observer) { m_observer = observer; }

 private:
  // False when the page was not made because the set holds kWBMaxPages pages.
  bool ApplyNewPage(const WBPageRecord& rec);
  void ApplyClosePage(DWORD id);
  void ApplyZoom(uint16_t numerator, uint16_t denominator);
  void QueryHolderPage();

  WBPagePolicy m_policy;
  IWBRelay* m_relay;
  std::vector<std::unique_ptr<WBPage>> m_pages;
  DWORD m_activeId = 0;
  bool m_hasActive = false;
  int m_zoomNumerator = 100;
  int m_zoomDenominator = 100;
  int m_viewWidth = 0;
  std::string m_tempFolder;
  IWBPageSetObserver* m_observer = nullptr;
};
