// The 93 relative paths of the skin bitmap files, one constant list for the whole program.
#pragma once

inline constexpr int SKIN_PATH_COUNT = 93;
extern const char* const SkinPathTable[SKIN_PATH_COUNT];
