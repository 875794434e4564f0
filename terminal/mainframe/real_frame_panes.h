// The terminal's real panes for the main frame (library terminal_mainframe_panes): the left panel
// with the member list, the chat, the local video box and the document tree; the video wall with
// its data pane (whiteboard, document pages, web browsing, screen broadcast); the room layout and
// its chooser; meeting recording and video polling; the subtitle window and command; the settings
// dialogs, the remote device settings and the local device switch. CreateMainWindow gives the
// frame RealFramePanes(); the frame's own tests give it their recording stand-ins.
#pragma once
#include <functional>
#include <memory>

#include "main_frame.h"

class IVideoLibrary;
class IRecorderCalls;
class IRecorderLibrary;
class IAudioRecordSwitch;
struct SettingsDevices;
struct LeftPanelAudio;

// The libraries under the panes; each null or empty member is the terminal's own (vidlink,
// tapedeck, sndlink and the settings' device table). Tests pass recording stand-ins.
struct RealFramePaneLinks {
  IVideoLibrary* video = nullptr;
  IRecorderCalls* recorderCalls = nullptr;
  IRecorderLibrary* recorder = nullptr;
  IAudioRecordSwitch* audioRecord = nullptr;
  std::function<SettingsDevices()> devices;
  std::function<LeftPanelAudio()> audio;
  IClock* clock = nullptr;  // the recording's clock; null: the system's
};

FramePaneFactory RealFramePanes(RealFramePaneLinks links = {});
