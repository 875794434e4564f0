// GDI objects of the drawing layer: bitmaps, brushes, pens, fonts and regions behind opaque
// handles, and the MFC-style wrappers that own them. Bitmaps hold a shared 32-bit image, so a
// bitmap selected into a memory DC and the same bitmap drawn elsewhere see the same pixels.
#pragma once
#include <QFont>
#include <QImage>
#include <QRegion>
#include <memory>
#include <string>

#include "afx.h"

enum class GdiKind { Bitmap, Brush, Pen, Font, Region, Palette };

// What a GDI handle points to. Only the drawing layer looks inside.
struct GdiObject {
  GdiKind kind = GdiKind::Brush;
  bool stock = false;
  std::shared_ptr<QImage> image;  // bitmap pixels; pattern of a pattern brush
  int style = 0;                  // brush style (BS_*) or pen style (PS_*)
  COLORREF color = 0;
  int hatch = 0;                  // HS_* of a hatched brush
  int sysColor = -1;              // system colour index of a system-colour brush
  int width = 1;                  // pen width
  LOGFONT font;
  QRegion region;
};

struct BITMAP {
  LONG bmType = 0;
  LONG bmWidth = 0;
  LONG bmHeight = 0;
  LONG bmWidthBytes = 0;
  WORD bmPlanes = 1;
  WORD bmBitsPixel = 32;
  void* bmBits = nullptr;
};

// Handle management. DeleteObject refuses stock objects and handles it does not know.
HGDIOBJ GdiCreate(GdiKind kind);
bool GdiIsValid(HGDIOBJ h);
// GDI objects alive now (stock objects included), so a caller can check it deletes what it makes.
size_t GdiLiveCount();
BOOL DeleteObject(HGDIOBJ h);
HGDIOBJ GetStockObject(int index);
HBRUSH GetSysColorBrush(int index);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HPEN CreatePen(int style, int width, COLORREF color);
HFONT CreateFontIndirect(const LOGFONT* lf);
HRGN CreateRectRgn(int l, int t, int r, int b);
HRGN CreateRoundRectRgn(int l, int t, int r, int b, int w, int h);
HRGN CreateEllipticRgn(int l, int t, int r, int b);
int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode);
// A bitmap of the given size, filled black (the contents of a new screen-compatible bitmap).
HBITMAP CreateBitmapOfSize(int width, int height);
HBITMAP CreateBitmapFromImage(const QImage& image);
// LoadImage for bitmaps from files (LR_LOADFROMFILE): through the skin path resolver and the BMP
// reader (ui_bmp), then a bitmap handle; null when missing or bad. Other image types give null.
HBITMAP LoadImage(HINSTANCE instance, const char* name, UINT type, int cx, int cy, UINT flags);
int GetObjectBitmap(HBITMAP h, BITMAP* out);

// Shapes of regions, as the window region and the clip use them.
QRegion RoundRectRegion(int l, int t, int r, int b, int w, int h);
int RegionComplexity(const QRegion& r);

// Largest character height a font is made with, in pixels.
inline constexpr int kMaxFontPixels = 4096;
// The pixel size and QFont for a LOGFONT (negative height: character height in pixels; positive:
// cell height; 0: the default 12 pixels; at most kMaxFontPixels), with the face alias table applied.
QFont FontFromLogFont(const LOGFONT& lf);
// The installed family used for a Windows face name ("宋体", "新宋体", "System", ... map to the CJK font).
QString ResolveFontFace(const char* face);
// The default GUI font: 宋体 9 points (12 pixels at 96 DPI).
LOGFONT DefaultLogFont();

class CDC;

class CGdiObject {
 public:
  CGdiObject() = default;
  virtual ~CGdiObject() { DeleteObject(); }
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;

  HGDIOBJ m_hObject = nullptr;
  HGDIOBJ GetSafeHandle() const { return this ? m_hObject : nullptr; }
  operator HGDIOBJ() const { return m_hObject; }
  BOOL Attach(HGDIOBJ h);
  HGDIOBJ Detach();
  BOOL DeleteObject();
  BOOL CreateStockObject(int index);
  static CGdiObject* FromHandle(HGDIOBJ h);
};

class CBitmap : public CGdiObject {
 public:
  // Loads a bitmap registered under a resource id (see RegisterBitmapResource).
  BOOL LoadBitmap(UINT resourceId);
  BOOL LoadBitmap(const char* name);
  BOOL CreateCompatibleBitmap(CDC* dc, int width, int height);
  BOOL CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
  int GetBitmap(BITMAP* bm) const;
  CSize GetBitmapDimension() const;
  static CBitmap* FromHandle(HBITMAP h);
  // The pixels (null when no bitmap); shared with every DC that has it selected.
  std::shared_ptr<QImage> Image() const;
  operator HBITMAP() const { return m_hObject; }
};

class CBrush : public CGdiObject {
 public:
  CBrush() = default;
  explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
  CBrush(int hatch, COLORREF color) { CreateHatchBrush(hatch, color); }
  BOOL CreateSolidBrush(COLORREF color);
  BOOL CreateHatchBrush(int hatch, COLORREF color);
  BOOL CreatePatternBrush(CBitmap* bitmap);
  BOOL CreateSysColorBrush(int index);
  static CBrush* FromHandle(HBRUSH h);
  operator HBRUSH() const { return m_hObject; }
};

class CPen : public CGdiObject {
 public:
  CPen() = default;
  CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
  BOOL CreatePen(int style, int width, COLORREF color);
  static CPen* FromHandle(HPEN h);
  operator HPEN() const { return m_hObject; }
};

class CFont : public CGdiObject {
 public:
  BOOL CreateFontIndirect(const LOGFONT* lf);
  // Point size in tenths of a point at 96 DPI, as the Windows call takes it.
  BOOL CreatePointFont(int pointSizeTenths, const char* face, CDC* dc = nullptr);
  BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                  BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                  BYTE pitchAndFamily, const char* face);
  int GetLogFont(LOGFONT* lf) const;
  static CFont* FromHandle(HFONT h);
  operator HFONT() const { return m_hObject; }
};

class CRgn : public CGdiObject {
 public:
  BOOL CreateRectRgn(int l, int t, int r, int b);
  BOOL CreateRectRgnIndirect(const RECT* r);
  BOOL CreateRoundRectRgn(int l, int t, int r, int b, int w, int h);
  BOOL CreateEllipticRgn(int l, int t, int r, int b);
  int CombineRgn(CRgn* a, CRgn* b, int mode);
  int CopyRgn(CRgn* src);
  void SetRectRgn(int l, int t, int r, int b);
  int OffsetRgn(int dx, int dy);
  BOOL PtInRegion(int x, int y) const;
  BOOL PtInRegion(POINT p) const { return PtInRegion(p.x, p.y); }
  BOOL RectInRegion(const RECT* r) const;
  int GetRgnBox(RECT* r) const;
  BOOL EqualRgn(CRgn* other) const;
  static CRgn* FromHandle(HRGN h);
  QRegion Region() const;
  operator HRGN() const { return m_hObject; }
};

class CPalette : public CGdiObject {};

// Bitmap resources: the program registers its resource ids with the files (resolved like skins)
// or images that stand for them.
void RegisterBitmapResource(UINT id, const std::string& path);
void RegisterBitmapResource(UINT id, const QImage& image);

// Fixed tables, so that drawing is the same on every machine (the classic Windows scheme).
COLORREF GetSysColor(int index);
int GetSystemMetrics(int index);
// SPI_SETWORKAREA (out: a RECT) replaces the work area that SPI_GETWORKAREA, maximised windows and
// the full-screen metrics answer, so tests and screenshots get a fixed one; a null or empty
// rectangle gives the screen's own back. SPI_GETWHEELSCROLLLINES answers Qt's wheel setting until
// SPI_SETWHEELSCROLLLINES (param: the lines, or WHEEL_PAGESCROLL) replaces it.
BOOL SystemParametersInfo(UINT action, UINT param, void* out, UINT winIni);
