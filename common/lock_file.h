// Locks running programs hold on files of their user, each on a regular file opened close-on-exec
// without following a link, created 0600 and checked to be this user's. The system drops a lock
// when its holder ends, however it ends, and a program the holder starts does not inherit it.
//  - LockFileExclusive: one running program holds it (flock, taken without waiting): lobby's single
//    instance, the terminal's sign-in claim.
//  - LockFileShared: every running copy of a program holds it at once, and another program asks
//    whether any does (LockFileSharedHeld) without taking a lock itself, so it never keeps a copy
//    that starts at that moment out: the terminal's run lock. It is a read lock over the whole file
//    owned by the open file (fcntl F_OFD_SETLK), which closing its descriptor lets go.
#pragma once
#include <string>

enum class LockFileResult { Held, Busy, Failed };

// Takes the lock on `path`; Held gives the descriptor that holds it in *fd (closing it lets go);
// Busy: another holds it (the descriptor is closed); Failed: the reason in *error.
LockFileResult LockFileExclusive(const std::string& path, int* fd, std::string* error = nullptr);

// Takes a shared lock on `path` beside any other holders; Held gives its descriptor in *fd (closing
// it lets go); Failed: the reason in *error.
LockFileResult LockFileShared(const std::string& path, int* fd, std::string* error = nullptr);
// True while a process holds LockFileShared's lock on `path`. Asked without taking any lock; a file
// that is not there, or not this user's (the reason in *error), is held by nobody.
bool LockFileSharedHeld(const std::string& path, std::string* error = nullptr);
