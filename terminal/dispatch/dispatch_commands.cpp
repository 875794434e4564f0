/*
 * Forwards both commands unchanged to the command manager, which is held by reference and so must
 * outlive this object.
 */
#include "dispatch_commands.h"

#include "command_manager.h"

void CChannelDispatchCommands::ReportDeviceInfo(BYTE hasVideo, BYTE hasAudio, BYTE deviceCount, BYTE deviceIndex) {
  m_channel.ReportDeviceInfo(hasVideo, hasAudio, deviceCount, deviceIndex);
}

void CChannelDispatchCommands::SetScreenBroadcast(BYTE on) { m_channel.SetScreenBroadcast(on); }
