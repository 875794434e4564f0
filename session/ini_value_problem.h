// A value of a settings file (the terminal's ini, avconfig.ini) that the program could not take
// and replaced by its default, and the texts that tell the user about it: once at start, and in
// the failure of a connection whose port came from such a value.
#pragma once
#include <string>
#include <vector>

struct IniValueProblem {
  std::string file;
  std::string section;
  std::string key;
  std::string value;     // as the file holds it
  std::string expected;  // what the key takes, in the user's words
  std::string kept;      // the value used instead (the default), as text
};

// The start-up notice: the file, each value with its section and key, what it should be and what
// is used instead, and what to do. Empty when there is none.
std::string DescribeIniProblems(const std::vector<IniValueProblem>& problems);

// The line a failed connection carries when its port came from the refused value of `key`: the
// value, the file and the port used instead. Empty when that key was taken.
std::string PortSettingNote(const std::vector<IniValueProblem>& problems, const std::string& key);
