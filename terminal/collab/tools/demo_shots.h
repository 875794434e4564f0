// The demos' screenshot folder: "[--shot DIR]" on the command line, the folder made before the
// first picture is taken; and the demos' event loop.
#pragma once

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "ui.h"

// Reads a command line that takes only "--shot DIR", "--help" or "-h". Returns -1 to go on, else
// the program's exit code: 0 after the usage on standard output, 2 after what was wrong and the
// usage on standard error.
inline int ParseShotArguments(int argc, char** argv, void (*usage)(FILE*), std::string& shots) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--shot") == 0 && i + 1 < argc) {
      shots = argv[++i];
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      usage(stdout);
      return 0;
    } else {
      const char* slash = std::strrchr(argv[0], '/');
      std::fprintf(stderr, "%s: %s %s\n", slash ? slash + 1 : argv[0],
                   std::strcmp(argv[i], "--shot") == 0 ? "a folder is needed after" : "unknown argument", argv[i]);
      usage(stderr);
      return 2;
    }
  }
  return -1;
}

// Makes the screenshot folder (nothing for an empty name); false after a line on standard error.
inline bool MakeShotFolder(const char* program, const std::string& shots) {
  std::error_code ec;
  if (shots.empty() || std::filesystem::create_directories(shots, ec) || !ec) return true;
  std::fprintf(stderr, "%s: cannot create %s: %s\n", program, shots.c_str(), ec.message().c_str());
  return false;
}

// Writes the window's picture as DIR/NAME and says so on standard output; false when it could not
// be written.
inline bool SaveDemoShot(CWnd* wnd, const std::string& shots, const char* name) {
  const std::string path = shots + "/" + name;
  if (!RenderToImage(wnd).save(QString::fromStdString(path))) return false;
  std::printf("wrote %s\n", path.c_str());
  return true;
}

// Runs a demo: the application and the window layer, then the demo `make` returns (a pointer to an
// object with Start() and `result`); when it starts, the event loop runs until the demo ends it.
// The exit code is the demo's result, 1 when it did not start. The demo goes before the application.
template <class MakeDemo>
int RunDemo(int argc, char** argv, MakeDemo make) {
  QApplication app(argc, argv);
  UiInitialize();
  CWinApp winApp("confdesk");
  auto demo = make();
  if (!demo->Start()) return 1;
  QApplication::exec();
  return demo->result;
}
