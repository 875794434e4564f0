// Points, sizes and rectangles with the Windows conventions: a rectangle includes its left and top
// edges and excludes its right and bottom edges.
//
// Coordinates may come from peers and files at any 32-bit value: every sum, difference and width
// is formed in 64 bits and saturated to the 32-bit range when it is stored, so no value overflows.
// For coordinates within the range those operations give exactly what plain int arithmetic gives.
#pragma once
#include <algorithm>
#include <cstdint>

#include "afx_types.h"

// v limited to the range of a LONG.
inline constexpr LONG SaturateLong(int64_t v) {
  // Both limits are compared in 64 bits, so the narrowing cast is reached only by values that fit:
  // 3000000000 gives 2147483647.
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<LONG>(v);
}

struct POINT {
  LONG x = 0;
  LONG y = 0;
};
struct SIZE {
  LONG cx = 0;
  LONG cy = 0;
};
struct RECT {
  LONG left = 0;
  LONG top = 0;
  LONG right = 0;
  LONG bottom = 0;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;
using LPPOINT = POINT*;

class CSize : public SIZE {
 public:
  CSize() = default;
  CSize(int x, int y) { cx = x; cy = y; }
  CSize(const SIZE& s) { cx = s.cx; cy = s.cy; }
  bool operator==(const CSize& o) const { return cx == o.cx && cy == o.cy; }
  bool operator!=(const CSize& o) const { return !(*this == o); }
  CSize operator+(const CSize& o) const {
    return CSize(SaturateLong(int64_t{cx} + o.cx), SaturateLong(int64_t{cy} + o.cy));
  }
  CSize operator-(const CSize& o) const {
    return CSize(SaturateLong(int64_t{cx} - o.cx), SaturateLong(int64_t{cy} - o.cy));
  }
};

class CPoint : public POINT {
 public:
  CPoint() = default;
  CPoint(int ix, int iy) { x = ix; y = iy; }
  CPoint(const POINT& p) { x = p.x; y = p.y; }
  // Unpacks a mouse message's LPARAM: the low word is x and the next word y, both signed, so
  // positions left of or above the origin stay negative.
  explicit CPoint(LPARAM lp) { x = GET_X_LPARAM(lp); y = GET_Y_LPARAM(lp); }
  void Offset(int dx, int dy) {
    x = SaturateLong(int64_t{x} + dx);
    y = SaturateLong(int64_t{y} + dy);
  }
  void Offset(const POINT& p) { Offset(p.x, p.y); }
  bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
  bool operator!=(const CPoint& o) const { return !(*this == o); }
  CPoint operator+(const CSize& s) const { return Moved(s.cx, s.cy); }
  // Widened before the negation, because minus INT32_MIN does not fit in 32 bits: from x 0,
  // subtracting that cx gives 2147483647.
  CPoint operator-(const CSize& s) const { return Moved(-int64_t{s.cx}, -int64_t{s.cy}); }
  CSize operator-(const CPoint& o) const {
    return CSize(SaturateLong(int64_t{x} - o.x), SaturateLong(int64_t{y} - o.y));
  }
  CPoint operator+(const CPoint& o) const { return Moved(o.x, o.y); }
  CPoint operator-() const { return CPoint(SaturateLong(-int64_t{x}), SaturateLong(-int64_t{y})); }
  CPoint& operator+=(const CSize& s) { return *this = *this + s; }
  CPoint& operator-=(const CSize& s) { return *this = *this - s; }
  CPoint& operator+=(const POINT& p) { return *this = Moved(p.x, p.y); }
  CPoint& operator-=(const POINT& p) { return *this = Moved(-int64_t{p.x}, -int64_t{p.y}); }

 private:
  // The common path of the operators that shift a point: the 64-bit offsets make x + dx a 64-bit
  // sum, which two values of 32-bit size cannot overflow.
  CPoint Moved(int64_t dx, int64_t dy) const { return CPoint(SaturateLong(x + dx), SaturateLong(y + dy)); }
};

// The edges are stored as given, so left may exceed right until NormalizeRect is called;
// IsRectEmpty counts such a rectangle as empty.
class CRect : public RECT {
 public:
  CRect() = default;
  CRect(int l, int t, int r, int b) { left = l; top = t; right = r; bottom = b; }
  CRect(const RECT& r) { left = r.left; top = r.top; right = r.right; bottom = r.bottom; }
  CRect(const POINT& p, const SIZE& s) {
    left = p.x;
    top = p.y;
    right = SaturateLong(int64_t{p.x} + s.cx);
    bottom = SaturateLong(int64_t{p.y} + s.cy);
  }
  CRect(const POINT& tl, const POINT& br) { left = tl.x; top = tl.y; right = br.x; bottom = br.y; }

  // Saturated: a rectangle over the whole range is INT32_MAX wide, not a negative width.
  int Width() const { return SaturateLong(int64_t{right} - left); }
  int Height() const { return SaturateLong(int64_t{bottom} - top); }
  CSize Size() const { return CSize(Width(), Height()); }
  CPoint TopLeft() const { return CPoint(left, top); }
  CPoint BottomRight() const { return CPoint(right, bottom); }
  // The mean of two 32-bit values fits in 32 bits, so a plain cast is enough. Division truncates
  // towards zero: edges 0 and 5 give 2, edges -3 and 0 give -1.
  CPoint CenterPoint() const {
    return CPoint(static_cast<int>((int64_t{left} + right) / 2), static_cast<int>((int64_t{top} + bottom) / 2));
  }
  // Empty means without area, inverted edges included, whereas IsRectNull wants four zeros:
  // (5,5,5,5) is empty but not null.
  bool IsRectEmpty() const { return right <= left || bottom <= top; }
  bool IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  bool PtInRect(const POINT& p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  void SetRect(int l, int t, int r, int b) { left = l; top = t; right = r; bottom = b; }
  void SetRectEmpty() { left = top = right = bottom = 0; }
  void CopyRect(const RECT* r) { *this = CRect(*r); }
  // Grow subtracts from left and top, so their offsets go in negated: 10 to 20 moved by 5 gives 15
  // to 25. Each edge saturates alone, so at the end of the range the width can shrink.
  void OffsetRect(int dx, int dy) { Grow(-int64_t{dx}, -int64_t{dy}, dx, dy); }
  void OffsetRect(const POINT& p) { OffsetRect(p.x, p.y); }
  void OffsetRect(const SIZE& s) { OffsetRect(s.cx, s.cy); }
  void MoveToX(int x) {
    // right is computed first because it needs the old left: 10 to 30 moved to 100 gives right
    // 120, then left 100.
    right = SaturateLong(int64_t{x} + right - left);
    left = x;
  }
  void MoveToY(int y) {
    bottom = SaturateLong(int64_t{y} + bottom - top);
    top = y;
  }
  void MoveToXY(int x, int y) { MoveToX(x); MoveToY(y); }
  void InflateRect(int dx, int dy) { Grow(dx, dy, dx, dy); }
  void InflateRect(int l, int t, int r, int b) { Grow(l, t, r, b); }
  // Nothing stops at the middle: 0 to 10 deflated by 6 becomes 6 to 4, which is empty.
  void DeflateRect(int dx, int dy) { Grow(-int64_t{dx}, -int64_t{dy}, -int64_t{dx}, -int64_t{dy}); }
  void DeflateRect(int l, int t, int r, int b) { Grow(-int64_t{l}, -int64_t{t}, -int64_t{r}, -int64_t{b}); }
  void NormalizeRect() {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
  }
  // Intersection; an empty result becomes (0,0,0,0) as on Windows. Returns whether it is non-empty.
  bool IntersectRect(const RECT& a, const RECT& b) {
    // Worked out in a local, since operator&= passes this rectangle as a. Edges 0 to 10 and 5 to
    // 20 give 5 to 10; 0 to 10 and 10 to 20 only touch and count as empty.
    CRect r(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom));
    if (r.IsRectEmpty()) { SetRectEmpty(); return false; }
    *this = r;
    return true;
  }
  // An empty operand does not stretch the result, whatever its position. When both are empty, b is
  // stored with its coordinates kept and the result is false.
  bool UnionRect(const RECT& a, const RECT& b) {
    CRect ca(a), cb(b);
    if (ca.IsRectEmpty()) { *this = cb; return !cb.IsRectEmpty(); }
    if (cb.IsRectEmpty()) { *this = ca; return true; }
    SetRect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom));
    return true;
  }
  bool EqualRect(const RECT& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
  bool operator==(const RECT& o) const { return EqualRect(o); }
  bool operator!=(const RECT& o) const { return !EqualRect(o); }
  CRect operator&(const RECT& o) const { CRect r; r.IntersectRect(*this, o); return r; }
  CRect operator|(const RECT& o) const { CRect r; r.UnionRect(*this, o); return r; }
  CRect operator+(const POINT& p) const { CRect r(*this); r.OffsetRect(p); return r; }
  CRect operator-(const POINT& p) const {
    CRect r(*this);
    // Goes through Grow directly because negating p as a LONG for OffsetRect would overflow at
    // INT32_MIN.
    r.Grow(p.x, p.y, -int64_t{p.x}, -int64_t{p.y});
    return r;
  }
  CRect& operator&=(const RECT& o) { IntersectRect(*this, o); return *this; }
  CRect& operator|=(const RECT& o) { UnionRect(*this, o); return *this; }
  operator RECT*() { return this; }
  operator const RECT*() const { return this; }

 private:
  // Left and top move out by l and t, right and bottom by r and b (inwards for negative values).
  void Grow(int64_t l, int64_t t, int64_t r, int64_t b) {
    left = SaturateLong(left - l);
    top = SaturateLong(top - t);
    right = SaturateLong(right + r);
    bottom = SaturateLong(bottom + b);
  }
};

// The Windows-style functions from here on work on a CRect copy and, where they change the
// rectangle, write it back. Their pointers are dereferenced at once and must not be null.
inline BOOL PtInRect(const RECT* r, POINT p) { return CRect(*r).PtInRect(p) ? TRUE : FALSE; }
inline BOOL SetRect(RECT* r, int l, int t, int rr, int b) { *r = CRect(l, t, rr, b); return TRUE; }
inline BOOL OffsetRect(RECT* r, int dx, int dy) { CRect c(*r); c.OffsetRect(dx, dy); *r = c; return TRUE; }
inline BOOL InflateRect(RECT* r, int dx, int dy) { CRect c(*r); c.InflateRect(dx, dy); *r = c; return TRUE; }
inline BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
  // out is written last, so it may be the same rectangle as a or b; without an overlap it becomes
  // all zeros.
  CRect c; BOOL ok = c.IntersectRect(*a, *b) ? TRUE : FALSE; *out = c; return ok;
}
inline BOOL IsRectEmpty(const RECT* r) { return CRect(*r).IsRectEmpty() ? TRUE : FALSE; }
