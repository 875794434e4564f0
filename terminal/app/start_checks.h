// What the terminal checks before its first window: the skin files its windows draw from. (The
// ini values it cannot take are kept at their defaults and told once, ini_value_problem.h.)
#pragma once
#include <string>
#include <vector>

// The skin folder, and every file of it and of "Res" that the terminal's windows load.
inline constexpr const char* kTerminalSkinFolder = "Skins";
std::vector<std::string> TerminalSkinFiles();
