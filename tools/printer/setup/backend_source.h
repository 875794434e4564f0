// Where the installers may take the backend from. They run as root and install the file as a
// program cupsd runs as root, so the file must be one that only root could have put there: a
// regular file owned by root (or by the installer's own user, who could write the backend folder
// anyway), writable by no one else, reached through folders that are root's and that no one else
// can write. A folder others may write is accepted only with its sticky bit set and the next
// folder or file of the path root's, since no one else can then rename or remove it.
#pragma once
#include <string>

// Opens the file for reading, or -1 with errno set (ENOENT for a missing file) and the reason in
// why. The descriptor is the file that was checked: the caller copies from it, not by its path.
int OpenTrustedBackend(const std::string& path, std::string* why);
