/*
 * Lists lobby's skin paths and loads single bitmaps from disk, remembering the paths that failed
 * so that repeated requests do not flood the log.
 */
#include "presence_skin.h"

#include <cstdio>
#include <set>

std::vector<std::string> PresenceSkinFiles() {
  return {kSkinCaption,    kSkinCommonButton, kSkinMinNormal, kSkinMinDown,    kSkinMinHover,
          kSkinCloseNormal, kSkinCloseDown,   kSkinCloseHover, kSkinUser,      kSkinBack,
          kSkinFolderLeft, kSkinFolderDown,   kSkinRole1,     kSkinRole2,      kSkinRole3};
}

HBITMAP LoadPresenceBitmap(const char* skinPath) {
  if (!skinPath || !*skinPath) return nullptr;
  HBITMAP bitmap = LoadImage(nullptr, skinPath, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
  if (!bitmap) {
    // UI thread only, as every window of lobby.
    static std::set<std::string> reported;
    if (reported.insert(skinPath).second)
      PresenceLog().Print("Skin file \"%s\" is missing or unreadable; plain painting instead", skinPath);
  }
  // The handle belongs to the caller, who has to delete it or attach it to an owner.
  return bitmap;
}
