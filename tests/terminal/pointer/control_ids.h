// The ids of the terminal's and lobby's menu commands and controls that several pointer tests
// click and read: the probe finds a control or a menu entry by its id. An id only one test file
// uses stays beside its tests.
#pragma once

namespace pointertest::ids {

// A dialog's or a box's OK and Cancel.
constexpr int kOk = 1, kCancel = 2;

// The terminal's menu commands: 帮助 → 关于; 设置 → 视频参数, 音频参数, 路径设置; 管理 → 字幕设置.
constexpr int kAbout = 33000, kVideoSettings = 33038, kAudioSettings = 33039, kPathSettings = 33040;
constexpr int kSubtitle = 33045;

// The terminal's controls: the left panel's floor button, the chat's input and history, the login
// dialog's server address, a notice's text, the subtitle dialog's text.
constexpr int kFloorButton = 583, kChatInput = 574, kChatHistory = 585;
constexpr int kServerCombo = 590, kNoticeText = 599, kSubtitleText = 2102;

// lobby's: the sign-in dialog's password, a box's text.
constexpr int kLobbyPassword = 1003, kLobbyBoxText = 1022;

}  // namespace pointertest::ids
