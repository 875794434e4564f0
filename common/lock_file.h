// An exclusive lock held by a running program on a file of its user: flock, taken without waiting,
// on a regular file opened close-on-exec without following a link, created 0600 and checked to be
// this user's. The system drops the lock when its holder ends, however it ends, and a program the
// holder starts does not inherit it.
#pragma once
#include <string>

enum class LockFileResult { Held, Busy, Failed };

// Takes the lock on `path`; Held gives the descriptor that holds it in *fd (closing it lets go);
// Busy: another holds it (the descriptor is closed); Failed: the reason in *error.
LockFileResult LockFileExclusive(const std::string& path, int* fd, std::string* error = nullptr);
