// Process-wide image-processing state of the video engine, shared by every capture encoder.
#pragma once
#include <atomic>

namespace vidcore {

// De-noise switch of the capture pipeline; opening an H.264 encoder turns it off.
extern std::atomic<bool> g_denoise;
// De-interlace switch of the capture pipeline.
extern std::atomic<bool> g_deinterlace;
// De-Gibbs switch: stored, read by nothing.
extern std::atomic<bool> g_degibbs;
// Quantiser of the H.264 encoder in constant-quantiser mode.
extern std::atomic<int> g_h264Quality;

inline constexpr int kDefaultH264Quality = 30;

}  // namespace vidcore
