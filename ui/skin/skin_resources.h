// The toolkit's shared resources: RegisterSkinResources registers, once, what the skinned
// controls load by resource id (the hand cursor now; bitmap resources drawn by skingen into the
// "Res" folder beside "Skins" as the controls that need them arrive). GetUIFont is the program's
// one UI font, made on first use from the configuration's g_TerminalUIFont.
#pragma once
#include <vector>

#include "ui.h"

// The hand cursor shown over flat and hover bitmap buttons.
inline constexpr UINT IDC_HAND_CURSOR = 379;

// The drop-arrow strip of the flat combo box and the colour picker: four 15 x 16 frames (flat, hot,
// pressed, spare), black transparent.
inline constexpr UINT IDB_COMBO_ARROW = 526;

// A bitmap resource kept as a file under "Res" (drawn by skingen), with the size its users expect.
struct SkinResourceFile {
  UINT id;
  const char* path;
  int width;
  int height;
};
const std::vector<SkinResourceFile>& SkinResourceFiles();

// The data pane's two buttons: "全屏" (full screen) and "恢复" (restore).
inline constexpr UINT IDS_FULL_SCREEN = 61620;
inline constexpr UINT IDS_RESTORE = 61621;

// Registers the resources (also the templates of the prompt boxes, message_box.h); later calls do nothing. Returns
// TRUE the first time.
BOOL RegisterSkinResources();
// The same CFont object on every call.
CFont* GetUIFont();
