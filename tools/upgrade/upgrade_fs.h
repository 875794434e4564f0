// Folder walking for the upgrade: every path below the program folder is reached one component at
// a time with openat(O_NOFOLLOW | O_DIRECTORY), so a symbolic link planted in the folder is never
// followed, whatever the archive or the journal names.
#pragma once
#include <string>
#include <vector>

#include "unique_fd.h"


// Opens a folder by absolute path without following a link in its last component.
CUniqueFd OpenFolder(const std::string& path);

// Opens the folder dirs[0]/dirs[1]/... below root. With create, missing folders are made (0755)
// and their paths ("a", "a/b") appended to created. A component that exists but is not a real
// folder (a link, a file) fails with errno ENOTDIR or ELOOP; error names it.
CUniqueFd OpenFolderChain(int root, const std::vector<std::string>& dirs, bool create,
                          std::vector<std::string>* created, std::string& error);

// Splits "a/b/c" into its components.
std::vector<std::string> SplitRelative(const std::string& path);

// Removes name below parent and everything in it, never following a link.
void RemoveTree(int parent, const std::string& name);

