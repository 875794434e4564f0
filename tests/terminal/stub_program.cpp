// Stand-ins for the programs the terminal starts, built twice under their real names in
// build/stubs: "selfupdate" writes its report and ends; "lobby" writes its report, opens lobby's
// message socket, appends every message it receives, and stays until SIGINT or SIGTERM. The
// report (file $STUB_REPORT) holds "arg N TEXT" lines, "cwd DIR", "pid N", "ready", then
// "message M W L" lines.
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "program_message.h"
#include "stop_signal.h"

namespace {

void Append(const char* report, const std::string& line) {
  if (FILE* f = std::fopen(report, "a")) {
    std::fputs(line.c_str(), f);
    std::fclose(f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  CStopSignal stop;
  const char* report = std::getenv("STUB_REPORT");
  if (report == nullptr || report[0] == '\0') {
    std::fprintf(stderr, "%s: STUB_REPORT names no file\n", argv[0]);
    return 2;
  }
  const char* slash = std::strrchr(argv[0], '/');
  const std::string name = slash ? slash + 1 : argv[0];
  std::string text;
  for (int i = 0; i < argc; ++i) text += "arg " + std::to_string(i) + " " + argv[i] + "\n";
  char cwd[PATH_MAX] = {};
  if (getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = '\0';
  text += std::string("cwd ") + cwd + "\n";
  text += "pid " + std::to_string(getpid()) + "\n";
  CProgramMessageReceiver receiver;
  if (name == "lobby") {
    const std::string path = report;
    receiver.Open("lobby", {kShowProgramMessage, kTerminalNoticeMessage}, [path](const ProgramMessage& m) {
      Append(path.c_str(), "message " + std::to_string(m.message) + " " + std::to_string(m.wParam) + " " +
                               std::to_string(m.lParam) + "\n");
    });
  }
  Append(report, text + "ready\n");
  if (name != "lobby") return 0;
  stop.Wait(-1);
  receiver.Close();
  return 0;
}
