// What the server event dispatcher needs of the video wall: remote video windows and the camera
// bar's remote steering.
#pragma once
#include <span>
#include <string>

#include "win32_types.h"

class IVideoWall {
 public:
  virtual ~IVideoWall() = default;
  // Opens a window for the member's video; FALSE when none could be made.
  virtual BOOL AddVideo(const std::string& name, DWORD userId) = 0;
  virtual void RemoveVideo(DWORD userId) = 0;
  // Points the member's receiver at the server's port for that video.
  virtual void SetVideoPort(DWORD userId, WORD port) = 0;
  // Chaired mode began: windows of videos the chairman does not broadcast close.
  virtual void CloseNonBroadcastVideos() = 0;
  // Camera commands another member sent to this terminal's camera.
  virtual void OnRemoteCameraControl(std::span<const BYTE> commands) = 0;
};
