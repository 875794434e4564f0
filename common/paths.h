// Program and application folders, folder creation and emptying, and the one helper that turns a
// name from the network or a file into a safe path component.
#pragma once
#include <string>
#include <string_view>

#include "win32_types.h"

enum : unsigned { SPLIT_DRIVE = 1, SPLIT_DIR = 2, SPLIT_NAME = 4, SPLIT_EXT = 8 };

// Splits a path into drive (always empty here), directory (with its trailing '/'), file name and
// extension (with its dot), and joins the parts the mask asks for in that order.
void SplitPath(std::string& out, const char* path, unsigned mask);

// Full path of the running program's file.
std::string GetProgramPath();
// The running program's file name without folder ("confdesk").
std::string GetProgramName();
// Folder of the running program, ending with '/'.
void GetAppDir(std::string& out);
std::string GetAppDir();
// The application folder (ini, logs, Record, Temp, RecvFile, Photo): CONFDESK_HOME when set,
// else the program's folder when writable, else $XDG_DATA_HOME/<program> (or ~/.local/share).
// Ends with '/'; the folder is created when missing.
std::string GetAppDataDir();
// A file named after the program in the application folder: suffix ".ini" gives "confdesk.ini".
std::string GetAppFilePath(std::string_view suffix);

// Makes sure the folder exists, creating every missing folder along the path. TRUE when the
// folder exists at the end (a trailing '/' is fine); otherwise errno says why.
BOOL CreateFolderTree(const char* path);
// 0 when `folder` exists (it is made when missing) and this process may create files in it;
// otherwise the errno value that says why not (ENOTDIR, EACCES, EROFS, ...).
int FolderWriteError(const std::string& folder);

// Deletes what lies in the folder, recursively; the folder itself stays. Entries whose name begins
// with '.' count as hidden and are left in place (and so are the folders holding them). Symbolic
// links are removed as links, never followed. Refuses null, "", "/" and relative paths.
void DeleteFolderContents(const char* folder);

// The journal selfupdate keeps in the program folder while it puts an upgrade in place; one left
// there means an upgrade was interrupted and the folder may hold old and new files together.
inline constexpr const char* kUpgradeJournalName = ".selfupdate.journal";

// Reduces a name from the network or a file to one safe path component: no separators, no "..",
// no leading '.' or '-', no control characters, at most maxBytes bytes (cut on a character
// boundary; a name that is cut keeps its extension of up to 15 characters). Returns "_" when
// nothing usable is left.
std::string SafeFileName(std::string_view name, size_t maxBytes = 200);
