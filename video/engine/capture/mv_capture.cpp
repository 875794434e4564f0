/*
 * Drives the capture card through the MV_ calls. Open programs size and input, registers
 * FrameCallback with this object as its context and starts the card; from then on pictures reach
 * the virtual OnFrame on the library's thread until Close stops it. m_handle is 0 while no card is
 * open.
 */
#include "mv_capture.h"

#include <cstring>

#include "mv_card.h"
#include "vidcore_log.h"
#include "win32_time.h"

namespace vidcore {

namespace {
const char* const kInputNames[3] = {"AV1", "AV2", "SV"};
// Input pair (parameters 13, 14) per input.
const DWORD kInputPairs[3][2] = {{0, 0}, {0, 1}, {1, 0}};
}  // namespace

CMVCapture::CMVCapture() : m_pause([](DWORD ms) { Sleep(ms); }) {}

CMVCapture::~CMVCapture() { CMVCapture::Close(); }

int CMVCapture::GetCardCount() {
  // The count begins at -1, so the first call does ask the library.
  if (m_cardCount == 0) return 0;
  m_cardCount = static_cast<int>(MV_GetDeviceNumber());
  return m_cardCount;
}

int CMVCapture::Open(const MvOpenParam& param) {
  if (GetCardCount() == 0) {
    Log().Log(1, "没有发现MV采集卡");
    return 0;
  }
  m_param = param;
  // Virtual: in a derived class this runs its Close, which may stop more than the card.
  if (m_handle) Close();
  m_handle = MV_OpenDevice(0, 1);
  if (m_handle == 0) {
    Log().Log(1, "MV capture card: opening the card gave no handle");
    return 0;
  }
  const DWORD w = param.width, h = param.height;
  const DWORD program[][2] = {{40, 0}, {7, 0},  {11, w}, {10, h}, {9, 0},  {8, 0},
                              {31, w}, {29, w}, {30, h}, {28, h}, {66, 3}, {12, 0}};
  for (const auto& p : program) MV_SetDeviceParameter(m_handle, p[0], p[1]);
  // An input of 3 or more leaves both pair parameters as the card has them.
  if (param.input < 3) {
    MV_SetDeviceParameter(m_handle, MV_PARAM_INPUT_A, kInputPairs[param.input][0]);
    MV_SetDeviceParameter(m_handle, MV_PARAM_INPUT_B, kInputPairs[param.input][1]);
  }
  MV_SetDeviceParameter(m_handle, 34, 1);
  // Registered before the card is started on the next line, so the first picture already finds its
  // receiver.
  MV_SetCallBack(m_handle, &CMVCapture::FrameCallback, this, 0);
  MV_OperateDevice(m_handle, 1);
  return 1;
}

void CMVCapture::Close() {
  if (m_handle == 0) return;
  MV_OperateDevice(m_handle, 0);  // returns after the last picture callback
  MV_CloseDevice(m_handle);
  m_handle = 0;
}

int CMVCapture::Reopen(const MvOpenParam& param) {
  Close();
  return Open(param);
}

int CMVCapture::FrameCallback(BYTE* data, DWORD* length, void* context, DWORD) {
  auto* self = static_cast<CMVCapture*>(context);
  if (self && data && length) self->OnFrame(data, *length);
  // Holds up the library's thread after each picture, also one without data.
  if (self) self->m_pause(30);
  return 1;
}

int CMVCapture::SetInputIndex(unsigned index) {
  if (index >= 3) return 0;
  // Without an open card only the choice is kept.
  m_param.input = index;
  if (m_handle) {
    MV_SetDeviceParameter(m_handle, MV_PARAM_INPUT_A, kInputPairs[index][0]);
    MV_SetDeviceParameter(m_handle, MV_PARAM_INPUT_B, kInputPairs[index][1]);
  }
  return 1;
}

// The card counts standards from 0: PAL, 1 here, is written as 0, and GetVideoStandand adds the 1
// back.
int CMVCapture::SetVideoStandand(int standard) {
  return MV_SetDeviceParameter(m_handle, MV_PARAM_STANDARD, static_cast<DWORD>(standard - 1));
}

int CMVCapture::GetVideoStandand(int& standard) {
  standard = static_cast<int>(MV_GetDeviceParameter(m_handle, MV_PARAM_STANDARD)) + 1;
  return 1;
}

unsigned CMVCapture::GetInputName(unsigned index, char* buffer, unsigned size) const {
  if (index >= 3 || buffer == nullptr) return 0;
  const size_t n = std::strlen(kInputNames[index]);
  // All or nothing: "AV1" needs a size of at least 4.
  if (n + 1 > size) return 0;
  std::memcpy(buffer, kInputNames[index], n + 1);
  return static_cast<unsigned>(n);
}

}  // namespace vidcore
