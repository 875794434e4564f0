// The thirteen kinds of drawing object. Kinds that share geometry share a family base that is not
// registered itself: two-point lines, eight-handle rectangles (with text and icon) and point lists.
#pragma once
#include "draw_obj.h"

// Line and arrow: two points, start and end.
class CLineFamilyObj : public CDrawObj {
 public:
  using CDrawObj::CDrawObj;
  BOOL IntersectsRect(const WBRect& rect) const override;
  BOOL ContainsPoint(const WBPoint& pt) const override;
  int CreateLButtonDown(const WBPoint& pt) override;
  int CreateMouseMove(const WBPoint& pt) override;
  int CreateLButtonUp(const WBPoint& pt) override;
  void SetData(const BYTE* data, uint32_t length) override;
  uint32_t GetData(BYTE* buffer, uint32_t length) const override;
  int GetHandleCursor(int index) const override;
};

class CLineObj : public CLineFamilyObj {
 public:
  explicit CLineObj(DWORD id);
  const char* GetClassName() const override { return "CLineObj"; }
  void DrawScaled(CDC* dc, int numerator, int denominator) override;
};

class CArrowObj : public CLineFamilyObj {
 public:
  explicit CArrowObj(DWORD id);
  const char* GetClassName() const override { return "CArrowObj"; }
  void DrawScaled(CDC* dc, int numerator, int denominator) override;
  // The two outer corners of the head of an arrow from start to end with head length L; false
  // (no head) when start equals end, where the head has no direction.
  static bool ComputeHead(const WBPoint& start, const WBPoint& end, int64_t length, WBPoint& p1, WBPoint& p2);
};

// Rectangles, rounded rectangles and ellipses (outline and filled), and the base of text and icon:
// eight handle points derived from points 0 and 4.
class CRectFamilyObj : public CDrawObj {
 public:
  using CDrawObj::CDrawObj;
  void MoveHandle(int index, const WBPoint& offset) override;
  int CreateLButtonDown(const WBPoint& pt) override;
  int CreateMouseMove(const WBPoint& pt) override;
  int CreateLButtonUp(const WBPoint& pt) override;
  void SetData(const BYTE* data, uint32_t length) override;
  uint32_t GetData(BYTE* buffer, uint32_t length) const override;
  int GetHandleCursor(int index) const override;
  WBRect GetBoundRect() const override;
  // The six rectangle, rounded-rectangle and ellipse kinds, by type.
  void DrawScaled(CDC* dc, int numerator, int denominator) override;

 protected:
  // The rectangle of points 0 and 4 normalised (as blobs carry it when read).
  WBRect StoredRect() const;
};

// The six plain rectangle kinds differ only in their type number and class name.
template <int kType>
class CRectKindObj : public CRectFamilyObj {
 public:
  explicit CRectKindObj(DWORD id) : CRectFamilyObj(id) { m_type = kType; }
  const char* GetClassName() const override { return GetDrawObjClassName(kType); }
};
using CRectObj = CRectKindObj<WBOBJ_RECT>;
using CRectfillObj = CRectKindObj<WBOBJ_RECTFILL>;
using CRoundrectObj = CRectKindObj<WBOBJ_ROUNDRECT>;
using CRoundrectfillObj = CRectKindObj<WBOBJ_ROUNDRECTFILL>;
using CEllipseObj = CRectKindObj<WBOBJ_ELLIPSE>;
using CEllipsefillObj = CRectKindObj<WBOBJ_ELLIPSEFILL>;

class CTextObj : public CRectFamilyObj {
 public:
  explicit CTextObj(DWORD id);
  const char* GetClassName() const override { return "CTextObj"; }
  // The text, converted from code page 936 for the font and DrawText only.
  void DrawScaled(CDC* dc, int numerator, int denominator) override;
  void MoveHandle(int index, const WBPoint& offset) override;
  int CreateRButtonUp(const WBPoint& pt) override { return CREATE_CONTINUE; }
  int CreateRButtonDown(const WBPoint& pt) override { return CREATE_DONE; }
  int CreateLButtonUp(const WBPoint& pt) override { return CREATE_CONTINUE; }
  int CreateMouseMove(const WBPoint& pt) override { return CREATE_CONTINUE; }
  int CreateLButtonDown(const WBPoint& pt) override { return CREATE_DONE; }
  void SetData(const BYTE* data, uint32_t length) override;
  uint32_t GetData(BYTE* buffer, uint32_t length) const override;
};

class CIconObj : public CRectFamilyObj {
 public:
  explicit CIconObj(DWORD id);
  const char* GetClassName() const override { return "CIconObj"; }
  // The registered icon of the id at point 0 (zoomed: a square of 32 * numerator / denominator).
  void DrawScaled(CDC* dc, int numerator, int denominator) override;
  // Icon id and the 32x32 box from the top-left point.
  void SetIcon(DWORD iconId, const WBPoint& topLeft);
  DWORD GetIconId() const { return m_iconId; }
  int HitHandle(const WBPoint& pt) const override { return -1; }
  void MoveHandle(int index, const WBPoint& offset) override {}
  int CreateRButtonUp(const WBPoint& pt) override { return CREATE_CANCEL; }
  int CreateRButtonDown(const WBPoint& pt) override { return CREATE_CANCEL; }
  int CreateLButtonUp(const WBPoint& pt) override { return CREATE_DONE; }
  int CreateMouseMove(const WBPoint& pt) override { return CREATE_DONE; }
  int CreateLButtonDown(const WBPoint& pt) override { return CREATE_DONE; }
  void SetData(const BYTE* data, uint32_t length) override;
  uint32_t GetData(BYTE* buffer, uint32_t length) const override;
  int GetHandleCursor(int index) const override { return WBCUR_ARROW; }

 private:
  DWORD m_iconId = 0;
};

// Polygon, polyline and freehand: a list of points that grows by 10 while it is drawn.
class CPointListObj : public CDrawObj {
 public:
  using CDrawObj::CDrawObj;
  BOOL IntersectsRect(const WBRect& rect) const override;
  int CreateMouseMove(const WBPoint& pt) override;
  void SetData(const BYTE* data, uint32_t length) override;
  uint32_t GetData(BYTE* buffer, uint32_t length) const override;
  int GetHandleCursor(int index) const override;
  // Room the array has while the object is being drawn (the extra word).
  // One polyline over the points scaled in CLockedBuffer::Scratch() (a polygon closes itself).
  void DrawScaled(CDC* dc, int numerator, int denominator) override;
  uint32_t GetCapacity() const { return m_capacity; }

 protected:
  // First press: creating on, capacity 10, count copies of the point.
  int StartCreating(const WBPoint& pt, size_t count);
  // Appends the point, growing by 10 first when `grow` says so; false (creating off) when the
  // array cannot be had.
  bool Append(const WBPoint& pt, bool grow);
  // Slots the array is given beyond the points when the points are replaced.
  virtual size_t SparePoints() const { return 0; }

  uint32_t m_capacity = 0;
};

// Polygon and polyline share their creation protocol: every press adds a corner, the right button
// ends the shape.
class CCornerListObj : public CPointListObj {
 public:
  using CPointListObj::CPointListObj;
  int CreateRButtonUp(const WBPoint& pt) override { return CREATE_CANCEL; }
  int CreateRButtonDown(const WBPoint& pt) override;
  int CreateLButtonUp(const WBPoint& pt) override { return CREATE_CONTINUE; }
  int CreateLButtonDown(const WBPoint& pt) override;

 protected:
  // Whether the array grows before a point is appended to `count` points.
  virtual bool GrowsBeforeAppend(size_t count) const = 0;
};

class CPolyObj : public CCornerListObj {
 public:
  explicit CPolyObj(DWORD id);
  const char* GetClassName() const override { return "CPolyObj"; }

 protected:
  bool GrowsBeforeAppend(size_t count) const override { return count + 1 >= m_capacity; }
  size_t SparePoints() const override { return 1; }
};

class CPenObj : public CCornerListObj {
 public:
  explicit CPenObj(DWORD id);
  const char* GetClassName() const override { return "CPenObj"; }

 protected:
  bool GrowsBeforeAppend(size_t count) const override { return count == m_capacity; }
};

class CPencilObj : public CPointListObj {
 public:
  explicit CPencilObj(DWORD id);
  const char* GetClassName() const override { return "CPencilObj"; }
  int CreateRButtonUp(const WBPoint& pt) override { return CREATE_CANCEL; }
  int CreateRButtonDown(const WBPoint& pt) override { return CREATE_CANCEL; }
  int CreateLButtonUp(const WBPoint& pt) override;
  int CreateMouseMove(const WBPoint& pt) override;
  int CreateLButtonDown(const WBPoint& pt) override;
};
