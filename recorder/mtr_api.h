// The recorder library's exports (tapedeck and oldtapedeck export the same set). C++ linkage:
// the exported names carry their signatures. Every call is safe from any thread; results are 1 for
// success and 0 for failure unless stated. Text arguments and results are UTF-8.
#pragma once
#include <cstdint>
#include <string>

#define MTR_API __attribute__((visibility("default")))

#ifndef CONFDESK_HWND_DECLARED
#define CONFDESK_HWND_DECLARED
typedef struct HWND__* HWND;
#endif

MTR_API int MTR_SetRecordDlgHwnd(HWND window, int commandId);
MTR_API int MTR_StartRecord(const char* meetingName, const char* recordDirectory);
MTR_API int MTR_WriteAudioData(unsigned char* payload, int length, int sourceId, uint32_t sequence);
MTR_API int MTR_WriteVideoData(unsigned char* frame, int length, int videoId);
MTR_API int MTR_WriteBoardData(unsigned char* data, int length);
MTR_API int MTR_WriteFile(const char* path, uint32_t key1, uint32_t key2);
MTR_API int MTR_WriteCommadnData(unsigned char* data, int length);
MTR_API int MTR_WriteChatData(const char* text, uint32_t colour);
MTR_API void MTR_StopRecord();
MTR_API int MTR_AddVideo(int videoId);
MTR_API int MTR_DelVideo(int videoId);
MTR_API int MTR_FloatVideo(int videoId);
MTR_API int MTR_MainVideo(int videoId);
MTR_API int MTR_FullVideo(int videoId, int flag);
MTR_API int MTR_SwapVideo(int firstId, int secondId);
MTR_API int MTR_LastVideo(int videoId);
MTR_API int MTR_SplitVideoWnd(int splitCount);
MTR_API int MTR_ShowVideoWnd(int flag);
MTR_API int MTR_ShowBoardWnd(int flag);
MTR_API int MTR_ShowChatWnd(int flag);
MTR_API int MTR_AddAudio(int sourceId);
MTR_API int MTR_DelAudio(int sourceId);
MTR_API int MTR_GetErrorMsg(std::string& text);
MTR_API void MTR_ResetError();
// The path of the running recording's file, else of the last recording's; 1, or 0 (text empty)
// before any recording. A notice about a failed recording names the file with it.
MTR_API int MTR_GetRecordFile(std::string& path);
