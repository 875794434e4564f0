// TWBViewManView: the replay's page manager, a window filling the whiteboard frame that holds one
// page view per page (in creation order) and shows the active one over its whole client area.
#pragma once
#include <vector>

#include "ui.h"
#include "wb_page_set.h"

class IReplayFiles;
class TWBView;

class TWBViewManView : public CView {
 public:
  TWBViewManView(CWBPageSet* settings, IReplayFiles* files);
  ~TWBViewManView() override;

  TWBView* CreatePage(WBPage* page);
  void ActivatePage(DWORD id);
  BOOL RemovePage(DWORD id);
  void RemoveAllPages();
  TWBView* FindPage(DWORD id) const;
  TWBView* FindPageView(const WBPage* page) const;
  void RefitAllPages();
  TWBView* GetActivePage() const { return m_active; }
  int GetPageCount() const { return m_count; }

  void OnDraw(CDC* dc) override {}

 protected:
  BOOL OnEraseBkgnd(CDC* dc) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnDestroy() override;

 private:
  CWBPageSet* m_settings;
  IReplayFiles* m_files;
  int m_count = 0;
  std::vector<TWBView*> m_views;  // windows that delete themselves when destroyed
  TWBView* m_active = nullptr;
};
