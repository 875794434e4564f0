// Nested loops and their owners, and boxes that do not hold up the code that asks for them.
// - A loop the layer runs for a window (a standard dialog, a popup menu) is registered with that
//   owner for as long as it runs: when the owner, or a window the owner lies in, is destroyed, the
//   loop is ended first, so that it returns (cancelled) and nothing of it outlives its owner. (A
//   modal CDialog needs no registration: it is an owned pop-up of its owner and goes with it.)
// - While a CBoxesDoNotWait lives, a box with OK alone (the message boxes of the layer and the
//   program's own message helpers) is not waited for: it takes its place in one line of such boxes,
//   shows when the boxes before it have closed, and the call returns IDOK at once. Code that must
//   go on while the user reads, such as the handling of a server's messages, opens that scope.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "ui_wnd.h"

class QWidget;

class CModalRunScope {
 public:
  // `end` makes the loop return; it is called at most once, on the UI thread.
  CModalRunScope(HWND owner, std::function<void()> end);
  ~CModalRunScope();
  CModalRunScope(const CModalRunScope&) = delete;
  CModalRunScope& operator=(const CModalRunScope&) = delete;

 private:
  uint64_t m_id;
};

// The nesting of event loops now: 1 in the main loop, one more inside each box, modal dialog or
// popup menu running (0 before any loop runs).
int ModalLoopLevel();

class CBoxesDoNotWait {
 public:
  CBoxesDoNotWait();
  ~CBoxesDoNotWait();
  CBoxesDoNotWait(const CBoxesDoNotWait&) = delete;
  CBoxesDoNotWait& operator=(const CBoxesDoNotWait&) = delete;
};
// Whether a CBoxesDoNotWait lives on the UI thread now.
bool BoxesDoNotWait();

// Puts a box in the line: `show` makes and shows it (modeless) and returns its widget, or null
// when it showed nothing (then the next one shows at once). One box of the line shows at a time,
// in the order they were put in; the next shows once the widget before it is gone. A box whose
// owner is destroyed closes with it, and one still waiting for an owner that is gone is dropped.
void ShowBoxInLine(HWND owner, std::function<QWidget*()> show);
// The boxes of the line: the one on screen and those waiting.
size_t BoxesInLine();
