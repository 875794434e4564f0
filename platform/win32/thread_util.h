// Thread identity and naming.
#pragma once
#include <string>
#include <string_view>

#include "win32_types.h"

// The kernel's id of the calling thread.
DWORD GetCurrentThreadId();

// Names the calling thread for debuggers and `ps`: the kernel keeps at most 15 bytes, so the
// name is cut there, never inside a UTF-8 character.
void SetCurrentThreadName(const std::string& name);

// Length of the longest prefix of UTF-8 text with at most maxBytes bytes that does not split a
// character.
size_t Utf8PrefixLength(std::string_view text, size_t maxBytes);
