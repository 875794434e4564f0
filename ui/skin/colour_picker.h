// CColourPickerXP: an owner-drawn push button showing a colour swatch and a drop arrow; a click
// (or Down / F4) opens CColourPickerPopup under it. Each stage reaches the button's parent as a
// WM_PICKER_* message (wParam the colour, lParam the control id); the colour changes of the
// preview go to its owner (the parent when none is set).
#pragma once
#include "ui.h"

inline constexpr UINT WM_PICKER_SELCHANGE = WM_USER + 1001;     // 2025
inline constexpr UINT WM_PICKER_DROPDOWN = WM_USER + 1002;      // 2026
inline constexpr UINT WM_PICKER_CLOSEUP = WM_USER + 1003;       // 2027
inline constexpr UINT WM_PICKER_SELENDOK = WM_USER + 1004;      // 2028
inline constexpr UINT WM_PICKER_SELENDCANCEL = WM_USER + 1005;  // 2029

// The automatic colour (the button's default colour stands for it) and "no cell" in the popup.
inline constexpr COLORREF CLR_PICKER_AUTOMATIC = 0xFF000000;
inline constexpr COLORREF CLR_PICKER_NONE = 0xFFFFFFFF;
// The skin's border colour.
inline constexpr COLORREF CLR_PICKER_BORDER = 0xBD9E7B;

class CColourPickerXP : public CButton {
 public:
  CColourPickerXP();
  ~CColourPickerXP() override;

  virtual COLORREF GetColor(BOOL resolve);
  virtual COLORREF GetColor() { return m_crColour; }
  virtual void SetColor(COLORREF colour);
  virtual COLORREF GetDefaultColor() { return m_crDefault; }
  virtual void SetDefaultColor(COLORREF colour) { m_crDefault = colour; }
  virtual void SetCustomText(const char* text) { m_strCustomText = text ? text : ""; }
  virtual void SetDefaultText(const char* text) { m_strDefaultText = text ? text : ""; }
  virtual void SetRegSection(const char* section) { m_strRegSection = section ? section : ""; }
  virtual void SetTrackSelection(BOOL track) { m_bTrackSelection = track; }
  virtual BOOL GetTrackSelection() { return m_bTrackSelection; }
  virtual void SetText(const char* text);
  virtual void SetStyle(int style) { m_nStyle = style; }
  virtual int GetStyle() { return m_nStyle; }

  void SetBorder(BOOL border);
  void SetTransparent(BOOL transparent) { m_bTransparent = transparent; }
  // Cuts the bitmap resource into four arrow frames (black transparent); FALSE when it does not load.
  BOOL SetArrowBitmap(UINT resourceId);

  BOOL PreTranslateMessage(MSG* msg) override;
  void DrawItem(LPDRAWITEMSTRUCT dis) override;

  BOOL IsPopupActive() const { return m_bPopupActive; }
  const CString& GetTextKept() const { return m_strText; }

  COLORREF m_crColour = CLR_PICKER_AUTOMATIC;
  COLORREF m_crDefault;
  CString m_strDefaultText = "Automatic";
  CString m_strCustomText = "More Colors...";
  BOOL m_bPopupActive = FALSE;
  BOOL m_bTrackSelection = FALSE;
  int m_nStyle = 0;
  CString m_strText = "RGB";
  CImageList m_imgArrow;
  CString m_strRegSection;
  BOOL m_bTransparent = FALSE;
  BOOL m_bBorder = TRUE;

 protected:
  void PreSubclassWindow() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  void OpenPopup();
  void SendToParent(UINT message, COLORREF colour);
};
