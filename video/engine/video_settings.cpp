/*
 * Defines the engine's process-wide image-processing switches and the H.264 quantiser with their
 * start values.
 */
#include "video_settings.h"

namespace vidcore {
std::atomic<bool> g_denoise{false};
std::atomic<bool> g_deinterlace{false};
std::atomic<bool> g_degibbs{false};
std::atomic<int> g_h264Quality{kDefaultH264Quality};
}  // namespace vidcore
