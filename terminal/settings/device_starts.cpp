/*
 * Restarts the audio streams from the stored settings and publishes the state of the own devices.
 * Each restart stops the old stream before it starts the new one, and turns a failure into a log
 * line, a notice and FALSE. Device callbacks may be unset, so each is tested before its call; a
 * missing start callback counts as a failed start.
 */
#include "device_starts.h"

#include <string>

#include "log_writer.h"
#include "login_info.h"
#include "member_table.h"
#include "settings_devices.h"
#include "settings_ids.h"
#include "terminal_config.h"
#include "ui_resources.h"

void ShowSettingsNotice(SettingsContext& ctx, UINT stringId) {
  ctx.panes.ShowNotice(LoadStringResource(stringId).GetString(), kSettingsNoticeMs);
}

BOOL RestartAudioCapture(SettingsContext& ctx) {
  SettingsDevices& d = ctx.devices;
  TerminalSettings& s = ctx.settings;
  if (d.StopAudioCapture) d.StopAudioCapture();
  if (!d.StartAudioCapture || !d.StartAudioCapture(s.AudioCapture)) {
    if (ctx.log) ctx.log->Log(1, "audio capture on device %d did not start\n", s.AudioCapture);
    ShowSettingsNotice(ctx, IDS_AUDIO_CAPTURE_FAILED);
    return FALSE;
  }
  const int count = d.GetEncodeFormatCount ? d.GetEncodeFormatCount() : 0;
  // With 5 formats a stored 7 becomes 0; without a count callback the count is 0 and every index
  // becomes 0.
  if (s.AudioFormat < 0 || s.AudioFormat >= count) s.AudioFormat = 0;
  BYTE code = 0;
  std::string name;
  // The processer takes the format's code, not its row in the list.
  if (d.GetEncodeFormatName && d.GetEncodeFormatName(s.AudioFormat, code, name) && d.SetProcesserParam)
    d.SetProcesserParam(PROCESSER_FORMAT, code);
  return TRUE;
}

BOOL RestartAudioPlay(SettingsContext& ctx) {
  SettingsDevices& d = ctx.devices;
  if (d.StopAudioPlay) d.StopAudioPlay();
  if (!d.StartAudioPlay || !d.StartAudioPlay(ctx.settings.AudioPlay)) {
    if (ctx.log) ctx.log->Log(1, "audio playback on device %d did not start\n", ctx.settings.AudioPlay);
    ShowSettingsNotice(ctx, IDS_AUDIO_PLAY_FAILED);
    return FALSE;
  }
  return TRUE;
}

void ReportOwnDevices(SettingsContext& ctx, BYTE hasVideo, BYTE hasAudio, BYTE deviceCount, BYTE deviceIndex) {
  const DWORD own = ctx.login.ownUserId;
  ctx.commands.ReportDeviceInfo(hasVideo, hasAudio, deviceCount, deviceIndex);
  ctx.members.SetHasAudio(own, hasAudio);
  ctx.members.SetHasVideo(own, hasVideo);
  ctx.members.SetVideoDeviceIndex(own, deviceIndex);
  ctx.members.SetVideoDeviceCount(own, deviceCount);
  BYTE state = 0;
  if (!hasVideo && ctx.members.GetVideoState(own, &state) && (state == 1 || state == 2)) {
    ctx.panes.RemoveVideo(own);
    ctx.members.SetVideoState(own, 0);
    ctx.members.SetVideoBroadcast(own, 0);
  }
  // The refresh comes last, after the flags, index, count and video state are set.
  ctx.panes.RefreshMember(own);
}
