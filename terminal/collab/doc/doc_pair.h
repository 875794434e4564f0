// CDocPair: two document frames joined by a loop of their records (TPagePair), A with data
// control; the document pair tool and the WebEngine test run on it.
#pragma once
#include "page_pair.h"
#include "web_share_frame.h"
#include "web_share_view_man_view.h"

class CDocPair : public TPagePair<CWebShareFrame> {
 public:
  BOOL Create(int width, int height) { return TPagePair::Create(width, height, "A: 文档共享 (数据控制)", "B: 文档共享"); }
};
