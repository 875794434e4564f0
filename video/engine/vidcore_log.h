// The video engine's own log: "vidcore.log" in the application folder, errors (level 1) and up.
#pragma once
#include "log_writer.h"

namespace vidcore {
CLogWriter& Log();
}
