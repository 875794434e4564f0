/*
 * Loads a camera model's library, looks up its entry points by name and turns pan and tilt
 * operations into calls through them. The function pointers are bound once, in the constructors,
 * and are valid only while the library member keeps its handle open. Calls go through a null test,
 * so a partly usable library still serves the operations it has.
 */
#include "library_cameras.h"

#include <dlfcn.h>

#include "paths.h"

CCameraLibrary::CCameraLibrary(const std::string& folder, const char* fileName, CLogWriter* log) {
  const std::string path = (folder.empty() ? GetAppDir() : folder) + fileName;
  // An absolute path: dlopen then loads exactly this file and searches nowhere else.
  if (path.empty() || path[0] != '/') {
    if (log) log->Log(1, "camera library %s is not an absolute path; not loaded\n", path.c_str());
    return;
  }
  // RTLD_NOW makes unresolved functions fail here instead of during a camera move; RTLD_LOCAL
  // keeps the library's symbols from serving libraries loaded later.
  m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m_handle && log) log->Log(1, "camera library %s cannot be loaded: %s\n", path.c_str(), dlerror());
}

CCameraLibrary::~CCameraLibrary() {
  if (m_handle) dlclose(m_handle);
}

void* CCameraLibrary::Symbol(const char* name) const { return m_handle ? dlsym(m_handle, name) : nullptr; }

namespace {

// Fn is deduced from the member passed in, so the member's declaration alone fixes the signature
// the entry point is called with.
template <typename Fn>
void Bind(const CCameraLibrary& library, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(library.Symbol(name));
}

}  // namespace

CSu301pCamera::CSu301pCamera(const std::string& folder, CLogWriter* log) : m_library(folder, kSu301pLibrary, log) {
  SetLogWriter(log);
  Bind(m_library, "MotoUp", m_pfnMotoUp);
  Bind(m_library, "MotoDown", m_pfnMotoDown);
  Bind(m_library, "MotoRight", m_pfnMotoRight);
  Bind(m_library, "MotoLeft", m_pfnMotoLeft);
  Bind(m_library, "OpenCam", m_pfnOpenCam);
  Bind(m_library, "CloseCam", m_pfnCloseCam);
  Bind(m_library, "GetCamNum", m_pfnGetCamNum);
  Bind(m_library, "GetCamName", m_pfnGetCamName);
}

// Each move asks for the name again and opens camera 0 before the motion. The result 1 says that
// the motion was called, not that the camera moved, since the library's own results are not looked
// at.
BOOL CSu301pCamera::Move(MotoFn motion) {
  if (m_pfnGetCamNum) m_pfnGetCamNum();  // its count is not used
  if (m_pfnGetCamName) {
    char name[kCamNameSize] = {};
    m_pfnGetCamName(0, name);
    // The library may fill the whole buffer: it is read only up to its last byte.
    name[kCamNameSize - 1] = '\0';
    // Logged only when the name changes, so repeated moves do not fill the log.
    if (m_camName != name) {
      m_camName = name;
      if (m_log) m_log->Log(2, "camera library reports camera 0 as \"%s\"\n", m_camName.c_str());
    }
  }
  if (m_pfnOpenCam) m_pfnOpenCam(0);
  if (!motion) {
    if (m_pfnCloseCam) m_pfnCloseCam();
    return 0;
  }
  motion();
  return 1;
}

CSu320Camera::CSu320Camera(DWORD device, const std::string& folder, CLogWriter* log)
    : m_dwDevice(device), m_library(folder, kSu320Library, log) {
  SetLogWriter(log);
  Bind(m_library, "ZX_Control", m_pfnControl);
}

// The device index goes with every command: PanLeft on device 1 calls ZX_Control(2, 1).
BOOL CSu320Camera::Control(DWORD command) {
  if (!m_pfnControl) return 0;
  m_pfnControl(command, m_dwDevice);
  return 1;
}
