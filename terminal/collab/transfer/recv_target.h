// Where an offered file lands: one safe name inside the receive folder, reserved as an empty file
// so that a second file of the same name never replaces the first.
#pragma once
#include <string>

// Creates the folder when missing, reduces the offered name to one safe component and reserves
// "<folder>/<name>" with O_CREAT|O_EXCL|O_NOFOLLOW; a taken name becomes "name (1).ext",
// "name (2).ext" ... The reserved (empty) file's path, or an empty string with the reason in
// error (the system's words, for the log) and the errno value of the step that failed in
// *errorNumber (EEXIST when every name is taken) when nothing could be reserved.
std::string ReserveReceiveTarget(const std::string& folder, const std::string& offeredName, std::string* error = nullptr,
                                 int* errorNumber = nullptr);
// Removes a reservation that is still an empty regular file (a transfer that never wrote it).
void ReleaseReceiveTarget(const std::string& path);
// The folder setting without trailing separators ("/" stays "/").
std::string TrimFolder(std::string folder);
