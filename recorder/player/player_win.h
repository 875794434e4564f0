// The window layer's types for the player windows: its RECT and HWND stand for the ones the
// MTP_ exports declare (one layout, one name), so the exports' header sees them as declared.
#pragma once
#include "afx.h"

#ifndef CONFDESK_HWND_DECLARED
#define CONFDESK_HWND_DECLARED
#endif
#ifndef CONFDESK_RECT_DECLARED
#define CONFDESK_RECT_DECLARED
#endif
static_assert(sizeof(RECT) == 16, "RECT as the MTP_ exports pass it");
