// CWBViewManView: the whiteboard frame's pane, holding every open whiteboard page as a hidden
// child CWBView and showing one of them, the active page, over its whole client area. It creates,
// finds, activates and removes pages by their page id, and hands the drawing permission, the zoom
// and the tool of the shared settings on to every page. UI thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "ui.h"
#include "wb_view.h"

class CWBViewManView : public CView {
 public:
  CWBViewManView();
  ~CWBViewManView() override;

  // A page of this terminal from files (none: one empty sub-page titled "WB <counter>"); hidden,
  // not activated. Null without settings or when the page cannot be made.
  CWBView* CreatePage(WBToolSettings* settings, int count, const char* const* paths);
  // A page announced by another member, ready for its pictures to be downloaded.
  CWBView* CreateDownloadPage(WBToolSettings* settings, DWORD pageId, const char* title, const WBSize& pageSize,
                              int count, int pictureCount);
  void ActivatePage(DWORD pageId);
  BOOL RemovePage(DWORD pageId);
  void RemoveAllPages();
  CWBView* GetActiveView() const { return m_pActive; }
  CWBView* FindPage(DWORD pageId) const;
  CWBView* FindPageByShareItem(int shareItemId) const;
  void EnableDrawing(BOOL enable);
  BOOL IsDrawingEnabled() const { return m_bDrawing; }
  void ApplyZoom();
  void ApplyTool();
  // ((tick << 8) + thread id) << 8 plus the page counter, in 32-bit arithmetic.
  DWORD NewPageId() const;

  int GetPageCount() const { return static_cast<int>(m_pages.size()); }
  CWBView* GetPage(int index) const;
  int GetPageCounter() const { return m_nPageCount; }

  // The title of a page made from files: the first path's text after the last '/' and before the
  // last '.' that follows it; a path without '/' is taken whole.
  static std::string TitleFromPath(const char* path);

  void OnDraw(CDC* dc) override;

 protected:
  void OnSize(UINT type, int cx, int cy) override;
  void OnDestroy() override;

 private:
  CWBView* MakeView(WBToolSettings* settings);
  void Adopt(std::unique_ptr<CWBView> view);

  int m_nPageCount = 0;
  std::vector<std::unique_ptr<CWBView>> m_pages;
  BOOL m_bDrawing = TRUE;
  CWBView* m_pActive = nullptr;
  std::unique_ptr<CWBView> m_pending;  // the view being made, until it is adopted or dropped
};
