// The member list's row order: the own user first; then by role (chairman, member, listener,
// phone user); within a role, members applying for or holding the floor or data control before
// idle ones, and idle ones by name. Names compare as the unsigned bytes of their code page 936
// form, as the Windows terminals of the room sort them (the member table holds UTF-8).
#pragma once
#include <string>

#include "member_table.h"

// A member as the order sees it: its entry and its name's code page 936 bytes.
struct MemberOrderKey {
  MemberInfo info;
  std::string name936;
};
MemberOrderKey MakeOrderKey(const MemberInfo& info);

// True when N's row goes before R's row (R another member's, never the own user's).
bool RowGoesBefore(const MemberOrderKey& n, const MemberOrderKey& r);
