/*
 * Runs pictures one at a time through a libavfilter graph of source, hqdn3d and sink. Process
 * copies the caller's planes into m_in, pushes it, pulls the result into m_out and copies that
 * back over the picture. Build and Release manage the graph and both frames; m_width and m_height
 * are nonzero only while a complete graph exists, which is how Process knows when to build.
 */
#include "denoise_filter.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
}

#include "vidcore_log.h"

CDeNoiseFilter::~CDeNoiseFilter() { Release(); }

void CDeNoiseFilter::Release() {
  avfilter_graph_free(&m_graph);
  // Both contexts belong to the graph and were freed with it, so the pointers are only cleared.
  m_source = m_sink = nullptr;
  av_frame_free(&m_in);
  av_frame_free(&m_out);
  m_width = m_height = 0;
}

bool CDeNoiseFilter::Build(int width, int height) {
  Release();
  m_graph = avfilter_graph_alloc();
  m_in = av_frame_alloc();
  m_out = av_frame_alloc();
  if (!m_graph || !m_in || !m_out) return false;
  // The worker thread filters alone: the pictures are small (below 640 wide), no slice threads.
  m_graph->nb_threads = 1;
  char args[128];
  // The source must be told size and format up front, which is why a new picture size needs a new
  // graph.
  std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/25:pixel_aspect=1/1", width, height,
                static_cast<int>(AV_PIX_FMT_YUV420P));
  AVFilterContext* hqdn3d = nullptr;
  if (avfilter_graph_create_filter(&m_source, avfilter_get_by_name("buffer"), "in", args, nullptr, m_graph) < 0 ||
      avfilter_graph_create_filter(&hqdn3d, avfilter_get_by_name("hqdn3d"), "denoise", nullptr, nullptr, m_graph) < 0 ||
      avfilter_graph_create_filter(&m_sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, m_graph) < 0 ||
      avfilter_link(m_source, 0, hqdn3d, 0) < 0 || avfilter_link(hqdn3d, 0, m_sink, 0) < 0 ||
      avfilter_graph_config(m_graph, nullptr) < 0) {
    Release();
    return false;
  }
  // av_frame_get_buffer works out the allocation from format, width and height, so these come
  // first.
  m_in->format = AV_PIX_FMT_YUV420P;
  m_in->width = width;
  m_in->height = height;
  if (av_frame_get_buffer(m_in, 0) < 0) {
    Release();
    return false;
  }
  // Recorded last: after a failed build the size stays 0 x 0 and the next Process call tries
  // again.
  m_width = width;
  m_height = height;
  m_pts = 0;
  return true;
}

int CDeNoiseFilter::Process(BYTE* picture, int width, int height) {
  if (!picture || width <= 0 || height <= 0 || (width & 1) || (height & 1)) return 0;
  if ((width != m_width || height != m_height) && !Build(width, height)) {
    vidcore::Log().Log(1, "de-noise: no filter for %d x %d pictures", width, height);
    return 0;
  }
  // The graph may still hold a reference to the previous picture's buffer; m_in then gets its own
  // copy, so the writes below do not alter a frame in use.
  if (av_frame_make_writable(m_in) < 0) return 0;
  const size_t luma = static_cast<size_t>(width) * height;
  BYTE* planes[3] = {picture, picture + luma, picture + luma + luma / 4};
  const int widths[3] = {width, width / 2, width / 2};
  const int heights[3] = {height, height / 2, height / 2};
  // Copied row by row because linesize may be larger than the visible width, while the caller's
  // rows are contiguous.
  for (int p = 0; p < 3; ++p)
    for (int r = 0; r < heights[p]; ++r)
      std::memcpy(m_in->data[p] + static_cast<size_t>(r) * m_in->linesize[p], planes[p] + static_cast<size_t>(r) * widths[p],
                  static_cast<size_t>(widths[p]));
  m_in->pts = m_pts++;
  // The source keeps its own reference; m_in stays ours for the next picture.
  if (av_buffersrc_write_frame(m_source, m_in) < 0) {
    // Starts over with a fresh graph, losing the temporal history. If this fails too, the zeroed
    // size makes the next call build again.
    Build(width, height);
    return 0;
  }
  if (av_buffersink_get_frame(m_sink, m_out) < 0) return 0;
  int done = 0;
  if (m_out->width == width && m_out->height == height && m_out->format == AV_PIX_FMT_YUV420P) {
    for (int p = 0; p < 3; ++p)
      for (int r = 0; r < heights[p]; ++r)
        std::memcpy(planes[p] + static_cast<size_t>(r) * widths[p], m_out->data[p] + static_cast<size_t>(r) * m_out->linesize[p],
                    static_cast<size_t>(widths[p]));
    done = 1;
  }
  // Drops the reference taken from the sink, also when the frame did not match, so that m_out is
  // empty for the next picture.
  av_frame_unref(m_out);
  return done;
}
