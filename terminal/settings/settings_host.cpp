/*
 * Passes the dialogs' two commands on to the command channel, narrowing a relay to a single
 * recipient.
 */
#include "settings_host.h"

#include "command_manager.h"

BOOL CChannelSettingsCommands::ReportDeviceInfo(BYTE hasVideo, BYTE hasAudio, BYTE deviceCount, BYTE deviceIndex) {
  return m_channel.ReportDeviceInfo(hasVideo, hasAudio, deviceCount, deviceIndex);
}

BOOL CChannelSettingsCommands::SendToUser(DWORD userId, const BYTE* data, size_t length) {
  // Checked before the cast, so an oversized length cannot be cut down to a DWORD.
  if (length > CCommandManager::kMaxRelayData) return FALSE;
  return m_channel.SendToUsers(&userId, 1, data, static_cast<DWORD>(length));
}
