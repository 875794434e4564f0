// TWBView: one whiteboard page of the replay, a scroll view scaled to the width of the replay
// window. It paints the shown sub-page's background picture (embedded in the recording under
// (page id, sub-page)) and its drawing objects through an off-screen bitmap of the area to update.
// The page and its objects live in the frame's page set; the view shows them.
#pragma once
#include <cstdint>
#include <memory>

#include "ui.h"
#include "wb_page_set.h"

class IReplayFiles;

class TWBView : public CScrollView {
 public:
  static constexpr UINT_PTR kFitTimer = 8888;
  static constexpr UINT kFitDelay = 1000;
  // The scaled background is kept up to this size; a larger page is painted from a picture
  // rendered at most this large, stretched into each update area.
  static constexpr int64_t kMaxBackgroundBytes = int64_t{64} << 20;

  // settings: the frame's page set (its zoom and zoom base are shared by all pages).
  TWBView(CWBPageSet* settings, IReplayFiles* files);
  ~TWBView() override;

  // A hidden child filling the parent; false without settings or parent.
  BOOL CreateView(CWnd* parent, UINT id);
  // Takes the page's title, id and size; the scroll size follows the frame's zoom.
  BOOL Init(WBPage* page);
  WBPage* GetPage() const { return m_page; }
  DWORD GetPageId() const { return m_pageId; }
  // The page shows another sub-page (the page set changed it): the background goes, repaint.
  void OnSubPageChanged();
  // Repaints the objects' area (page coordinates) when the sub-page is the shown one.
  void InvalidateObjects(int subPage, const WBRect& rect, bool erase);
  void FitWidth();
  int GetZoom() const { return m_zoom; }
  int GetZoomBase() const { return m_base; }
  bool HasBackground() const { return m_bgImage != nullptr; }
  void DropBackground();
  // Loads the background picture of the shown sub-page at the scroll size; false when there is
  // none or it cannot be read (the page is then white).
  bool LoadBackground();

  void OnDraw(CDC* dc) override;

 protected:
  int OnCreate(LPCREATESTRUCT cs) override;
  void OnTimer(UINT_PTR id) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnShowWindow(BOOL show, UINT status) override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  void OnPaint() override;
  void OnDestroy() override;

 private:
  WBRect ToWindow(const WBRect& page) const;

  CWBPageSet* m_settings;
  IReplayFiles* m_files;
  WBPage* m_page = nullptr;
  DWORD m_pageId = 0;
  int m_width = 0, m_height = 0;
  int m_zoom = 100, m_base = 100;
  std::shared_ptr<QImage> m_bgImage;  // the background at m_bgScale of the scroll size
  bool m_bgTried = false;
};
