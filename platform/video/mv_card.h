// Stand-in for the MV capture-card vendor library: the same seven calls, served by an exchangeable
// implementation. The built-in one is the simulated card when VIDCORE_FAKE_DEVICES names "card"
// (32-bit RGB test pictures of the programmed size), else a library that finds no card. Tests put
// their own fake in with SetMvCardLibrary.
#pragma once
#include <cstdint>

#include "win32_types.h"

// Called by the library for every picture from its own thread: picture bytes, pointer to the
// picture length, the context given to MV_SetCallBack, and a value that is not used. Returns 1.
using MV_FRAME_CALLBACK = int (*)(BYTE* data, DWORD* length, void* context, DWORD unused);

DWORD MV_GetDeviceNumber();
DWORD MV_OpenDevice(DWORD index, DWORD mode);
int MV_CloseDevice(DWORD handle);
int MV_SetCallBack(DWORD handle, MV_FRAME_CALLBACK callback, void* context, DWORD flags);
// operation 1 starts capturing, 0 stops; stopping returns after the last callback has returned.
int MV_OperateDevice(DWORD handle, DWORD operation);
int MV_SetDeviceParameter(DWORD handle, DWORD parameter, DWORD value);
DWORD MV_GetDeviceParameter(DWORD handle, DWORD parameter);

class IMvCardLibrary {
 public:
  virtual ~IMvCardLibrary() = default;
  virtual DWORD GetDeviceNumber() = 0;
  virtual DWORD OpenDevice(DWORD index, DWORD mode) = 0;
  virtual int CloseDevice(DWORD handle) = 0;
  virtual int SetCallBack(DWORD handle, MV_FRAME_CALLBACK callback, void* context, DWORD flags) = 0;
  virtual int OperateDevice(DWORD handle, DWORD operation) = 0;
  virtual int SetDeviceParameter(DWORD handle, DWORD parameter, DWORD value) = 0;
  virtual DWORD GetDeviceParameter(DWORD handle, DWORD parameter) = 0;
};

// Puts `library` in place (null: the built-in one again); returns the one it replaced (null for the
// built-in). The caller keeps ownership and must not swap while a card is open.
IMvCardLibrary* SetMvCardLibrary(IMvCardLibrary* library);

// Card parameters the capture code programs (the rest is the card's own business).
enum : DWORD {
  MV_PARAM_WIDTH = 11,
  MV_PARAM_HEIGHT = 10,
  MV_PARAM_STANDARD = 12,
  MV_PARAM_INPUT_A = 13,
  MV_PARAM_INPUT_B = 14,
};
