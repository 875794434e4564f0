#include "printer_setup_app.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "paths.h"
#include "ui_app.h"
#include "ui_std_dialogs.h"

namespace {

bool DisplayPresent() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

int RunPrinterSetup(SetupVariant variant, int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(CPrinterSetupDlg::Usage(variant).c_str(), stdout);
    return 0;
  }
  std::vector<std::string> arguments(argv + 1, argv + argc);
  std::unique_ptr<QApplication> app;
  int qtArgc = 1;
  SetupErrorSink sink = [&](const std::string& text) {
    if (!DisplayPresent()) return;
    if (!QCoreApplication::instance()) app = std::make_unique<QApplication>(qtArgc, argv);
    UiInitialize();
    MessageBox(nullptr, text.c_str(), "Error", MB_OK | MB_ICONERROR);
  };
  CCupsSpooler spooler;
  CPrinterSetupDlg dialog(variant, spooler, GetAppDir() + kBackendName, sink);
  return dialog.OnInitDialog(arguments);
}
