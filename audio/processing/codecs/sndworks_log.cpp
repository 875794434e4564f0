/*
 * Constructs one debugger-output log writer on first call, then shares it.
 */
#include "sndworks_log.h"

CLogWriter& SndworksLog() {
  static CLogWriter writer(LOG_TO_DEBUGGER, 0, nullptr, false, LogStyle::Audio);
  return writer;
}
