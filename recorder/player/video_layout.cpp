/*
 * Works out cells for the video wall without touching a window. ComputeVideoLayout deals with an
 * empty frame, full mode and a single cell itself, and otherwise picks a helper by split count. A
 * shown board takes the first cell, which moves each renderer one cell on, and renderers left
 * without a cell are disabled.
 */
#include "video_layout.h"

namespace {

RECT Make(int l, int t, int r, int b) {
  RECT x;
  x.left = l;
  x.top = t;
  x.right = r;
  x.bottom = b;
  return x;
}

void PlaceBoard(VideoLayoutResult& out, int w, int h) {
  out.placeBoard = true;
  out.boardWidth = w;
  out.boardHeight = h;
}

void Column(const VideoLayoutInput& in, VideoLayoutResult& out) {
  const RECT& R = in.client;
  // Cells are three quarters as high as the client is wide, with a 5-pixel step between them and a
  // 4-pixel inset. For a 200 by 400 client h is 150 and the bottoms are 150, 305 and 460, so the
  // third renderer is disabled.
  const int h = static_cast<int>(0.75 * (R.right - R.left));
  for (int k = 0; k < in.count; ++k) {
    // Computed in 64 bits, since a long column could overflow an int.
    const int64_t top = int64_t{R.top} + int64_t{k} * (h + 5);
    const int64_t bottom = top + h;
    VideoLayoutCell& c = out.renderers[k];
    c.enable = bottom <= R.bottom;
    if (bottom > INT32_MAX) continue;  // far below: disabled, never placed
    c.rect = Make(R.left + 4, static_cast<int>(top) + 4, R.right - 4, static_cast<int>(bottom) - 4);
  }
}

void Grid(const VideoLayoutInput& in, VideoLayoutResult& out, int k) {
  const RECT& R = in.client;
  // The division drops a remainder, which the last column and row take up by ending at the
  // client's edge: a width of 100 in three columns gives 0-33, 33-66 and 66-100.
  const int cw = (R.right - R.left) / k, ch = (R.bottom - R.top) / k;
  int first = 0;
  if (in.boardShown) {
    PlaceBoard(out, cw, ch);
    first = 1;
  }
  for (int i = 0; i < in.count; ++i) {
    const int s = first + i;
    VideoLayoutCell& c = out.renderers[i];
    c.enable = s < in.splitCount;
    if (s >= in.splitCount) continue;
    const int col = s % k, row = s / k;
    const int l = R.left + col * cw, t = R.top + row * ch;
    c.rect = Make(l, t, col == k - 1 ? R.right : l + cw, row == k - 1 ? R.bottom : t + ch);
  }
}

void LargeAndBorder(const VideoLayoutInput& in, VideoLayoutResult& out) {
  const RECT& R = in.client;
  // m is the number of small cells along a side: 3, 5 or 6 for counts of 6, 10 or 12. One large
  // cell plus the 2m - 1 cells of the right and bottom edges makes 2m, exactly the count.
  const int count = in.splitCount, m = count / 2;
  const int cw = (R.right - R.left) / m, ch = (R.bottom - R.top) / m;
  const RECT large = Make(R.left, R.top, R.left + (m - 1) * cw, R.top + (m - 1) * ch);
  // Numbers run down the right edge, then along the bottom, with the corner last. For a count of
  // 6, cells 1 and 2 are on the right, 3 and 4 at the bottom and 5 in the corner; cell 0 is the
  // large one and is not handled here.
  auto cell = [&](int c) {
    if (c < m) return Make(R.left + (m - 1) * cw, R.top + (c - 1) * ch, R.right, R.top + c * ch);
    if (c < count - 1) return Make(R.left + (c - m) * cw, R.top + (m - 1) * ch, R.left + (c - m + 1) * cw, R.bottom);
    return Make(R.left + (m - 1) * cw, R.top + (m - 1) * ch, R.right, R.bottom);
  };
  int i = 0;
  if (in.boardShown) {
    PlaceBoard(out, (m - 1) * cw, (m - 1) * ch);
  } else if (in.count > 0) {
    out.renderers[0].enable = true;
    out.renderers[0].rect = large;
    i = 1;
  }
  for (; i < in.count; ++i) {
    const int c = in.boardShown ? i + 1 : i;
    VideoLayoutCell& r = out.renderers[i];
    if (c >= count) {
      r.enable = false;
      continue;
    }
    r.enable = true;
    r.rect = cell(c);
  }
}

void TwoLarge(const VideoLayoutInput& in, VideoLayoutResult& out) {
  const RECT& R = in.client;
  // Six columns: slots 0 and 1 span three each above a strip of six small ones, slots 2 to 7. A
  // 600 by 400 client at the origin gives cw 100 and h 75, so slot 0 is 300 by 325.
  const int cw = (R.right - R.left) / 6;
  const int h = static_cast<int>(0.75 * cw);
  auto slot = [&](int s) {
    if (s == 0) return Make(R.left, R.top, 3 * cw, R.bottom - h);
    if (s == 1) return Make(3 * cw, R.top, R.right, R.bottom - h);
    const int l = R.left + (s - 2) * cw;
    return Make(l, R.bottom - h, s == 7 ? R.right : l + cw, R.bottom);
  };
  int first = 0;
  if (in.boardShown) {
    PlaceBoard(out, 3 * cw - R.left, R.bottom - h - R.top);
    first = 1;
  }
  for (int i = 0; i < in.count; ++i) {
    const int s = first + i;
    VideoLayoutCell& c = out.renderers[i];
    c.enable = s < 8;
    if (s < 8) c.rect = slot(s);
  }
}

}  // namespace

VideoLayoutResult ComputeVideoLayout(const VideoLayoutInput& in) {
  VideoLayoutResult out;
  const int count = in.count < 0 ? 0 : in.count;
  if (count == 0 && !in.boardShown) return out;
  out.renderers.resize(count);
  const RECT& R = in.client;
  // Full mode outranks the split count. The enable flags and the board are left untouched.
  if (in.fullIndex >= 0 && in.fullIndex < count) {
    out.changes = true;
    out.renderers[in.fullIndex].rect = R;
    return out;
  }
  VideoLayoutInput fixed = in;
  fixed.count = count;
  switch (in.splitCount) {
    case 1:
      out.changes = true;
      if (in.boardShown) {
        PlaceBoard(out, R.right - R.left, R.bottom - R.top);
        // The board fills the only cell, so no renderer may stay enabled over it.
        for (auto& c : out.renderers) c.enable = false;
      } else {
        for (int i = 0; i < count; ++i) out.renderers[i].enable = i == 0;
        if (count > 0) out.renderers[0].rect = R;
      }
      return out;
    case 4: case 9: case 16:
      out.changes = true;
      Grid(fixed, out, in.splitCount == 4 ? 2 : in.splitCount == 9 ? 3 : 4);
      return out;
    case 6: case 10: case 12:
      out.changes = true;
      LargeAndBorder(fixed, out);
      return out;
    case 8:
      out.changes = true;
      TwoLarge(fixed, out);
      return out;
    default:
      if (in.splitCount <= 0) {
        out.changes = true;
        Column(fixed, out);
        return out;
      }
      out.renderers.clear();
      return out;  // 2, 3, 5, 7, 11, 13, 14, 15 and counts above 16: nothing
  }
}
