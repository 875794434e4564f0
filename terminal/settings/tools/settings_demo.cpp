// settings_demo [--shot DIR]: the audio, video, path and remote device settings dialogs on this
// machine's devices through sndlink and vidlink (ALSA's devices, the video engine's test pattern).
// The remote dialog shows this terminal's own answer, as a chair would see it. With --shot each
// dialog is written to DIR as a PNG and the program ends; without it the dialogs stay up until
// SIGINT or SIGTERM (run it under xvfb-run when there is no display).
#include <QApplication>
#include <QImage>
#include <QTimer>
#include <cstdio>
#include <string>

#include "audio_config_dlg.h"
#include "device_remote_dlg.h"
#include "login_info.h"
#include "member_table.h"
#include "path_config_dlg.h"
#include "remote_records.h"
#include "settings_devices.h"
#include "sndlink.h"
#include "stop_signal.h"
#include "terminal_config.h"
#include "ui.h"
#include "ui_app.h"
#include "video_config_dlg.h"
#include "vidlink.h"

#include "../../collab/tools/demo_shots.h"

namespace {

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: settings_demo [--shot DIR]\n"
               "Shows the audio, video, path and remote device settings dialogs on this machine's sound\n"
               "devices and cameras (the video engine's test pattern among them); SNDIO_BACKEND=null or\n"
               "file picks ALSA's null or file device.\n"
               "  --shot DIR  write each dialog as a PNG into DIR and end\n");
}

// The panes around the dialogs: notices and wall calls go to standard output.
class CPrintingPanes : public ISettingsPanes {
 public:
  void SetLocalVideoShown(BOOL shown) override { std::printf("left panel: local video shown %d\n", shown); }
  void RelayoutLeftPanel() override { std::printf("left panel: relayout\n"); }
  void RefreshMember(DWORD id) override { std::printf("left panel: refresh member %u\n", id); }
  void RemoveVideo(DWORD id) override { std::printf("wall: remove video of %u\n", id); }
  // No video is ever maximised in the demo, so this gives the interface's value for none.
  DWORD GetMaximisedUserId() override { return 0xFFFFFFFF; }
  void HideFirstVideoOf(DWORD id) override { std::printf("wall: hide first video of %u\n", id); }
  void SetCameraPort(DWORD port, DWORD baud) override { std::printf("camera bar: port %u, %u baud\n", port, baud); }
  void SetCameraType(int type) override { std::printf("camera bar: type %d\n", type); }
  // Returns at once instead of waiting for a notice to close, so a failed device start cannot hold
  // up a run that only writes pictures.
  void ShowNotice(const char* text, UINT ms) override { std::printf("notice (%u ms): %s\n", ms, text); }
};

// Prints what would go to the channel and sends nothing. Both calls return TRUE, so the dialogs
// carry on as after a successful send.
class CPrintingCommands : public ISettingsCommands {
 public:
  BOOL ReportDeviceInfo(BYTE video, BYTE audio, BYTE count, BYTE index) override {
    std::printf("0x801: video %u, audio %u, %u devices, device %u\n", video, audio, count, index);
    return TRUE;
  }
  BOOL SendToUser(DWORD id, const BYTE*, size_t length) override {
    std::printf("relay to %u: %zu bytes\n", id, length);
    return TRUE;
  }
};

// Draws the dialog into an image and saves it as a PNG named after the dialog. An empty image and
// a failed save both return false; the size in the message tells them apart, since an empty image
// reports 0 x 0.
bool Shot(CWnd& dialog, const std::string& folder, const char* name) {
  const std::string path = folder + "/" + name + ".png";
  const QImage image = RenderToImage(&dialog);
  if (!image.isNull() && image.save(QString::fromStdString(path))) return true;
  std::fprintf(stderr, "settings_demo: cannot write %s (%d x %d)\n", path.c_str(), image.width(), image.height());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string shots;
  // A code of 0 or more ends the program with that result; a negative one means carry on.
  if (int code = ParseShotArguments(argc, argv, Usage, shots); code >= 0) return code;
  if (!MakeShotFolder("settings_demo", shots)) return 1;
  CStopSignal stop;
  // Declared before the dialogs, so it is destroyed after them; Qt widgets must not outlive the
  // application object.
  QApplication app(argc, argv);
  UiInitialize();
  // The sound engine has to be up before the device lists are read and the dialogs start their
  // devices; the matching release is at the end of main.
  AUDIO_MGR_Init(0, 16000);

  TerminalSettings settings;
  LoginInfo login;
  login.ownUserId = 1;
  CMemberTable members(login);
  // The member has the same id as login.ownUserId, so the dialogs find this terminal when they
  // look up their own row.
  members.AddMember(1, "本机", 1);
  SettingsDevices devices = RealSettingsDevices();
  CPrintingPanes panes;
  CPrintingCommands commands;
  // The context holds references only, so everything in it is declared before the dialogs and
  // outlives them.
  SettingsContext ctx{settings, login, members, devices, panes, commands, nullptr};

  for (const std::string& name : devices.EnumDevices()) std::printf("camera: %s\n", name.c_str());
  for (const std::string& name : devices.EnumEncoders()) std::printf("encoder: %s\n", name.c_str());
  for (int i = 0; i < devices.GetCapDevicesCount(); ++i) {
    std::string name;
    if (devices.GetCapDeviceName(i, name)) std::printf("sound capture: %s\n", name.c_str());
  }
  CDlgAudioConfig audio(ctx);
  CDlgVideoConfig video(ctx);
  CDlgPathConfig paths(settings);
  CDlgDeviceRemote remote(ctx);
  if (!audio.Create(nullptr) || !video.Create(nullptr) || !paths.Create(nullptr) || !remote.Create(nullptr)) {
    std::fprintf(stderr, "settings_demo: the dialogs could not be made\n");
    return 1;
  }
  audio.ApplyAll();
  // Starting comes before loading because a start may correct settings, such as the frame rate or
  // the input, and fills the input list; loading then shows the corrected values.
  video.StartAndReport();
  video.LoadFromSettings();
  // The remote dialog as the chair sees this terminal's answer.
  members.AddMember(2, "演示成员", 2);
  remote.OpenForUser(2);
  // The answer is built after the start, so it carries the corrected settings. Its sender id, 2,
  // is the member the remote dialog was just opened for.
  const std::vector<BYTE> data = BuildParamData(settings, CollectRemoteLists(devices, settings));
  remote.OnParamData(2, data);

  int x = 20;
  for (CWnd* w : {static_cast<CWnd*>(&audio), static_cast<CWnd*>(&video), static_cast<CWnd*>(&paths),
                  static_cast<CWnd*>(&remote)}) {
    // SWP_NOSIZE makes the two zeros meaningless, so each dialog keeps its size. The left edges
    // are 20, 80, 140 and 200, which leaves a strip of each window visible.
    w->SetWindowPos(nullptr, x, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    w->ShowWindow(SW_SHOW);
    x += 60;
  }
  UiPump();
  int result = 0;
  if (!shots.empty()) {
    // The chain stops at the first picture that cannot be written, and the later ones are then not
    // tried.
    bool ok = Shot(audio, shots, "audio_config") && Shot(video, shots, "video_config") &&
              Shot(paths, shots, "path_config") && Shot(remote, shots, "device_remote_audio");
    remote.SelectPage(1);
    // The page change has to be processed before the second picture of the same dialog is taken.
    UiPump();
    ok = ok && Shot(remote, shots, "device_remote_video");
    result = ok ? 0 : 1;
  } else {
    QTimer poll;
    // The stop flag is polled ten times a second on the Qt thread, so a signal ends the event loop
    // within about 100 ms.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (stop.Stopped()) QApplication::quit();
    });
    poll.start(100);
    QApplication::exec();
  }
  // Captures and playback stop before the sound engine is released.
  VIDEO_SMGR_StopCapture();
  AUDIO_MGR_StopCapture();
  AUDIO_MGR_StopPlay();
  AUDIO_MGR_Release();
  return result;
}
