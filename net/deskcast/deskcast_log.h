// The deskcast library's own log (standard error; the library keeps a copy of its own).
#pragma once
#include "log_writer.h"

namespace deskcast {
CLogWriter& Log();
}
