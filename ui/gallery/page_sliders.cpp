// The sliders and meters page: the left panel's 55 x 14 volume sliders at 0, 50 and 100, the thumb
// in each of its states (forced through m_nState), the 55 x 5 level meters at 0, 50 and 100 % with
// a 200 x 12 one showing all three colours, and a transparent slider on a patterned panel. The page
// shows the last notification it got.
#include "db_slider_ctrl.h"
#include "gallery.h"
#include "skin_colors.h"
#include "skin_path_table.h"
#include "skin_progress_ctrl.h"
#include "trans_slider_ctrl.h"

namespace {

// CreatePage lays out rows of labelled controls and creates the note line last. Sliders report
// through WM_HSCROLL to their parent window: the page for the volume and state rows, the pattern
// panel for the transparent slider. Both parents call NoteScroll, which formats the message, and
// Note, which finds the note line by its id. The messages then continue to the base class.
constexpr UINT kLastNote = 1490;
constexpr UINT kSliderFirst = 1401, kStateFirst = 1411, kMeterFirst = 1421, kTransSlider = 1431;
const DWORD kChild = WS_CHILD | WS_VISIBLE;

void Note(CWnd* page, const CString& text) {
  // The lookup gives null until the note line exists, so notifications that arrive while
  // CreatePage is still setting positions are dropped.
  if (CWnd* w = page->GetDlgItem(kLastNote)) w->SetWindowText(text);
}

// Says WM_HSCROLL's code, position and sender on the page's note line.
void NoteScroll(CWnd* page, WPARAM wParam, LPARAM lParam) {
  // lParam is the control's window handle. It is null when a window's own scroll bar sends the
  // message, and the sender is then shown as 0.
  CWnd* from = CWnd::FromHandle(reinterpret_cast<HWND>(lParam));
  CString text;
  text.Format("最近通知 Last: WM_HSCROLL code %u pos %u from %d", LOWORD(static_cast<DWORD>(wParam)),
              HIWORD(static_cast<DWORD>(wParam)), from ? from->GetDlgCtrlID() : 0);
  Note(page, text);
}

// A panel painted with diagonal stripes, as a skinned dialog's picture would be; it hosts the
// transparent slider and passes its notifications to the page.
class CPatternPanel : public CWnd {
 public:
  // Not owned. While it is null the panel reports nothing, so CreatePage sets it before creating
  // the slider.
  CWnd* page = nullptr;

 protected:
  void OnPaint() override {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(&rc, SKIN_COLOR_DIALOG);
    CPen pen(PS_SOLID, 3, RGB(150, 180, 225));
    CPen* old = dc.SelectObject(&pen);
    // Each stripe rises by the panel's height over the same width, so it runs at 45 degrees.
    // Starting one height to the left of the edge covers the upper left corner: in a panel 60
    // high, the first line runs from (-60, 60) to (0, 0).
    for (int x = -rc.Height(); x < rc.Width(); x += 12) {
      dc.MoveTo(x, rc.bottom);
      dc.LineTo(x + rc.Height(), 0);
    }
    // The pen must be out of the DC before it is destroyed at the end of this function.
    dc.SelectObject(old);
  }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_HSCROLL && page) NoteScroll(page, wParam, lParam);
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

class CSlidersPage : public CWnd {
 public:
  BOOL CreatePage(CPoint origin) {
    if (!CreateEx(0, nullptr, "滑块与电平表 Sliders and meters", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                  CRect(origin, CSize(460, 300)), nullptr, 0))
      return FALSE;
    const char* left = SkinPathTable[28];
    const char* right = SkinPathTable[29];
    const char* thumb = SkinPathTable[27];
    Label("音量 Volume 0 / 50 / 100:", 8, 10);
    const int positions[3] = {0, 50, 100};
    for (int i = 0; i < 3; ++i) {
      // A step of 62 puts the 55-pixel sliders at x = 200, 262 and 324 with 7 pixels between them.
      // The row of four below uses the same step and ends at 441.
      m_volume[i].Create(left, right, thumb, CRect(CPoint(200 + i * 62, 10), CSize(55, 14)), this, kSliderFirst + i, TRUE);
      m_volume[i].SetPos(positions[i]);
    }
    Label("滑块 Thumb: 正常 悬停 按下 禁用", 8, 40);  // normal, hover, pressed, disabled
    for (int i = 0; i < 4; ++i) {
      m_state[i].Create(left, right, thumb, CRect(CPoint(200 + i * 62, 40), CSize(55, 14)), this, kStateFirst + i, TRUE);
      m_state[i].SetPos(50);
    }
    // The values do not follow the label's order: the hovered thumb is state 2 and the pressed one
    // is state 1. The disabled look comes from disabling the window instead.
    m_state[1].m_nState = 2;
    m_state[2].m_nState = 1;
    m_state[3].EnableWindow(FALSE);
    Label("电平 Meter 0 / 50 / 100 %:", 8, 72);
    for (int i = 0; i < 3; ++i) {
      m_meter[i].Create(kChild, CRect(CPoint(200 + i * 62, 76), CSize(55, 5)), this, kMeterFirst + i);
      m_meter[i].SetRange(0, 100);
      m_meter[i].SetPos(positions[i]);
    }
    Label("电平 Meter 200 x 12:", 8, 100);
    // Takes id 1424, the next one after the three small meters.
    m_wide.Create(kChild, CRect(CPoint(200, 100), CSize(200, 12)), this, kMeterFirst + 3);
    m_wide.SetRange(0, 100);
    m_wide.SetPos(100);
    Label("透明滑块 Transparent slider:", 8, 140);
    m_panel.page = this;
    m_panel.Create(nullptr, "", kChild, CRect(200, 126, 450, 186), this, 0);
    // The panel is the parent, so this rectangle is relative to the panel, and WM_HSCROLL goes to
    // the panel and not to the page.
    m_trans.Create(kChild | TBS_HORZ, CRect(10, 15, 250, 45), &m_panel, kTransSlider);
    m_trans.SetRange(0, 100);
    m_trans.SetPos(30);
    m_note.Create("最近通知 Last: none", kChild, CRect(8, 250, 450, 270), this, kLastNote);
    return TRUE;
  }

 protected:
  void OnPaint() override {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(&rc, SKIN_COLOR_DIALOG);
  }
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override {
    HBRUSH hbr = CWnd::OnCtlColor(dc, wnd, ctlColor);
    if (ctlColor != CTLCOLOR_STATIC) return hbr;
    // Background colour and brush match the fill in OnPaint, so the labels blend into the page.
    dc->SetBkColor(SKIN_COLOR_DIALOG);
    return m_brBack;
  }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_HSCROLL) NoteScroll(this, wParam, lParam);
    return CWnd::WindowProc(message, wParam, lParam);
  }

 private:
  void Label(const char* text, int x, int y) {
    auto label = std::make_unique<CStatic>();
    label->Create(text, kChild, CRect(x, y, x + 190, y + 18), this);
    // The C++ object must live as long as its window, so the page keeps it. A label at x = 8 is
    // 190 wide and ends at 198, just before the controls at 200.
    m_labels.push_back(std::move(label));
  }

  CBrush m_brBack{SKIN_COLOR_DIALOG};
  CDBSliderCtrl m_volume[3];
  CDBSliderCtrl m_state[4];
  CSkinProgressCtrl m_meter[3];
  CSkinProgressCtrl m_wide;
  CPatternPanel m_panel;
  // Members are destroyed in reverse order, so declaring the slider after m_panel makes it go
  // before its parent.
  CTransSliderCtrl m_trans;
  CStatic m_note;
  std::vector<std::unique_ptr<CStatic>> m_labels;
};

GalleryPageRegistrar g_sliders({"sliders_meters", [](CPoint origin) -> std::unique_ptr<CWnd> {
                                  auto w = std::make_unique<CSlidersPage>();
                                  w->CreatePage(origin);
                                  return w;
                                }});

}  // namespace
