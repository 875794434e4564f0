// The flat combo box page: an editable server-history combo, a drop-down list and a derived
// pen-style combo (its own DrawItem), each shown normal, hot, focused, pressed and disabled.
#include "flat_combo_box.h"
#include "gallery.h"
#include "skin_colors.h"
#include "skin_resources.h"

namespace {

// Lays out a grid of combos, one column per look and one row per kind, and fills each before
// forcing its look. The looks come from the combos' own state members, from disabling the window
// or from the real focus, so no pointer input is needed. The pen row shows lines in place of its
// strings, drawn by the DrawItem override.
const DWORD kChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

// Pen widths 1 to 4 as lines.
class CPenStyleCombo : public CCJFlatComboBox {
 public:
  void DrawItem(LPDRAWITEMSTRUCT dis) override {
    CDC* dc = CDC::FromHandle(dis->hDC);
    if (!dc) return;
    CRect r(dis->rcItem);
    bool selected = dis->itemState & ODS_SELECTED;
    // Disabled wins over selected, so a disabled combo shows its face colour even on the selected
    // item.
    dc->FillSolidRect(&r, !IsWindowEnabled() ? m_crFace : selected ? GetSysColor(COLOR_HIGHLIGHT) : 0xFFFFFF);
    // The item id is -1 when there is no item to draw, as in an empty edit field; the background
    // alone is then right.
    if (static_cast<int>(dis->itemID) < 0) return;
    int width = static_cast<int>(dis->itemID) + 1;
    dc->FillSolidRect(r.left + 4, r.top + (r.Height() - width) / 2, r.Width() - 8, width,
                      selected ? 0xFFFFFF : 0x000000);
  }
};

class CFlatComboPage : public CWnd {
 public:
  BOOL CreatePage(CPoint origin) {
    RegisterSkinResources();
    if (!CreateEx(0, nullptr, "平面组合框 Flat combo box", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                  CRect(origin, CSize(760, 170)), nullptr, 0))
      return FALSE;
    const char* looks[5] = {"普通 normal", "热 hot", "焦点 focused", "按下 pressed", "禁用 disabled"};
    for (int col = 0; col < 5; ++col) {
      m_labels[col].Create(looks[col], WS_CHILD | WS_VISIBLE, CRect(10 + col * 150, 8, 150 + col * 150, 26), this);
      m_labels[col].SetFont(GetUIFont());
      CCJFlatComboBox* row[3] = {&m_history[col], &m_list[col], &m_pens[col]};
      DWORD types[3] = {CBS_DROPDOWN, CBS_DROPDOWNLIST, CBS_DROPDOWNLIST};
      for (int r = 0; r < 3; ++r) {
        // A combo's creation height includes its dropped list, so rectangles 100 high may stand
        // only 40 apart. The id encodes row and column: row 2, column 3 is 1723.
        row[r]->Create(kChild | types[r], CRect(10 + col * 150, 34 + r * 40, 150 + col * 150, 134 + r * 40), this,
                       static_cast<UINT>(1700 + r * 10 + col));
        row[r]->SetFont(GetUIFont());
      }
      for (const char* s : {"192.168.0.1", "192.168.0.20", "conf.example.net"}) m_history[col].AddString(s);
      m_history[col].SetCurSel(0);
      for (const char* s : {"视频 Video", "音频 Audio", "白板 Whiteboard"}) m_list[col].AddString(s);
      m_list[col].SetCurSel(1);
      // The text is only a filler that makes four items: DrawItem takes the width from the index.
      for (int w = 1; w <= 4; ++w) m_pens[col].AddString("pen");
      // Columns 0 to 3 show widths 1 to 4, and column 4 wraps round to width 1.
      m_pens[col].SetCurSel(col % 4);
      for (int r = 0; r < 3; ++r) {
        if (col == 1) row[r]->m_bFocus = TRUE;  // the hot look without the pointer
        if (col == 3) row[r]->m_bButtonDown = TRUE;
        if (col == 4) row[r]->EnableWindow(FALSE);
      }
    }
    m_history[2].SetFocus();
    return TRUE;
  }

 protected:
  void OnPaint() override {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(&rc, SKIN_COLOR_DIALOG);
  }

 private:
  CStatic m_labels[5];
  CCJFlatComboBox m_history[5];
  CCJFlatComboBox m_list[5];
  CPenStyleCombo m_pens[5];
};

GalleryPageRegistrar g_flatCombo({"flat_combo", [](CPoint origin) -> std::unique_ptr<CWnd> {
                                    auto w = std::make_unique<CFlatComboPage>();
                                    w->CreatePage(origin);
                                    return w;
                                  }});

}  // namespace
