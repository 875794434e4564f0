// What the terminal tells the user about its own files and copies. Where it keeps its settings,
// when that does not work: at start, a settings file that cannot be read or an application folder
// that cannot be written (the file or folder, the reason and what the program does instead), once;
// at exit, a save that failed (the file and the reason), so that no change is lost without a
// word. Another terminal signed in for the same user with the same folder. The upgrade program
// that does not start.
#pragma once
#include <string>

// What the user reads at start: "" when the folder can be written (folderError 0) and the file
// read (fileError 0). Errors are errno values. A file that cannot be reached because its folder
// is not there is not named again.
std::string DescribeUnusableSettings(const std::string& folder, int folderError, const std::string& file,
                                     int fileError);

// What the user reads when the save at exit failed; `changed`: settings changed in this session
// are lost with it.
std::string DescribeFailedSettingsSave(const std::string& file, int error, bool changed);

// What the user reads when another terminal (process `holder`, 0 when unknown) is signed in for
// `user` with the same application folder `folder`: this one does not sign in, the other goes on.
std::string DescribeOtherSignedInCopy(const std::string& user, long holder, const std::string& folder);

// What the user reads when the upgrade program `program` (its path) cannot be started (errno
// `error`): the terminal stays as it is.
std::string DescribeUpgradeStartFailure(const std::string& program, int error);
