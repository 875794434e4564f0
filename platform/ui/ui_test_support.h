// Seams of the window layer for tests and for the tools that script windows (demos, walks): each
// replaces a piece of the program's surroundings (its folder, the user at an open popup menu).
// Programs never call them.
#pragma once
#include <string>

#include "afx.h"

// The folder used in place of the program's folder by the skin path resolver (ui_bmp); ""
// restores the real one.
void SetProgramFolderForTest(const std::string& folder);

// Called with a popup menu about to run, instead of the user; returns the index of the visible
// item to choose (separators do not count), or a negative number for none. The popup is rendered
// once first, as a user would see it, so owner-drawn items are drawn. Null restores the user.
void SetPopupMenuDriverForTest(int (*chooser)(HMENU menu));
