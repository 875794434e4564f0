/*
 * Fills the resource tables with the main window's texts and menu bar. RegisterMainFrameResources
 * pairs the ids of the header with their texts and has to run before one of these strings or menu
 * 128 is loaded.
 */
#include "main_frame_resources.h"

#include <utility>

#include "ui.h"

void RegisterMainFrameResources() {
  static bool done = false;
  // The flag lasts as long as the process, so a later call returns here and registers nothing
  // twice.
  if (done) return;
  done = true;
  const std::pair<UINT, const char*> strings[] = {
      {IDS_INVALID_AUDIO_PORT, "无效的音频传输端口"}, {IDS_AUDIO_CHANNEL_FAILED, "建立音频通讯信道失败!"},
      {IDS_ASK_EXIT, "是否要退出会议室?"},          {IDS_PANE_ROOM, "会议室名称: %s"},
      {IDS_PANE_MEMBERS, "与会人数: %d"},           {IDS_PANE_MODE, "会议模式: %s"},
      {IDS_PANE_NAME, "参会者名字: %s"},            {IDS_PANE_RECORDING, "录制: %s"},
      {IDS_PANE_LOCK, "锁定: %s"},                  {IDS_MODE_CHAIRED, "主持模式"},
      {IDS_MODE_DISCUSSION, "讨论模式"},            {IDS_MODE_UNKNOWN, "未知模式"}};
  for (auto [id, text] : strings) RegisterStringResource(id, text);
  auto item = [](UINT id, const char* text) { return MenuItemTemplate{MF_STRING, id, text, {}}; };
  const MenuItemTemplate separator{MF_SEPARATOR, 0, nullptr, {}};
  // The order of the popups matters: the bar numbers its buttons from 1, so "管理" in second place
  // is button 2, the value of kManageButtonId. A new popup put before it would shift that number.
  RegisterMenuResource(
      IDR_MAINFRAME_MENU,
      {{MF_POPUP, 0, "会议",
        {item(ID_REQUEST_FLOOR, "申请发言"), item(ID_RELEASE_FLOOR, "放弃发言"), item(ID_REQUEST_DATA, "申请数据控制"),
         item(ID_RELEASE_DATA, "放弃数据控制"), separator, item(ID_INVITE, "邀请加入"), separator,
         item(ID_EXIT_ROOM, "退出")}},
       {MF_POPUP, 0, "管理",
        {item(ID_DISCUSS_MODE, "讨论模式"), item(ID_CHAIR_MODE, "主持模式"), item(ID_LOCK_ROOM, "锁定会议室"),
         separator, item(ID_VIDEO_POLLING, "视频轮循"), item(ID_SUBTITLE, "字幕设置")}},
       {MF_POPUP, 0, "视图",
        {item(ID_SHOW_CHAT, "显示聊天窗体"), item(ID_SHOW_LOCAL_VIDEO, "显示本地视频"), item(ID_DATA_WINDOW, "数据窗口"),
         item(ID_FULL_SCREEN, "全屏模式"), separator, item(ID_SPLIT_1, "单屏显示"), item(ID_SPLIT_4, "四分屏显示"),
         item(ID_SPLIT_6, "六分屏显示"), item(ID_SPLIT_8, "八分屏显示"), item(ID_SPLIT_9, "九分屏显示"),
         item(ID_SPLIT_12, "十二分屏显示"), item(ID_SPLIT_16, "十六分屏显示")}},
       {MF_POPUP, 0, "设置",
        {item(ID_VIDEO_PARAM, "视频参数"), item(ID_AUDIO_PARAM, "音频参数"), item(ID_PATH_PARAM, "路径设置")}},
       {MF_POPUP, 0, "帮助", {item(ID_APP_ABOUT_BOX, "关于...")}}});
}
