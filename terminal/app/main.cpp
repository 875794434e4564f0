// The conference terminal program: `confdesk [SERVER USER PASSWORD [CONFERENCE]]`. PASSWORD "-"
// reads it from standard input; "" keeps the password lobby left in the shared login block.
#include <cstring>
#include <iostream>

#include "program_usage.h"
#include "terminal_app.h"
#include "webengine_browser_view.h"

namespace {

CTerminalApp theApp;

}  // namespace

constexpr const char* kUsage =
    "Usage: confdesk [SERVER USER PASSWORD [CONFERENCE]]\n"
    "  Signs in to the conference server and enters a room. Without arguments (or with\n"
    "  fewer than three) the login dialog asks. PASSWORD \"-\" reads one line from standard\n"
    "  input; \"\" keeps the password of the presence program's sign-in. CONFERENCE is the\n"
    "  room id to enter at once. Settings: confdesk.ini in the application folder\n"
    "  (CONFDESK_HOME overrides it). Exit status 1 when it could not sign in or lost its server.\n";

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) return PrintUsage(kUsage);
  // No server address starts with '-': that is an option this program does not have.
  if (argc >= 2 && argv[1][0] == '-') return UsageError(argv[0], std::string("unknown option ") + argv[1], kUsage);
  // Shared web pages open in WebEngine views; its application settings precede the application.
  PrepareWebEngineApplication();
  UseWebEngineBrowserViews();
  theApp.SetCommandLine(argc, argv);
  theApp.SendConsoleToLog();
  return AfxWinMain(argc, argv);
}
