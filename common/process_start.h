// Starting another program, in place of CreateProcess: fork and exec with an argument vector (no
// shell, so blanks and quotes in an argument mean nothing), the child detached from this process
// (double fork: it is never left as this process's zombie), its standard input /dev/null, standard
// output and error inherited, every other descriptor closed, signal mask and dispositions reset.
// A failed exec is reported back through a close-on-exec pipe.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

struct ProcessStartOptions {
  std::string workingDir;  // empty: this process's current folder
};

// Starts argv[0] (a path; it is not searched for in PATH) with `argv` as its arguments. True when
// the program was executed, with its process id in *pid; false with the reason in *error (the
// system's words, for a log) and the errno value of the step that failed in *errorNumber (0 when
// none applies), from which a text for the user is made (SystemErrorText).
bool StartProcess(const std::vector<std::string>& argv, const ProcessStartOptions& options = {},
                  pid_t* pid = nullptr, std::string* error = nullptr, int* errorNumber = nullptr);
