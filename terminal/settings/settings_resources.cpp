/*
 * Builds the dialog templates of the settings in code and registers them with their strings under
 * resource ids. Each template function returns a finished DialogTemplate, and
 * RegisterSettingsResources hands them all over once. The local audio dialog and the remote audio
 * page share one control builder, and the video dialogs lay out their rows from small tables.
 * Local and remote templates reuse the same control ids, so an id is unique only within its own
 * dialog.
 */
#include "settings_ids.h"

#include "skin_resources.h"
#include "ui.h"

namespace {

// WS_VISIBLE is left out, so a dialog is created hidden and appears only when ShowWindow is
// called.
constexpr DWORD kBox = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT;
// A page is a child without caption or border; DS_CONTROL makes it behave as part of the dialog
// that holds it, so Tab moves through its controls too.
constexpr DWORD kPage = WS_CHILD | DS_SETFONT | DS_CONTROL;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kPush = kChild | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kDefPush = kChild | WS_TABSTOP | BS_DEFPUSHBUTTON;
// A drop-down list allows only its own rows; kEditList below also accepts typed text, so its value
// has to be checked when it is read.
constexpr DWORD kList = kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
constexpr DWORD kEditList = kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL;
constexpr DWORD kCheck = kChild | WS_TABSTOP | BS_AUTOCHECKBOX;
// Not the automatic kind: a click does not move the mark by itself, so the dialog code must check
// one button and clear the other.
constexpr DWORD kRadio = kChild | WS_TABSTOP | BS_RADIOBUTTON;
constexpr DWORD kLabel = kChild | SS_LEFT;
constexpr DWORD kGroup = kChild | BS_GROUPBOX;
constexpr DWORD kSlider = kChild | WS_TABSTOP | TBS_HORZ | TBS_AUTOTICKS;
constexpr DWORD kEdit = kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;

int Id(UINT id) { return static_cast<int>(id); }

// The audio controls shared by the local dialog and the remote page, placed from (x, y).
std::vector<DialogItemTemplate> AudioItems(short x, short y, bool remote) {
  // Adding to a short gives an int, which braces refuse to narrow, hence the short casts. The
  // height of a combo box includes its dropped list, which is why boxes 18 units apart can be 100
  // high.
  std::vector<DialogItemTemplate> items = {
      {"Static", IDC_STATIC, remote ? "音频采集设备" : "采集设备:", x, short(y + 2), 52, 10, kLabel},
      {"ComboBox", Id(IDC_AUDIO_CAPTURE), "", short(x + 56), y, 150, 100, kList},
      {"Static", IDC_STATIC, remote ? "音频采集格式" : "编解码器:", x, short(y + 20), 52, 10, kLabel},
      {"ComboBox", Id(IDC_AUDIO_FORMAT), "", short(x + 56), short(y + 18), 150, 100, kList},
      {"Static", IDC_STATIC, remote ? "音频播放设备" : "播放设备:", x, short(y + 38), 52, 10, kLabel},
      {"ComboBox", Id(IDC_AUDIO_PLAY), "", short(x + 56), short(y + 36), 150, 100, kList},
      {"Button", Id(IDC_PLAY_LOCAL), "播放本地音频", x, short(y + 56), 64, 10, kCheck},
      {"Button", Id(IDC_AEC), "回音消除", short(x + 72), short(y + 56), 56, 10, kCheck},
      {"Button", Id(IDC_ASC), "静音检测", short(x + 136), short(y + 56), 56, 10, kCheck},
      {"Static", IDC_STATIC, remote ? "自动增益" : "自动增益:", x, short(y + 74), 40, 10, kLabel},
      {"ComboBox", Id(IDC_AGC_LEVEL), "", short(x + 44), short(y + 72), 56, 80, kList},
      {"Static", IDC_STATIC, remote ? "音频降噪" : "噪音抑制:", short(x + 108), short(y + 74), 40, 10, kLabel},
      {"ComboBox", Id(IDC_DENOISE_LEVEL), "", short(x + 150), short(y + 72), 56, 80, kList},
      {"Button", Id(IDC_FEC_GROUP), remote ? "语言音质" : "前向纠错", x, short(y + 92), 206, remote ? 80 : 56, kGroup},
  };
  // The radio buttons start 12 units below the top of the group frame at y + 92. In the remote
  // page two hint lines come first and push them down by 26: with y = 6 they move from 110 to 136.
  // The slider then ends at 168, inside the frame that ends at 178.
  short gy = short(y + 104);
  if (remote) {
    items.push_back({"Static", IDC_STATIC, "语音延时越大，语音越连续，但实时性差。", short(x + 8), gy, 190, 10, kLabel});
    items.push_back({"Static", IDC_STATIC, "语音延时越小，实时性越好，但语音可能不连续。", short(x + 8), short(gy + 12), 190, 10, kLabel});
    gy = short(gy + 26);
  }
  items.push_back({"Button", Id(IDC_FEC_AUTO), remote ? "自动调整" : "自动调节", short(x + 8), gy, 50, 10, kRadio});
  items.push_back({"Button", Id(IDC_FEC_MANUAL), remote ? "手动调整" : "手动调节", short(x + 64), gy, 50, 10, kRadio});
  items.push_back({"Static", Id(IDC_FEC_LOW_LABEL), "低延时", short(x + 8), short(gy + 20), 28, 10, kLabel});
  items.push_back({"msctls_trackbar32", Id(IDC_FEC_SLIDER), "", short(x + 38), short(gy + 16), 130, 16, kSlider});
  items.push_back({"Static", Id(IDC_FEC_HIGH_LABEL), "高延时", short(x + 172), short(gy + 20), 28, 10, kLabel});
  return items;
}

DialogTemplate AudioConfigTemplate() {
  DialogTemplate d{IDD_AUDIO_CONFIG, 0, 0, 226, 196, kBox, 0, "音频参数设置", "宋体", 9, {}};
  // Placed at y = 10, the last group ends at 10 + 92 + 56 = 158, which leaves room for the buttons
  // at 172.
  d.items = AudioItems(10, 10, false);
  d.items.push_back({"Button", IDOK, "确定", 56, 172, 45, 16, kDefPush});
  d.items.push_back({"Button", IDCANCEL, "取消", 124, 172, 45, 16, kPush});
  return d;
}

DialogTemplate VideoConfigTemplate() {
  DialogTemplate d{IDD_VIDEO_CONFIG, 0, 0, 300, 234, kBox, 0, "视频参数设置", "宋体", 9, {}};
  struct Row {
    const char* label;
    UINT id;
    DWORD style;
  };
  // Only the bit rate gets the editable list, because any number within the accepted range may be
  // typed there, not just the listed ones.
  const Row left[] = {{"采集设备:", IDC_VIDEO_DEVICE, kList},    {"视频输入:", IDC_VIDEO_INPUT, kList},
                      {"图象分辨率:", IDC_VIDEO_SIZE, kList},    {"编解码器:", IDC_VIDEO_ENCODER, kList},
                      {"压缩模式:", IDC_VIDEO_MODE, kList},      {"质量等级:", IDC_VIDEO_QUALITY, kList},
                      {"码流(kbps):", IDC_VIDEO_BITRATE, kEditList}};
  const Row right[] = {{"采集帧率:", IDC_VIDEO_FRAMERATE, kList},  {"显示比例:", IDC_VIDEO_SCALE, kList},
                       {"网络类型:", IDC_VIDEO_NETTYPE, kList},    {"摄像机类型：", IDC_CAMERA_TYPE, kList},
                       {"遥控端口：", IDC_CAMERA_PORT, kList},     {"端口波特率：", IDC_CAMERA_BAUD, kList}};
  short y = 10;
  for (const Row& r : left) {
    d.items.push_back({"Static", IDC_STATIC, r.label, 10, short(y + 2), 48, 10, kLabel});
    d.items.push_back({"ComboBox", Id(r.id), "", 60, y, 90, 100, r.style});
    y = short(y + 18);
  }
  y = 10;
  for (const Row& r : right) {
    d.items.push_back({"Static", IDC_STATIC, r.label, 160, short(y + 2), 50, 10, kLabel});
    d.items.push_back({"ComboBox", Id(r.id), "", 212, y, 78, 100, r.style});
    y = short(y + 18);
  }
  // The six right-hand rows end at y 118, so this fixed position forms the seventh row, level with
  // the bit rate on the left. A row added to either table would run into the controls placed by
  // fixed numbers below.
  d.items.push_back({"Static", IDC_STATIC, "轮循时间:", 160, 120, 50, 10, kLabel});
  // ES_NUMBER keeps out anything but digits while typing; the range is checked when the dialog
  // applies its values.
  d.items.push_back({"Edit", Id(IDC_ROLL_TIME), "", 212, 118, 78, 13, kEdit | ES_NUMBER});
  d.items.push_back({"Button", IDC_STATIC, "图像处理", 10, 140, 280, 30, kGroup});
  d.items.push_back({"Button", Id(IDC_VIDEO_DENOISE), "前置去噪", 20, 154, 60, 10, kCheck});
  d.items.push_back({"Button", Id(IDC_VIDEO_DEINTERLACE), "防止隔行扫描", 90, 154, 70, 10, kCheck});
  d.items.push_back({"Button", Id(IDC_VIDEO_DEGIBBS), "后置滤波", 170, 154, 60, 10, kCheck});
  d.items.push_back({"Button", Id(IDC_VIDEO_PROPERTIES), "视频调节", 10, 210, 50, 16, kPush});
  d.items.push_back({"Button", IDOK, "确定", 170, 210, 50, 16, kDefPush});
  d.items.push_back({"Button", IDCANCEL, "取消", 236, 210, 50, 16, kPush});
  return d;
}

DialogTemplate PathConfigTemplate() {
  DialogTemplate d{IDD_PATH_CONFIG, 0, 0, 260, 130, kBox, 0, "路径参数设置", "宋体", 9, {}};
  // The hidden controls spell out their styles because the shared constants contain WS_VISIBLE.
  // They start at y 130, the height of the box, so showing them would also need a taller dialog.
  d.items = {
      {"Button", Id(IDC_PHOTO_GROUP), "图片路径", 10, 8, 240, 34, kGroup},
      {"Edit", Id(IDC_PHOTO_PATH), "", 18, 22, 170, 13, kEdit},
      {"Button", Id(IDC_PHOTO_BROWSE), "更改目录", 194, 20, 48, 16, kPush},
      {"Button", Id(IDC_RECORD_GROUP), "会议记录路径", 10, 48, 240, 34, kGroup},
      {"Edit", Id(IDC_RECORD_PATH), "", 18, 62, 170, 13, kEdit},
      {"Button", Id(IDC_RECORD_BROWSE), "更改目录", 194, 60, 48, 16, kPush},
      // Kept hidden: the received-file folder and the record file length.
      {"Button", Id(IDC_RECV_GROUP), "接收文件路径", 10, 130, 240, 34, WS_CHILD | BS_GROUPBOX},
      {"Edit", Id(IDC_RECV_PATH), "", 18, 144, 170, 13, WS_CHILD | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL},
      {"Button", Id(IDC_RECV_BROWSE), "更改目录", 194, 142, 48, 16, WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON},
      {"Static", Id(IDC_RECORD_LENGTH_LABEL), "时间间隔：", 10, 172, 50, 10, WS_CHILD | SS_LEFT},
      {"ComboBox", Id(IDC_RECORD_LENGTH), "", 62, 170, 90, 120, WS_CHILD | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST},
      {"Button", IDOK, "确定", 70, 104, 45, 16, kDefPush},
      {"Button", IDCANCEL, "取消", 140, 104, 45, 16, kPush},
  };
  return d;
}

DialogTemplate DeviceRemoteTemplate() {
  DialogTemplate d{IDD_DEVICE_REMOTE, 0, 0, 310, 236, kBox, 0, "系统设置", "宋体", 9, {}};
  // The two large buttons have no WS_TABSTOP, so Tab goes straight to OK and Cancel. The second
  // one, 238 by 200, is large enough for a page of 226 by 184.
  d.items = {
      {"Button", Id(IDC_REMOTE_SELECTOR), "MENU", 6, 6, 56, 200, kChild | BS_PUSHBUTTON},
      {"Button", Id(IDC_REMOTE_CONTAINER), "WINDOW", 66, 6, 238, 200, kChild | BS_PUSHBUTTON},
      {"Button", IDOK, "确定", 170, 214, 45, 16, kDefPush},
      {"Button", IDCANCEL, "取消", 236, 214, 45, 16, kPush},
  };
  return d;
}

DialogTemplate AudioRemoteTemplate() {
  DialogTemplate d{IDD_AUDIO_CONFIG_REMOTE, 0, 0, 226, 184, kPage, 0, "", "宋体", 9, {}};
  d.items = AudioItems(8, 6, true);
  return d;
}

DialogTemplate VideoRemoteTemplate() {
  DialogTemplate d{IDD_VIDEO_CONFIG_REMOTE, 0, 0, 226, 184, kPage, 0, "", "宋体", 9, {}};
  // The width is part of the row because the mode row is split: its box ends at 58 + 70 = 128, and
  // the quality box from 134 to 208 ends level with the 150-wide boxes.
  struct Row {
    const char* label;
    UINT id;
    short width;
  };
  const Row rows[] = {{"采集设备", IDC_VIDEO_DEVICE, 150},  {"视频输入", IDC_VIDEO_INPUT, 150},
                      {"图象大小", IDC_VIDEO_SIZE, 150},    {"视频压缩器", IDC_VIDEO_ENCODER, 150},
                      {"压缩模式", IDC_VIDEO_MODE, 70},     {"采集帧率", IDC_VIDEO_FRAMERATE, 70},
                      {"网络类型", IDC_VIDEO_NETTYPE, 70}};
  short y = 6;
  for (const Row& r : rows) {
    d.items.push_back({"Static", IDC_STATIC, r.label, 8, short(y + 2), 46, 10, kLabel});
    d.items.push_back({"ComboBox", Id(r.id), "", 58, y, r.width, 100, kList});
    if (r.id == IDC_VIDEO_MODE) d.items.push_back({"ComboBox", Id(IDC_VIDEO_QUALITY), "", 134, y, 74, 100, kList});
    y = short(y + 17);
  }
  // Seven rows of 17 units from y = 6 put the slider at 125 and the group frame at 145; the frame
  // ends at 173, within the page height of 184.
  d.items.push_back({"Static", IDC_STATIC, "视频发送码流", 8, short(y + 4), 50, 10, kLabel});
  d.items.push_back({"msctls_trackbar32", Id(IDC_REMOTE_BITRATE_SLIDER), "", 58, y, 110, 16, kSlider});
  d.items.push_back({"Static", Id(IDC_REMOTE_BITRATE_LABEL), "512Kbps", 172, short(y + 4), 40, 10, kLabel});
  y = short(y + 20);
  d.items.push_back({"Button", IDC_STATIC, "图像前处理", 8, y, 200, 28, kGroup});
  d.items.push_back({"Button", Id(IDC_VIDEO_DENOISE), "去噪", 18, short(y + 12), 50, 10, kCheck});
  d.items.push_back({"Button", Id(IDC_VIDEO_DEINTERLACE), "防止隔行扫描", 80, short(y + 12), 70, 10, kCheck});
  return d;
}

}  // namespace

// Dialog constructors call this, so the first dialog made does the work and later calls return at
// once. The flag is a plain bool, so the calls belong on one thread.
void RegisterSettingsResources() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterSkinResources();
  RegisterDialogTemplate(AudioConfigTemplate());
  RegisterDialogTemplate(VideoConfigTemplate());
  RegisterDialogTemplate(PathConfigTemplate());
  RegisterDialogTemplate(DeviceRemoteTemplate());
  RegisterDialogTemplate(AudioRemoteTemplate());
  RegisterDialogTemplate(VideoRemoteTemplate());
  // The texts must be registered before a dialog fills its lists: the video dialog loads its two
  // mode names from here while it initialises.
  RegisterStringResource(IDS_AUDIO_PLAY_FAILED, "启动音频播放设备失败!");
  RegisterStringResource(IDS_AUDIO_CAPTURE_FAILED, "启动音频采集设备失败!");
  RegisterStringResource(IDS_VIDEO_CAPTURE_FAILED, "打开视频采集设备失败,请检查是否已经安装视频采集设备!");
  RegisterStringResource(IDS_AUDIO_PAGE, "音频设置");
  RegisterStringResource(IDS_VIDEO_PAGE, "视频设置");
  RegisterStringResource(IDS_MODE_CONSTANT_BITRATE, "恒定码流");
  RegisterStringResource(IDS_MODE_CONSTANT_QUALITY, "恒定质量");
  RegisterStringResource(IDS_LEVEL_WEAK, "弱");
  RegisterStringResource(IDS_LEVEL_MEDIUM, "中");
  RegisterStringResource(IDS_LEVEL_STRONG, "强");
  RegisterStringResource(IDS_LEVEL_OFF, "禁止");
}
