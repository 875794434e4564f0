#include "presence_skin.h"

#include <cstdio>
#include <set>

namespace {

PresenceLogSink& Sink() {
  static PresenceLogSink sink;
  return sink;
}

}  // namespace

void SetPresenceLogSink(PresenceLogSink sink) { Sink() = std::move(sink); }

void PresenceLog(const std::string& line) {
  if (Sink()) Sink()(line);
  else std::fprintf(stderr, "%s\n", line.c_str());
}

HBITMAP LoadPresenceBitmap(const char* skinPath) {
  if (!skinPath || !*skinPath) return nullptr;
  HBITMAP bitmap = LoadImage(nullptr, skinPath, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
  if (!bitmap) {
    // UI thread only, as every window of lobby.
    static std::set<std::string> reported;
    if (reported.insert(skinPath).second)
      PresenceLog(std::string("Skin file \"") + skinPath + "\" is missing or unreadable; plain painting instead");
  }
  return bitmap;
}
