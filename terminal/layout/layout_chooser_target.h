#pragma once

// The layout commands the chooser reaches (the room layout, CRoomLayout): the split command of the
// split (each asks CanOperate itself) and the full-screen mode command.
class ILayoutChooserTarget {
 public:
  virtual ~ILayoutChooserTarget() = default;
  virtual void OnSplit(int split) = 0;
  virtual void OnFullScreenMode() = 0;
};
