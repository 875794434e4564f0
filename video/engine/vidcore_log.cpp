#include "vidcore_log.h"

#include <string>

#include "paths.h"

namespace vidcore {

CLogWriter& Log() {
  static CLogWriter writer(LOG_TO_FILE, 1, (GetAppDataDir() + "vidcore.log").c_str(), false);
  return writer;
}

}  // namespace vidcore
