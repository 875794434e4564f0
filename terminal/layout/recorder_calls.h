// The meeting recorder's layout and video calls (the MTR_ family of libtapedeck.so) behind a small
// interface: the video wall, its items' frame taps and the room layout's mirror write through it,
// and tests count what they wrote. Every call is made only while g_bRecording is set; callers check.
#pragma once
#include "win32_types.h"

class IRecorderCalls {
 public:
  virtual ~IRecorderCalls() = default;
  virtual void AddVideo(DWORD userId) = 0;
  virtual void DelVideo(DWORD userId) = 0;
  virtual void MainVideo(DWORD userId) = 0;
  virtual void FullVideo(DWORD userId, int on) = 0;
  // A compressed frame of the member's video; the bytes stay the caller's. Any thread.
  virtual void WriteVideoData(const BYTE* frame, DWORD length, DWORD userId) = 0;
  virtual void SplitVideoWnd(int split) = 0;
  virtual void ShowVideoWnd(int on) = 0;
  virtual void ShowBoardWnd(int on) = 0;
  virtual void ShowChatWnd(int on) = 0;
};

// The calls that write nothing (hosts without a recorder).
IRecorderCalls& NoRecorderCalls();
