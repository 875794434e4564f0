// The column header ("SysHeader32"): items with width, text, format, bitmap, image and display
// order; the header lays itself out through HDM_LAYOUT, paints every column in display order
// (owner-drawn columns through WM_DRAWITEM to the parent), reports clicks as HDN_ITEMCLICK and
// resizes a column when its divider is dragged (HDN_BEGINTRACK / HDN_TRACK / HDN_ENDTRACK with
// HDN_ITEMCHANGING / HDN_ITEMCHANGED). Its own painting and geometry go through its messages, so a
// window that subclasses the header changes what the header and its list control see.
#pragma once
#include "ui_wnd.h"

class CImageList;

void EnsureListViewClasses();

struct HDITEM {
  UINT mask = 0;
  int cxy = 0;
  char* pszText = nullptr;
  HBITMAP hbm = nullptr;
  int cchTextMax = 0;
  int fmt = 0;
  LPARAM lParam = 0;
  int iImage = 0;
  int iOrder = 0;
};
using LPHDITEM = HDITEM*;

struct HDLAYOUT {
  RECT* prc = nullptr;
  WINDOWPOS* pwpos = nullptr;
};
using LPHDLAYOUT = HDLAYOUT*;

struct HDHITTESTINFO {
  POINT pt;
  UINT flags = 0;
  int iItem = -1;
};
using LPHDHITTESTINFO = HDHITTESTINFO*;

struct NMHEADER {
  NMHDR hdr;
  int iItem = -1;
  int iButton = 0;
  HDITEM* pitem = nullptr;
};
using LPNMHEADER = NMHEADER*;

class CHeaderCtrl : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int GetItemCount() const { return static_cast<int>(::SendMessage(m_hWnd, HDM_GETITEMCOUNT)); }
  int InsertItem(int index, HDITEM* item) {
    return static_cast<int>(SendMessage(HDM_INSERTITEM, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
  }
  BOOL DeleteItem(int index) { return static_cast<BOOL>(SendMessage(HDM_DELETEITEM, static_cast<WPARAM>(index))); }
  BOOL GetItem(int index, HDITEM* item) const {
    return static_cast<BOOL>(::SendMessage(m_hWnd, HDM_GETITEM, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
  }
  BOOL SetItem(int index, HDITEM* item) {
    return static_cast<BOOL>(SendMessage(HDM_SETITEM, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
  }
  BOOL GetItemRect(int index, RECT* r) const {
    return static_cast<BOOL>(::SendMessage(m_hWnd, HDM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(r)));
  }
  int OrderToIndex(int order) const {
    return static_cast<int>(::SendMessage(m_hWnd, HDM_ORDERTOINDEX, static_cast<WPARAM>(order)));
  }
  BOOL GetOrderArray(int* array, int count = -1) const;
  BOOL SetOrderArray(int count, int* array) {
    return static_cast<BOOL>(SendMessage(HDM_SETORDERARRAY, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(array)));
  }
  int HitTest(HDHITTESTINFO* info) {
    return static_cast<int>(SendMessage(HDM_HITTEST, 0, reinterpret_cast<LPARAM>(info)));
  }
  BOOL Layout(HDLAYOUT* layout) { return static_cast<BOOL>(SendMessage(HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(layout))); }
  CImageList* SetImageList(CImageList* list) {
    return reinterpret_cast<CImageList*>(SendMessage(HDM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(list)));
  }
  CImageList* GetImageList() const { return reinterpret_cast<CImageList*>(::SendMessage(m_hWnd, HDM_GETIMAGELIST)); }

  // Owner-drawn columns: the parent's WM_DRAWITEM is reflected here.
  virtual void DrawItem(LPDRAWITEMSTRUCT dis) {}
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};
