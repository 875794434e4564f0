// lobby's own skin files, written beside the terminal's into "Skins" (lobby looks them up as
// "\skins\<name>", matched case-insensitively): the caption buttons, the main window's background
// and user picture, and the user tree's images. caption.bmp and CommonButton.bmp are shared with
// the terminal's set.
#pragma once
#include <QImage>
#include <string>
#include <vector>

struct LobbySkinFile {
  const char* name;  // file name under "Skins"
  int width;
  int height;
  bool blackKey;  // drawn with pure black transparent (the caption buttons' corners)
};

const std::vector<LobbySkinFile>& LobbySkinFiles();
QImage RenderLobbySkinFile(const LobbySkinFile& file);
// Writes every file into folder/Skins (created). False with a reason on failure.
bool WriteLobbySkins(const std::string& folder, std::string* error);
