// The terminal's main window as the application makes it in sign-in state 4, behind one factory
// function. The main frame replaces CreateMainWindow's body (and the type of g_pMainFrame) when it
// lands; until then it is a plain frame window, titled "视讯终端", that ends the program when it is
// destroyed.
#pragma once
#include "ui.h"

// The main window; null before it is made and after it is destroyed. Panes reach the main window
// through it.
extern CFrameWnd* g_pMainFrame;

// Makes the main window (created, not yet shown) and sets g_pMainFrame; null when it cannot be
// created. The window deletes itself when destroyed; its destruction clears g_pMainFrame and the
// application's main window and ends the application's message loop.
CFrameWnd* CreateMainWindow();
