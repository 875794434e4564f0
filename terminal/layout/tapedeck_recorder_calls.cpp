/*
 * Passes recorder calls straight on to the MTR_ functions, casting DWORD ids and lengths to the
 * int they take. The adapter holds no state, so one shared object serves its callers and nothing
 * has to be set up first.
 */
#include "tapedeck_recorder_calls.h"

#include "mtr_api.h"

namespace {

class CTapedeckRecorderCalls final : public IRecorderCalls {
 public:
  void AddVideo(DWORD id) override { MTR_AddVideo(static_cast<int>(id)); }
  void DelVideo(DWORD id) override { MTR_DelVideo(static_cast<int>(id)); }
  void MainVideo(DWORD id) override { MTR_MainVideo(static_cast<int>(id)); }
  void FullVideo(DWORD id, int on) override { MTR_FullVideo(static_cast<int>(id), on); }
  void WriteVideoData(const BYTE* frame, DWORD length, DWORD id) override {
    // The recorder copies the frame before it returns; it does not write through the pointer.
    MTR_WriteVideoData(const_cast<BYTE*>(frame), static_cast<int>(length), static_cast<int>(id));
  }
  void SplitVideoWnd(int split) override { MTR_SplitVideoWnd(split); }
  void ShowVideoWnd(int on) override { MTR_ShowVideoWnd(on); }
  void ShowBoardWnd(int on) override { MTR_ShowBoardWnd(on); }
  void ShowChatWnd(int on) override { MTR_ShowChatWnd(on); }
};

}  // namespace

IRecorderCalls& TapedeckRecorderCalls() {
  // Made on the first call and kept until the program ends, so the reference may be held.
  static CTapedeckRecorderCalls calls;
  return calls;
}
