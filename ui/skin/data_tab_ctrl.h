// CDataTabCtrl: the data pane's tab control (pages "白板", "文档共享", "协同浏览", "屏幕广播"). The
// user may change the tab only while CanOperate allows it; every change of the tab, by the user or
// by SelectTab, is reported once to the main window when it is an ILayoutBroadcaster (the
// terminal's main frame, which shares the layout with the room).
#pragma once
#include "middle_tab_ctrl.h"

// The tab-changed notification's receiver; the result is not used.
class ILayoutBroadcaster {
 public:
  virtual ~ILayoutBroadcaster() = default;
  virtual int BroadcastLayout() = 0;
};

class CDataTabCtrl : public CMiddleTabCtrl {
 public:
  // Appends a tab without an icon whose page is the window; FALSE when it is not a window.
  BOOL AddTab(HWND page, const char* caption);
  // Switches to the tab without asking CanOperate (a layout from the chair, a feature opening its
  // pane) and notifies; the current, a negative or an out-of-range index does nothing.
  void SelectTab(int index);

 protected:
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  static void NotifyTabChanged();
};
