// The session rules the toolkit's panes follow: CanOperate (may the own user operate the shared
// panes) and FindServerInList (the own server's address out of a list of server addresses).
#pragma once
#include <cstddef>
#include <string>

#include "afx.h"

// TRUE for the chairman (role 1), even before the member table holds the own entry; otherwise
// FALSE without an own entry, TRUE with data control granted (state 2), else TRUE unless the
// meeting is chaired (mode 2). Reads g_LoginInfo and g_MemberTable.
BOOL CanOperate();

// list: a record field of size bytes holding addresses, each followed by '|'; read up to its first
// NUL or its end, whichever comes first (a peer may fill the field without a NUL). Returns the
// first address equal to g_LoginInfo's server address, else the last address examined, without
// its '|'; "" when the field holds no '|'. Text after the last '|' is never examined.
std::string FindServerInList(const char* list, size_t size);
