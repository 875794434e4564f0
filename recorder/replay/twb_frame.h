// TWBFrame: the whiteboard replay frame, a hidden child of the video frame. The player's parser
// thread hands it whiteboard record blocks (QueueBlock); each is owned by the frame under a key
// that a posted 0x5F4 carries, applied on the user-interface thread in posting order with 0x5F5
// (remove all pages), and freed with the frame when its message never arrives. The records go
// through the player's page set, whose change notifications make, show and repaint the page
// views.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "ui.h"
#include "wb_page_set.h"

class CLogWriter;
class IReplayFiles;
class TWBViewManView;

inline constexpr UINT kMsgBoardData = 0x5F4;
inline constexpr UINT kMsgBoardRemoveAll = 0x5F5;
inline constexpr UINT kMsgBoardPlace = 0x5F6;

class TWBFrame : public CWnd, private IWBPageSetObserver {
 public:
  // placeByMessage: this build's frame answers 0x5F6 by moving itself; the older build's has no
  // handler for it.
  TWBFrame(IReplayFiles* files, CLogWriter* log, bool placeByMessage = true);
  ~TWBFrame() override;

  BOOL CreateFrame(CWnd* parent);
  // From any thread: keeps a copy of the block and posts 0x5F4; false when it cannot be posted.
  bool QueueBlock(const uint8_t* data, uint32_t length);
  // Applies a block's records in turn; a short or unknown record ends it.
  void OnBoardData(const uint8_t* data, size_t length);

  CWBPageSet& Pages() { return m_pages; }
  TWBViewManView* GetManager() const { return m_manager; }
  size_t PendingBlocks();
  int GetZoom() const { return m_pages.GetZoomNumerator(); }
  int GetZoomBase() const { return m_pages.GetZoomDenominator(); }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  int OnCreate(LPCREATESTRUCT cs) override;
  void OnSize(UINT type, int cx, int cy) override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  void OnDestroy() override;

 private:
  bool OnPageCreated(WBPage& page) override;
  void OnPageClosed(DWORD id) override;
  void OnPageActivated(WBPage& page) override;
  void OnSubPageChanged(WBPage& page) override;
  void OnZoomChanged(int numerator, int denominator) override;
  void OnObjectsChanged(WBPage& page, int subPage, const WBRect& invalid, bool erase) override;
  void OnAllPagesRemoved() override;

  IReplayFiles* m_files;
  CLogWriter* m_log;
  bool m_placeByMessage;
  CWBPageSet m_pages{WBPagePolicy::Player};
  TWBViewManView* m_manager = nullptr;  // deletes itself with its window
  std::mutex m_blockLock;
  uint64_t m_nextKey = 1;
  std::map<uint64_t, std::vector<uint8_t>> m_blocks;
};
