/*
 * Answers the wall from the room layout, the global command manager and the settings.
 */
#include "session_wall_host.h"

#include "command_manager.h"
#include "terminal_config.h"

BOOL CSessionVideoWallHost::GetLayoutMaximisedUser(DWORD* userId) {
  // With no video full screen *userId stays unwritten, so callers must test the result first.
  if (!m_layout.IsVideoFullScreen()) return FALSE;
  *userId = m_layout.Current().mainVideoUserId;
  return TRUE;
}

BOOL CSessionVideoWallHost::CloseVideo(DWORD userId) { return g_CommandManager.CloseVideo(userId); }

BOOL CSessionVideoWallHost::GrantDataControl(DWORD userId, BYTE on) {
  return g_CommandManager.GrantDataControl(userId, on);
}

std::string CSessionVideoWallHost::SnapshotFolder() { return g_Settings.PhotoFilePath; }
