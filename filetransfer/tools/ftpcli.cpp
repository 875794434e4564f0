// ftpcli: sends or fetches files through libfilerelay, printing the progress as it goes.
//   ftpcli --server HOST --port N send CONF FILE
//   ftpcli --server HOST --port N recv CONF FILEID OUT
//   ftpcli --server HOST --port N sendweb CONF PAGEFILE
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filerelay.h"

namespace {

int Usage() {
  fprintf(stderr,
          "usage: ftpcli --server HOST --port N send CONF FILE\n"
          "       ftpcli --server HOST --port N recv CONF FILEID OUT\n"
          "       ftpcli --server HOST --port N sendweb CONF PAGEFILE\n");
  return 2;
}

// Polls until the state leaves 0; prints each new percent. The final state.
template <typename Poll>
int Follow(Poll poll) {
  int last = -1;
  for (;;) {
    int percent = 0;
    const int state = poll(percent);
    if (percent != last) {
      printf("progress %d%%\n", percent);
      fflush(stdout);
      last = percent;
    }
    if (state != 0) return state;
    usleep(200 * 1000);
  }
}

void PrintError(const char* what) {
  std::string text;
  ZQFTP_GetLastError(text);
  fprintf(stderr, "ftpcli: %s failed: %s\n", what, text.empty() ? "no reason given" : text.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  long port = 6999;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--server") && i + 1 < argc) host = argv[++i];
    else if (!strcmp(argv[i], "--port") && i + 1 < argc) port = strtol(argv[++i], nullptr, 10);
    else args.push_back(argv[i]);
  }
  if (args.empty() || port <= 0 || port > 65535) return Usage();
  const std::string& command = args[0];
  const uint16_t p = static_cast<uint16_t>(port);

  if (command == "send" && args.size() == 3) {
    uint32_t handle = 0;
    if (!ZQFTP_StartSendFile(host.c_str(), p, atoi(args[1].c_str()), args[2].c_str(), handle)) {
      PrintError("send");
      return 1;
    }
    const int state = Follow([&](int& percent) { return ZQFTP_GetFileSendProgress(handle, percent); });
    ZQFTP_StopSendFile(handle);
    if (state != 1) {
      fprintf(stderr, "ftpcli: the upload failed\n");
      return 1;
    }
    printf("file id %u\n", handle);
    return 0;
  }
  if (command == "recv" && args.size() == 4) {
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
  return Usage();
}
