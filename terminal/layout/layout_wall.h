// What the room layout needs of the video wall and its data pane. CDlgRight implements it; the
// layout tests use a recording fake.
#pragma once
#include "win32_types.h"

class IRoomLayoutWall {
 public:
  virtual ~IRoomLayoutWall() = default;
  virtual DWORD GetFirstUserId() = 0;      // 0xFFFFFFFF when the wall is empty
  virtual DWORD GetMaximisedUserId() = 0;  // 0xFFFFFFFF when none
  virtual BOOL HasVideo(DWORD userId) = 0;
  // The focused video's user, else the first video's; FALSE when the wall has none.
  virtual BOOL GetFocusedOrFirstUserId(DWORD* userId) = 0;
  // The user split 1 shows (the wall's context user).
  virtual void SetSingleUser(DWORD userId) = 0;
  virtual void SetSplit(int split) = 0;
  virtual void SetMainVideo(DWORD userId) = 0;
  virtual BOOL MaximiseVideo(DWORD userId, BOOL on) = 0;
  virtual void Relayout() = 0;
  // Repaints the whole wall and lays it out again.
  virtual void RepaintAndRelayout() = 0;
  // The data pane: its window's visibility, show command, current tab.
  virtual BOOL IsDataPaneVisible() = 0;
  virtual void ShowDataPane(int showCommand) = 0;
  virtual int GetDataTab() = 0;
  virtual void SelectDataTab(int tab) = 0;
};
