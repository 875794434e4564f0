/*
 * Picks a pane's log writer; null is tested before strcmp.
 */
#include "web_log.h"

#include <cstring>

CLogWriter& PaneLog(const char* pane) {
  return pane && std::strcmp(pane, kDocFrameLog.name) == 0 ? DocFrameLog() : WebFrameLog();
}
