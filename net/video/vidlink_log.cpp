#include "vidlink_log.h"

#include "paths.h"

namespace vidlink {

CLogWriter& Log() {
  // Never destroyed: objects that live until the process ends (vidlink's send manager, the capture
  // encoders it holds) still log while they shut down, after function statics may be gone.
  static CLogWriter* const writer = new CLogWriter(LOG_TO_FILE, 3, (GetAppDataDir() + "vidlink.log").c_str(), false);
  return *writer;
}

}  // namespace vidlink
