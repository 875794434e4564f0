// The terminal is a windowed program: the lines its libraries write for a debugger (standard error
// here) and anything else written to the console belong in its log, not on the terminal window it
// may have been started from.
#pragma once
#include <string>

// Points standard output and standard error at the end of the log file `logPath` (opened for
// appending, as the log writer opens it, so lines of both stay whole and in order). Returns a
// descriptor of standard error as it was before, for messages meant for the person at the console
// (-1 when the log cannot be opened; the console then stays as it was).
int RedirectConsoleToLog(const std::string& logPath);
// Points standard output and standard error at the open file `fd` (the log begun afresh).
void PointConsoleAt(int fd);
