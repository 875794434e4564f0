// CDBSliderCtrl: a slider drawn wholly from skin bitmaps in a window class of its own: a channel
// image split at the thumb's centre (one image before it, another after it), a thumb from a strip
// of four frames (normal, pressed, hover, disabled) and a pattern background. Mouse only: it never
// takes the focus and ignores keys. It reports to its parent as a standard slider does, with
// WM_HSCROLL (horizontal) or WM_VSCROLL and the slider's handle in lParam. The left panel's two
// volume sliders are 55 x 14 with the range 0..100.
#pragma once
#include "skin_bitmap.h"
#include "ui.h"

class CDBSliderCtrl : public CWnd {
 public:
  CDBSliderCtrl();
  ~CDBSliderCtrl() override;

  using CWnd::Create;
  // Creates the window (WS_CHILD | WS_VISIBLE) and loads the channel images (cut along x at 10
  // and 20) and the thumb strip. FALSE when the window is not created.
  BOOL Create(const char* channelLeft, const char* channelRight, const char* thumbStrip, const RECT& rect,
              CWnd* parent, UINT id, BOOL horizontal);
  // Stores the range (not the position); with redraw the whole slider is repainted.
  void SetRange(int min, int max, BOOL redraw);
  void GetRange(int& min, int& max) const;
  // Stores the position as given (drawn inside the channel) and repaints; no notification.
  void SetPos(int pos);
  // Stores the position, repaints the thumb and posts SB_THUMBTRACK with the position's low 16
  // bits to the parent, which applies the value as if the user had dragged there.
  void SetPosNotify(int pos);
  int GetPos() const { return m_nPos; }
  // Keeps the position inside the range ([max, min] for a reversed one).
  void Clamp();

  // Geometry in client coordinates (exposed for the owner's layout and for tests).
  CRect GetChannelRect() const;
  CPoint GetThumbCenter() const;
  CRect GetThumbRect() const;
  // The position a mouse coordinate along the slider stands for, clamped to the range.
  int PosFromCoord(int coord) const;

  CBrush m_brBack;
  BOOL m_bDragging = FALSE;
  int m_cxThumb = 0;
  int m_cyThumb = 0;
  CPoint m_ptGrab;
  BOOL m_bHorizontal = TRUE;
  CSkinBitmap m_channelRight;
  CSkinBitmap m_channelLeft;
  CBitmap m_bmpThumb[4];
  int m_nPos = 0;
  int m_nMin = 0;
  int m_nMax = 100;
  // 0 normal, 1 pressed (dragging), 2 hover, 3 disabled: also the thumb frame drawn.
  int m_nState = 0;

 protected:
  int OnCreate(LPCREATESTRUCT cs) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnCaptureChanged(CWnd* wnd) override;
  void OnEnable(BOOL enable) override;

 private:
  void ApplyDefaults();
  void LoadThumbStrip(const char* path);
  void StartDrag(CPoint grab);
  // Ends a drag: state from where the pointer is, SB_THUMBPOSITION then SB_ENDSCROLL.
  void EndDrag(BOOL overThumb);
  void Notify(UINT code, int pos, bool post = false);
  void InvalidateThumb();
};
