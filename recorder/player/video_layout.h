// Where the video frame puts its renderers and the whiteboard frame: a pure function of the
// frame's client rectangle, the split count, whether the whiteboard is shown, the full renderer
// and the number of renderers. The video frame applies the result (Enable, then SetPos) in array
// order; integer arithmetic truncates toward zero as the recorded layouts expect.
#pragma once
#include <optional>
#include <vector>

#include "player_win.h"

struct VideoLayoutInput {
  RECT client;
  int splitCount = 0;    // 0 (or less): one column
  bool boardShown = false;
  int fullIndex = -1;    // the full renderer's index in the array, -1 when none
  int count = 0;         // renderers
};

struct VideoLayoutCell {
  std::optional<bool> enable;  // unset: the flag stays
  std::optional<RECT> rect;    // unset: the renderer is not moved
};

struct VideoLayoutResult {
  bool changes = false;  // false: nothing at all is done
  std::vector<VideoLayoutCell> renderers;
  bool placeBoard = false;
  int boardWidth = 0, boardHeight = 0;
};

VideoLayoutResult ComputeVideoLayout(const VideoLayoutInput& in);
