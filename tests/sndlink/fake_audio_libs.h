// Stand-ins for the sound-card and processing libraries, as the function tables sndlink binds.
// Processers and groups are real objects (several channels may share the tables); the sound-card
// fake keeps one global device pair whose threads call the entries like the real device threads.
#pragma once
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio_libs.h"

struct FakeProcesser {
  std::mutex lock;
  int params[16] = {};
  std::atomic<int> processed{0};
};

struct FakeWrite {
  uint32_t id;
  uint32_t sequence;
  std::string payload;
};

struct FakeGroup {
  std::mutex lock;
  std::set<uint32_t> sources;
  std::vector<FakeWrite> writes;
  std::vector<std::string> events;  // "add 7", "write 7", "remove 7"
  std::map<uint32_t, FEC_NET_STATE> states;
  std::atomic<int> reads{0};
  std::atomic<bool> destroyed{false};
};

// The processing library: a payload is one marker byte 0xA5 then the PCM bytes unchanged.
const SndworksApi& FakeSndworks();
// Every group and processer ever made (kept alive for inspection until ResetFakes).
std::vector<FakeGroup*> FakeGroups();
std::vector<FakeProcesser*> FakeProcessers();
void ResetFakes();

// The sound-card library: starts run a thread that calls the entry every `periodUs` microseconds
// with 640-byte frames until stopped; Release stops and joins both, like the real library.
const SndioApi& FakeSndio();
void SetFakeDevicePeriod(int periodUs);
int FakeSndioInitCount();
