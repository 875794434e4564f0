// CWebPair: two web frames joined by a loop of their records (TPagePair), A with data control;
// the web pair tool and the WebEngine adapter's test run on it.
#pragma once
#include <string>

#include "page_pair.h"
#include "web_frame.h"
#include "web_view_man_view.h"

class CWebPair : public TPagePair<CWebFrame> {
 public:
  BOOL Create(int width, int height) { return TPagePair::Create(width, height, "A: 协同浏览 (数据控制)", "B: 协同浏览"); }
  // Types the address into A's box and presses go.
  void Go(const std::string& url);

 protected:
  // The buttons follow their states as the main window's idle pass would have them.
  void Idle() override;
};
