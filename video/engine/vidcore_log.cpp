#include "vidcore_log.h"

#include <string>

#include "paths.h"

namespace vidcore {

CLogWriter& Log() {
  // Never destroyed: objects that live until the process ends (vidlink's send manager, the capture
  // encoders it holds) still log while they shut down, after function statics may be gone.
  static CLogWriter* const writer = new CLogWriter(LOG_TO_FILE, 1, (GetAppDataDir() + "vidcore.log").c_str(), false);
  return *writer;
}

}  // namespace vidcore
