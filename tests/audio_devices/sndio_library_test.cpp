/*
 * Loads the sound library at run time and drives it through its exported functions on a simulated
 * card, then checks with nm what it exports. The fixture loads the library once for its tests, so
 * a manager created by one test would still be there in the next; each test ends with none.
 * Callbacks run on the library's threads and only bump global atomic counters, which the test
 * thread polls. Refused calls are checked by return value and by the text they leave in the log.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "sndio.h"
#include "scratch_folder.h"

namespace {

// The library as its callers bind it: loaded at run time, each export looked up by name. The
// application folder and the backend are chosen before it loads.
class SndioLibrary : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_home = std::make_unique<CScratchFolder>("sndio_home");
    ASSERT_FALSE(s_home->Dir().empty());
    setenv("CONFDESK_HOME", s_home->Dir().c_str(), 1);
    setenv("SNDIO_BACKEND", "sim", 1);
    // RTLD_NOW resolves every symbol here, so a missing dependency fails the load, not a later
    // call; RTLD_LOCAL keeps the exports reachable only through the handle.
    s_handle = dlopen(SNDIO_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(s_handle, nullptr) << dlerror();
  }
  static void TearDownTestSuite() {
    if (s_handle) dlclose(s_handle);
    s_home.reset();
  }
  // dlsym gives only an address, so F must match the export's real signature; nothing checks it.
  template <class F>
  static F Get(const char* name) {
    void* p = dlsym(s_handle, name);
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<F>(p);
  }
  // Reads the whole log again on each call. Lines from earlier tests stay in it, so a match shows
  // only that the text was written at some point.
  static std::string Log() {
    std::ifstream in(s_home->Path("libsndio-conf.log"));
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static void* s_handle;
  static std::unique_ptr<CScratchFolder> s_home;
};
void* SndioLibrary::s_handle = nullptr;
std::unique_ptr<CScratchFolder> SndioLibrary::s_home;

std::atomic<int> g_captures{0};
std::atomic<int> g_badLength{0};
int OnCapture(void*, void*, short*, int length) {
  // Lengths are in bytes: 20 ms at 16000 Hz is 320 samples of two bytes, 640.
  if (length != 640) ++g_badLength;
  ++g_captures;
  return 0;
}
int OnPlay(void*, void*, short* samples, int length) {
  // A sawtooth from -1500 to 1499: sample 30 is 1410, and sample 31 wraps to -1493.
  for (int i = 0; i < length / 2; ++i) samples[i] = short((i * 97) % 3000 - 1500);
  return length;
}

// n is a total since the counter was last zeroed, not a number of further captures.
bool WaitCaptures(int n) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (g_captures < n)
    if (std::chrono::steady_clock::now() > limit) return false;
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

}  // namespace

TEST_F(SndioLibrary, ExportsWithoutManagerAndBadRate) {
  auto init = Get<int (*)(int, int)>("ZQAUDIO_Init");
  auto release = Get<int (*)()>("ZQAUDIO_Release");
  auto count = Get<int (*)()>("ZQAUDIO_GetCapDevicesCount");
  auto start = Get<int (*)(int, void*, AudioDataCallback, const char*)>("ZQAUDIO_StartCapture");
  auto setAec = Get<int (*)(int)>("ZQAUDIO_SetAEC");
  EXPECT_EQ(release(), 1);
  EXPECT_NE(Log().find("ZQAUDIO_Release success!"), std::string::npos);
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(start(-1, nullptr, &OnCapture, SNDIO_CAPTURE_ACCESS), 0);
  EXPECT_EQ(setAec(1), 0);
  EXPECT_NE(Log().find("<ZQAUDIO_StartCapture>,called without ZQAUDIO_Init"), std::string::npos);
  EXPECT_EQ(init(0, 8000), 0);
  EXPECT_NE(Log().find("sample rate 8000 is not supported"), std::string::npos);
  EXPECT_EQ(count(), 0);  // no manager was left behind
}

TEST_F(SndioLibrary, CaptureOnSimulatedCardAndInitTwice) {
  auto init = Get<int (*)(int, int)>("ZQAUDIO_Init");
  auto release = Get<int (*)()>("ZQAUDIO_Release");
  auto count = Get<int (*)()>("ZQAUDIO_GetCapDevicesCount");
  auto name = Get<int (*)(int, char*, int)>("ZQAUDIO_GetCapDeviceName");
  auto startCapture = Get<int (*)(int, void*, AudioDataCallback, const char*)>("ZQAUDIO_StartCapture");
  auto startPlay = Get<int (*)(int, void*, AudioDataCallback, const char*)>("ZQAUDIO_StartPlay");
  auto stopCapture = Get<int (*)()>("ZQAUDIO_StopCapture");
  ASSERT_EQ(init(0, 16000), 1);
  EXPECT_EQ(count(), 1);
  char buffer[64];
  EXPECT_GT(name(0, buffer, sizeof buffer), 0);
  // The counter is global, so captures from an earlier run would otherwise satisfy the wait.
  g_captures = 0;
  ASSERT_EQ(startPlay(-1, nullptr, &OnPlay, SNDIO_PLAY_ACCESS), 1);
  EXPECT_EQ(startCapture(-1, nullptr, &OnCapture, "wrong"), 0);
  EXPECT_EQ(startCapture(-1, nullptr, &OnCapture, nullptr), 0);
  EXPECT_EQ(count(), 1);
  ASSERT_EQ(startCapture(-1, nullptr, &OnCapture, SNDIO_CAPTURE_ACCESS), 1);
  ASSERT_TRUE(WaitCaptures(20));
  // A second Init stops the first manager's devices and leaves one manager.
  ASSERT_EQ(init(0, 16000), 1);
  const int after = g_captures;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(g_captures, after);
  ASSERT_EQ(startCapture(-1, nullptr, &OnCapture, SNDIO_CAPTURE_ACCESS), 1);
  // The counter was not zeroed after the second Init, so the wait is relative to the count taken
  // then.
  ASSERT_TRUE(WaitCaptures(after + 10));
  EXPECT_EQ(stopCapture(), 1);
  EXPECT_EQ(release(), 1);
  const int stopped = g_captures;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(g_captures, stopped);
  EXPECT_EQ(g_badLength, 0);
  EXPECT_NE(Log().find("ZQAUDIO_Init success!"), std::string::npos);
  EXPECT_NE(Log().find("<CMMAudioManager::StartCapture>,szID Error\n"), std::string::npos);
}

TEST(SndioExports, OnlyTheFamilyIsExported) {
  FILE* p = popen("nm -D --defined-only '" SNDIO_LIBRARY_PATH "'", "r");
  ASSERT_NE(p, nullptr);
  char line[512];
  int family = 0;
  std::string others;
  while (fgets(line, sizeof line, p)) {
    std::string s(line);
    // The leading space ties the match to the start of the symbol name; a name with the prefix
    // further in counts as a stray export.
    if (s.find(" ZQAUDIO_") != std::string::npos)
      ++family;
    else
      others += s;
  }
  const int status = pclose(p);
  // A failing nm that still listed family symbols is not skipped; the checks below judge its
  // output.
  if (status != 0 && family == 0) GTEST_SKIP() << "nm is not available";
  EXPECT_EQ(family, 12);
  EXPECT_EQ(others, "");
}
