// Views: child windows that draw their content in OnDraw, on a DC prepared by OnPrepareDC. A
// frame makes its view from a CCreateContext and keeps one view active (the one clicked last);
// the active view sees commands before the frame. A view also works as a plain child pane of any
// window (Create into that parent).
//
// Views are created with new and delete themselves when their window is gone (PostNcDestroy); a
// view owned elsewhere sets m_bAutoDelete to FALSE first.
#pragma once
#include "ui_wnd.h"

class CDC;
class CFrameWnd;
class CPrintInfo;

class CView : public CWnd {
 public:
  CView();
  ~CView() override;

  // Draws the view's content; dc is prepared (OnPrepareDC) and clipped to what needs painting.
  virtual void OnDraw(CDC* dc) = 0;
  // Sets up the DC before drawing (mapping, origin); a plain screen view needs nothing.
  virtual void OnPrepareDC(CDC* dc, CPrintInfo* info = nullptr);
  // Called once after the frame and its views exist (WM_INITIALUPDATE); the base repaints.
  virtual void OnInitialUpdate();
  // The view's data changed; the base repaints everything.
  virtual void OnUpdate(CView* sender, LPARAM hint, void* hintObject);
  // The frame made activateView its active view instead of deactiveView; this view is one of them.
  // The active view takes the focus.
  virtual void OnActivateView(BOOL activate, CView* activateView, CView* deactiveView);
  virtual void OnActivateFrame(UINT state, CFrameWnd* frame) {}
  // Grows a client rectangle to the window rectangle: the borders and client edge, and with
  // adjustOutside the scroll bars too.
  virtual void CalcWindowRect(RECT* clientRect, UINT adjustType = adjustBorder);

  BOOL m_bAutoDelete = TRUE;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // No class given: the frame-or-view class (arrow cursor); WS_BORDER becomes WS_EX_CLIENTEDGE.
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  void OnPaint() override;
  void OnDestroy() override;
  void PostNcDestroy() override;
  // WM_MOUSEACTIVATE: a click makes this the parent frame's active view.
  virtual int OnMouseActivate(CWnd* topParent, UINT hitTest, UINT message);
};
