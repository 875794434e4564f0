// deskcast: the screen-broadcast library the terminal links (libdeskcast.so). Plain functions
// with C++ linkage; `unsigned long` of the call sites is uint32_t here.
//
// Broadcasting captures this machine's X11 screen and sends it to the relay at the server
// address and port; receiving takes the conference's broadcast from the same relay and draws it
// into the window given to deskcast_SetHwnd. Every connection goes through the relay: the library
// listens on no port. When broadcasting ends on its own (the relay went away), the library posts
// WM_USER+100 with 0 as its second parameter to that window; receiving that ends on its own (the
// relay went away, bad input) repaints it.
#pragma once
#include <cstdint>

#include "afx.h"

#define DESKCAST_API __attribute__((visibility("default")))

// Opens no socket (all traffic goes through the relay); logs and returns 1.
DESKCAST_API int deskcast_Listen(unsigned short port);
DESKCAST_API void deskcast_SetHwnd(HWND hwnd);
// Nonzero when the X display could be opened and the relay took the hello.
DESKCAST_API int deskcast_StartBroadCast(uint32_t conference, uint32_t userId, char* serverAddress,
                                         unsigned short port);
DESKCAST_API void deskcast_StopBroadCast();
// Nonzero when the relay could be reached.
DESKCAST_API int deskcast_StartRecv(uint32_t conference, uint32_t userId, char* serverAddress, unsigned short port);
DESKCAST_API void deskcast_StopRecv();
DESKCAST_API int deskcast_IsBroadCast();
DESKCAST_API int deskcast_IsRecvBroadCast();
// The received screen's size; width 0 before the first picture.
DESKCAST_API void deskcast_GetScreenInfo(int& width, int& height);
DESKCAST_API void deskcast_SetAutoFit(int fit);
// The scroll offset, in pixels, of the unscaled picture.
DESKCAST_API void deskcast_SetLeftTop(POINT leftTop);
// Draws the window's area under its 25-pixel button strip (UI thread): the received picture
// fitted into it, or unscaled at minus the scroll offset; white while there is none.
DESKCAST_API void deskcast_EraseBkgnd();
// Stops broadcasting and receiving and joins every thread; nothing is posted after it returns.
DESKCAST_API void deskcast_Close();
