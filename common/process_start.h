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
// the program was executed, with its process id in *pid and the id of the session it runs in
// (a session of its own, with everything it starts) in *session; false with the reason in *error
// (the system's words, for a log) and the errno value of the step that failed in *errorNumber (0
// when none applies), from which a text for the user is made (SystemErrorText).
bool StartProcess(const std::vector<std::string>& argv, const ProcessStartOptions& options = {},
                  pid_t* pid = nullptr, std::string* error = nullptr, int* errorNumber = nullptr,
                  pid_t* session = nullptr);

// True while a process of a session StartProcess made runs: the program started, or whatever it
// started in turn and did not take out of its session (a launcher script's program, also after
// the script has ended). A session whose processes have all ended gives its number back; a later
// session with that number has a leader of that process id, and does not count.
bool SessionRuns(pid_t session);
