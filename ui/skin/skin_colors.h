// The fixed skin colours of the toolkit (COLORREF, 0x00BBGGRR); no setting changes them.
#pragma once
#include "win32_types.h"

// Background of skinned dialogs and their static controls, of the hover bitmap button and of the
// camera-control bar.
inline constexpr COLORREF SKIN_COLOR_DIALOG = 0xFCEAD2;
// Frame lines: skinned edit border, group box, flat combo box ring, colour picker frame.
inline constexpr COLORREF SKIN_COLOR_FRAME = 0xBD9E7B;
// Read-only and disabled edit background; flat combo box arrow area and disabled face.
inline constexpr COLORREF SKIN_COLOR_READONLY = 0xEFEBEF;
// Highlight text: status-bar labels, unselected tab captions, chosen buttons of the left panel.
inline constexpr COLORREF SKIN_COLOR_HIGHLIGHT_TEXT = 0xFFE400;
