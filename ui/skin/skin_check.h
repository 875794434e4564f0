// The start-up check of a program's skin set: every bitmap file its windows load is looked up the
// way the windows look it up (ResolveSkinPath: the current folder, then the program's folder,
// case-insensitively) and read as a bitmap, before any skinned window exists; a picture of the
// skin path table must also be as large as its control needs (a strip's cells, the cuts of a
// three-slice picture, a caption's buttons, a button face's text). A program whose skin set is
// incomplete cannot draw its captions, close buttons or bars, so it tells the user in a plain
// (unskinned) message box which folder or files are missing, unreadable or too small, and ends.
#pragma once
#include <string>
#include <vector>

#include "log_writer.h"

struct SkinFileProblem {
  std::string path;    // as the user finds it ("Skins/caption.bmp")
  std::string reason;  // "不存在", why it does not read as a bitmap, or why its size does not serve, in the
                       // user's words
  std::string detail;  // the reader's own reason, for the log ("" when none)
};

struct SkinCheckResult {
  bool folderMissing = false;  // the skin folder itself is in neither place
  std::string folder;          // where the folder was looked for (the program's folder and its name)
  std::vector<SkinFileProblem> problems;
  bool Ok() const { return !folderMissing && problems.empty(); }
};

// Checks that `folder` ("Skins") exists and that every file of `paths` (relative, '\' or '/')
// resolves, reads as a bitmap and, for a skin path table entry, is large enough for its control.
SkinCheckResult CheckSkinFiles(const char* folder, const std::vector<std::string>& paths);

// What the user reads: the missing folder or the files with their reasons (the first
// `listed` of them, then how many more), and what to do about it (reinstall `program`).
std::string DescribeSkinProblems(const SkinCheckResult& result, const std::string& program, size_t listed = 8);

// The check with its consequences: nothing when the set is whole; otherwise one log line per
// problem, the description in a plain message box (the standard dialog, which needs no skin file)
// with `program` as its caption, and false.
bool CheckSkinsOrTellUser(const char* folder, const std::vector<std::string>& paths, const std::string& program,
                          CLogWriter* log);
