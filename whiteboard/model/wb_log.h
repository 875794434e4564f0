// The whiteboard model's log: lines go wherever the program points g_WBLog (standard error at
// level 1 by default).
#pragma once
#include "log_writer.h"

extern CLogWriter g_WBLog;
