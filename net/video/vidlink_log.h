// The network video transport's own log: "vidlink.log" in the application folder, errors and up.
#pragma once
#include "log_writer.h"

namespace vidlink {
CLogWriter& Log();
}
