// ftpcli: sends or fetches files through libfilerelay, printing the progress as it goes.
//   ftpcli --server HOST --port N send CONF FILE
//   ftpcli --server HOST --port N recv CONF FILEID OUT
//   ftpcli --server HOST --port N sendweb CONF PAGEFILE
//   ftpcli --server HOST --port N sendwb CONF PAGE...
//   ftpcli --server HOST [--http-port N] recvwb CONF FOLDER COMPRESSED(0|1) OUT...
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "program_usage.h"
#include "filerelay.h"

namespace {

// Returns 2, the exit status for a wrong command line. Help prints the same text to stdout, but
// main then returns 0.
int Usage(FILE* out = stderr) {
  fprintf(out,
          "usage: ftpcli --server HOST --port N send CONF FILE\n"
          "       ftpcli --server HOST --port N recv CONF FILEID OUT\n"
          "       ftpcli --server HOST --port N sendweb CONF PAGEFILE\n"
          "       ftpcli --server HOST --port N sendwb CONF PAGE...\n"
          "       ftpcli --server HOST [--http-port N] recvwb CONF FOLDER COMPRESSED OUT...\n");
  return 2;
}

// Polls until the state leaves 0; prints each new percent. The final state.
template <typename Poll>
int Follow(Poll poll) {
  // No percent reported so far equals -1, so the first poll prints a line even at 0%.
  int last = -1;
  for (;;) {
    int percent = 0;
    const int state = poll(percent);
    // Printed before the state is tested, so the final percent is shown even when the transfer
    // ends between two polls.
    if (percent != last) {
      printf("progress %d%%\n", percent);
      fflush(stdout);
      last = percent;
    }
    // Callers take 1 as success and any other final state as failure. The -1 of an unlisted handle
    // also ends the loop.
    if (state != 0) return state;
    usleep(200 * 1000);
  }
}

// Called directly after a start function returned 0, before another ZQFTP_ call can replace the
// text. Transfers that fail later print their own message instead.
void PrintError(const char* what) {
  std::string text;
  ZQFTP_GetLastError(text);
  fprintf(stderr, "ftpcli: %s failed: %s\n", what, text.empty() ? "no reason given" : text.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return Usage(stdout), 0;
  if (const std::string wrong = UnknownOption(argc, argv, {"--help", "--http-port", "--port", "--server"}); !wrong.empty())
    return ReportProblem(argv[0], wrong), Usage(stderr), 2;
  std::string host = "127.0.0.1";
  long port = 6999;
  // 0 means that no port is appended to the host for recvwb.
  long httpPort = 0;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    // An option is taken only when a value follows it; otherwise it lands in args and upsets the
    // argument counts tested below.
    if (!strcmp(argv[i], "--server") && i + 1 < argc) host = argv[++i];
    else if (!strcmp(argv[i], "--port") && i + 1 < argc) port = strtol(argv[++i], nullptr, 10);
    else if (!strcmp(argv[i], "--http-port") && i + 1 < argc) httpPort = strtol(argv[++i], nullptr, 10);
    else args.push_back(argv[i]);
  }
  // Text that is not a number gives port 0 and ends here. The range test also makes the narrowing
  // to 16 bits below lossless.
  if (args.empty() || port <= 0 || port > 65535) return Usage();
  const std::string& command = args[0];
  const uint16_t p = static_cast<uint16_t>(port);

  // The count includes the command word: send, CONF and FILE make 3.
  if (command == "send" && args.size() == 3) {
    uint32_t handle = 0;
    if (!ZQFTP_StartSendFile(host.c_str(), p, atoi(args[1].c_str()), args[2].c_str(), handle)) {
      PrintError("send");
      return 1;
    }
    const int state = Follow([&](int& percent) { return ZQFTP_GetFileSendProgress(handle, percent); });
    // Needed after a finished transfer too, as it stays listed until stopped. The state was saved
    // before, because the handle is unknown afterwards.
    ZQFTP_StopSendFile(handle);
    if (state != 1) {
      fprintf(stderr, "ftpcli: the upload failed\n");
      return 1;
    }
    // This handle is the server's file id, the number that recv expects as FILEID.
    printf("file id %u\n", handle);
    return 0;
  }
  if (command == "recv" && args.size() == 4) {
    // For a download the file id also serves as the handle, so the start call returns none and the
    // polls use the id itself.
    const uint32_t fileId = static_cast<uint32_t>(strtoul(args[2].c_str(), nullptr, 10));
    if (!ZQFTP_StartRecvFile(host.c_str(), p, atoi(args[1].c_str()), fileId, args[3].c_str())) {
      PrintError("recv");
      return 1;
    }
    const int state = Follow([&](int& percent) { return ZQFTP_GetFileRecvProgress(fileId, percent); });
    ZQFTP_StopRecvFile(fileId);
    if (state != 1) {
      fprintf(stderr, "ftpcli: the download failed\n");
      return 1;
    }
    printf("received %s\n", args[3].c_str());
    return 0;
  }
  if (command == "sendweb" && args.size() == 3) {
    uint32_t handle = 0;
    if (!ZQFTP_StartSendWebFile(host.c_str(), p, atoi(args[1].c_str()), args[2].c_str(), handle)) {
      PrintError("sendweb");
      return 1;
    }
    std::string url, path;
    // Both strings must be fetched while the transfer is listed; after the stop below they would
    // come back empty.
    ZQFTP_GetWebFileUrl(handle, url);
    ZQFTP_GetWebFileSrvPath(handle, path);
    printf("url %s\nserver path %s\n", url.c_str(), path.c_str());
    const int state = Follow([&](int& percent) { return ZQFTP_GetWebFileSendProgress(handle, percent); });
    ZQFTP_StopSendWebFile(handle);
    if (state != 1) {
      fprintf(stderr, "ftpcli: the web page upload failed\n");
      return 1;
    }
    return 0;
  }
  if (command == "sendwb" && args.size() >= 3) {
    // Holds pointers into the strings of args, so args must not change while the vector is in use.
    std::vector<const char*> pages;
    for (size_t i = 2; i < args.size(); ++i) pages.push_back(args[i].c_str());
    uint32_t handle = 0;
    uint8_t compressed = 0;
    if (!ZQFTP_StartSendWBFile(host.c_str(), p, atoi(args[1].c_str()), 0, pages.data(),
                               static_cast<uint16_t>(pages.size()), compressed, handle)) {
      PrintError("sendwb");
      return 1;
    }
    std::string folder;
    ZQFTP_GetWBFileSrvPath(handle, folder);
    // The uploader's output carries what recvwb needs as its FOLDER and COMPRESSED arguments.
    printf("server folder %s, compressed %u\n", folder.c_str(), compressed);
    // Follow handles a single percent, so the total is passed through and the page values are
    // dropped.
    const int state = Follow([&](int& percent) {
      int page = 0, pagePercent = 0;
      const int s = ZQFTP_GetWBFileSendProgress(handle, page, pagePercent, percent);
      return s;
    });
    ZQFTP_StopSendWBFile(handle);
    if (state != 1) {
      fprintf(stderr, "ftpcli: the whiteboard upload failed\n");
      return 1;
    }
    return 0;
  }
  // Five is the least: recvwb, CONF, FOLDER, COMPRESSED and one OUT. Each further OUT adds a page,
  // so seven arguments fetch three pages.
  if (command == "recvwb" && args.size() >= 5) {
    std::vector<const char*> files;
    for (size_t i = 4; i < args.size(); ++i) files.push_back(args[i].c_str());
    const std::string httpHost = httpPort > 0 ? host + ":" + std::to_string(httpPort) : host;
    uint32_t handle = 0;
    // The library takes the compressed flag before the files and the folder after them, so args[3]
    // is used ahead of args[2].
    if (!ZQFTP_StartRecvWBFile(httpHost.c_str(), p, atoi(args[1].c_str()), 0,
                               static_cast<uint8_t>(atoi(args[3].c_str())), files.data(),
                               static_cast<uint16_t>(files.size()), args[2].c_str(), handle)) {
      PrintError("recvwb");
      return 1;
    }
    int lastPage = -1;
    // Prints a line when the page changes, before Follow prints the total percent of the same
    // poll. lastPage lives outside the lambda to persist between polls.
    const int state = Follow([&](int& percent) {
      int page = 0, pagePercent = 0;
      const int s = ZQFTP_GetWBFileRecvProgress(handle, page, pagePercent, percent);
      if (page != lastPage) {
        printf("page %d\n", page);
        lastPage = page;
      }
      return s;
    });
    ZQFTP_StopRecvWBFile(handle);
    if (state != 1) {
      fprintf(stderr, "ftpcli: the whiteboard download failed\n");
      return 1;
    }
    return 0;
  }
  // Reached for an unknown command or a wrong argument count. Exit status 2 sets this apart from a
  // failed transfer, which gives 1.
  return Usage();
}
