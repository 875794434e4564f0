// smrplay --window: a host window that plays a record file in the player windows.
#pragma once
#include <string>
#include <utility>
#include <vector>

struct SmrplayWindowOptions {
  std::string path;
  bool realTime = true;  // speed 1 through the library's exports; else the engine on a virtual clock
  int width = 960, height = 540;
  std::vector<std::pair<long, std::string>> screenshots;  // (ms, PNG path), in time order
};

int RunSmrplayWindow(int argc, char** argv, const SmrplayWindowOptions& options);
