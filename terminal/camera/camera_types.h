// The camera types a terminal can be set to ("CameraType" is a row of CameraTypeTable; the video
// settings dialog lists the same names) and the controller each one gets.
#pragma once
#include <memory>
#include <string>

#include "camera_control.h"

struct CameraTypeEntry {
  DWORD kind;
  char name[32];
};
inline constexpr int kCameraTypeCount = 5;
extern const CameraTypeEntry CameraTypeTable[kCameraTypeCount];

// What a controller is made with besides its type.
struct CameraControlOptions {
  DWORD captureDevice = 0;       // "VideoCaptureDev", for the SU_320 library
  std::string devicePattern = CSerialPort::kDefaultDevicePattern;  // "VideoControlDevice"
  std::string libraryFolder;     // where the camera libraries lie; empty: the program's folder
  CLogWriter* log = nullptr;     // not owned; may be null
};

// The controller of the row's kind: CViscaCamera, CSu320Camera, CSu301pCamera, CTacCamera,
// CPelcoDCamera for 0 to 4; null for any other type.
std::unique_ptr<CCameraControl> CreateCameraControl(int cameraType, const CameraControlOptions& options = {});
