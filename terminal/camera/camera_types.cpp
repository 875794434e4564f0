/*
 * Maps a configured camera type to its controller through the table, then gives the new controller
 * its log and device pattern.
 */
#include "camera_types.h"

#include "library_cameras.h"
#include "serial_cameras.h"

const CameraTypeEntry CameraTypeTable[kCameraTypeCount] = {
    {0, "SONY  VISCA"}, {1, "SU_320"}, {2, "SU_301P"}, {3, "TAC"}, {4, "PELCO_D"},
};

std::unique_ptr<CCameraControl> CreateCameraControl(int cameraType, const CameraControlOptions& options) {
  // The type comes from the settings, so it is checked before it indexes the table.
  if (cameraType < 0 || cameraType >= kCameraTypeCount) return nullptr;
  std::unique_ptr<CCameraControl> control;
  // The row's kind chooses the class, not the row number, so rows could be reordered without
  // touching the switch.
  switch (CameraTypeTable[cameraType].kind) {
    case 0: control = std::make_unique<CViscaCamera>(); break;
    case 1: control = std::make_unique<CSu320Camera>(options.captureDevice, options.libraryFolder, options.log); break;
    case 2: control = std::make_unique<CSu301pCamera>(options.libraryFolder, options.log); break;
    case 3: control = std::make_unique<CTacCamera>(); break;
    case 4: control = std::make_unique<CPelcoDCamera>(); break;
    default: return nullptr;
  }
  // The serial classes are constructed without a log and get it here, together with their port.
  control->SetLogWriter(options.log);
  control->Port().SetDevicePattern(options.devicePattern);
  return control;
}
