// What the collaboration panes (whiteboard, document pages, web browsing, screen broadcast, chat)
// need of the terminal's main window. The recording flag and the application lock they share with
// the rest of the terminal are in terminal/meeting_state.
#pragma once

#include "data_tab_ctrl.h"  // ILayoutBroadcaster
#include "win32_types.h"

class CWnd;

// The data pane's tabs, in the order the video wall adds them.
enum CollabDataTab : int {
  kDataTabWhiteboard = 0,
  kDataTabDocument = 1,
  kDataTabWeb = 2,
  kDataTabScreen = 3,
};

// The main window as the panes see it. The main frame overrides every member; a tool or test that
// hosts panes on their own overrides what it watches. Layout changes of the room are reported
// through ILayoutBroadcaster::BroadcastLayout.
class ICollabHost : public ILayoutBroadcaster {
 public:
  ~ICollabHost() override = default;

  int BroadcastLayout() override { return 0; }
  // Switches the data pane's tab strip to the tab (no CanOperate question) and notifies.
  virtual void SelectDataTab(int /*tab*/) {}
  // Shows the data pane when it is hidden and lays the video wall out again.
  virtual void ShowDataPane() {}
  // Screen broadcasting began (TRUE) or ended (FALSE): the left panel's broadcast buttons follow;
  // on begin also data tab 3, the data pane shown and the pane-change handling.
  virtual void OnScreenBroadcastChanged(BOOL /*broadcasting*/) {}
  // The window that owns the panes' message boxes (null: none).
  virtual CWnd* MessageBoxOwner() { return nullptr; }
};

// The host the panes reach (the main frame once it exists; null before and after it).
ICollabHost* CollabHost();
void SetCollabHost(ICollabHost* host);
