/*
 * Registers in code the dialog templates, popup menus and strings that the left panel and its
 * member list later load by id. RegisterLeftPanelResources is the way in and has to run before the
 * first template, menu or string is loaded. It passes on to the skin resources on each call and
 * does its own registrations once. The ids come from the header, and the code that handles the
 * commands relies on the same values.
 */
#include "left_panel_resources.h"

#include <string>
#include <vector>

#include "skin_resources.h"

namespace {

void RegisterPanelTemplates() {
  const DWORD button = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
  const DWORD hidden = WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON;
  // For the second button of a pair, which has its partner's rectangle but no WS_VISIBLE: 583 and
  // 589 both lie at (0, 300), and just 583 shows at first.
  const DWORD check = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
  // Relayout places every control on each size change; the template gives the texts, what shows
  // at first and the tab order.
  RegisterDialogTemplate(DialogTemplate{
      IDD_DLG_LEFT, 0, 0, 140, 400, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | DS_CONTROL | DS_SETFONT, 0, "", "宋体",
      9,
      {{"Button", static_cast<int>(IDC_REQUEST_FLOOR), "申请发言", 0, 300, 46, 14, button},
       {"Button", static_cast<int>(IDC_RELEASE_FLOOR), "放弃发言", 0, 300, 46, 14, hidden},
       {"Button", static_cast<int>(IDC_LOCK_ROOM), "会议锁定", 46, 300, 46, 14, button},
       {"Button", static_cast<int>(IDC_UNLOCK_ROOM), "会议解锁", 46, 300, 46, 14, hidden},
       {"Button", static_cast<int>(IDC_START_RECORD), "会议录制", 92, 300, 46, 14, button},
       {"Button", static_cast<int>(IDC_STOP_RECORD), "停止录制", 92, 300, 46, 14, hidden},
       {"Button", static_cast<int>(IDC_REQUEST_CONTROL), "申请操作", 0, 314, 46, 14, button},
       {"Button", static_cast<int>(IDC_RELEASE_CONTROL), "放弃操作", 0, 314, 46, 14, hidden},
       {"Button", static_cast<int>(IDC_START_BROADCAST), "屏幕广播", 46, 314, 46, 14, button | WS_DISABLED},
       {"Button", static_cast<int>(IDC_STOP_BROADCAST), "停止广播", 46, 314, 46, 14, hidden | WS_DISABLED},
       {"Button", static_cast<int>(IDC_LAYOUT_CHOOSER), "窗口布局", 92, 314, 46, 14, button},
       {"Button", static_cast<int>(IDC_MIC_MUTE), "", 6, 380, 12, 12, check},
       {"Button", static_cast<int>(IDC_SOUND_MUTE), "", 66, 380, 12, 12, check}}});
  // The local video box: no controls; the video library draws the local preview into it.
  RegisterDialogTemplate(DialogTemplate{IDD_VIDEO_BOX, 0, 0, 140, 100,
                                        WS_CHILD | WS_VISIBLE | DS_CONTROL | DS_SETFONT, 0, "", "宋体", 9, {}});
}

// Each menu is a bar with a single popup, because the member list loads the menu and tracks
// GetSubMenu(0); items placed directly on the bar would not be found there.
void RegisterPanelMenus() {
  RegisterMenuResource(IDR_MENU_REQUEST, {{MF_POPUP, 0, "request",
                                           {{MF_STRING, ID_VIDEO_SETTINGS, "视频参数", {}},
                                            {MF_STRING, ID_AUDIO_SETTINGS, "音频参数", {}},
                                            {MF_SEPARATOR, 0, "", {}},
                                            {MF_STRING, ID_REQUEST_FLOOR, "申请发言", {}},
                                            {MF_STRING, ID_RELEASE_FLOOR, "放弃发言", {}},
                                            {MF_STRING, ID_REQUEST_CONTROL, "申请数据控制", {}},
                                            {MF_STRING, ID_RELEASE_CONTROL, "放弃数据控制", {}}}}});
  // These commands reach CMemberListBox::OnCommand, since the list tracks this popup with itself
  // as owner; a new item needs a case there.
  RegisterMenuResource(IDR_MENU_CHAIR, {{MF_POPUP, 0, "CHAIR CONTROL POPUP",
                                         {{MF_STRING, ID_GRANT_FLOOR, "授予发言权", {}},
                                          {MF_STRING, ID_GRANT_CONTROL, "授予数据控制权", {}},
                                          {MF_STRING, ID_BROADCAST_VIDEO, "广播视频", {}},
                                          {MF_STRING, ID_BROADCAST_AV, "广播视音频", {}},
                                          {MF_SEPARATOR, 0, "", {}},
                                          {MF_STRING, ID_EXPEL, "请出会议室", {}},
                                          {MF_STRING, ID_REMOTE_SETTINGS, "远程参数设置", {}},
                                          {MF_STRING, ID_VIDEO_POLLING, "视频轮循", {}}}}});
  // One name for each id from 33001 to 33020, so 20 in all; widening the id range needs more names
  // here, or the loop below reads past the array.
  static const char* const kDeviceNames[] = {"视频一",   "视频二",   "视频三",   "视频四",   "视频五",
                                             "视频六",   "视频七",   "视频八",   "视频九",   "视频十",
                                             "视频十一", "视频十二", "视频十三", "视频十四", "视频十五",
                                             "视频十六", "视频十七", "视频十八", "视频十九", "视频二十"};
  std::vector<MenuItemTemplate> devices;
  // Both ends are included: i runs from 0 to 19 and item i gets 33001 + i, so the command less
  // 33001 is the device index.
  for (UINT i = 0; i <= ID_VIDEO_DEVICE_LAST - ID_VIDEO_DEVICE_FIRST; ++i)
    devices.push_back({MF_STRING, ID_VIDEO_DEVICE_FIRST + i, kDeviceNames[i], {}});
  RegisterMenuResource(IDR_MENU_VIDEO_DEVICE, {{MF_POPUP, 0, "VideoDevice", devices}});
}

}  // namespace

void RegisterLeftPanelResources() {
  // A plain flag without a lock, so the calls have to come from one thread.
  static bool done = false;
  RegisterSkinResources();  // the icons are among the skin resources' files
  if (done) return;
  done = true;
  RegisterPanelTemplates();
  RegisterPanelMenus();
  RegisterStringResource(IDS_TAB_MEMBERS, "用户");
  RegisterStringResource(IDS_TAB_DOCUMENTS, "文档");
  RegisterStringResource(IDS_MEMBER_UNKNOWN, "获取该用户信息失败!");
  RegisterStringResource(IDS_VIDEO_BROADCAST, "对不起,该用户视频为广播视频,您无权操作!");
}
