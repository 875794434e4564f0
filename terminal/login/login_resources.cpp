/*
 * Builds the templates of the login dialogs in code and registers them together with their
 * strings. RegisterLoginResources is the only way in; the dialogs' constructors call it, so a
 * template is known before its window is created. The control ids given here must match those the
 * dialogs subclass in OnInitDialog.
 */
#include "login_resources.h"

#include "skin_resources.h"
#include "ui.h"

namespace {

// DS_CENTER centres the window, so the 0, 0 position in the templates does not place it.
constexpr DWORD kBox = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT | DS_CENTER;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kPush = kChild | WS_TABSTOP | BS_PUSHBUTTON;
// The default button is the one Enter presses; each template with buttons gives this style to just
// one.
constexpr DWORD kDefPush = kChild | WS_TABSTOP | BS_DEFPUSHBUTTON;

DialogTemplate ConnectServerTemplate() {
  DialogTemplate d{IDD_CONNECT_SERVER, 0, 0, 210, 150, kBox, WS_EX_APPWINDOW, "登陆", "宋体", 9, {}};
  // The order of the items is also the tab order: server, account, password, remember, next,
  // cancel. The combo box's height of 80 includes its drop-down list.
  d.items = {
      {"Button", static_cast<int>(IDC_LOGIN_GROUP), "登录信息", 10, 8, 190, 104, kChild | BS_GROUPBOX},
      {"Static", IDC_STATIC, "MCU 地址：", 22, 28, 50, 10, kChild | SS_LEFT},
      {"ComboBox", static_cast<int>(IDC_SERVER_COMBO), "", 76, 26, 110, 80,
       kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL},
      {"Static", IDC_STATIC, "用户名称：", 22, 48, 50, 10, kChild | SS_LEFT},
      {"Edit", static_cast<int>(IDC_ACCOUNT_EDIT), "", 76, 46, 110, 13, kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
      {"Static", IDC_STATIC, "用户密码：", 22, 68, 50, 10, kChild | SS_LEFT},
      {"Edit", static_cast<int>(IDC_PASSWORD_EDIT), "", 76, 66, 110, 13,
       kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD},
      {"Button", static_cast<int>(IDC_REMEMBER_CHECK), "记住密码", 76, 88, 60, 10, kChild | WS_TABSTOP | BS_AUTOCHECKBOX},
      {"Button", static_cast<int>(IDC_NEXT_STEP), "下一步", 56, 124, 45, 16, kDefPush},
      {"Button", IDCANCEL, "取消", 112, 124, 45, 16, kPush},
  };
  return d;
}

DialogTemplate SelectConfTemplate() {
  DialogTemplate d{IDD_SELECT_CONF, 0, 0, 240, 170, kBox, WS_EX_APPWINDOW, "选择会议室", "宋体", 9, {}};
  // LVS_SINGLESEL fits OnNextStep, which reads just the first selected row. LVS_SHOWSELALWAYS
  // keeps that row marked when the focus moves to a button.
  d.items = {
      {"SysListView32", static_cast<int>(IDC_ROOM_LIST), "", 10, 10, 220, 124,
       kChild | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, WS_EX_CLIENTEDGE},
      {"Button", static_cast<int>(IDC_PREV_STEP), "上一步", 40, 144, 45, 16, kPush},
      {"Button", static_cast<int>(IDC_NEXT_STEP), "下一步", 97, 144, 45, 16, kDefPush},
      {"Button", IDCANCEL, "取消", 154, 144, 45, 16, kPush},
  };
  return d;
}

DialogTemplate KnockTemplate() {
  // The buttons use IDOK and IDCANCEL, so Enter admits through OnOK and Esc refuses through
  // OnCancel.
  DialogTemplate d{IDD_KNOCK, 0, 0, 180, 80, kBox, 0, "用户敲门", "宋体", 9, {}};
  // The name comes from the network: SS_NOPREFIX keeps an '&' as it is.
  d.items = {
      {"Static", static_cast<int>(IDC_KNOCK_TEXT), "", 12, 14, 156, 24, kChild | SS_LEFT | SS_NOPREFIX},
      {"Button", IDOK, "同意", 38, 54, 45, 16, kDefPush},
      {"Button", IDCANCEL, "不同意", 97, 54, 45, 16, kPush},
  };
  return d;
}

}  // namespace

void RegisterLoginResources() {
  static bool done = false;
  // Each dialog constructor calls this function, so calls after the first return here without
  // registering anything again.
  if (done) return;
  done = true;
  RegisterSkinResources();
  // The about box: a borderless picture without controls or caption.
  RegisterDialogTemplate(DialogTemplate{IDD_ABOUTBOX, 0, 0, 350, 159, WS_POPUP | DS_SETFONT | DS_CENTER, 0, "",
                                        "宋体", 9, {}});
  RegisterDialogTemplate(ConnectServerTemplate());
  RegisterDialogTemplate(SelectConfTemplate());
  RegisterDialogTemplate(KnockTemplate());
  RegisterStringResource(IDS_APP_TITLE, "视讯终端");
  RegisterStringResource(IDS_NO_NETWORK, "启动失败，请检察是否安装网卡，或网卡是否驱动!");
  RegisterStringResource(IDS_NEW_VERSION, "检测到新版本,是否立即升级?");
  // CDlgSelectConf loads the three column titles while it builds its list.
  RegisterStringResource(IDS_ROOM_NAME_COLUMN, "会议室名称");
  RegisterStringResource(IDS_ROOM_MAX_COLUMN, "最大容纳人数");
  RegisterStringResource(IDS_ROOM_ONLINE_COLUMN, "在线人数");
  RegisterStringResource(IDS_CHOOSE_ROOM, "请选择登录的会议室!");
}
