// Status bar: the "msctls_statusbar32" window class, whose procedure keeps the parts (right edges
// and texts) and answers SB_SETPARTS/GETPARTS/SETTEXT/GETTEXT/GETTEXTLENGTH/GETRECT/SETMINHEIGHT/
// SIMPLE, and the CStatusBar wrapper with panes set up from indicator ids. Every member that
// changes a part sends the message, so a derived DefWindowProc/WindowProc sees it first.
#pragma once
#include <string>
#include <vector>

#include "ui_controlbar.h"

void EnsureStatusBarClass();

class CStatusBar : public CControlBar {
 public:
  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, UINT id = AFX_IDW_STATUS_BAR);
  // One pane per id; ID_SEPARATOR gives an empty pane, other ids take their string resource as the
  // initial text and are as wide as it. Panes are laid out from the left; SBPS_STRETCH panes share
  // what is left of the bar's width.
  BOOL SetIndicators(const UINT* ids, int count);
  int GetCount() const { return static_cast<int>(m_panes.size()); }
  int CommandToIndex(UINT id) const;
  UINT GetItemID(int index) const;
  void GetItemRect(int index, RECT* rect) const;
  void GetPaneInfo(int index, UINT& id, UINT& style, int& width) const;
  void SetPaneInfo(int index, UINT id, UINT style, int width);
  UINT GetPaneStyle(int index) const;
  void SetPaneStyle(int index, UINT style);
  CString GetPaneText(int index) const;
  void GetPaneText(int index, CString& text) const { text = GetPaneText(index); }
  BOOL SetPaneText(int index, const char* text, BOOL update = TRUE);
  // Height of the bar for a frame's layout: the larger of the font's line and the minimum height.
  CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;
  // Each pane with a command id is updated through a CCmdUI: Enable(FALSE) hides its text
  // (SBPS_DISABLED), SetText replaces it, SetCheck pops it out. Panes nobody updates keep their
  // state whatever disableIfNoHandler says.
  void OnUpdateCmdUI(CWnd* target, BOOL disableIfNoHandler) override;

 protected:
  void OnSize(UINT type, int cx, int cy) override;
  // Notes SB_SETMINHEIGHT for the layout before the control keeps it.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  struct Pane {
    UINT id = 0;
    UINT style = 0;
    int width = 0;
    std::string hiddenText;  // the text of a disabled pane, which shows none
  };
  void UpdateParts();
  std::vector<Pane> m_panes;
  int m_minHeight = 0;
};
