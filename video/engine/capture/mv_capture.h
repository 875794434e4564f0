// CMVCapture: capture from an MV capture card through the MV_ calls: open, program size, input and
// standard, register the frame callback and start. The card delivers 32-bit RGB pictures, rows
// bottom first. The capture-card capture encoder derives from it.
#pragma once
#include <functional>

#include "win32_types.h"

namespace vidcore {

struct MvOpenParam {
  DWORD device = 0;
  DWORD width = 0;
  DWORD height = 0;
  DWORD frameRate = 0;
  DWORD input = 0;
};

class CMVCapture {
 public:
  CMVCapture();
  virtual ~CMVCapture();
  CMVCapture(const CMVCapture&) = delete;
  CMVCapture& operator=(const CMVCapture&) = delete;

  virtual int Reopen(const MvOpenParam& param);
  virtual int Open(const MvOpenParam& param);
  virtual void Close();
  // Called on the card library's thread for every picture.
  virtual void OnFrame(const BYTE* data, DWORD length) {}

  // Cached card count: once 0, never asked again.
  int GetCardCount();
  int SetInputIndex(unsigned index);
  int SetVideoStandand(int standard);
  int GetVideoStandand(int& standard);
  int GetInputCount() const { return 3; }
  unsigned GetInputName(unsigned index, char* buffer, unsigned size) const;
  int GetVideoColor(int, long&) { return 1; }
  int SetVideoColor(int, long) { return 1; }
  int SetInputType(long) { return 1; }

  DWORD GetHandle() const { return m_handle; }
  const MvOpenParam& GetOpenParam() const { return m_param; }
  // The pause after every picture (30 ms); tests put a shorter one in.
  void SetFramePause(std::function<void(DWORD)> pause) { m_pause = std::move(pause); }

 private:
  static int FrameCallback(BYTE* data, DWORD* length, void* context, DWORD unused);

  DWORD m_handle = 0;
  int m_cardCount = -1;
  MvOpenParam m_param;
  std::function<void(DWORD)> m_pause;
};

}  // namespace vidcore
