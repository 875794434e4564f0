// Scalar types, handles and packing helpers of the window layer. No Qt here: libraries may use
// these types across their boundaries.
#pragma once
#include <climits>
#include <cstdint>

#include "win32_types.h"

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using UINT_PTR = uintptr_t;
using INT_PTR = intptr_t;
using DWORD_PTR = uintptr_t;
using LPCTSTR = const char*;
using LPTSTR = char*;

// Window handles are opaque: a small number from the layer's registry, never a pointer to memory.
typedef struct HWND__* HWND;
// Device context handle: names one CDC object of the drawing layer.
typedef struct HDC__* HDC;
// GDI object handles (bitmaps, brushes, pens, fonts, regions), owned by the drawing layer.
typedef struct GdiObject* HGDIOBJ;
typedef HGDIOBJ HBITMAP;
typedef HGDIOBJ HBRUSH;
typedef HGDIOBJ HPEN;
typedef HGDIOBJ HFONT;
typedef HGDIOBJ HRGN;
typedef HGDIOBJ HPALETTE;
typedef struct HICON__* HICON;
typedef struct HCURSOR__* HCURSOR;
typedef struct HMENU__* HMENU;
typedef struct HINSTANCE__* HINSTANCE;
// An iteration position in a collection or a list control (MFC style: opaque, null at the end).
typedef struct POSITION__* POSITION;

inline constexpr LPARAM MAKELPARAM(int lo, int hi) {
  return static_cast<LPARAM>(static_cast<int32_t>(MAKELONG(static_cast<WORD>(lo), static_cast<WORD>(hi))));
}
inline constexpr WPARAM MAKEWPARAM(int lo, int hi) {
  return static_cast<WPARAM>(MAKELONG(static_cast<WORD>(lo), static_cast<WORD>(hi)));
}
inline constexpr LRESULT MAKELRESULT(int lo, int hi) { return MAKELPARAM(lo, hi); }
// Signed coordinates packed into an LPARAM (a point left of or above the window is negative).
inline constexpr int GET_X_LPARAM(LPARAM lp) { return static_cast<SHORT>(LOWORD(static_cast<DWORD>(lp))); }
inline constexpr int GET_Y_LPARAM(LPARAM lp) { return static_cast<SHORT>(HIWORD(static_cast<DWORD>(lp))); }
inline constexpr int GET_WHEEL_DELTA_WPARAM(WPARAM wp) { return static_cast<SHORT>(HIWORD(static_cast<DWORD>(wp))); }
inline constexpr WORD GET_KEYSTATE_WPARAM(WPARAM wp) { return LOWORD(static_cast<DWORD>(wp)); }

// a * b / c with a 64-bit intermediate, rounded half away from zero; -1 when c is 0.
inline int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  long long p = static_cast<long long>(a) * b;
  bool neg = (p < 0) != (c < 0);
  long long ap = p < 0 ? -p : p;
  long long ac = c < 0 ? -static_cast<long long>(c) : c;
  long long q = (ap + ac / 2) / ac;
  if (q > INT_MAX) return -1;
  return static_cast<int>(neg ? -q : q);
}


// Converts a COLORREF (0x00BBGGRR) to 0xAARRGGBB, the order Qt and image buffers use.
inline constexpr uint32_t ColorRefToArgb(COLORREF c) {
  return 0xFF000000u | (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) |
         GetBValue(c);
}
inline constexpr COLORREF ArgbToColorRef(uint32_t argb) {
  return RGB(static_cast<BYTE>((argb >> 16) & 0xFF), static_cast<BYTE>((argb >> 8) & 0xFF),
             static_cast<BYTE>(argb & 0xFF));
}
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;
inline constexpr COLORREF CLR_NONE = 0xFFFFFFFFu;
inline constexpr COLORREF CLR_DEFAULT = 0xFF000000u;
