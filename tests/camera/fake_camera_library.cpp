// A stand-in for the two camera models' libraries: every entry point records its call, and
// FakeCamCalls() returns the record ("name(args);" each). Built twice per model: a full library and
// one without some entry points (FAKE_PARTIAL).
#include <cstdint>
#include <cstring>
#include <string>

namespace {
std::string g_calls;
[[maybe_unused]] void Record(const std::string& call) { g_calls += call + ";"; }
}  // namespace

extern "C" {

__attribute__((visibility("default"))) const char* FakeCamCalls() { return g_calls.c_str(); }
__attribute__((visibility("default"))) void FakeCamReset() { g_calls.clear(); }

#if defined(FAKE_SU301P)
__attribute__((visibility("default"))) void MotoUp() { Record("MotoUp()"); }
__attribute__((visibility("default"))) void MotoDown() { Record("MotoDown()"); }
__attribute__((visibility("default"))) void MotoRight() { Record("MotoRight()"); }
__attribute__((visibility("default"))) bool OpenCam(int index) {
  Record("OpenCam(" + std::to_string(index) + ")");
  return true;
}
__attribute__((visibility("default"))) bool CloseCam() {
  Record("CloseCam()");
  return true;
}
__attribute__((visibility("default"))) int GetCamNum() {
  Record("GetCamNum()");
  return 1;
}
#if !defined(FAKE_PARTIAL)
__attribute__((visibility("default"))) void MotoLeft() { Record("MotoLeft()"); }
// Fills the whole buffer without a terminating NUL, as a careless library may.
__attribute__((visibility("default"))) bool GetCamName(int index, char* name) {
  Record("GetCamName(" + std::to_string(index) + ")");
  std::memset(name, 'N', 512);
  return true;
}
#endif
#endif

#if defined(FAKE_SU320) && !defined(FAKE_PARTIAL)
__attribute__((visibility("default"))) void ZX_Control(uint32_t command, uint32_t value) {
  Record("ZX_Control(" + std::to_string(command) + "," + std::to_string(value) + ")");
}
#endif

}  // extern "C"
