// The meeting state the terminal's parts share across its floors: the recording flag and the
// application lock. The collaboration panes (whiteboard, chat) and the terminal's own parts (the
// dispatcher, the main frame, the video wall, the room layout, meeting recording) all reach for
// them; this small library depends on nothing of either.
#pragma once

#include <atomic>
#include <mutex>

#include "win32_types.h"

// Meeting recording on. Every write of the terminal into the recorder is made only while it is set;
// the audio manager's threads read it, so it is atomic.
extern std::atomic<BOOL> g_bRecording;

// The application lock: guards the whiteboard data history, which the whiteboard's sending path
// and the server event dispatcher both update. Recursive: a history step may run inside a sender.
std::recursive_mutex& ApplicationLock();
