// The process-wide image switches of vidcore's exported family.
#include "video_settings.h"

// Any non-zero argument counts as on: 2 or -1 stores true just as 1 does.
#define VIDCORE_API extern "C" __attribute__((visibility("default")))

VIDCORE_API void VIDEO_Image_EnableAvertInterleaved(int on) { vidcore::g_deinterlace.store(on != 0); }
VIDCORE_API void VIDEO_Image_EnableDeNoise(int on) { vidcore::g_denoise.store(on != 0); }
VIDCORE_API void VIDEO_Image_EnableDeGibbs(int on) { vidcore::g_degibbs.store(on != 0); }
// Stored as given, without a range check here.
VIDCORE_API void VIDEO_Image_Quality(short q) { vidcore::g_h264Quality.store(q); }
