// The two controllers that call a camera model's own library, loaded with dlopen by absolute path
// from the program's folder (never through the library search path, where another library could
// be planted): "CDLL_301P.so" of the model "SU_301P" and "CDll.so" of the model "SU_320". Every
// entry point is optional; a missing library or entry point makes its operations return 0. Zoom
// and Stop are the base's (they do nothing) for either model. The libraries stay loaded for the controller's life.
#pragma once
#include <string>

#include "camera_control.h"

inline constexpr const char* kSu301pLibrary = "CDLL_301P.so";
inline constexpr const char* kSu320Library = "CDll.so";

// A library loaded for an object's life; null when it could not be loaded.
class CCameraLibrary {
 public:
  // folder ends with '/'; empty means the program's folder.
  CCameraLibrary(const std::string& folder, const char* fileName, CLogWriter* log);
  ~CCameraLibrary();
  CCameraLibrary(const CCameraLibrary&) = delete;
  CCameraLibrary& operator=(const CCameraLibrary&) = delete;
  bool IsLoaded() const { return m_handle != nullptr; }
  void* Symbol(const char* name) const;

 private:
  void* m_handle = nullptr;
};

class CSu301pCamera final : public CCameraControl {
 public:
  explicit CSu301pCamera(const std::string& folder = {}, CLogWriter* log = nullptr);
  BOOL PanLeft() override { return Move(m_pfnMotoLeft); }
  BOOL PanRight() override { return Move(m_pfnMotoRight); }
  BOOL TiltUp() override { return Move(m_pfnMotoUp); }
  BOOL TiltDown() override { return Move(m_pfnMotoDown); }

  static constexpr size_t kCamNameSize = 512;

 private:
  using MotoFn = void (*)();
  BOOL Move(MotoFn motion);

  CCameraLibrary m_library;
  MotoFn m_pfnMotoUp = nullptr, m_pfnMotoDown = nullptr, m_pfnMotoRight = nullptr, m_pfnMotoLeft = nullptr;
  bool (*m_pfnOpenCam)(int) = nullptr;
  bool (*m_pfnCloseCam)() = nullptr;
  int (*m_pfnGetCamNum)() = nullptr;
  bool (*m_pfnGetCamName)(int, char*) = nullptr;
  std::string m_camName;  // the name the library last gave, for the log
};

class CSu320Camera final : public CCameraControl {
 public:
  // device: the capture device index ("VideoCaptureDev") passed with every command.
  explicit CSu320Camera(DWORD device, const std::string& folder = {}, CLogWriter* log = nullptr);
  BOOL PanLeft() override { return Control(2); }
  BOOL PanRight() override { return Control(3); }
  BOOL TiltUp() override { return Control(0); }
  BOOL TiltDown() override { return Control(1); }

 private:
  BOOL Control(DWORD command);

  DWORD m_dwDevice;
  CCameraLibrary m_library;
  void (*m_pfnControl)(DWORD, DWORD) = nullptr;
};
