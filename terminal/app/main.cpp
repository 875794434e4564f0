// The conference terminal program: `confdesk [SERVER USER PASSWORD [CONFERENCE]]`. PASSWORD "-"
// reads it from standard input; "" keeps the password lobby left in the shared login block.
#include <cstring>
#include <iostream>

#include "terminal_app.h"
#include "webengine_browser_view.h"

namespace {

CTerminalApp theApp;

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::cout << "Usage: confdesk [SERVER USER PASSWORD [CONFERENCE]]\n"
                 "  Signs in to the conference server and enters a room. Without arguments (or with\n"
                 "  fewer than three) the login dialog asks. PASSWORD \"-\" reads one line from standard\n"
                 "  input; \"\" keeps the password of the presence program's sign-in. CONFERENCE is the\n"
                 "  room id to enter at once. Settings: confdesk.ini in the application folder\n"
                 "  (CONFDESK_HOME overrides it).\n";
    return 0;
  }
  // Shared web pages open in WebEngine views; its application settings precede the application.
  PrepareWebEngineApplication();
  UseWebEngineBrowserViews();
  theApp.SetCommandLine(argc, argv);
  return AfxWinMain(argc, argv);
}
