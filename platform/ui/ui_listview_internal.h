// The seam between the list view and its header within the layer (not for callers outside
// platform/ui).
#pragma once
#include <memory>

#include "ui_wnd.h"

// The window procedure of the "SysHeader32" class.
std::unique_ptr<CWindowClassProc> MakeHeaderProc();
