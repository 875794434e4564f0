// The settings pages page: the remote settings dialog's selector ("MENU") and container
// ("WINDOW") with "音频设置" and "视频设置", the first selected and shown, the second hovered. A
// click on the selector shows the page under the cursor; the page shows the last notification it
// got.
#include "gallery.h"
#include "page_container.h"
#include "skin_colors.h"

namespace {

// CreatePage builds the window top down: selector, container, then two hidden panes that are
// registered under the same names in both controls. Row i of the selector and page i of the
// container therefore share one index. A click reaches OnCommand, which asks the selector for the
// row under the cursor and passes that index to both controls. The result goes to the note line.
constexpr UINT kLastNote = 1690;
constexpr UINT kMenu = 1601, kWindow = 1602, kPageFirst = 1611;
const DWORD kChild = WS_CHILD | WS_VISIBLE;

// One settings page: a few labels on the container's body colour.
class CSettingsPane : public CWnd {
 public:
  BOOL CreatePane(CWnd* parent, UINT id, const std::vector<const char*>& lines) {
    // The style leaves out WS_VISIBLE, so a pane starts hidden. The 10 x 10 rectangle is a
    // placeholder: the labels reach x = 260, so the pane has to be enlarged before they can be
    // seen.
    if (!Create(nullptr, "", WS_CHILD, CRect(0, 0, 10, 10), parent, id)) return FALSE;
    int y = 8;
    for (const char* line : lines) {
      auto label = std::make_unique<CStatic>();
      label->Create(line, kChild, CRect(12, y, 260, y + 18), this);
      m_labels.push_back(std::move(label));
      // Labels are 18 pixels high, so a step of 26 leaves a gap of 8: the tops are 8, 34 and 60.
      y += 26;
    }
    return TRUE;
  }

 protected:
  void OnPaint() override {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(&rc, 0xFFF4EF);
  }
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override {
    HBRUSH hbr = CWnd::OnCtlColor(dc, wnd, ctlColor);
    if (ctlColor != CTLCOLOR_STATIC) return hbr;
    // The background colour fills behind the text and the returned brush fills the rest of the
    // label, so both must match the colour used in OnPaint.
    dc->SetBkColor(0xFFF4EF);
    return m_brBody;
  }

 private:
  CBrush m_brBody{0xFFF4EF};
  std::vector<std::unique_ptr<CStatic>> m_labels;
};

class CSettingsPage : public CWnd {
 public:
  BOOL CreatePage(CPoint origin) {
    if (!CreateEx(0, nullptr, "系统设置 Settings pages", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                  CRect(origin, CSize(440, 280)), nullptr, 0))
      return FALSE;
    m_menu.Create("MENU", kChild | BS_PUSHBUTTON, CRect(8, 8, 118, 228), this, kMenu);
    m_window.Create("WINDOW", kChild | BS_PUSHBUTTON, CRect(126, 8, 430, 228), this, kWindow);
    m_panes[0].CreatePane(this, kPageFirst, {"麦克风 Microphone: 默认设备", "扬声器 Speakers: 默认设备", "回声消除 Echo cancelling: 开"});
    m_panes[1].CreatePane(this, kPageFirst + 1, {"摄像头 Camera: 测试图像", "分辨率 Size: 352 x 288", "帧率 Frame rate: 15"});
    const char* names[2] = {"音频设置", "视频设置"};
    for (int i = 0; i < 2; ++i) {
      // Adding the row and its page in the same pass keeps the indices equal, which OnCommand
      // relies on.
      m_menu.AddItem(names[i]);
      m_window.AddPage(names[i], &m_panes[i]);
    }
    m_menu.SetCurSel(0);
    m_window.ShowPage(0);
    // The second row as the mouse leaves it over it.
    m_menu.m_nHover = 1;
    // Row 1 exists only after the loop above has added both items, so this cannot move before it.
    m_menu.m_items[1]->state = 1;
    m_note.Create("最近通知 Last: none", kChild, CRect(8, 236, 430, 256), this, kLastNote);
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
    if (ctlColor != CTLCOLOR_STATIC || !dynamic_cast<CStatic*>(wnd)) return hbr;
    dc->SetBkColor(SKIN_COLOR_DIALOG);
    return m_brBack;
  }
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    UINT id = LOWORD(static_cast<DWORD>(wParam)), code = HIWORD(static_cast<DWORD>(wParam));
    if (id == kMenu && code == BN_CLICKED) {
      // BN_CLICKED carries no row number, so the selector is asked for it. A result of -1 leaves
      // the selection and page as they are, but the note still reports the click with row -1.
      int i = m_menu.HitTest();
      if (i != -1) {
        m_menu.SetCurSel(i);
        m_window.ShowPage(i);
      }
      CString text;
      text.Format("最近通知 Last: BN_CLICKED from MENU, row %d", i);
      m_note.SetWindowText(text);
    }
    return CWnd::OnCommand(wParam, lParam);
  }

 private:
  // Windows uses the brush after OnCtlColor has returned, so it must be a member and not a local.
  CBrush m_brBack{SKIN_COLOR_DIALOG};
  CPageSelector m_menu;
  CPageContainer m_window;
  CSettingsPane m_panes[2];
  CStatic m_note;
};

GalleryPageRegistrar g_settings({"settings_pages", [](CPoint origin) -> std::unique_ptr<CWnd> {
                                   auto w = std::make_unique<CSettingsPage>();
                                   w->CreatePage(origin);
                                   return w;
                                 }});

}  // namespace
