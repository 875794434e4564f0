/*
 * Parses a work area from an environment variable and sets it through SystemParametersInfo.
 */
#include "work_area_override.h"

#include <cstdlib>
#include <sstream>

#include "log_writer.h"
#include "ui.h"

std::optional<RECT> ParseWorkArea(const std::string& text) {
  std::istringstream in(text);
  long v[4];
  char comma[3];
  if (!(in >> v[0] >> comma[0] >> v[1] >> comma[1] >> v[2] >> comma[2] >> v[3])) return std::nullopt;
  in >> std::ws;
  // Skipping trailing blanks must reach the end of the text: "0,0,800,600 " passes, "0,0,800,600x"
  // does not.
  if (!in.eof() || comma[0] != ',' || comma[1] != ',' || comma[2] != ',') return std::nullopt;
  // Bounding each value by 1048576 keeps the sums below within 32 bits.
  constexpr long kLimit = 1 << 20;
  for (long x : v)
    if (x < -kLimit || x > kLimit) return std::nullopt;
  if (v[2] <= 0 || v[3] <= 0) return std::nullopt;
  // Width and height become right and bottom edges: "100,50,800,600" gives right 900 and bottom
  // 650.
  return RECT{LONG(v[0]), LONG(v[1]), LONG(v[0] + v[2]), LONG(v[1] + v[3])};
}

void ApplyWorkAreaFromEnvironment(CLogWriter* log) {
  const char* value = std::getenv("CONFDESK_WORKAREA");
  if (!value) return;
  const std::optional<RECT> area = ParseWorkArea(value);
  if (!area) {
    if (log) log->Log(1, "CONFDESK_WORKAREA \"%s\" is not x,y,w,h; the screen's work area is used", value);
    return;
  }
  RECT r = *area;
  SystemParametersInfo(SPI_SETWORKAREA, 0, &r, 0);
}
