// The colour picker page: pickers normal, disabled, transparent without a border on a tool-bar
// pattern, with the drop-arrow strip 526, and one open with its palette under it.
#include "colour_picker.h"
#include "colour_picker_popup.h"
#include "gallery.h"
#include "skin_colors.h"
#include "skin_resources.h"

namespace {

// Builds one window with five pickers in a row, sets each up after its creation, and leaves the
// last with its palette open. The palette is a window of its own, so CreatePage keeps a pointer to
// it in m_popup, and the second callback of the registration adds it to the shot beside the page.
const DWORD kChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

class CColourPickerPage : public CWnd {
 public:
  BOOL CreatePage(CPoint origin) {
    RegisterSkinResources();
    if (!CreateEx(0, nullptr, "颜色选择 Colour picker", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                  CRect(origin, CSize(600, 300)), nullptr, 0))
      return FALSE;
    const char* names[5] = {"普通 normal", "禁用 disabled", "透明 transparent", "箭头 arrow 526", "打开 open"};
    for (int i = 0; i < 5; ++i) {
      m_labels[i].Create(names[i], WS_CHILD | WS_VISIBLE, CRect(10 + i * 100, 8, 105 + i * 100, 26), this);
      m_labels[i].SetFont(GetUIFont());
      m_pickers[i].Create("", kChild, CRect(10 + i * 100, 40, 70 + i * 100, 62), this, static_cast<UINT>(1800 + i));
    }
    // A COLORREF is 0x00BBGGRR: 0x0000FF is red, 0xFF0000 blue, and 0x00D7FF has red 255, green
    // 215, blue 0.
    m_pickers[0].SetColor(0x0000FF);
    m_pickers[1].SetColor(0x00FF00);
    m_pickers[1].EnableWindow(FALSE);
    m_pickers[2].SetColor(0xFF0000);
    m_pickers[2].SetTransparent(TRUE);
    m_pickers[2].SetBorder(FALSE);
    m_pickers[2].SetDefaultText("");
    m_pickers[3].SetArrowBitmap(IDB_COMBO_ARROW);
    m_pickers[3].SetColor(0x00D7FF);
    m_pickers[4].SetColor(0xFFFFC0);
    // Pages stand wherever the gallery puts them: let the palette open under its button there.
    CRect wide(0, 0, 8000, 8000);
    SystemParametersInfo(SPI_SETWORKAREA, 0, &wide, 0);
    // The key message goes straight to PreTranslateMessage, so opening the palette needs neither
    // the keyboard focus nor a running message loop.
    MSG down{m_pickers[4].m_hWnd, WM_KEYDOWN, VK_DOWN, 0, 0, {}};
    m_pickers[4].PreTranslateMessage(&down);
    SystemParametersInfo(SPI_SETWORKAREA, 0, nullptr, 0);
    // The cast gives null when nothing, or another kind of window, holds the capture; the shot
    // then shows the page alone.
    m_popup = dynamic_cast<CColourPickerPopup*>(CWnd::GetCapture());
    return TRUE;
  }

  CColourPickerPopup* m_popup = nullptr;

 protected:
  void OnPaint() override {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(&rc, SKIN_COLOR_DIALOG);
  }
  BOOL OnEraseBkgnd(CDC* dc) override {
    // A tool-bar pattern behind the transparent picker.
    CRect rc;
    GetClientRect(&rc);
    dc->FillSolidRect(&rc, SKIN_COLOR_DIALOG);
    // Stripes 2 pixels wide every 4, at x 200 to 299 and y 30 to 71, reach past picker 2, which
    // spans 210 to 270 by 40 to 62.
    for (int x = 200; x < 300; x += 4) dc->FillSolidRect(x, 30, 2, 42, 0xC8B8A0);
    return TRUE;
  }

 private:
  CStatic m_labels[5];
  CColourPickerXP m_pickers[5];
};

GalleryPageRegistrar g_colourPicker(
    {"colour_picker",
     [](CPoint origin) -> std::unique_ptr<CWnd> {
       auto w = std::make_unique<CColourPickerPage>();
       w->CreatePage(origin);
       return w;
     },
     [](CWnd* page) {
       auto* p = static_cast<CColourPickerPage*>(page);
       std::vector<CWnd*> over;
       if (p->m_popup && IsWindow(p->m_popup->m_hWnd)) over.push_back(p->m_popup);
       return ComposeShot(page, over);
     }});

}  // namespace
