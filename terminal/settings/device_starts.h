// The audio device restarts the settings share: the start-up (CDlgAudioConfig::ApplyAll), the
// audio dialog's OK and the remote settings call them. They work on the stored settings only, so
// they run whether a dialog is shown or not.
#pragma once
#include "settings_host.h"

inline constexpr UINT kSettingsNoticeMs = 5000;  // failures and refusals close after 5 s

// Stops and restarts audio capture on "AudioCapture"; on success "AudioFormat" is brought into the
// format list (0 when outside) and its code set as processer parameter 10. A device that does not
// start shows string 61483 and gives FALSE.
BOOL RestartAudioCapture(SettingsContext& ctx);
// Stops and restarts playback on "AudioPlay"; a device that does not start shows string 61482.
BOOL RestartAudioPlay(SettingsContext& ctx);

// Shows a string of the table as a settings notice.
void ShowSettingsNotice(SettingsContext& ctx, UINT stringId);

// Reports the own devices to the server (0x801) and brings the own member entry in line: the
// has-audio and has-video flags, the device index and count; without a working camera the own
// video leaves the wall (when it was requested or shown) and its state and broadcast flag clear;
// then the left panel refreshes the own row.
void ReportOwnDevices(SettingsContext& ctx, BYTE hasVideo, BYTE hasAudio, BYTE deviceCount, BYTE deviceIndex);
