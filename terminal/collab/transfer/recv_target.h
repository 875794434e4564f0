// Where an offered file lands: one safe name inside the receive folder, reserved as an empty file
// so that a second file of the same name never replaces the first. The process holds each
// reservation until its receive ends; a receive that ends unfinished, by whatever path, leaves the
// folder as it was: the empty file goes with the partial one. Thread-safe (the exit on a signal
// releases from its watchdog thread).
#pragma once
#include <string>

// Creates the folder when missing, reduces the offered name to one safe component and reserves
// "<folder>/<name>" with O_CREAT|O_EXCL|O_NOFOLLOW; a taken name becomes "name (1).ext",
// "name (2).ext" ... The reserved (empty) file's path, or an empty string with the reason in
// error (the system's words, for the log) and the errno value of the step that failed in
// *errorNumber (EEXIST when every name is taken) when nothing could be reserved.
std::string ReserveReceiveTarget(const std::string& folder, const std::string& offeredName, std::string* error = nullptr,
                                 int* errorNumber = nullptr);
// The receive into path has ended: the reservation is removed when the file there is still the
// empty one this process reserved (a file that arrived whole took its place and stays), and the
// process no longer holds it. A path it does not hold is left alone.
void ReleaseReceiveTarget(const std::string& path);
// Releases every reservation the process still holds: the program ends with receives unfinished.
void ReleaseAllReceiveTargets();
// The folder setting without trailing separators ("/" stays "/").
std::string TrimFolder(std::string folder);
