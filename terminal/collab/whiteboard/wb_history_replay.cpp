/*
 * Replays the whiteboard history into the recorder for the page view that is active in the frame,
 * and does nothing without one.
 */
#include "wb_frame.h"
#include "wb_history.h"
#include "wb_view.h"
#include "wb_view_man_view.h"

void WBHistoryReplayToRecorder(CWBFrame* frame) {
  CWBView* view = frame && frame->GetManView() ? frame->GetManView()->GetActiveView() : nullptr;
  if (!view) return;
  const WBSubPage* sub = view->GetCurSubPageData();
  // Without sub-page data the path is empty, which skips the background but still replays the
  // records.
  WBHistoryReplay(true, view->GetPageId(), view->GetCurSubPage(), sub ? sub->picturePath : std::string());
}
