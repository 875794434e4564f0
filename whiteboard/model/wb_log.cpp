/*
 * Defines a global log writer with kWBLog's target and level.
 */
#include "wb_log.h"

CLogWriter g_WBLog(LOG_TO_DEBUGGER, 1, nullptr, false);
