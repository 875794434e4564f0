// CONFDESK_WORKAREA=x,y,w,h: the work area the terminal's windows place and maximise themselves in,
// so several terminals started by scripts/demo tile one display.
#pragma once
#include <optional>
#include <string>

#include "afx_geometry.h"
#include "win32_types.h"

class CLogWriter;

// "x,y,w,h" with w and h above 0; nothing for any other text.
std::optional<RECT> ParseWorkArea(const std::string& text);
// Sets the layer's work area from the variable; a malformed value is ignored with a log line.
void ApplyWorkAreaFromEnvironment(CLogWriter* log);
