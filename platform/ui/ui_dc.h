// Device contexts over QPainter. A CDC keeps the GDI state itself (selected pen, brush, font and
// bitmap, colours, background and mix modes, clip, origins, brush origin) and draws into a 32-bit
// image: a memory DC into its selected bitmap, a window DC into the window's retained backing
// store, which the window then presents. So drawing works at any time, not only while painting.
#pragma once
#include <QImage>
#include <QRegion>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "afx.h"
#include "ui_gdi.h"

class CWnd;
class QPainter;

class CDC {
 public:
  CDC();
  virtual ~CDC();
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  HDC m_hDC = nullptr;
  HDC m_hAttribDC = nullptr;
  HDC GetSafeHdc() const { return this ? m_hDC : nullptr; }
  operator HDC() const { return m_hDC; }
  static CDC* FromHandle(HDC h);

  // A memory DC with a 1 x 1 bitmap selected until the caller selects its own.
  BOOL CreateCompatibleDC(CDC* dc);
  BOOL DeleteDC();
  CWnd* GetWindow() const;

  // Selection; each returns the object that was selected before.
  CPen* SelectObject(CPen* pen);
  CBrush* SelectObject(CBrush* brush);
  CFont* SelectObject(CFont* font);
  CBitmap* SelectObject(CBitmap* bitmap);
  int SelectObject(CRgn* region);
  CGdiObject* SelectObject(CGdiObject* object);
  HGDIOBJ SelectObject(HGDIOBJ object);
  CGdiObject* SelectStockObject(int index);
  CPen* GetCurrentPen() const;
  CBrush* GetCurrentBrush() const;
  CFont* GetCurrentFont() const;
  CBitmap* GetCurrentBitmap() const;
  CPalette* SelectPalette(CPalette*, BOOL) { return nullptr; }
  UINT RealizePalette() { return 0; }

  // Attributes.
  COLORREF SetTextColor(COLORREF c);
  COLORREF GetTextColor() const { return m_state.textColor; }
  COLORREF SetBkColor(COLORREF c);
  COLORREF GetBkColor() const { return m_state.bkColor; }
  int SetBkMode(int mode);
  int GetBkMode() const { return m_state.bkMode; }
  int SetROP2(int mode);
  int GetROP2() const { return m_state.rop2; }
  UINT SetTextAlign(UINT align);
  UINT GetTextAlign() const { return m_state.textAlign; }
  int SetMapMode(int mode);
  int GetMapMode() const { return MM_TEXT; }
  int SetStretchBltMode(int mode);
  int GetStretchBltMode() const { return m_state.stretchMode; }
  CPoint SetWindowOrg(int x, int y);
  CPoint SetWindowOrg(POINT p) { return SetWindowOrg(p.x, p.y); }
  CPoint GetWindowOrg() const { return m_state.windowOrg; }
  CPoint OffsetWindowOrg(int dx, int dy);
  CPoint SetViewportOrg(int x, int y);
  CPoint SetViewportOrg(POINT p) { return SetViewportOrg(p.x, p.y); }
  CPoint GetViewportOrg() const { return m_state.viewportOrg; }
  CPoint OffsetViewportOrg(int dx, int dy);
  CPoint SetBrushOrg(int x, int y);
  CPoint SetBrushOrg(POINT p) { return SetBrushOrg(p.x, p.y); }
  CPoint GetBrushOrg() const { return m_state.brushOrg; }
  int SaveDC();
  BOOL RestoreDC(int saved);
  // No DC of this layer draws for a printer (printing goes through CUPS elsewhere).
  BOOL IsPrinting() const { return FALSE; }
  int GetDeviceCaps(int index) const;

  // Coordinates (MM_TEXT: device = logical - window origin + viewport origin).
  void LPtoDP(POINT* points, int count = 1) const;
  void LPtoDP(RECT* rect) const;
  void DPtoLP(POINT* points, int count = 1) const;
  void DPtoLP(RECT* rect) const;

  // Clipping (rectangles in logical units; regions in device units).
  int IntersectClipRect(int l, int t, int r, int b);
  int IntersectClipRect(const RECT* r) { return IntersectClipRect(r->left, r->top, r->right, r->bottom); }
  int ExcludeClipRect(int l, int t, int r, int b);
  int ExcludeClipRect(const RECT* r) { return ExcludeClipRect(r->left, r->top, r->right, r->bottom); }
  int SelectClipRgn(CRgn* region);
  int SelectClipRgn(CRgn* region, int mode);
  int GetClipBox(RECT* r) const;
  BOOL PtVisible(int x, int y) const;
  BOOL RectVisible(const RECT* r) const;

  // Pixels and blits.
  COLORREF SetPixel(int x, int y, COLORREF c);
  COLORREF SetPixel(POINT p, COLORREF c) { return SetPixel(p.x, p.y, c); }
  COLORREF GetPixel(int x, int y) const;
  COLORREF GetPixel(POINT p) const { return GetPixel(p.x, p.y); }
  BOOL BitBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, DWORD rop);
  BOOL StretchBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, DWORD rop);
  BOOL TransparentBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, UINT transparent);
  BOOL PatBlt(int x, int y, int w, int h, DWORD rop);

  // Fills and frames.
  void FillSolidRect(const RECT* r, COLORREF c);
  void FillSolidRect(int x, int y, int cx, int cy, COLORREF c);
  void FillRect(const RECT* r, CBrush* brush);
  void FrameRect(const RECT* r, CBrush* brush);
  void InvertRect(const RECT* r);
  void Draw3dRect(const RECT* r, COLORREF topLeft, COLORREF bottomRight);
  void Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight);
  BOOL DrawEdge(RECT* r, UINT edge, UINT flags);
  void DrawFocusRect(const RECT* r);
  BOOL DrawFrameControl(RECT* r, UINT type, UINT state);

  // Shapes with the selected pen and brush.
  BOOL Rectangle(int l, int t, int r, int b);
  BOOL Rectangle(const RECT* r) { return Rectangle(r->left, r->top, r->right, r->bottom); }
  BOOL RoundRect(int l, int t, int r, int b, int w, int h);
  BOOL RoundRect(const RECT* r, POINT p) { return RoundRect(r->left, r->top, r->right, r->bottom, p.x, p.y); }
  BOOL Ellipse(int l, int t, int r, int b);
  BOOL Ellipse(const RECT* r) { return Ellipse(r->left, r->top, r->right, r->bottom); }
  BOOL Arc(int l, int t, int r, int b, int x1, int y1, int x2, int y2);
  CPoint MoveTo(int x, int y);
  CPoint MoveTo(POINT p) { return MoveTo(p.x, p.y); }
  BOOL LineTo(int x, int y);
  BOOL LineTo(POINT p) { return LineTo(p.x, p.y); }
  CPoint GetCurrentPosition() const { return m_state.curPos; }
  BOOL Polygon(const POINT* points, int count);
  BOOL Polyline(const POINT* points, int count);

  // Text with the selected font.
  BOOL TextOut(int x, int y, const CString& text);
  BOOL TextOut(int x, int y, const char* text, int length);
  BOOL ExtTextOut(int x, int y, UINT options, const RECT* r, const CString& text, const int* widths = nullptr);
  int DrawText(const CString& text, RECT* r, UINT format);
  int DrawText(const char* text, int length, RECT* r, UINT format);
  // The lines DrawText would draw of `text` in a rectangle `width` pixels wide, with the font
  // selected now (the probe reports what a static shows, line by line).
  std::vector<std::string> TextLines(const char* text, int width, UINT format);
  CSize GetTextExtent(const CString& text) const;
  CSize GetTextExtent(const char* text, int length) const;
  CSize GetOutputTextExtent(const CString& text) const { return GetTextExtent(text); }
  // With tabs expanded: to the given stops (one: every that many pixels), or without stops every
  // eight average character widths.
  CSize GetTabbedTextExtent(const CString& text, int tabCount = 0, const int* tabStops = nullptr) const;
  BOOL GetTextMetrics(TEXTMETRIC* tm) const;

  // Bitmaps and icons.
  BOOL DrawState(CPoint pt, CSize size, CBitmap* bitmap, UINT flags, CBrush* brush = nullptr);
  BOOL DrawState(CPoint pt, CSize size, HBITMAP bitmap, UINT flags, HBRUSH brush = nullptr);
  BOOL DrawState(CPoint pt, CSize size, HICON icon, UINT flags, HBRUSH brush = nullptr);
  BOOL DrawIcon(int x, int y, HICON icon);
  BOOL DrawIcon(POINT p, HICON icon) { return DrawIcon(p.x, p.y, icon); }

  // For the window layer: make this DC draw into a window's backing store.
  void AttachWindow(HWND hwnd, bool clientOnly, const QRegion* clientClip);
  void DetachWindow();
  // The image the DC draws into and the device origin in it; false when it has none.
  bool GetTarget(QImage** image, QPoint* base, QRegion* clip) const;

 protected:
  struct State {
    HGDIOBJ pen = nullptr;
    HGDIOBJ brush = nullptr;
    HGDIOBJ font = nullptr;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    int rop2 = R2_COPYPEN;
    UINT textAlign = TA_LEFT | TA_TOP;
    int stretchMode = BLACKONWHITE;
    CPoint windowOrg;
    CPoint viewportOrg;
    CPoint brushOrg;
    CPoint curPos;
    bool hasClip = false;
    QRegion clip;  // device coordinates
    HGDIOBJ bitmap = nullptr;
  };

  void Reset();
  // One segment with the selected pen, as LineTo draws it, on an open painter; only the part inside
  // the clip box (StrokeBox, logical units) is walked. A wide pen strokes with the painter's pen;
  // a 1-pixel pen's pixels (and, in opaque mode, its style gaps) are collected by WalkThin and
  // drawn by DrawThin.
  void StrokeSegment(QPainter& p, const QPoint& from, const QPoint& to);
  QRect StrokeBox(QPainter& p) const;
  void StrokeWide(QPainter& p, const QPoint& from, const QPoint& to, const QRect& box);
  void WalkThin(const QPoint& from, const QPoint& to, const QRect& box, QVector<QPoint>& ink,
                QVector<QPoint>& gaps) const;
  void DrawThin(QPainter& p, const QVector<QPoint>& ink, const QVector<QPoint>& gaps);
  // Runs `draw` with the selected pen; in opaque mode a styled pen's gaps are first painted in the
  // background colour.
  void StrokeStyledBackground(QPainter& p, const std::function<void()>& draw);
  // Logical to device coordinates: exact in 64 bits (DeviceX, DeviceY), clamped for drawing
  // (ToDevice, ToDeviceRect; ui_device_rect.h).
  int64_t DeviceX(int x) const;
  int64_t DeviceY(int y) const;
  QPoint ToDevice(int x, int y) const;
  QRect ToDeviceRect(int l, int t, int r, int b) const;
  // Opens a painter on the target with the clip, the origin translation and the mix mode set;
  // null when there is nothing to draw on.
  std::unique_ptr<QPainter> OpenPainter(bool forText = false);
  void ClosePainter(std::unique_ptr<QPainter>& painter);
  void FillDeviceRect(const QRect& device, const QBrush& brush);
  QBrush CurrentQBrush() const;
  QBrush MakeQBrush(HGDIOBJ brush) const;
  QPen CurrentQPen() const;
  bool PenIsNull() const;
  bool BrushIsNull() const;
  QFont CurrentQFont() const;
  HGDIOBJ EffectivePen() const;
  HGDIOBJ EffectiveBrush() const;
  HGDIOBJ EffectiveFont() const;
  QRegion EffectiveClip(const QImage& image, const QPoint& base) const;
  QRegion BaseDeviceArea() const;
  int ClipComplexity() const;
  void Blit(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, DWORD rop, bool keyed,
            COLORREF key);
  void DrawImageMasked(const QImage& image, const QImage* mask, int x, int y, int w, int h, bool disabled);

  State m_state;
  std::vector<State> m_saved;
  bool m_memory = false;
  HWND m_hWndTarget = nullptr;
  bool m_clientOnly = false;
  bool m_hasBaseClip = false;
  QRegion m_baseClip;  // client coordinates (window coordinates for a window DC)
  HGDIOBJ m_defaultBitmap = nullptr;
};

// The painting DC of WM_PAINT: clipped to the update region, which it validates.
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* wnd);
  ~CPaintDC() override;
  PAINTSTRUCT m_ps;
  HWND m_hWnd = nullptr;
};

// A DC on the client area, usable at any time.
class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* wnd);
  HWND m_hWnd = nullptr;
};

// A DC on the whole window, non-client area included; origin at the window's top-left corner.
class CWindowDC : public CDC {
 public:
  explicit CWindowDC(CWnd* wnd);
  HWND m_hWnd = nullptr;
};

HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
int FillRect(HDC dc, const RECT* r, HBRUSH brush);
// Draws the icon at (x, y), stretched to cx x cy (0: the icon's own size); the animation step and
// flicker-free brush are not used. DI_MASK and DI_IMAGE both draw the icon with its mask.
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH flickerBrush, UINT flags);
