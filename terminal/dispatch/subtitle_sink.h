// What the server event dispatcher needs of the subtitle window (its colours, roll count and hold
// time are in the settings before this is called).
#pragma once
#include <string>

class ISubtitleWindow {
 public:
  virtual ~ISubtitleWindow() = default;
  virtual void ShowSubtitle(const std::string& text) = 0;
};
