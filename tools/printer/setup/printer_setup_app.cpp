/*
 * Runs the printer setup from a command line and turns the outcome into an exit code. Help and bad
 * arguments are answered before a spooler exists. The error sink handed to the dialog starts Qt at
 * the first error it shows, so an error-free run needs no display.
 */
#include "printer_setup_app.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "paths.h"
#include "program_usage.h"
#include "ui_app.h"
#include "ui_std_dialogs.h"

namespace {

bool DisplayPresent() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as no display.
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

int RunPrinterSetup(SetupVariant variant, int argc, char** argv) {
  const std::string usage = CPrinterSetupDlg::Usage(variant);
  if (argc == 2 && WantsHelp(argc, argv)) return PrintUsage(usage.c_str());
  std::string wrong = WrongArgument(argc, argv, {}, {kSetupRemoveArgument});
  if (wrong.empty() && argc > 2) wrong = std::string("unexpected argument ") + argv[2];
  if (!wrong.empty()) return UsageError(argv[0], wrong, usage.c_str());
  std::vector<std::string> arguments(argv + 1, argv + argc);
  std::unique_ptr<QApplication> app;
  int qtArgc = 1;
  SetupErrorSink sink = [&](const std::string& text) {
    if (!DisplayPresent()) return;
    // Owned by the outer scope, so later errors reuse it; the argument count of one keeps
    // /UnInstall from Qt.
    if (!QCoreApplication::instance()) app = std::make_unique<QApplication>(qtArgc, argv);
    UiInitialize();
    MessageBox(nullptr, text.c_str(), "Error", MB_OK | MB_ICONERROR);
  };
  CCupsSpooler spooler;
  CPrinterSetupDlg dialog(variant, spooler, GetAppDir() + kBackendName, sink);
  return dialog.OnInitDialog(arguments);
}
