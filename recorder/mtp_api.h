// The player exports of the recorder libraries (tapedeck and oldtapedeck export the same set). A
// playback host calls them from its user-interface thread; it receives 0x465 on its window when the
// file has played to its end and 0x464 when playing failed. Text results are UTF-8.
#pragma once
#include <cstdint>
#include <string>

#define MTP_API __attribute__((visibility("default")))

#ifndef CONFDESK_HWND_DECLARED
#define CONFDESK_HWND_DECLARED
typedef struct HWND__* HWND;
#endif

#ifndef CONFDESK_RECT_DECLARED
#define CONFDESK_RECT_DECLARED
struct RECT {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};
#endif

MTP_API int MTP_StartPlay(HWND hostWindow, const char* path);
MTP_API std::string MTP_GetMeetingName();
MTP_API std::string MTP_GetMeetingDate();
MTP_API unsigned long MTP_GetTotalTime();
MTP_API unsigned long MTP_GetCurTime();
MTP_API int MTP_SetCurTime(unsigned long ms);
MTP_API int MTP_Pause();
MTP_API int MTP_Resume();
MTP_API int MTP_StopPlay();
MTP_API int MTP_SetWindowRect(RECT rect);
MTP_API unsigned long MTP_GetFileTotalTime(const char* path);
MTP_API int MTP_SetVideoWndWidth(unsigned int width);
