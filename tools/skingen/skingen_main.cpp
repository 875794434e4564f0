// skingen: writes every skin file the suite loads into FOLDER/Skins (default: the current folder).
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

#include "program_usage.h"
#include "lobby_skins.h"
#include "skin_manifest.h"

int main(int argc, char** argv) {
  constexpr const char* kUsage = "usage: skingen [FOLDER]   writes FOLDER/Skins/... and FOLDER/Res/...\n";
  if (WantsHelp(argc, argv)) return PrintUsage(kUsage);
  if (const std::string wrong = WrongArgument(argc, argv, {}, {}, 1); !wrong.empty())
    return UsageError(argv[0], wrong, kUsage);
  std::string folder = argc > 1 ? argv[1] : ".";
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);  // fonts for the title picture
  std::string error;
  if (!WriteSkinSet(folder, &error)) {
    std::fprintf(stderr, "skingen: %s\n", error.c_str());
    return 1;
  }
  std::printf("skingen: %zu files written under %s/Skins\n", SkinManifest().size() + LobbySkinFiles().size(),
              folder.c_str());
  return 0;
}
