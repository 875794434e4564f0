// The set of panes a main frame hosts, the frame's one required argument: the program passes the
// terminal's real panes (real_frame_panes.h), the frame's own tests their recording stand-ins. A
// set makes its panes as children of the frame when the frame is created, fills the frame's pane
// table and the dispatcher's, and is told of the frame's resize and close.
#pragma once
#include <functional>
#include <memory>

#include "win32_types.h"

class CMainFrame;
class CDlgChat;
struct DispatchPanes;
struct FramePaneTable;

class IFramePaneSet {
 public:
  virtual ~IFramePaneSet() = default;
  // Makes the panes (windows included) and fills what it made into `panes`; members left null are
  // made by the frame (the chat, web and screen panes). FALSE when a pane could not be made.
  virtual BOOL Make(FramePaneTable& panes) = 0;
  // The dispatcher's own entries beyond the frame's table (the document tree and manager).
  virtual void FillDispatchPanes(DispatchPanes& panes) { (void)panes; }
  // The chat pane the set made (null: the frame makes its own in the left panel's ChatParent).
  virtual CDlgChat* Chat() { return nullptr; }
  // The frame's client area changed size (the panes are placed again).
  virtual void OnFrameSize() {}
  // The frame moved on the screen (its top-level companions, such as the subtitle, go along).
  virtual void OnFrameMove() {}
  // The first step of the frame's close, and the last one after the panes' windows went.
  virtual void OnFrameClosing() {}
  virtual void OnFrameClosed() {}
  // Each of the frame's own close steps as it is taken ("channel.Close", "destroy left panel"),
  // between the panes' own calls of the close.
  virtual void OnCloseStep(const char* step) { (void)step; }
};

// Makes the frame's pane set when the frame is created; a factory that makes none (or an empty
// factory) fails the frame's creation.
using FramePaneFactory = std::function<std::unique_ptr<IFramePaneSet>(CMainFrame& frame)>;
