#include "skin_resources.h"

#include <cstring>

#include "image_menu.h"
#include "terminal_config.h"

const std::vector<SkinResourceFile>& SkinResourceFiles() {
  static const std::vector<SkinResourceFile> files = {
      {IDB_MENU_CHECKS, "Res\\MenuChecks.bmp", 32, 16},  // the menu painter's tick and radio dot
      {543, "Res\\HeaderBkgnd.bmp", 12, 25},  // the skinned list header's background
  };
  return files;
}

BOOL RegisterSkinResources() {
  static bool done = false;
  if (done) return FALSE;
  done = true;
  RegisterCursorResource(static_cast<int>(IDC_HAND_CURSOR), Qt::PointingHandCursor);
  for (const SkinResourceFile& r : SkinResourceFiles()) RegisterBitmapResource(r.id, std::string(r.path));
  return TRUE;
}

CFont* GetUIFont() {
  static CFont* font = [] {
    auto* f = new CFont;  // lives as long as the program, like the stock fonts
    LOGFONT lf{};
    lf.lfHeight = g_TerminalUIFont.height;
    lf.lfWeight = g_TerminalUIFont.weight;
    lf.lfCharSet = g_TerminalUIFont.charSet;
    std::strncpy(lf.lfFaceName, g_TerminalUIFont.face.c_str(), sizeof lf.lfFaceName - 1);
    f->CreateFontIndirect(&lf);
    return f;
  }();
  return font;
}
