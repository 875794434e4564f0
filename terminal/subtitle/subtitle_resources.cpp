// Templates 559 (the subtitle dialog) and 560 (the subtitle window).
#include "dlg_title_set.h"
#include "skin_resources.h"
#include "subtitle_wnd.h"
#include "ui.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// The control IDs and classes here must match what CDlgTitleSet::OnInitDialog subclasses. The
// colour buttons are owner-drawn because the pickers paint them.
DialogTemplate TitleSetTemplate() {
  DialogTemplate d{IDD_TITLE_SET, 0, 0, 236, 176, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT | DS_CENTER, 0,
                   "字幕设置", "宋体", 9, {}};
  // ES_NUMBER keeps other characters from being typed but sets no upper limit, so the range is
  // still checked in TakeNumber on OK.
  const DWORD number = kChild | WS_BORDER | WS_TABSTOP | ES_NUMBER | ES_AUTOHSCROLL;
  // WS_GROUP on the first radio opens the group that the second one belongs to. Neither is an
  // automatic radio button; SelectMode moves the check mark.
  d.items = {
      {"Button", static_cast<int>(IDC_TITLE_GROUP), "", 8, 6, 220, 138, kChild | BS_GROUPBOX},
      {"Static", IDC_STATIC, "字体颜色：", 18, 20, 44, 10, kChild | SS_LEFT},
      {"Button", static_cast<int>(IDC_TITLE_FONT_COLOR), "字体颜色", 64, 17, 50, 14, kChild | WS_TABSTOP | BS_OWNERDRAW},
      {"Static", IDC_STATIC, "背景颜色：", 122, 20, 44, 10, kChild | SS_LEFT},
      {"Button", static_cast<int>(IDC_TITLE_BACK_COLOR), "背景颜色", 168, 17, 50, 14, kChild | WS_TABSTOP | BS_OWNERDRAW},
      {"Button", static_cast<int>(IDC_TITLE_ROLL_RADIO), "滚动次数", 18, 42, 50, 10,
       kChild | WS_TABSTOP | WS_GROUP | BS_RADIOBUTTON},
      {"Edit", static_cast<int>(IDC_TITLE_ROLL_EDIT), "", 72, 40, 40, 13, number},
      {"Static", IDC_STATIC, "次", 116, 42, 12, 10, kChild | SS_LEFT},
      {"Button", static_cast<int>(IDC_TITLE_HOLD_RADIO), "保留时间", 18, 62, 50, 10, kChild | WS_TABSTOP | BS_RADIOBUTTON},
      {"Edit", static_cast<int>(IDC_TITLE_HOLD_EDIT), "", 72, 60, 40, 13, number},
      {"Static", IDC_STATIC, "秒", 116, 62, 12, 10, kChild | SS_LEFT},
      {"Static", IDC_STATIC, "显示文字：", 18, 84, 44, 10, kChild | SS_LEFT},
      {"RichEdit20A", static_cast<int>(IDC_TITLE_TEXT), "", 18, 96, 200, 40,
       kChild | WS_BORDER | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL},
      {"Button", IDOK, "确定", 62, 152, 45, 16, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON},
      {"Button", IDCANCEL, "取消", 128, 152, 45, 16, kChild | WS_TABSTOP | BS_PUSHBUTTON},
  };
  return d;
}

}  // namespace

// The constructors of both subtitle classes call this, so a template is registered before its
// window is made, whichever class comes first.
void RegisterSubtitleResources() {
  static bool done = false;
  if (done) return;
  // Set before the work, so a nested call returns at once. The flag has no lock; keep calls on the
  // UI thread.
  done = true;
  RegisterSkinResources();
  // A pop-up without caption or controls.
  RegisterDialogTemplate(DialogTemplate{IDD_SUBTITLE, 0, 0, 200, 20, WS_POPUP | DS_SETFONT, 0, "", "新宋体", 9, {}});
  RegisterDialogTemplate(TitleSetTemplate());
}
