// A child dialog that scrolls a content rectangle under a button strip at its top: horizontal
// positions in 8-pixel units, vertical ones in 4-pixel units. In fit mode the content is the area
// under the strip (nothing to scroll); otherwise it is the size the derived class sets. The bars
// are the window's own (WS_HSCROLL, WS_VSCROLL), shown while their range is above 0.
#pragma once
#include "ui_dialog.h"
#include "ui_nc_scrollbars.h"

inline constexpr int kScrollStripHeight = 25;
inline constexpr int kHorzScrollUnit = 8;
inline constexpr int kVertScrollUnit = 4;
inline constexpr int kSizeBoxId = 59936;

class CScrollingDialog : public CDialog {
 public:
  CScrollingDialog(UINT templateId, CWnd* parent);

  // Scroll the window back to the origin and set both positions and bars to 0.
  void ResetPositions();
  // Ranges from the content and the area under the strip; positions lowered to the maxima.
  void RecomputeRanges();

  int HorzRange() const { return m_nHorzRange; }
  int VertRange() const { return m_nVertRange; }
  int HorzMax() const { return m_nHorzMax; }
  int VertMax() const { return m_nVertMax; }
  int HorzPos() const { return m_nHorzPos; }
  int VertPos() const { return m_nVertPos; }
  BOOL IsFitMode() const { return m_bFitMode; }
  const CRect& Content() const { return m_rcContent; }
  // The area under the button strip, in client coordinates.
  CRect AreaUnderStrip() const;

 protected:
  BOOL OnInitDialog() override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnHScroll(UINT code, UINT pos, CScrollBar* bar) override;
  void OnVScroll(UINT code, UINT pos, CScrollBar* bar) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // After a non-zero scroll step: the positions changed.
  virtual void OnScrollPositionChanged() {}

  int m_nHorzRange = 0;
  int m_nVertRange = 0;
  int m_nHorzMax = 0;
  int m_nVertMax = 0;
  int m_nVertPos = 0;
  int m_nHorzPos = 0;
  CRect m_rcContent;
  bool m_bInitialized = false;
  BOOL m_bFitMode = TRUE;

 private:
  // Moves by step units (clamped to 0..maximum); returns the step taken.
  int Step(bool vertical, int step);
  void UpdateBars();
  void ScrollArea(int dx, int dy);

  bool m_recomputing = false;
  CNcScrollBars m_bars;
};
