// sndworks_soak [--seconds 30]: one writer thread (capture processer -> payloads -> source group),
// one reader thread (ReadData every frame) and one control thread (meters, volumes, FEC types,
// noise levels, statistics) on the exported functions for the given time. Meant to be run from
// a ThreadSanitizer build; prints the work done.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "program_usage.h"
#include "sndworks.h"

// Sets up one source group and one processer, then lets three threads call into them at once with
// no locking of its own, so any synchronisation has to come from the called functions. The threads
// share the two handles, a stop flag and the work counters, the last two being atomic. Main sleeps
// for the chosen time, raises the flag and joins every thread before it destroys the handles.
constexpr const char* kUsage =
    "usage: sndworks_soak [--seconds 1..3600]\n";

int main(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return PrintUsage(kUsage);
  if (const std::string wrong = UnknownOption(argc, argv, {"--help", "--seconds"}); !wrong.empty())
    return UsageError(argv[0], wrong, kUsage);
  int seconds = 30;
  if (argc == 3 && std::strcmp(argv[1], "--seconds") == 0) seconds = std::atoi(argv[2]);
  // Text that is not a number becomes 0 through atoi and is turned away here too.
  if (seconds < 1 || seconds > 3600) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  void* g = ZQAudio_SourceGroup_Create(16000);
  tWAVEFORMATEX capture{1, 1, 16000, 32000, 2, 16, 0};
  void* p = ZQAudio_Processer_Create(capture);
  if (!g || !p) return 1;
  int fmt = 6, fec = 1;
  ZQAudio_Processer_SetParam(p, 10, &fmt);
  ZQAudio_Processer_SetParam(p, 7, &fec);
  ZQAudio_SourceGroup_AddSource(g, 1);
  std::atomic<bool> stop{false};
  std::atomic<long> written{0}, reads{0}, controls{0};
  std::thread writer([&] {
    std::vector<short> pcm(320);
    std::vector<uint8_t> out(4096);
    for (uint32_t seq = 1; !stop; ++seq) {
      // The cast keeps the low 16 bits, so the ramp wraps into a full-range signal: in frame 1,
      // sample 0 is 31040 and sample 18 is 32786, stored as -32750.
      for (int i = 0; i < 320; ++i) pcm[i] = static_cast<short>((seq * 320 + i) * 97);
      AUDIO_STREAM_HEAD h{reinterpret_cast<uint8_t*>(pcm.data()), 640, 0, out.data(), 4096, 0};
      ZQAudio_Processer_Process(p, h);
      // Every 17th sequence number is left unwritten, which gives the receiving side regular gaps
      // as if payloads had been lost.
      if (h.dwPayloadLength && seq % 17) ZQAudio_SourceGroup_WriteSource(g, 1, seq, out.data(), h.dwPayloadLength);
      ++written;
    }
  });
  std::thread reader([&] {
    std::vector<uint8_t> buf(640);
    while (!stop) {
      ZQAudio_SourceGroup_ReadData(g, buf.data(), 640);
      ++reads;
    }
  });
  std::thread control([&] {
    for (int i = 0; !stop; ++i) {
      // The differing cycle lengths keep changing which settings meet. The format is applied only
      // every 50th round, so 12 is set at rounds 0, 150, 300 and 6 at the other multiples of 50.
      int on = i & 1, type = i % 6, level = i % 5, preset = i % 4, format = i % 3 == 0 ? 12 : 6;
      ZQAudio_SourceGroup_EnableSourceCalEnergy(g, 1, on);
      ZQAudio_SourceGroup_EnableCalEnergy(g, !on);
      ZQAudio_SourceGroup_GetEnergy(g);
      ZQAudio_SourceGroup_GetSourceEnergy(g, 1);
      ZQAudio_SourceGroup_SetSourceVolume(g, 1, 40 + i % 80);
      ZQAudio_Processer_SetParam(p, 5, &on);
      ZQAudio_Processer_SetParam(p, 7, &type);
      ZQAudio_Processer_SetParam(p, 1, &level);
      ZQAudio_Processer_SetParam(p, 3, &preset);
      if (i % 50 == 0) ZQAudio_Processer_SetParam(p, 10, &format);
      int out = 0;
      ZQAudio_Processer_GetParam(p, 6, &out);
      FEC_NET_STATE st{};
      char text[256];
      ZQAudio_SourceGroup_GetNetState(g, 1, &st, text);
      // Between these two calls the source is absent while the other threads keep writing and
      // reading, so that moment is exercised as well.
      if (i % 200 == 0) {
        ZQAudio_SourceGroup_RemoveSource(g, 1);
        ZQAudio_SourceGroup_AddSource(g, 1);
      }
      ++controls;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  // The threads use the handles and main's locals by reference, so all joins must come before the
  // destroy calls.
  writer.join();
  reader.join();
  control.join();
  ZQAudio_Processer_Destroy(p);
  ZQAudio_SourceGroup_Destroy(g);
  std::printf("%d s: %ld frames processed, %ld reads, %ld control rounds\n", seconds, written.load(), reads.load(),
              controls.load());
  return 0;
}
