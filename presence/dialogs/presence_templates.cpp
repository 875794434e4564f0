/*
 * Builds lobby's dialog layouts in code and hands them out by id. The first lookup runs
 * MakeTemplates, which fills a map with one entry per dialog: its frame, its controls and the
 * caption buttons that stand in for the system ones. Later lookups only read that map, so the
 * pointers handed out stay valid until the program's static data is torn down.
 */
#include "presence_templates.h"

#include <map>

namespace {

// Geometry in dialog units (1.5 pixels each way with the fixed base units). Every dialog has no
// system caption: its title is drawn on the caption strip, 31 pixels (21 units) high, and the
// caption buttons sit on that strip at its right end.
constexpr DWORD kBox = WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | DS_SETFONT | DS_CENTER;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kPush = kChild | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kDefPush = kChild | WS_TABSTOP | BS_DEFPUSHBUTTON;
// No WS_TABSTOP, so the Tab key passes over the caption buttons; BS_OWNERDRAW leaves their
// painting to the program.
constexpr DWORD kCaptionButton = kChild | BS_OWNERDRAW;
constexpr DWORD kRichEdit = kChild | WS_BORDER | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL;

// The minimise (when wanted) and close buttons at the right end of a dialog cx units wide.
void AddCaptionButtons(std::vector<DialogItemTemplate>& items, short cx, bool minimize) {
  // Positions count back from the right edge: with cx 200 minimise covers 170 to 182 and close 184
  // to 196, which leaves 2 units between them and 4 at the edge. The casts are needed because cx -
  // 30 is an int, which braces would not narrow to short.
  if (minimize) items.push_back({"Button", IDC_PRESENCE_MINIMIZE, "", static_cast<short>(cx - 30), 4, 12, 12, kCaptionButton});
  items.push_back({"Button", IDC_PRESENCE_CLOSE, "", static_cast<short>(cx - 16), 4, 12, 12, kCaptionButton});
}

std::map<UINT, DialogTemplate> MakeTemplates() {
  std::map<UINT, DialogTemplate> t;
  {
    DialogTemplate d{IDD_PRESENCE_LOGIN, 0, 0, 200, 132, kBox, 0, "登陆", "宋体", 9, {}};
    d.items = {
        {"Static", IDC_STATIC, "MCU 地址：", 22, 34, 48, 10, kChild | SS_LEFT},
        {"SysIPAddress32", IDC_PRESENCE_SERVER, "", 72, 32, 100, 13, kChild | WS_BORDER | WS_TABSTOP},
        {"Static", IDC_STATIC, "用户名称：", 22, 52, 48, 10, kChild | SS_LEFT},
        {"Edit", IDC_PRESENCE_USER, "", 72, 50, 100, 13, kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
        {"Static", IDC_STATIC, "用户密码：", 22, 70, 48, 10, kChild | SS_LEFT},
        {"Edit", IDC_PRESENCE_PASSWORD, "", 72, 68, 100, 13,
         kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD},
        {"Button", IDC_PRESENCE_AUTOLOGIN, "自动登录", 72, 87, 60, 10, kChild | WS_TABSTOP | BS_AUTOCHECKBOX},
        {"Button", IDOK, "登录", 50, 106, 45, 16, kDefPush},
        {"Button", IDCANCEL, "取消", 108, 106, 45, 16, kPush},
    };
    // Appended after the list is assigned, since the assignment replaces whatever the list held
    // before.
    AddCaptionButtons(d.items, d.cx, true);
    t[d.id] = d;
  }
  {
    DialogTemplate d{IDD_PRESENCE_SETTINGS, 0, 0, 170, 104, kBox, WS_EX_APPWINDOW, "参数设置", "宋体", 9, {}};
    d.items = {
        {"Button", IDC_STATIC, "登录参数", 10, 28, 150, 42, kChild | BS_GROUPBOX},
        {"Button", IDC_PRESENCE_AUTOLOGIN, "自动登录", 26, 46, 70, 10, kChild | WS_TABSTOP | BS_AUTOCHECKBOX},
        {"Button", IDOK, "确定", 30, 80, 45, 16, kDefPush},
        {"Button", IDCANCEL, "取消", 95, 80, 45, 16, kPush},
    };
    AddCaptionButtons(d.items, d.cx, true);
    t[d.id] = d;
  }
  {
    DialogTemplate d{IDD_INVITE_USERS, 0, 0, 200, 230, kBox, 0, "邀请加入", "宋体", 9, {}};
    // LBS_HASSTRINGS makes the owner-drawn list keep the item texts itself, and
    // LBS_NOINTEGRALHEIGHT keeps its height from being rounded to whole rows.
    d.items = {
        {"ListBox", IDC_INVITE_LIST, "", 10, 28, 180, 120,
         kChild | WS_BORDER | WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS |
             LBS_NOINTEGRALHEIGHT},
        {"Static", IDC_STATIC, "会议主题：", 10, 155, 60, 10, kChild | SS_LEFT},
        {"RichEdit20A", IDC_TOPIC, "", 10, 167, 180, 30, kRichEdit | WS_VSCROLL},
        {"Button", IDOK, "确定", 45, 206, 45, 16, kDefPush},
        {"Button", IDCANCEL, "取消", 110, 206, 45, 16, kPush},
    };
    AddCaptionButtons(d.items, d.cx, true);
    t[d.id] = d;
  }
  {
    DialogTemplate d{IDD_TEXT_MESSAGE, 0, 0, 240, 214, kBox, WS_EX_APPWINDOW, "发送信息", "宋体", 9, {}};
    // The input takes Return for itself and the send button is not a default button, so Enter
    // starts a new line there instead of sending.
    d.items = {
        {"RichEdit20A", IDC_MESSAGE_HISTORY, "", 8, 26, 224, 110, kRichEdit | WS_VSCROLL | ES_READONLY},
        {"RichEdit20A", IDC_MESSAGE_INPUT, "", 8, 142, 224, 42, kRichEdit | WS_VSCROLL | ES_WANTRETURN},
        {"Button", IDOK, "发送", 122, 191, 50, 16, kPush},
        {"Button", IDCANCEL, "关闭", 182, 191, 50, 16, kPush},
    };
    AddCaptionButtons(d.items, d.cx, true);
    t[d.id] = d;
  }
  {
    DialogTemplate d{IDD_PRESENCE_MSGBOX, 0, 0, 200, 94, kBox, 0, "提示", "宋体", 9, {}};
    d.items = {
        {"Static", IDC_MSGBOX_TEXT, "", 10, 32, 180, 28, kChild | SS_CENTER},
        {"Button", IDOK, "确定", 45, 70, 45, 16, kDefPush},
        {"Button", IDCANCEL, "取消", 110, 70, 45, 16, kPush},
    };
    // Without a minimise button the place at 170 stays empty; close still sits at 184.
    AddCaptionButtons(d.items, d.cx, false);
    t[d.id] = d;
  }
  {
    DialogTemplate d{IDD_MEETING_TOPIC, 0, 0, 200, 118, kBox, 0, "邀请加入", "宋体", 9, {}};
    // IDC_TOPIC also appears in the invite dialog; control ids have to be unique only within one
    // dialog.
    d.items = {
        {"Static", IDC_STATIC, "会议主题：", 10, 30, 60, 10, kChild | SS_LEFT},
        {"RichEdit20A", IDC_TOPIC, "", 10, 42, 180, 44, kRichEdit | WS_VSCROLL},
        {"Button", IDOK, "确定", 45, 94, 45, 16, kDefPush},
        {"Button", IDCANCEL, "取消", 110, 94, 45, 16, kPush},
    };
    AddCaptionButtons(d.items, d.cx, true);
    t[d.id] = d;
  }
  return t;
}

}  // namespace

const DialogTemplate* FindPresenceTemplate(UINT id) {
  static const std::map<UINT, DialogTemplate> templates = MakeTemplates();
  auto it = templates.find(id);
  return it == templates.end() ? nullptr : &it->second;
}
