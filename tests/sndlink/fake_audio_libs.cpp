/*
 * Stands in for the sound-card and audio-processing libraries through two function tables.
 * Creating a processer or group puts it in a registry that owns it until ResetFakes, so tests can
 * inspect it even after the channel has destroyed it. Starting a device runs a real thread that
 * calls back with 320-sample frames until it is stopped, which exposes races and deadlocks in the
 * caller. One lock guards the registry, another the devices, and each fake object has its own.
 */
#include "fake_audio_libs.h"

#include <chrono>
#include <cstring>

namespace {

std::mutex g_registry;
std::vector<FakeGroup*> g_groups;
std::vector<FakeProcesser*> g_processers;

FakeProcesser* P(void* h) { return static_cast<FakeProcesser*>(h); }
FakeGroup* G(void* h) { return static_cast<FakeGroup*>(h); }

unsigned char FormatCount(unsigned char) { return 3; }
// Ids are the index plus one and names are single letters: index 2 gives id 3 and "C". The buffer
// needs two bytes, for the letter and its NUL.
unsigned int FormatName(unsigned char index, unsigned char& id, char* buffer, unsigned int size, unsigned char) {
  if (index >= 3 || buffer == nullptr || size < 2) return 0;
  id = static_cast<unsigned char>(index + 1);
  buffer[0] = static_cast<char>('A' + index);
  buffer[1] = 0;
  return 1;
}
void* ProcCreate(const WAVEFORMATEX&) {
  auto* p = new FakeProcesser;
  // Starting values of a new processer, so that reading 8 gives 6 before anything is set.
  p->params[7] = 0;
  p->params[8] = 6;
  std::lock_guard<std::mutex> l(g_registry);
  g_processers.push_back(p);
  return p;
}
void ProcDestroy(void*& h) { h = nullptr; }  // kept for inspection; freed by ResetFakes
// Copies a whole int, so out must point to one; ids outside 0 to 15 are refused.
int ProcGet(void* h, int id, void* out) {
  if (h == nullptr || out == nullptr || id < 0 || id >= 16) return 0;
  std::lock_guard<std::mutex> l(P(h)->lock);
  std::memcpy(out, &P(h)->params[id], sizeof(int));
  return 1;
}
int ProcSet(void* h, int id, void* value) {
  if (h == nullptr || value == nullptr || id < 0 || id >= 16) return 0;
  std::lock_guard<std::mutex> l(P(h)->lock);
  std::memcpy(&P(h)->params[id], value, sizeof(int));
  return 1;
}
int ProcProcess(void* h, AUDIO_STREAM_HEAD& head) {
  // The payload is one marker byte plus the PCM unchanged: 640 bytes in give 641 out, so an output
  // buffer of 640 is refused.
  if (h == nullptr || head.dwPcmLength + 1 > head.dwOutCapacity) return 0;
  std::lock_guard<std::mutex> l(P(h)->lock);
  head.pOutBuffer[0] = 0xA5;
  std::memcpy(head.pOutBuffer + 1, head.pPcmData, head.dwPcmLength);
  head.dwPayloadLength = head.dwPcmLength + 1;
  ++P(h)->processed;
  return 1;
}
void* GroupCreate(int) {
  auto* g = new FakeGroup;
  std::lock_guard<std::mutex> l(g_registry);
  g_groups.push_back(g);
  return g;
}
void GroupDestroy(void*& h) {
  // Only marks the group. The memory stays valid until ResetFakes, so a late Write or Read can
  // detect the flag instead of touching freed memory.
  if (h) G(h)->destroyed = true;
  h = nullptr;
}
void EnableEnergy(void*, int) {}
int Add(void* h, uint32_t id) {
  std::lock_guard<std::mutex> l(G(h)->lock);
  // The event is logged even when the id is already there; the return value tells the difference,
  // 1 for a new source and 0 for a repeated one.
  G(h)->events.push_back("add " + std::to_string(id));
  return G(h)->sources.insert(id).second ? 1 : 0;
}
int Remove(void* h, uint32_t id) {
  std::lock_guard<std::mutex> l(G(h)->lock);
  G(h)->events.push_back("remove " + std::to_string(id));
  return G(h)->sources.erase(id) ? 1 : 0;
}
int Exists(void* h, uint32_t id) {
  std::lock_guard<std::mutex> l(G(h)->lock);
  return G(h)->sources.count(id) ? 1 : 0;
}
void SetVolume(void*, uint32_t, int) {}
int GetVolume(void*, uint32_t) { return 50; }
int SourceEnergy(void*, uint32_t) { return 7; }
int Energy(void*) { return 9; }
int NetState(void*& h, uint32_t id, FEC_NET_STATE* out, char*) {
  std::lock_guard<std::mutex> l(G(h)->lock);
  const auto it = G(h)->states.find(id);
  // An answer needs both a source that is present and a state stored for it; otherwise out is left
  // untouched.
  if (G(h)->sources.count(id) == 0 || it == G(h)->states.end()) return 0;
  *out = it->second;
  return 1;
}
int Write(void* h, uint32_t id, uint32_t seq, unsigned char* payload, unsigned int length) {
  std::lock_guard<std::mutex> l(G(h)->lock);
  if (G(h)->destroyed) std::abort();  // a write into a destroyed group is the fault under test
  // A write for an unknown source is dropped without an event, so writes holds accepted payloads
  // only.
  if (G(h)->sources.count(id) == 0) return 0;
  G(h)->events.push_back("write " + std::to_string(id));
  G(h)->writes.push_back({id, seq, std::string(reinterpret_cast<char*>(payload), length)});
  return 1;
}
unsigned int Read(void* h, unsigned char* buffer, unsigned int bytes) {
  if (G(h)->destroyed) std::abort();
  // Every byte becomes 1, so played data can be told from the zeros of silence.
  std::memset(buffer, 1, bytes);
  ++G(h)->reads;
  return bytes;
}

// The sound-card fake.
struct Device {
  std::thread thread;
  std::atomic<bool> stop{false};
};
// Held while a device thread is joined, as in StopCap. A callback that itself starts or stops a
// device would therefore wait for this lock while the join waits for the callback.
std::mutex g_devLock;  // guards the two devices (the real library's lock)
Device g_capture, g_play;
// Read again after each callback, so a new period also reaches a device that is already running.
std::atomic<int> g_periodUs{1000};
std::atomic<int> g_inits{0};

// Returns only when no callback is running any more. It must not run on the device's own thread,
// which cannot join itself, and stop is cleared only after the join, or the loop could miss it.
void StopDevice(Device& d) {
  d.stop = true;
  if (d.thread.joinable()) d.thread.join();
  d.stop = false;
}
int StartDevice(Device& d, void* user, AudioDataCallback cb) {
  // A running thread has to be joined first: assigning to a joinable std::thread ends the program.
  // This also makes a second start a restart.
  StopDevice(d);
  d.thread = std::thread([&d, user, cb] {
    short frame[320];
    // A ramp from 0 to 319, filled once per start, so anything a play callback writes into the
    // frame is still there in the next round.
    for (int i = 0; i < 320; ++i) frame[i] = static_cast<short>(i);
    while (!d.stop.load()) {
      cb(user, nullptr, frame, sizeof frame);
      std::this_thread::sleep_for(std::chrono::microseconds(g_periodUs.load()));
    }
  });
  return 1;
}
int SInit(int, int) {
  std::lock_guard<std::mutex> l(g_devLock);
  ++g_inits;
  return 1;
}
int SRelease() {
  std::lock_guard<std::mutex> l(g_devLock);
  StopDevice(g_capture);
  StopDevice(g_play);
  return 1;
}
int Count() { return 2; }
int Name(int index, char* buffer, int size) {
  // Five bytes are "sim0" with its NUL.
  if (index < 0 || index > 1 || size < 5) return 0;
  std::strcpy(buffer, index ? "sim1" : "sim0");
  return 1;
}
int StartCap(int, void* user, AudioDataCallback cb, const char* access) {
  // Refused before the running device is touched, so a failed start leaves an earlier one going.
  if (access == nullptr) return 0;
  std::lock_guard<std::mutex> l(g_devLock);
  return StartDevice(g_capture, user, cb);
}
int StopCap() {
  std::lock_guard<std::mutex> l(g_devLock);
  StopDevice(g_capture);
  return 1;
}
int StartPl(int, void* user, AudioDataCallback cb, const char* access) {
  if (access == nullptr) return 0;
  std::lock_guard<std::mutex> l(g_devLock);
  return StartDevice(g_play, user, cb);
}
int StopPl() {
  std::lock_guard<std::mutex> l(g_devLock);
  StopDevice(g_play);
  return 1;
}
int SetOn(int on) { return on ? 1 : 0; }

}  // namespace

const SndworksApi& FakeSndworks() {
  // A function-local static is built once, even with several threads calling, and the returned
  // reference stays valid for the rest of the run.
  static const SndworksApi api = [] {
    SndworksApi a;
    a.GetEncodeFormatCount = FormatCount;
    a.GetEncodeFormatName = FormatName;
    a.ProcesserCreate = ProcCreate;
    a.ProcesserDestroy = ProcDestroy;
    a.ProcesserGetParam = ProcGet;
    a.ProcesserSetParam = ProcSet;
    a.ProcesserProcess = ProcProcess;
    a.GroupCreate = GroupCreate;
    a.GroupDestroy = GroupDestroy;
    a.GroupEnableCalEnergy = EnableEnergy;
    a.GroupAddSource = Add;
    a.GroupRemoveSource = Remove;
    a.GroupSourceIsExist = Exists;
    a.GroupSetSourceVolume = SetVolume;
    a.GroupGetSourceVolume = GetVolume;
    a.GroupGetSourceEnergy = SourceEnergy;
    a.GroupGetEnergy = Energy;
    a.GroupGetNetState = NetState;
    a.GroupWriteSource = Write;
    a.GroupReadData = Read;
    return a;
  }();
  return api;
}

const SndioApi& FakeSndio() {
  static const SndioApi api = [] {
    SndioApi a;
    a.Init = SInit;
    a.Release = SRelease;
    a.GetCapDevicesCount = Count;
    a.GetCapDeviceName = Name;
    a.GetPlayDevicesCount = Count;
    a.GetPlayDeviceName = Name;
    a.StartCapture = StartCap;
    a.StopCapture = StopCap;
    a.StartPlay = StartPl;
    a.StopPlay = StopPl;
    a.SetAEC = SetOn;
    a.SetVolumeControl = SetOn;
    return a;
  }();
  return api;
}

// Returns a copy of the list made under the lock; the pointers in it are valid until ResetFakes.
std::vector<FakeGroup*> FakeGroups() {
  std::lock_guard<std::mutex> l(g_registry);
  return g_groups;
}
std::vector<FakeProcesser*> FakeProcessers() {
  std::lock_guard<std::mutex> l(g_registry);
  return g_processers;
}
void ResetFakes() {
  // The device threads are joined before the objects are deleted, since their callbacks may still
  // use them. It also comes before the registry lock, because a callback waiting for that lock
  // would never let the join finish.
  SRelease();
  std::lock_guard<std::mutex> l(g_registry);
  for (auto* g : g_groups) delete g;
  for (auto* p : g_processers) delete p;
  g_groups.clear();
  g_processers.clear();
}
void SetFakeDevicePeriod(int periodUs) { g_periodUs = periodUs; }
// Counts every Init since the program started; ResetFakes does not clear it, so a test should
// compare the value before and after.
int FakeSndioInitCount() { return g_inits.load(); }
