// collab_pair --documents: 甲 opens a JPEG, a .wbf and a PDF as whiteboard pages; 乙 follows and
// downloads each page's pictures from the fake file server.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "fake_fileserver.h"
#include "fake_mcu.h"

namespace pairdocs {

// collab_pair's own helpers: start a collab_demo, wait for it, read and write files.
struct PairCalls {
  pid_t (*startDemo)(const std::string& program, const std::string& home, const std::string& user, uint16_t port,
                     const std::string& script, const std::string& shots, const std::vector<std::string>& flags);
  int (*waitDemo)(pid_t pid, std::chrono::steady_clock::time_point deadline);
  std::string (*readFile)(const std::string& path);
  bool (*writeFile)(const std::string& path, const std::string& text);
};

// Starts both servers and both terminals in `dir`; 0 when 乙's pages equal 甲's for each document,
// every picture arrived, the listed documents reached the document store and 甲 saved its page.
int RunDocuments(const std::string& dir, const std::string& shots, fakemcu::CFakeMcu& mcu,
                 fakefs::CFakeFileServer& files, const PairCalls& calls);

}  // namespace pairdocs
