// The deskcast calls the screen-broadcast pane makes, behind one interface so that a test or a
// tool can stand in for the library. DeskcastLibrary() is the real libdeskcast.so.
#pragma once
#include <cstdint>

#include "afx.h"

class IDeskcastApi {
 public:
  virtual ~IDeskcastApi() = default;
  virtual int Listen(unsigned short port) = 0;
  virtual void SetHwnd(HWND hwnd) = 0;
  virtual int StartBroadCast(uint32_t conference, uint32_t userId, char* server, unsigned short port) = 0;
  virtual void StopBroadCast() = 0;
  virtual int StartRecv(uint32_t conference, uint32_t userId, char* server, unsigned short port) = 0;
  virtual void StopRecv() = 0;
  virtual int IsBroadCast() = 0;
  virtual int IsRecvBroadCast() = 0;
  virtual void GetScreenInfo(int& width, int& height) = 0;
  virtual void SetAutoFit(int fit) = 0;
  virtual void SetLeftTop(POINT leftTop) = 0;
  virtual void EraseBkgnd() = 0;
  virtual void Close() = 0;
};

IDeskcastApi& DeskcastLibrary();
