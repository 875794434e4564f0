// Tool bar: the "ToolbarWindow32" window class, whose procedure keeps the buttons (TBBUTTON: image,
// command, state, style, data, text), lays them out from the left, tracks the hot and the pressed
// button, sends WM_COMMAND on a click and TBN_DROPDOWN for drop-down buttons, shows tool tips and
// paints with NM_CUSTOMDRAW stages; the CToolBarCtrl wrapper whose members send the TB_* messages;
// and CToolBar, the control bar built on the same window class (buttons from a tool bar resource,
// borders in the non-client area, button states from the owner's update handlers).
//
// Image lists travel in TB_SETIMAGELIST / TB_GETIMAGELIST (and the hot and disabled forms) as a
// CImageList pointer; the list stays the caller's.
#pragma once
#include <string>
#include <type_traits>
#include <vector>

#include "ui_controlbar.h"
#include "ui_imagelist.h"

void EnsureToolBarClass();

class CToolTipCtrl;

class CToolBarCtrl : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

  // Buttons.
  BOOL AddButtons(int count, const TBBUTTON* buttons) { return static_cast<BOOL>(Send(TB_ADDBUTTONS, static_cast<WPARAM>(count), buttons)); }
  BOOL InsertButton(int index, const TBBUTTON* button) { return static_cast<BOOL>(Send(TB_INSERTBUTTON, static_cast<WPARAM>(index), button)); }
  BOOL DeleteButton(int index) { return static_cast<BOOL>(Send(TB_DELETEBUTTON, static_cast<WPARAM>(index))); }
  int GetButtonCount() const { return static_cast<int>(Send(TB_BUTTONCOUNT)); }
  BOOL GetButton(int index, TBBUTTON* button) const { return static_cast<BOOL>(Send(TB_GETBUTTON, static_cast<WPARAM>(index), button)); }
  int CommandToIndex(UINT id) const { return static_cast<int>(Send(TB_COMMANDTOINDEX, id)); }
  BOOL GetItemRect(int index, RECT* rect) const { return static_cast<BOOL>(Send(TB_GETITEMRECT, static_cast<WPARAM>(index), rect)); }
  BOOL GetRect(UINT id, RECT* rect) const { return static_cast<BOOL>(Send(TB_GETRECT, id, rect)); }
  BOOL GetButtonInfo(UINT id, TBBUTTONINFO* info) const { return Send(TB_GETBUTTONINFO, id, info) >= 0; }
  BOOL SetButtonInfo(UINT id, TBBUTTONINFO* info) { return static_cast<BOOL>(Send(TB_SETBUTTONINFO, id, info)); }
  int AddStrings(const char* strings) { return static_cast<int>(Send(TB_ADDSTRING, 0, strings)); }
  int HitTest(POINT* point) const { return static_cast<int>(Send(TB_HITTEST, 0, point)); }

  // Button states, by command id.
  BOOL EnableButton(UINT id, BOOL enable = TRUE) { return static_cast<BOOL>(Send(TB_ENABLEBUTTON, id, MAKELPARAM(enable, 0))); }
  BOOL CheckButton(UINT id, BOOL check = TRUE) { return static_cast<BOOL>(Send(TB_CHECKBUTTON, id, MAKELPARAM(check, 0))); }
  BOOL PressButton(UINT id, BOOL press = TRUE) { return static_cast<BOOL>(Send(TB_PRESSBUTTON, id, MAKELPARAM(press, 0))); }
  BOOL HideButton(UINT id, BOOL hide = TRUE) { return static_cast<BOOL>(Send(TB_HIDEBUTTON, id, MAKELPARAM(hide, 0))); }
  BOOL Indeterminate(UINT id, BOOL on = TRUE) { return static_cast<BOOL>(Send(TB_INDETERMINATE, id, MAKELPARAM(on, 0))); }
  BOOL IsButtonEnabled(UINT id) const { return Send(TB_ISBUTTONENABLED, id) != 0; }
  BOOL IsButtonChecked(UINT id) const { return Send(TB_ISBUTTONCHECKED, id) != 0; }
  BOOL IsButtonPressed(UINT id) const { return Send(TB_ISBUTTONPRESSED, id) != 0; }
  BOOL IsButtonHidden(UINT id) const { return Send(TB_ISBUTTONHIDDEN, id) != 0; }
  BOOL SetState(UINT id, UINT state) { return static_cast<BOOL>(Send(TB_SETSTATE, id, MAKELPARAM(state, 0))); }
  int GetState(UINT id) const { return static_cast<int>(Send(TB_GETSTATE, id)); }
  int GetHotItem() const { return static_cast<int>(Send(TB_GETHOTITEM)); }
  int SetHotItem(int index) { return static_cast<int>(Send(TB_SETHOTITEM, static_cast<WPARAM>(index))); }

  // Sizes and looks.
  BOOL SetButtonSize(CSize size) { return static_cast<BOOL>(Send(TB_SETBUTTONSIZE, 0, MAKELPARAM(size.cx, size.cy))); }
  BOOL SetBitmapSize(CSize size) { return static_cast<BOOL>(Send(TB_SETBITMAPSIZE, 0, MAKELPARAM(size.cx, size.cy))); }
  CSize GetButtonSize() const;
  BOOL SetButtonWidth(int min, int max) { return static_cast<BOOL>(Send(TB_SETBUTTONWIDTH, 0, MAKELPARAM(min, max))); }
  BOOL SetMaxTextRows(int rows) { return static_cast<BOOL>(Send(TB_SETMAXTEXTROWS, static_cast<WPARAM>(rows))); }
  void AutoSize() { Send(TB_AUTOSIZE); }
  CImageList* SetImageList(CImageList* list) { return reinterpret_cast<CImageList*>(Send(TB_SETIMAGELIST, 0, list)); }
  CImageList* GetImageList() const { return reinterpret_cast<CImageList*>(Send(TB_GETIMAGELIST)); }
  CImageList* SetHotImageList(CImageList* list) { return reinterpret_cast<CImageList*>(Send(TB_SETHOTIMAGELIST, 0, list)); }
  CImageList* SetDisabledImageList(CImageList* list) { return reinterpret_cast<CImageList*>(Send(TB_SETDISABLEDIMAGELIST, 0, list)); }
  DWORD SetExtendedStyle(DWORD style) { return static_cast<DWORD>(Send(TB_SETEXTENDEDSTYLE, 0, static_cast<LPARAM>(style))); }
  DWORD GetExtendedStyle() const { return static_cast<DWORD>(Send(TB_GETEXTENDEDSTYLE)); }
  void SetToolTips(CToolTipCtrl* tip);
  CToolTipCtrl* GetToolTips() const;

 private:
  template <typename P = LPARAM>
  LRESULT Send(UINT message, WPARAM wParam = 0, P lParam = 0) const {
    LPARAM l;
    if constexpr (std::is_pointer_v<P>) l = reinterpret_cast<LPARAM>(lParam);
    else l = static_cast<LPARAM>(lParam);
    return ::SendMessage(m_hWnd, message, wParam, l);
  }
};

class CToolBar : public CControlBar {
 public:
  CToolBar();
  ~CToolBar() override;

  // The bar keeps the CBRS_* bits of `style`; the window gets its WS_* bits and the control style.
  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_TOP, UINT id = AFX_IDW_TOOLBAR);
  BOOL CreateEx(CWnd* parent, DWORD ctrlStyle = TBSTYLE_FLAT, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP,
                CRect borders = CRect(0, 0, 0, 0), UINT id = AFX_IDW_TOOLBAR);
  // Also turns the tips on or off (CBRS_TOOLTIPS) and redraws the border lines.
  void SetBarStyle(DWORD style);
  // Space kept around the buttons (left, top, right, bottom), in the bar's non-client area.
  void SetBorders(int left, int top, int right, int bottom);
  CRect GetBorders() const { return m_borders; }

  // Buttons and images from the tool bar resource and the bitmap of that id.
  BOOL LoadToolBar(UINT resourceId);
  // Images from the bitmap resource, cut at the image size; the colour 0xC0C0C0 is transparent.
  BOOL LoadBitmap(UINT resourceId);
  // One button per id (ID_SEPARATOR for a separator); images are numbered over the non-separators.
  // With null ids, `count` empty buttons are made, to be set with SetButtonInfo.
  BOOL SetButtons(const UINT* ids, int count);
  void SetSizes(SIZE button, SIZE image);
  // Makes the bar cy pixels high, the buttons centred in it.
  void SetHeight(int cy);

  int GetCount() const;
  int CommandToIndex(UINT id) const;
  UINT GetItemID(int index) const;
  void GetItemRect(int index, RECT* rect) const;
  // TBBS_* bits: the button style in the low word, the state in the high word (TBBS_DISABLED
  // when the button is not enabled).
  UINT GetButtonStyle(int index) const;
  void SetButtonStyle(int index, UINT style);
  void GetButtonInfo(int index, UINT& id, UINT& style, int& image) const;
  // With TBBS_SEPARATOR `image` is the separator's width: a separator of that width leaves room
  // for a control (combo box, edit) placed over its rectangle as a child of the bar.
  void SetButtonInfo(int index, UINT id, UINT style, int image);
  CString GetButtonText(int index) const;
  void GetButtonText(int index, CString& text) const { text = GetButtonText(index); }
  BOOL SetButtonText(int index, const char* text);

  // The message wrapper of this very window.
  CToolBarCtrl& GetToolBarCtrl() const;

  // Height: the button rows plus borders; width: the whole side when stretched, else the buttons.
  CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;
  // Each button with a command id gets a CCmdUI: Enable sends TB_ENABLEBUTTON, SetCheck
  // TB_CHECKBUTTON (2: indeterminate).
  void OnUpdateCmdUI(CWnd* target, BOOL disableIfNoHandler) override;

 protected:
  void OnNcCalcSize(BOOL calcValidRects, NCCALCSIZE_PARAMS* params) override;
  void OnNcPaint() override;

 private:
  // Sets or clears the row ends that stand the buttons in one column (bars docked left or right).
  void LayOutAsColumn(bool column);
  CRect m_borders;
  bool m_bColumn = false;
  CSize m_sizeButton{23, 22};
  CSize m_sizeImage{16, 15};
  CImageList m_images;
  mutable CToolBarCtrl m_ctrl;
};
