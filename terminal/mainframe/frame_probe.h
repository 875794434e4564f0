// The main frame as the test probe reports and drives it: the state (sign-in record without the
// password, members, meeting mode and lock, the layout record, the wall's videos, the left panel's
// shown buttons and meters, recording, video polling, the subtitle window, the video settings' bit
// rate and polling time, the chat history, the whiteboard's shown sub-page and its number of
// pages, the notices shown so far) and a click on a member's row or one of its zones. Both work on
// the real panes only and answer nothing (an empty state, FALSE) while the frame has other panes or
// is gone.
#pragma once
#include <QJsonObject>
#include <string>

#include "win32_types.h"

class CMainFrame;

QJsonObject FrameProbeState(CMainFrame* frame);
// zone: "row" (the name), "role", "control", "floor" or "video"; FALSE when the member has no row
// or the zone is not shown.
BOOL FrameProbeClickMember(CMainFrame* frame, DWORD userId, const std::string& zone, BOOL rightButton);
// Fills the probe of this process (when one listens) with the two above on g_pMainFrame.
void ConnectFrameToProbe();
