// fake_fileserver: runs the fake file server on 127.0.0.1 until SIGINT or SIGTERM (exit status 0
// then), for trying ftpcli by hand. Options: --add FILE (served for "ftpcli recv"; its id is printed), --chunk N (data bytes per
// download frame), --fault NAME (a download fault: bad-status, wrong-ack, two-byte, more, size0,
// stall, close), --web-url TEXT, --web-path TEXT, --wb-folder TEXT, --upgrade FILE (FILE and
// FILE.minisig served over HTTP as /Upgrade/<name> and /Upgrade/<name>.minisig, for selfupdate).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "program_usage.h"
#include "fake_fileserver.h"
#include "fake_web_site.h"
#include "stop_signal.h"

int main(int argc, char** argv) {
  constexpr const char* kUsage =
      "usage: fake_fileserver [--add FILE]... [--chunk N] [--fault NAME] [--web-url TEXT] [--web-path TEXT]\n"
      "                       [--wb-folder TEXT] [--upgrade FILE]\nServes on 127.0.0.1 until SIGINT or SIGTERM.\n";
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) return PrintUsage(kUsage);
  if (argc % 2 == 0) return UsageError(argv[0], std::string("option ") + argv[argc - 1] + " needs a value", kUsage);
  CStopSignal stop;  // before the server's threads start
  fakefs::CFakeFileServer server;
  if (!server.Start()) {
    fprintf(stderr, "fake_fileserver: cannot listen on 127.0.0.1\n");
    return 1;
  }
  const std::map<std::string, fakefs::RecvFault> faults = {
      {"bad-status", fakefs::RecvFault::BadStatus}, {"wrong-ack", fakefs::RecvFault::WrongAckLength},
      {"two-byte", fakefs::RecvFault::TwoByteFrame}, {"more", fakefs::RecvFault::MoreThanAnnounced},
      {"size0", fakefs::RecvFault::SizeZero},        {"stall", fakefs::RecvFault::Stall},
      {"close", fakefs::RecvFault::CloseMidway}};
  std::string webUrl = "http://127.0.0.1/web/page.htm", webPath = "/web/page";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--add") {
      std::ifstream in(value, std::ios::binary);
      if (!in) {
        fprintf(stderr, "fake_fileserver: cannot read %s\n", value.c_str());
        return 1;
      }
      std::stringstream data;
      data << in.rdbuf();
      printf("file %s has id %u\n", value.c_str(), server.AddFile(data.str()));
    } else if (option == "--chunk") {
      server.SetRecvChunk(static_cast<size_t>(atol(value.c_str())));
    } else if (option == "--fault" && faults.count(value)) {
      server.SetRecvFault(faults.at(value));
    } else if (option == "--web-url") {
      webUrl = value;
    } else if (option == "--web-path") {
      webPath = value;
    } else if (option == "--upgrade") {
      const std::string name = value.substr(value.find_last_of('/') + 1);
      for (const std::string suffix : {"", ".minisig"}) {
        std::ifstream in(value + suffix, std::ios::binary);
        if (!in) {
          fprintf(stderr, "fake_fileserver: cannot read %s%s\n", value.c_str(), suffix.c_str());
          return 1;
        }
        std::stringstream data;
        data << in.rdbuf();
        server.AddHttpFile("/Upgrade/" + name + suffix, data.str());
      }
    } else if (option == "--wb-folder") {
      server.SetWbFolder(value);
    } else {
      return UsageError(argv[0], "unknown option " + option, kUsage);
    }
  }
  server.SetWebAck(webUrl, webPath);
  fakefs::AddFakeWebSite(server);  // the web panes' fake site under /site/
  printf("fake_fileserver: framed port %u, http port %u (Ctrl-C ends)\n", server.Port(), server.HttpPort());
  fflush(stdout);
  size_t shown = 0;
  while (!stop.Wait(100)) {
    const auto log = server.RequestLog();
    for (; shown < log.size(); ++shown) printf("%s\n", log[shown].c_str());
    fflush(stdout);
  }
  server.Stop();
  return 0;
}
