// The keys that answer a prompt (Esc, Enter, Space) held back for a moment after a prompt that had
// the keyboard closed itself by its time-out. A person who saw the prompt and reached for a key
// presses it just after the prompt went; the key would then act on the window beneath (the login
// dialog ends the program on Esc and signs in again on Enter). Such a key pressed within
// kPromptKeyHoldMs of the close is dropped, with its repeats and its release, whatever window has
// the focus now; other keys pass, and so do these keys later. Times are the window layer's clock
// (UiGetClock), the clock of the prompts' own time-outs.
#pragma once
#include "win32_types.h"

class CWnd;

// Long enough for a key already on its way when the prompt vanished (a person needs about half a
// second to see that it went and to stop a press), short enough that a key meant for the window
// beneath, pressed after reading it, is taken.
inline constexpr DWORD kPromptKeyHoldMs = 1000;

// Called by a prompt that closes itself by its time-out, before it goes: holds the answer keys
// back when the prompt has the keyboard (it is the active window). A prompt beside the window the
// person types in holds nothing back.
void HoldPromptKeysAfterTimeOut(CWnd* prompt);
