/*
 * Brings whiteboard record blocks from the queuing thread to the window's thread and applies them
 * to the page set. QueueBlock stores a copy under a fresh key and posts that key; WindowProc takes
 * the block out again and gives it to OnBoardData. The page set then reports its changes through
 * the observer methods at the end, which pass them to the view manager or to the view of the page
 * concerned. m_blockLock guards just the block map and the key counter, not the pages or the
 * manager.
 */
#include "twb_frame.h"

#include "log_writer.h"
#include "twb_view.h"
#include "twb_view_man_view.h"
#include "wb_paint.h"

TWBFrame::TWBFrame(IReplayFiles* files, CLogWriter* log, bool placeByMessage)
    : m_files(files), m_log(log), m_placeByMessage(placeByMessage) {
  m_pages.SetObserver(this);
}

TWBFrame::~TWBFrame() {
  // Destroyed here while the object is still a TWBFrame, so that its own OnDestroy runs; in the
  // base destructor the override would no longer be reached. The handle check skips a window that
  // is no longer tied to this object.
  if (m_hWnd && CWnd::FromHandle(m_hWnd) == this) DestroyWindow();
  m_pages.SetObserver(nullptr);
}

BOOL TWBFrame::CreateFrame(CWnd* parent) {
  return CreateEx(0, nullptr, "", WS_CHILD | WS_CLIPCHILDREN, CRect(0, 0, 0, 0), parent, 0);
}

int TWBFrame::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  RegisterWhiteboardIcons();  // the stamp objects' icon
  m_manager = new TWBViewManView(&m_pages, m_files);
  CRect client;
  GetClientRect(&client);
  if (!m_manager->Create(nullptr, "", WS_CHILD | WS_VISIBLE, client, this, 0xE900)) {
    m_manager = nullptr;
    return -1;
  }
  return 0;
}

void TWBFrame::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  m_pages.SetViewWidth(cx);
  if (m_manager) m_manager->MoveWindow(0, 0, cx, cy);
}

BOOL TWBFrame::OnEraseBkgnd(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  dc->FillSolidRect(&client, RGB(0, 0, 0));
  return TRUE;
}

void TWBFrame::OnDestroy() {
  // The views go with their windows; the pages they showed go with the page set, quietly.
  m_pages.SetObserver(nullptr);
  // The views go before the pages because they hold pointers to them.
  if (m_manager) m_manager->RemoveAllPages();
  m_manager = nullptr;
  m_pages.RemoveAllPages();
  CWnd::OnDestroy();
}

bool TWBFrame::QueueBlock(const uint8_t* data, uint32_t length) {
  if (!data || length == 0) return false;
  uint64_t key;
  {
    std::lock_guard<std::mutex> lock(m_blockLock);
    key = m_nextKey++;
    m_blocks.emplace(key, std::vector<uint8_t>(data, data + length));
  }
  // The block must be in the map before the post, since the window's thread may handle the message
  // before PostMessage returns. A failed post takes the copy out again.
  if (::PostMessage(m_hWnd, kMsgBoardData, static_cast<WPARAM>(key), static_cast<LPARAM>(length))) return true;
  std::lock_guard<std::mutex> lock(m_blockLock);
  m_blocks.erase(key);
  return false;
}

size_t TWBFrame::PendingBlocks() {
  std::lock_guard<std::mutex> lock(m_blockLock);
  return m_blocks.size();
}

void TWBFrame::OnBoardData(const uint8_t* data, size_t length) {
  size_t used = 0;
  while (used < length) {
    const size_t n = m_pages.OnReceiveRecords(data + used, length - used);
    // If one call takes 75 of 100 bytes and the next returns 0, the log says 75 of 100; the last
    // 25 bytes are dropped and the applied records stay.
    if (n == 0) {
      if (m_log) m_log->Log(1, "whiteboard block: %zu of %zu bytes applied\n", used, length);
      break;
    }
    used += n;
  }
}

LRESULT TWBFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kMsgBoardData: {
      std::vector<uint8_t> block;
      {
        std::lock_guard<std::mutex> lock(m_blockLock);
        auto it = m_blocks.find(static_cast<uint64_t>(wParam));
        if (it == m_blocks.end()) return 0;
        // Swapped out under the lock but applied after it is released, so QueueBlock does not wait
        // while the records are worked through.
        block.swap(it->second);
        m_blocks.erase(it);
      }
      OnBoardData(block.data(), block.size());
      return 0;
    }
    case kMsgBoardRemoveAll:
      m_pages.RemoveAllPages();
      Invalidate();
      return 0;
    case kMsgBoardPlace:
      if (!m_placeByMessage) break;
      MoveWindow(0, 0, static_cast<int>(wParam), static_cast<int>(lParam));
      return 0;
    default:
      break;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

bool TWBFrame::OnPageCreated(WBPage& page) { return m_manager && m_manager->CreatePage(&page) != nullptr; }

void TWBFrame::OnPageClosed(DWORD id) {
  if (m_manager) m_manager->RemovePage(id);
}

void TWBFrame::OnPageActivated(WBPage& page) {
  if (m_manager) m_manager->ActivatePage(page.id);
}

void TWBFrame::OnSubPageChanged(WBPage& page) {
  if (!m_manager) return;
  if (TWBView* view = m_manager->FindPageView(&page)) view->OnSubPageChanged();
}

void TWBFrame::OnZoomChanged(int, int) {
  if (m_manager) m_manager->RefitAllPages();
}

void TWBFrame::OnObjectsChanged(WBPage& page, int subPage, const WBRect& invalid, bool erase) {
  if (!m_manager) return;
  if (TWBView* view = m_manager->FindPageView(&page)) view->InvalidateObjects(subPage, invalid, erase);
}

void TWBFrame::OnAllPagesRemoved() {
  if (m_manager) m_manager->RemoveAllPages();
}
