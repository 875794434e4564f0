#include "deskcast_api.h"

#include "deskcast.h"

namespace {

class CDeskcastLibrary : public IDeskcastApi {
 public:
  int Listen(unsigned short port) override { return deskcast_Listen(port); }
  void SetHwnd(HWND hwnd) override { deskcast_SetHwnd(hwnd); }
  int StartBroadCast(uint32_t conference, uint32_t userId, char* server, unsigned short port) override {
    return deskcast_StartBroadCast(conference, userId, server, port);
  }
  void StopBroadCast() override { deskcast_StopBroadCast(); }
  int StartRecv(uint32_t conference, uint32_t userId, char* server, unsigned short port) override {
    return deskcast_StartRecv(conference, userId, server, port);
  }
  void StopRecv() override { deskcast_StopRecv(); }
  int IsBroadCast() override { return deskcast_IsBroadCast(); }
  int IsRecvBroadCast() override { return deskcast_IsRecvBroadCast(); }
  void GetScreenInfo(int& width, int& height) override { deskcast_GetScreenInfo(width, height); }
  void SetAutoFit(int fit) override { deskcast_SetAutoFit(fit); }
  void SetLeftTop(POINT leftTop) override { deskcast_SetLeftTop(leftTop); }
  void EraseBkgnd() override { deskcast_EraseBkgnd(); }
  void Close() override { deskcast_Close(); }
};

}  // namespace

// Built on the first call and shared by all callers, who therefore act on the same library state:
// one caller's StopBroadCast ends a broadcast another started.
IDeskcastApi& DeskcastLibrary() {
  static CDeskcastLibrary library;
  return library;
}
