// Fuzz entry over the player engine: a record file read back from disk (written into the entry's
// temporary folder) played through the file parser thread, its chunk reader and stream readers
// into the headless player windows, on a virtual clock so that no record waits. Inputs whose size
// is a multiple of 3 also seek to the middle before the first record, which replays the file from
// its start.
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "fuzz_entry.h"
#include "headless_player_sink.h"
#include "paths.h"
#include "rec_file_parser.h"
#include "smr_seeds.h"
#include "wb_log.h"

namespace {

std::mutex g_lock;
std::condition_variable g_cv;
unsigned int g_message = 0;

bool Post(HWND, unsigned int message) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_message = message;
  g_cv.notify_all();
  return true;
}

void Setup() {
  static const bool done = [] {
    // Whiteboard pages keep their pictures under the data folder: keep them in the entry's
    // temporary folder. Bad input is the point here: the whiteboard's log stays quiet.
    setenv("CONFDESK_HOME", FuzzTempFolder().c_str(), 1);
    WBLog().SetFlags(0);
    return true;
  }();
  (void)done;
}

}  // namespace

std::vector<std::string> FuzzSeeds() { return smr_seeds::Files(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  const std::string path = FuzzTempFolder() + "input.smr";
  if (!FuzzWriteFile(path, data, size)) return 0;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    g_message = 0;
  }
  CHeadlessPlayerSink sink;
  CManualClock clock;
  CRecFileParser* parserPtr = nullptr;
  bool seek = size % 3 == 0;
  CRecFileParser::Options options;
  options.clock = &clock;
  options.virtualClock = &clock;
  options.poster = &Post;
  options.beforeRecord = [&](uint32_t) {
    if (!seek || !parserPtr) return;
    seek = false;
    parserPtr->SetCurTime(parserPtr->TotalTime() / 2);
  };
  CRecFileParser parser(sink, options);
  parserPtr = &parser;
  if (parser.StartPlay(reinterpret_cast<HWND>(1), path)) {
    parser.FindEmbeddedFile(1, 2);
    std::unique_lock<std::mutex> lock(g_lock);
    g_cv.wait(lock, [] { return g_message != 0; });
    lock.unlock();
    uint8_t picture[64];
    parser.ReadEmbeddedFile(1, 2, picture, sizeof picture);
    parser.StopPlay();
    sink.DescribeLayout();
    sink.DescribeBoard();
  }
  DeleteFolderContents(FuzzTempFolder().c_str());
  return 0;
}
