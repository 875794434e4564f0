// CDeNoiseFilter: the capture pipeline's de-noise step, FFmpeg's hqdn3d filter (spatial and
// temporal) over planar I420 pictures, in place and at the same size. One filter graph per
// filter, built for the first picture's size and rebuilt when the size changes.
#pragma once
#include "win32_types.h"

struct AVFilterGraph;
struct AVFilterContext;
struct AVFrame;

class CDeNoiseFilter {
 public:
  CDeNoiseFilter() = default;
  ~CDeNoiseFilter();
  CDeNoiseFilter(const CDeNoiseFilter&) = delete;
  CDeNoiseFilter& operator=(const CDeNoiseFilter&) = delete;

  // Filters the contiguous I420 picture (luma, then the two quarter-size chroma planes) in place;
  // 1 when filtered, 0 when refused (odd or empty size, graph failure) with the picture unchanged.
  int Process(BYTE* picture, int width, int height);

 private:
  bool Build(int width, int height);
  void Release();

  AVFilterGraph* m_graph = nullptr;
  AVFilterContext* m_source = nullptr;
  AVFilterContext* m_sink = nullptr;
  AVFrame* m_in = nullptr;
  AVFrame* m_out = nullptr;
  int m_width = 0;
  int m_height = 0;
  long long m_pts = 0;
};
