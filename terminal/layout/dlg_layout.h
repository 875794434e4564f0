// CDlgLayout: the layout chooser (template 552), a borderless pop-up with fourteen picture buttons
// on a background picture: seven splits in window mode and seven in full-screen mode. The left
// panel's layout button and Ctrl+3 create it once (modeless, no owner) and toggle it afterwards;
// a click applies the layout through the main window's layout commands and hides the chooser.
#pragma once
#include "bitmap_buttons.h"
#include "layout_chooser_target.h"
#include "ui.h"

inline constexpr UINT IDD_LAYOUT_CHOOSER = 552;

struct LayoutChoice {
  UINT id;
  const char* caption;
  RECT rect;  // pixels in the chooser's client area
  const char* bitmap;
  int split;
  bool fullScreen;
};
// The fourteen buttons, in template order.
const LayoutChoice (&LayoutChoices())[14];

class CDlgLayout : public CDialog {
 public:
  explicit CDlgLayout(ILayoutChooserTarget& target);
  ~CDlgLayout() override;

  // Creates the chooser hidden (modeless, no owner).
  BOOL Create();
  // Shows a hidden chooser (top, focused) and hides a visible one; creates it on first use.
  void Toggle();
  CFileBitmapButton& Button(int index) { return m_buttons[index]; }

 protected:
  BOOL OnInitDialog() override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnDestroy() override;
  void OnOK() override {}
  void OnCancel() override { ShowWindow(SW_HIDE); }

 private:
  ILayoutChooserTarget& m_target;
  CFileBitmapButton m_buttons[14];
  CBitmap m_background;
};

void RegisterLayoutChooserTemplate();
