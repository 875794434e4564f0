// The network video transport's own log: "vidlink.log" in the application folder, level 3.
#pragma once
#include "log_writer.h"

namespace vidlink {
CLogWriter& Log();
}
