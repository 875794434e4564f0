// The terminal's main window as the application makes it in sign-in state 4, behind one factory
// function: the main frame (terminal/mainframe) on the session globals, the libraries' entry
// points and the terminal's log.
#pragma once
#include "main_frame.h"

// Makes the main window (created, not yet shown) and sets g_pMainFrame; null when it cannot be
// created. The window deletes itself when destroyed; its destruction clears g_pMainFrame and the
// application's main window and ends the application's message loop.
CFrameWnd* CreateMainWindow();
