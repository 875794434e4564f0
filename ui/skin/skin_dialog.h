// The skinned dialog base: CNamedDialog (a dialog with a name), CCaptionButton and
// CMaxRestoreButton (caption buttons without windows of their own, painted into the owner's
// window DC and fed with the owner's mouse messages), and CSkinDialog (bitmap caption and
// borders, rounded corners, caption buttons with tooltips, light-blue client area).
#pragma once
#include "skin_bitmap.h"
#include "ui.h"
#include "ui_controls.h"
#include "ui_dialog.h"

inline constexpr UINT IDC_CAPTION_CLOSE = 0xFFD8;
inline constexpr UINT IDC_CAPTION_RESTORE = 0xFFD9;
inline constexpr UINT IDC_CAPTION_MAXIMIZE = 0xFFDA;
inline constexpr UINT IDC_CAPTION_MINIMIZE = 0xFFDB;

class CNamedDialog : public CDialog {
 public:
  CNamedDialog(UINT templateId, const char* name, CWnd* parent) : CDialog(templateId, parent), m_strName(name) {}
  CString m_strName;

 protected:
  void DoDataExchange(CDataExchange*) override {}
};

class CCaptionButton {
 public:
  CCaptionButton() = default;
  virtual ~CCaptionButton();
  CCaptionButton(const CCaptionButton&) = delete;
  CCaptionButton& operator=(const CCaptionButton&) = delete;

  BOOL Create(const CRect& rect, CWnd* owner, UINT id, const char* strip);
  virtual void Draw(int x, int y, CDC* dc);
  virtual void Redraw(int x, int y);
  void Refresh() { Redraw(m_ptDraw[0], m_ptDraw[1]); }
  CSize GetSize() const;
  void Enable(BOOL enable);
  void RelayEvent(const MSG* msg);
  void Reset();

  CBitmap m_bmpState[4];
  UINT m_nID = 0;
  BOOL m_bMouseDown = FALSE;
  int m_nState = 0;
  CRect m_rect;
  CWnd* m_pOwner = nullptr;
  int m_ptDraw[2] = {0, 0};

 protected:
  static void CutStrip(const char* path, CBitmap (&frames)[4]);
  void Capture();
  void Release();
};

// The caption button that holds the mouse capture for its owner; while set, every other caption
// button of the program ignores the mouse.
extern CCaptionButton* g_pCaptureButton;

class CMaxRestoreButton : public CCaptionButton {
 public:
  ~CMaxRestoreButton() override;
  BOOL Create(const CRect& rect, CWnd* owner, UINT id, UINT altId, const char* strip, const char* altStrip);
  void SwapState();
  // Follows a WM_SIZE type of the window it sits on: swaps the face between maximise and restore
  // when the state changes. TRUE when it changed (the caller repaints its caption).
  BOOL FollowSizeType(UINT type);

  BOOL m_bMinimized = FALSE;
  BOOL m_bMaximized = FALSE;
  UINT m_nAltID = 0;
  CBitmap m_bmpAltState[4];
};

class CSkinDialog : public CNamedDialog {
 public:
  CSkinDialog(UINT templateId, const char* name, CWnd* parent);
  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void UpdateCaptionLayout();
  int GetCaptionHeight() const { return m_bmpCaption.GetHeight(); }

  CBrush m_brBackground;
  int m_nCornerWidth = 11;
  int m_nCornerHeight = 11;
  CRgn m_rgnWindow;
  CToolTipCtrl m_tooltip;
  CSkinBitmap m_bmpCaption;
  CSkinBitmap m_bmpBorder[3];
  int m_rcMargins[4] = {4, 0, 5, 4};  // left, top (above the caption), right, bottom
  CCaptionButton m_btnMinimize;
  CMaxRestoreButton m_btnMaxRestore;
  CCaptionButton m_btnClose;
  CSize m_sizeMinimize{25, 25};
  CSize m_sizeClose{19, 19};
  CSize m_sizeMaxRestore{25, 25};

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnNcCalcSize(BOOL calcValidRects, NCCALCSIZE_PARAMS* params) override;
  void OnNcPaint() override;
  void OnActivate(UINT state, CWnd* other, BOOL minimized) override;
  void OnSize(UINT type, int cx, int cy) override;
  LRESULT OnNcHitTest(CPoint point) override;
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override;
  BOOL OnCmdMsg(UINT id, int code) override;
  void DrawCaption(CDC* dc);
  void DrawCaptionButtons(CDC* dc);
  void DrawBorders(CDC* dc);

 private:
  CPoint WindowToClient(int x, int y) const;
  bool HasBoxes() const { return (GetStyle() & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) != 0; }
};
