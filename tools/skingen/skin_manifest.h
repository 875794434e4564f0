// The skin set the suite loads: every file of the skin path table with the size, frame layout and
// cut positions its users expect (chosen here where no user says), and the drawing of each file.
#pragma once
#include <QImage>
#include <string>
#include <vector>

struct SkinFileSpec {
  int index;     // entry of SkinPathTable
  int width;     // whole file
  int height;
  int frames;    // 1, or 4 for a strip of equal frames: normal, pressed, hover, disabled
  char axis;     // 'x' or 'y' when the user cuts the image (each frame of a strip) into slices, else 0
  int cut1;
  int cut2;
  bool blackKey = false;  // its users draw it with pure black transparent; only such files hold black
};

const std::vector<SkinFileSpec>& SkinManifest();
// The picture of one file.
QImage RenderSkinFile(const SkinFileSpec& spec);
// The waiting picture "Skins/Show_Printing.bmp" shown while a document prints.
QImage RenderPrintingPicture();
struct SkinResourceFile;
// The picture of one bitmap resource file (under "Res").
QImage RenderSkinResource(const SkinResourceFile& resource);
// Writes every file under folder, the waiting picture and the bitmap resources (its "Skins" and "Res" trees are
// created). False with a reason on failure.
bool WriteSkinSet(const std::string& folder, std::string* error);
