// The button pages: skinned push buttons and toggles in every state with the common OK and Cancel
// of a skinned dialog, the flat colour button with the screen-broadcast settings, and the bitmap
// buttons of the layout chooser and the camera bar. States that need the mouse or the focus are
// forced through the buttons' state members, so that they stand side by side; each page shows
// the last notification it got.
#include "bitmap_buttons.h"
#include "flat_icon_button.h"
#include "gallery.h"
#include "skin_button.h"
#include "skin_colors.h"
#include "skin_dialog.h"
#include "skin_path_table.h"
#include "skin_resources.h"

namespace {

// All three pages give their note control this id, which is how ShowNote finds it on any of them.
constexpr UINT kLastNote = 1090;
const DWORD kChild = WS_CHILD | WS_VISIBLE;

// Shows the last BN_CLICKED in the note control.
void ShowNote(CWnd* page, WPARAM wParam, LPARAM lParam) {
  // The high word of wParam is the notification code, the low word the button's id, and lParam the
  // button's window. Other notifications leave the last note standing.
  if (HIWORD(static_cast<DWORD>(wParam)) != BN_CLICKED) return;
  CString note;
  int check = static_cast<int>(::SendMessage(reinterpret_cast<HWND>(lParam), BM_GETCHECK));
  note.Format("最近通知 Last: BN_CLICKED from %u (check %d)", LOWORD(static_cast<DWORD>(wParam)), check);
  if (CWnd* w = page->GetDlgItem(kLastNote)) w->SetWindowText(note);
}

// A skinned button whose paints carry forced item-state bits (gallery only).
class CShownSkinButton : public CSkinButton {
 public:
  // Added to the real item state at each paint; 0 shows the button as it is. Only the drawing
  // changes, not the button's actual selection or focus.
  UINT forced = 0;
  void DrawItem(LPDRAWITEMSTRUCT dis) override {
    // The bits go into a copy, so the caller's structure stays as it was.
    DRAWITEMSTRUCT shown = *dis;
    shown.itemState |= forced;
    CSkinButton::DrawItem(&shown);
  }
};

// The same forcing of item-state bits for the flat button.
class CShownFlatButton : public CFlatIconButton {
 public:
  UINT forced = 0;
  void DrawItem(LPDRAWITEMSTRUCT dis) override {
    DRAWITEMSTRUCT shown = *dis;
    shown.itemState |= forced;
    CFlatIconButton::DrawItem(&shown);
  }
};

// ---- skinned push buttons ---------------------------------------------------------------------

constexpr UINT kSkinButtonsTemplate = 9201;
// The first two start runs of ids: push buttons take 1001 to 1005 and toggles 1011 to 1013, in the
// order of m_push and m_toggle.
constexpr UINT kPushFirst = 1001, kToggleFirst = 1011, kClipped = 1021, kIconButton = 1022;

// The constructor registers the dialog template and loads the pictures; once Create has made the
// controls, OnInitDialog attaches the button members to them by id and sets the states to show.
// The captions in the constructor and the states in OnInitDialog go by the same index and must be
// changed together.
class CSkinButtonsPage : public CSkinDialog {
 public:
  CSkinButtonsPage() : CSkinDialog(kSkinButtonsTemplate, "CSkinButtonsPage", nullptr) {
    std::vector<DialogItemTemplate> items = {
        {"Static", -1, "按钮 Push:", 6, 8, 40, 10, kChild},
        {"Static", -1, "开关 Toggle:", 6, 34, 40, 10, kChild},
        {"Static", -1, "其他 Other:", 6, 60, 40, 10, kChild},
        {"Static", static_cast<int>(kLastNote), "最近通知 Last: none", 6, 86, 300, 10, kChild},
        {"Button", IDOK, "确定", 170, 104, 60, 16, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON},
        {"Button", IDCANCEL, "取消", 240, 104, 60, 16, kChild | WS_TABSTOP}};
    const char* push[5] = {"正常 Normal", "悬停 Hover", "按下 Pressed", "禁用 Disabled", "焦点 Focused"};
    // Buttons 58 wide every 62 units leave gaps of 4; the last runs from 298 to 356, inside the
    // template's width of 370.
    for (int i = 0; i < 5; ++i)
      items.push_back({"Button", static_cast<int>(kPushFirst + i), push[i], static_cast<short>(50 + i * 62), 6, 58, 16,
                       kChild | WS_TABSTOP});
    const char* toggle[3] = {"未选 Off", "选中 On", "禁用 Disabled"};
    // Toggles start at 50, 120 and 190. BS_AUTOCHECKBOX makes a click flip the check, which the
    // note then reports.
    for (int i = 0; i < 3; ++i)
      items.push_back({"Button", static_cast<int>(kToggleFirst + i), toggle[i], static_cast<short>(50 + i * 70), 32, 66,
                       16, kChild | WS_TABSTOP | BS_AUTOCHECKBOX});
    // The caption is longer than the 60 units of the button on purpose, to show how a text that
    // does not fit is drawn.
    items.push_back({"Button", static_cast<int>(kClipped), "一个放不下的很长的标题 A caption too long", 50, 58, 60, 16,
                     kChild | WS_TABSTOP});
    items.push_back({"Button", static_cast<int>(kIconButton), "信息 Info", 120, 58, 90, 16,
                     kChild | WS_TABSTOP | BS_ICON});
    // The template must be registered before Create is called with its id, and the constructor is
    // the last place where that is certain.
    RegisterDialogTemplate(DialogTemplate{kSkinButtonsTemplate, 0, 0, 370, 126, WS_POPUP | WS_CAPTION | WS_SYSMENU, 0,
                                          "皮肤按钮 Skinned buttons", "宋体", 9, items});
    for (auto& b : m_push) b.LoadStrip(SkinPathTable[0], TRUE);
    for (auto& b : m_toggle) b.LoadStrip(SkinPathTable[30], TRUE);
    m_clipped.LoadStrip(SkinPathTable[0], TRUE);
    m_icon.LoadStrip(SkinPathTable[0], TRUE);
  }
  // The base class runs first. The controls already exist here, so each member can take over the
  // one with its id.
  BOOL OnInitDialog() override {
    CSkinDialog::OnInitDialog();
    for (int i = 0; i < 5; ++i) m_push[i].SubclassDlgItem(kPushFirst + i, this);
    for (int i = 0; i < 3; ++i) m_toggle[i].SubclassDlgItem(kToggleFirst + i, this);
    m_clipped.SubclassDlgItem(kClipped, this);
    m_icon.SubclassDlgItem(kIconButton, this);
    m_ok.SubclassDlgItem(IDOK, this);
    m_cancel.SubclassDlgItem(IDCANCEL, this);
    // Hover is a member of the button, while pressed and focused are item-state bits passed at
    // paint time. Disabled is set for real, so that button takes no clicks.
    m_push[1].m_bHover = TRUE;
    m_push[2].forced = ODS_SELECTED;
    m_push[3].EnableWindow(FALSE);
    m_push[4].forced = ODS_FOCUS;
    m_toggle[1].SetCheck(1);
    // The third toggle is checked as well as disabled, so it shows the two states combined.
    m_toggle[2].SetCheck(1);
    m_toggle[2].EnableWindow(FALSE);
    for (auto& b : m_toggle) b.SetTextColor(RGB(40, 40, 40));
    m_icon.SendMessage(BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(LoadIcon(nullptr, IDI_INFORMATION)));
    return TRUE;
  }
  // The note is updated first, then the command takes its usual way through the dialog.
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    ShowNote(this, wParam, lParam);
    return CSkinDialog::OnCommand(wParam, lParam);
  }
  // Left empty so that OK and Cancel do not end the dialog: the page stays open and the click
  // shows up in the note.
  void OnOK() override {}
  void OnCancel() override {}

  CShownSkinButton m_push[5];
  CShownSkinButton m_toggle[3];
  CSkinButton m_clipped;
  CSkinButton m_icon;
  CCommonButton m_ok;
  CCommonButton m_cancel;
};

// ---- flat colour buttons ----------------------------------------------------------------------

constexpr UINT kFlatTemplate = 9202;
// Ids run from 1101 to 1110, row by row: row 1, column 2 has 1101 + 5 + 2 = 1108.
constexpr UINT kFlatFirst = 1101;

// Two rows of five buttons with different captions; each column shows one state in both rows, in
// the order the heading names them.
class CFlatButtonsPage : public CSkinDialog {
 public:
  CFlatButtonsPage() : CSkinDialog(kFlatTemplate, "CFlatButtonsPage", nullptr) {
    std::vector<DialogItemTemplate> items = {
        {"Static", -1, "屏幕广播 Screen broadcast: 正常 normal, 悬停 hover, 按下 pressed, 焦点 focused, 禁用 disabled", 6,
         6, 340, 10, kChild},
        {"Static", static_cast<int>(kLastNote), "最近通知 Last: none", 6, 80, 300, 10, kChild}};
    // Columns start at 6, 74, 142, 210 and 278, rows at 22 and 48. The ids follow row * 5 + i,
    // which OnInitDialog relies on when it counts straight through m_flat.
    for (int row = 0; row < 2; ++row)
      for (int i = 0; i < 5; ++i)
        items.push_back({"Button", static_cast<int>(kFlatFirst + row * 5 + i), row ? "原始尺寸大小" : "自适应尺寸",
                         static_cast<short>(6 + i * 68), static_cast<short>(22 + row * 26), 62, 20,
                         kChild | WS_TABSTOP});
    RegisterDialogTemplate(DialogTemplate{kFlatTemplate, 0, 0, 350, 96, WS_POPUP | WS_CAPTION | WS_SYSMENU, 0,
                                          "平面按钮 Flat buttons", "宋体", 9, items});
  }
  BOOL OnInitDialog() override {
    CSkinDialog::OnInitDialog();
    RegisterSkinResources();
    for (int n = 0; n < 10; ++n) {
      CShownFlatButton& b = m_flat[n];
      b.SubclassDlgItem(kFlatFirst + n, this);
      b.SetCursorResource(IDC_HAND_CURSOR, FALSE);
      // All three bytes of this grey are equal, as are those of the white below, so the byte order
      // of the colour value makes no difference.
      for (int i : {0, 2, 4}) b.SetColor(i, 0xE2E2E2, FALSE);
      b.SetColor(1, 0xFFFFFF, FALSE);
      b.SetPushOffset(0, FALSE);
      // The remainder is the column: n = 2 and n = 7 are both drawn pressed. Column 0 keeps its
      // normal state.
      switch (n % 5) {
        case 1: b.m_bHover = TRUE; break;
        case 2: b.forced = ODS_SELECTED; break;
        case 3: b.forced = ODS_FOCUS; break;
        case 4: b.EnableWindow(FALSE); break;
        default: break;
      }
    }
    return TRUE;
  }
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    ShowNote(this, wParam, lParam);
    return CSkinDialog::OnCommand(wParam, lParam);
  }
  // As on the skinned page, the dialog is not ended by the OK or Cancel command.
  void OnOK() override {}
  void OnCancel() override {}

  CShownFlatButton m_flat[10];
};

// ---- bitmap buttons ---------------------------------------------------------------------------

constexpr int kChooserButtons = 14;
constexpr UINT kChooserFirst = 1201, kCameraFirst = 1301;

// A plain window instead of a dialog: there is no template, so CreatePage makes the window and
// then each child at pixel positions. The background is loaded before that, because the chooser
// buttons are given it as they are made.
class CBitmapButtonsPage : public CWnd {
 public:
  BOOL CreatePage(CPoint origin) {
    // When the picture cannot be loaded no handle is attached, and OnPaint then leaves the plain
    // fill.
    m_back.Attach(LoadImage(nullptr, SkinPathTable[78], IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    if (!CreateEx(0, nullptr, "位图按钮 Bitmap buttons", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                  CRect(origin, CSize(520, 440)), nullptr, 0))
      return FALSE;
    for (int i = 0; i < kChooserButtons; ++i) {
      // Five to a row, 91 by 93 pixels with gaps of 5: button 7 is in column 2, row 1, at (200,
      // 106). The last row ends at 297.
      CRect r(CPoint(8 + (i % 5) * 96, 8 + (i / 5) * 98), CSize(91, 93));
      const char* picture = SkinPathTable[79 + i];
      m_chooser[i].Create("", kChild | WS_TABSTOP | BS_OWNERDRAW, r, this, kChooserFirst + i);
      // One picture serves all four states, so these buttons do not change their picture with the
      // state.
      m_chooser[i].LoadBitmaps(picture, picture, picture, picture);
      // OnPaint draws the background from the client corner, so the button's position in the page
      // is also its offset in that picture.
      m_chooser[i].SetBackground(m_back, r.left, r.top);
    }
    // Seven buttons in a bar, from x = 8 to x = 248 in steps of 40, with pictures 71 to 77 of the
    // table.
    for (int i = 0; i < 7; ++i) {
      m_camera[i].Create("", kChild | BS_OWNERDRAW, CRect(CPoint(8 + i * 40, kBarTop + 6), CSize(32, 32)), this,
                         kCameraFirst + i);
      m_camera[i].LoadBitmap(SkinPathTable[71 + i]);
    }
    m_note.Create("最近通知 Last: none", kChild, CRect(8, kBarTop + 50, 500, kBarTop + 70), this, kLastNote);
    return TRUE;
  }

 protected:
  // Below the chooser's last row, which ends at 297; a further row of the chooser would run into
  // the bar.
  static constexpr int kBarTop = 320;
  void OnPaint() override {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    // The whole client area is filled first, so what the picture does not cover still has the
    // dialog colour.
    dc.FillSolidRect(&rc, SKIN_COLOR_DIALOG);
    if (m_back.m_hObject) {
      CDC mem;
      mem.CreateCompatibleDC(&dc);
      CBitmap* old = mem.SelectObject(&m_back);
      CSize size = m_back.GetBitmapDimension();
      dc.BitBlt(0, 0, size.cx, size.cy, &mem, 0, 0, SRCCOPY);
      // The picture must be out of the memory DC before that DC goes, since m_back is used again
      // at the next paint.
      mem.SelectObject(old);
    }
  }
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    ShowNote(this, wParam, lParam);
    return CWnd::OnCommand(wParam, lParam);
  }

 private:
  // Declared before the buttons, so it is destroyed after them and they never hold a bitmap that
  // is gone.
  CBitmap m_back;  // the chooser's background; the buttons only borrow it
  CFileBitmapButton m_chooser[kChooserButtons];
  CHoverBitmapButton m_camera[7];
  CStatic m_note;
};

// A dialog page made from its template and shown at the gallery's place for it.
template <typename Page>
std::unique_ptr<CWnd> ShowDialogPage(UINT templateId, CPoint origin) {
  // Constructing the page registers its template, so this must come before Create looks up the id.
  auto d = std::make_unique<Page>();
  d->Create(templateId);
  // The template has no WS_VISIBLE, so the dialog appears only here, already at its place. The
  // zero size is ignored because of SWP_NOSIZE.
  d->SetWindowPos(nullptr, origin.x, origin.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
  return d;
}

// These registrars run before main and add the pages in the order they stand here, which is also
// the order of the cascade and of the screenshots. None sets a shot function, so each page's
// window is grabbed alone.
GalleryPageRegistrar g_skinButtons({"skin_buttons", [](CPoint origin) {
                                      return ShowDialogPage<CSkinButtonsPage>(kSkinButtonsTemplate, origin);
                                    }});
GalleryPageRegistrar g_flatButtons({"flat_buttons", [](CPoint origin) {
                                      return ShowDialogPage<CFlatButtonsPage>(kFlatTemplate, origin);
                                    }});
GalleryPageRegistrar g_bitmapButtons({"bitmap_buttons", [](CPoint origin) -> std::unique_ptr<CWnd> {
                                        auto w = std::make_unique<CBitmapButtonsPage>();
                                        w->CreatePage(origin);
                                        return w;
                                      }});

}  // namespace
