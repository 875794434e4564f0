#include "vidlink_log.h"

#include "paths.h"

namespace vidlink {

CLogWriter& Log() {
  static CLogWriter writer(LOG_TO_FILE, 3, (GetAppDataDir() + "vidlink.log").c_str(), false);
  return writer;
}

}  // namespace vidlink
