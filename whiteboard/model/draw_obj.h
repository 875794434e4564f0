// CDrawObj: one shape on a whiteboard sub-page. The base class holds what every kind has (id,
// type, colour, pen and fill codes, font, text, points) and the behaviour shared by most kinds;
// each of the thirteen kinds (draw_obj_kinds.h) overrides what differs.
//
// Text and the font's face name stay as the code page 936 bytes they arrived in, so a blob read
// from a peer or a file is written back byte for byte; they are converted only to draw or edit.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "afx_constants.h"
#include "wb_geometry.h"
#include "win32_types.h"

class CDC;  // the device context of the UI layer; the drawing calls take it

// Type numbers of the thirteen kinds.
enum WBObjType : int {
  WBOBJ_LINE = 1,
  WBOBJ_ARROW = 2,
  WBOBJ_RECT = 3,
  WBOBJ_RECTFILL = 4,
  WBOBJ_ROUNDRECT = 5,
  WBOBJ_ROUNDRECTFILL = 6,
  WBOBJ_ELLIPSE = 7,
  WBOBJ_ELLIPSEFILL = 8,
  WBOBJ_POLY = 9,
  WBOBJ_TEXT = 10,
  WBOBJ_PEN = 11,
  WBOBJ_PENCIL = 12,
  WBOBJ_ICON = 13,
};
inline constexpr int kFirstObjType = 1;
inline constexpr int kLastObjType = 13;

// Results of the creation events.
enum : int { CREATE_CANCEL = -1, CREATE_CONTINUE = 0, CREATE_DONE = 1 };

// Cursor codes of GetHandleCursor.
enum : int {
  WBCUR_ARROW = 0,
  WBCUR_MOVE = 1,
  WBCUR_SIZENS = 2,
  WBCUR_SIZEWE = 3,
  WBCUR_SIZENWSE = 4,
  WBCUR_SIZENESW = 5,
};

// The id every object made for loading starts with; its record replaces it.
inline constexpr DWORD kLoadingObjId = 0xFFFFFFFFu;

// Blob sizes fixed by the format.
inline constexpr uint32_t kLineBlobSize = 22;
inline constexpr uint32_t kOutlineRectBlobSize = 22;
inline constexpr uint32_t kFilledRectBlobSize = 21;
inline constexpr uint32_t kPointListBlobHead = 10;
inline constexpr uint32_t kTextBlobHead = 82;
inline constexpr uint32_t kIconBlobSize = 12;
inline constexpr int kIconBoxSize = 32;
static_assert(4 + 1 + 1 + 4 * 4 == kLineBlobSize);
static_assert(4 + 1 + 4 * 4 == kFilledRectBlobSize);
static_assert(4 + 1 + 1 + 4 == kPointListBlobHead);
static_assert(4 + kLogFontBytes + 2 + 4 * 4 == kTextBlobHead);
static_assert(4 + 4 + 4 == kIconBlobSize);

class CDrawObj {
 public:
  explicit CDrawObj(DWORD id);
  CDrawObj(const CDrawObj&) = delete;
  CDrawObj& operator=(const CDrawObj&) = delete;
  virtual ~CDrawObj();

  // The registered class name ("CLineObj" ... "CIconObj"; "CDrawObj" for the base).
  virtual const char* GetClassName() const { return "CDrawObj"; }

  virtual void CopyFrom(const CDrawObj& src);
  virtual int HitHandle(const WBPoint& pt) const;
  virtual BOOL IntersectsRect(const WBRect& rect) const;
  virtual BOOL ContainsPoint(const WBPoint& pt) const;
  virtual void MoveHandle(int index, const WBPoint& offset);
  virtual void Offset(const WBPoint& offset);

  // Drawing into a device context of the window layer, at 1:1 and at numerator / denominator
  // (draw_obj_paint.cpp). The base draws nothing. Coordinates are scaled in 64 bits and clamped to
  // +-kMaxPaintCoord; the DC's pen, brush, font, text colour, background mode and brush origin are
  // restored and every GDI object made for the paint is deleted. Painting never changes the object.
  virtual void DrawScaled(CDC* dc, int numerator, int denominator) {}
  virtual void Draw(CDC* dc) { DrawScaled(dc, 1, 1); }
  // Inverts (DSTINVERT) a square of half-size (numerator * 10) / (denominator * 2) around each
  // scaled point; nothing without points or DC or with a denominator <= 0.
  virtual void DrawHandlesScaled(CDC* dc, int numerator, int denominator);
  virtual void DrawHandles(CDC* dc) { DrawHandlesScaled(dc, 1, 1); }

  // Creation protocol: CREATE_DONE, CREATE_CONTINUE or CREATE_CANCEL.
  virtual int CreateRButtonUp(const WBPoint& pt) { return CREATE_CANCEL; }
  virtual int CreateRButtonDown(const WBPoint& pt) { return CREATE_CANCEL; }
  virtual int CreateLButtonUp(const WBPoint& pt) { return CREATE_CANCEL; }
  virtual int CreateMouseMove(const WBPoint& pt) { return CREATE_CANCEL; }
  virtual int CreateLButtonDown(const WBPoint& pt) { return CREATE_CANCEL; }

  // Eight handle points: point 0 = (left, top), point 4 = (right, bottom) as given.
  virtual void SetRect(const WBRect& rect);
  // Text as UTF-8: converted to code page 936; false (text unchanged) when it does not convert
  // or does not fit the blob's 16-bit length.
  bool SetText(std::string_view utf8);
  // Text as code page 936 bytes, kept as they are; false when longer than 0xFFFF bytes.
  bool SetTextBytes(std::string_view cp936);
  void SetLogFont(const WBLogFont& font) { m_font = font; }
  void SetColor(COLORREF color) { m_color = color; }
  void SetWidth(BYTE width) { m_penWidth = width; }
  void SetPenStyle(BYTE code) { m_penStyle = code; }
  void SetFillStyle(BYTE code) { m_fillStyle = code; }
  DWORD GetId() const { return m_id; }
  int GetType() const { return static_cast<int>(m_type); }
  // The text as UTF-8 (bytes that do not convert show as '?') and as its stored bytes.
  std::string GetText() const;
  const std::string& GetTextBytes() const { return m_text; }
  void GetLogFont(WBLogFont& font) const { font = m_font; }
  COLORREF GetColor() const { return m_color; }
  BYTE GetWidth() const { return m_penWidth; }
  BYTE GetPenStyle() const { return m_penStyle; }
  BYTE GetFillStyle() const { return m_fillStyle; }

  // Blob (DrawObjData) of this kind: SetData takes what a blob of the right length holds;
  // GetData with length 0 returns the size needed, else writes the blob or returns 0.
  virtual void SetData(const BYTE* data, uint32_t length) {}
  virtual uint32_t GetData(BYTE* buffer, uint32_t length) const { return 0; }

  virtual int GetHandleCursor(int index) const;
  // The area to repaint after a change: this and the last reported bounds, each grown by what the
  // pen and an arrow head draw outside them, inflated by 10.
  WBRect GetInvalidRect();
  virtual WBRect GetBoundRect() const;

  // Geometry as stored, for drawing, tests and tools.
  uint32_t GetPointCount() const { return static_cast<uint32_t>(m_points.size()); }
  const WBPoint* GetPoints() const { return m_points.empty() ? nullptr : m_points.data(); }
  bool IsCreating() const { return m_creating != 0; }
  // Replaces the points as they are (tools and tests build shapes with it); false when the array
  // cannot be had.
  bool SetPoints(const WBPoint* pts, size_t count) { return AssignPoints(pts, count, count); }

  // Face name of the font as UTF-8, and set from UTF-8 (false when it does not fit 31 bytes of
  // code page 936).
  std::string GetFaceName() const;
  bool SetFaceName(std::string_view utf8);

 protected:
  // Recomputes handle points 1-3 and 5-7 from points 0 and 4 (objects with eight points).
  void DeriveHandles();
  // Bounding box of all points, inflated by 1; empty without points.
  WBRect PointsBound() const;
  // Replaces the points; false (points unchanged) when the array cannot be had.
  bool AssignPoints(const WBPoint* pts, size_t count, size_t reserve);

  WBRect m_lastBounds;
  DWORD m_id;
  DWORD m_type = 0;
  WBLogFont m_font;
  COLORREF m_color = 0;
  BYTE m_penWidth = 1;
  BYTE m_penStyle = 0;
  BYTE m_fillStyle = 0;
  std::string m_text;             // code page 936 bytes
  std::vector<WBPoint> m_points;  // the point count is its size
  DWORD m_creating = 0;
};

// ((tick << 8) + thread id) << 8, plus a process-wide counter incremented after each call; 32-bit
// arithmetic with wrap-around.
DWORD NewDrawObjId();
// Replaces the tick and thread-id sources of NewDrawObjId (null restores the real ones).
void SetDrawObjIdSources(DWORD (*tick)(), DWORD (*threadId)());

// GDI pen styles (PS_*) and hatch styles (HS_*) of the style and fill codes, as the window layer
// numbers them; -1 for a code that is not drawn.
inline constexpr int HATCH_SOLID = 6;  // fill code 0: a solid brush, not a hatch
int PenStyleFromCode(int code);
int HatchStyleFromCode(int code);

// Class registry: a new object of a kind by its type number or by its class name (the base
// class and unknown names give null).
std::unique_ptr<CDrawObj> CreateDrawObj(int type, DWORD id);
std::unique_ptr<CDrawObj> CreateDrawObjByClassName(std::string_view name, DWORD id = kLoadingObjId);
// The class name of a type number, or null.
const char* GetDrawObjClassName(int type);
