// CBmpScrollBar: a scroll bar without a window of its own. It draws itself from skin bitmaps into
// the non-client area of a host window (right of the client area when vertical, below it when
// horizontal), keeps a range, a page and a position, repeats arrow and page presses while the
// button is held, lets the thumb be dragged, and reports every action to the host as WM_VSCROLL or
// WM_HSCROLL (lParam 0), as a standard scroll bar would. The host hands each of its messages to
// RelayMessage before its own handling. Geometry is in the host's window coordinates. Window
// timers 1000 (horizontal) and 1001 (vertical) on the host belong to the bars. UI thread only.
#pragma once
#include "skin_bitmap.h"
#include "ui.h"

class CBmpScrollBar {
 public:
  // Parts; 0 to 3 equal SB_LINEUP, SB_LINEDOWN, SB_PAGEUP and SB_PAGEDOWN and are sent as such.
  static constexpr int kPartArrow1 = 0;
  static constexpr int kPartArrow2 = 1;
  static constexpr int kPartPageBefore = 2;
  static constexpr int kPartPageAfter = 3;
  static constexpr int kHitThumb = 4;   // what HitTest answers for the thumb
  static constexpr int kPartThumb = 5;  // m_nPart while the thumb is dragged (SB_THUMBTRACK)
  static constexpr int kHitNone = -1;
  // Colour of the track and of the corner square (red 226, green 238, blue 246).
  static constexpr COLORREF kTrackColor = 0xF6EEE2;

  CBmpScrollBar();
  virtual ~CBmpScrollBar();
  CBmpScrollBar(const CBmpScrollBar&) = delete;
  CBmpScrollBar& operator=(const CBmpScrollBar&) = delete;

  // Binds the bar to an existing host window and loads the skin: arrows and gripper as files
  // (paths used unchanged; gripper may be null), the thumb bodies cut at 2 and 48 along the bar.
  // A file that does not load leaves its image empty (an empty arrow 1 keeps 16 x 16 arrows).
  void Init(CWnd* host, BOOL vertical, const char* arrow1, const char* arrow1Down, const char* arrow2,
            const char* arrow2Down, const char* thumb, const char* thumbDown, const char* gripper, BOOL show);
  // Stores the position clamped to [min, max - page]; returns the previous one.
  int SetPos(int pos, BOOL redraw);
  int GetPos() const { return m_nPos; }
  // Ignored when min > max. A page that covers the range, or a position outside it, hides the bar.
  void SetRange(int min, int max, BOOL redraw);
  // SIF_RANGE, SIF_PAGE and SIF_POS of the mask; FALSE only for a null info.
  BOOL SetScrollInfo(const SCROLLINFO* info, BOOL redraw);
  // SIF_RANGE, SIF_PAGE, SIF_POS and SIF_TRACKPOS of the mask; FALSE only for a null info. The
  // tracking position is where the thumb was last dragged to, whole: SB_THUMBTRACK carries only its
  // low 16 bits.
  BOOL GetScrollInfo(SCROLLINFO* info, UINT mask = SIF_ALL) const;
  int GetScrollLimit() const { return m_nMax - m_nPage; }
  CSize GetSize() const { return CSize(m_cxArrow, m_cyArrow); }
  BOOL HasHost() const { return m_pHost != nullptr; }
  BOOL IsVisible() const { return m_pHost && m_bVisible; }
  // Shows or hides the bar; the host recomputes its non-client area (a frame change).
  void ShowBar(BOOL show);
  // TRUE when the bar consumed the message; *result is then what the host returns.
  BOOL RelayMessage(const MSG* msg, LRESULT* result);

  // Geometry in the host's window coordinates (for the host's layout and for tests).
  CRect GetStripRect() const;
  CRect GetArrowRect(int part) const;  // kPartArrow1 or kPartArrow2
  CRect GetPageRect(int part) const;   // kPartPageBefore or kPartPageAfter
  CRect GetThumbRect() const;
  CRect GetCornerRect() const;
  int HitTest(CPoint windowPoint) const;
  // Paints the whole bar into the host's window DC (shown bars only).
  void Paint();

  // State, as the design gives it; the gallery forces a pressed look through it.
  int m_nMinThumb = 10;
  CBitmap m_bmpArrow1;
  CBitmap m_bmpArrow1Down;
  CBitmap m_bmpArrow2;
  CBitmap m_bmpArrow2Down;
  CBitmap m_bmpGripper;
  CSkinBitmap m_thumb;
  CSkinBitmap m_thumbDown;
  int m_nDragOffset = 0;      // while the thumb is dragged: its offset from the start of the track
  CPoint m_ptGrab;            // where the thumb was grabbed, from its top-left corner
  int m_nRepeatTicks = 0;     // repeat-timer ticks since the press
  UINT m_nTimerId = 1000;     // 1000 horizontal, 1001 vertical
  BOOL m_bTracking = FALSE;   // a press is in progress and the mouse is captured
  BOOL m_bShownDown = FALSE;  // the pressed arrow or page area is drawn pressed now
  int m_nPart = kPartArrow2;  // the pressed part, meaningful while m_bTracking
  int m_cxArrow = 16;
  int m_cyArrow = 16;
  BOOL m_bVertical = FALSE;
  COLORREF m_crTrack = kTrackColor;
  int m_nPage = 0;
  int m_nMin = 0;
  int m_nMax = 100;
  CRect m_rcClient;  // the host's client rectangle in window coordinates
  int m_nPos = 0;
  int m_nTrackPos = 0;  // the position the thumb was last dragged to
  CWnd* m_pHost = nullptr;  // not owned
  BOOL m_bVisible = FALSE;

 private:
  struct Layout {
    int arrow;   // length of each arrow along the bar
    int track;   // length between the arrows
    int thumb;   // thumb length (0: no thumb)
    int offset;  // thumb offset from the start of the track
  };
  Layout ComputeLayout() const;
  // The element rectangles along the bar, from a start and an end offset along it.
  CRect AlongBar(int from, int to) const;
  void UpdateClientRect();
  int PosFromOffset(int offset);
  CPoint ToWindow(POINT screen) const;
  void PaintInto(CDC* dc);
  void DrawArrow(CDC* dc, int part, BOOL pressed);
  void DrawThumb(CDC* dc, const CRect& thumb, BOOL pressed);
  void OnPress(CPoint windowPoint);
  void OnMove(CPoint windowPoint);
  void OnRelease();
  void OnRepeatTick();
  // Ends a press: the part drawn normal, the timer killed, the capture given back when held.
  void EndTracking();
  void Notify(UINT code, int pos, bool post);
};
