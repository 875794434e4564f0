/*
 * Answers from the global login and member data who may operate and which listed server is the own
 * one.
 */
#include "operate_rules.h"

#include <cstring>
#include <string_view>

#include "login_info.h"
#include "member_table.h"

BOOL CanOperate() {
  if (g_LoginInfo.ownRole == 1) return TRUE;
  BYTE state = 0;
  if (!g_MemberTable.GetDataControlState(g_LoginInfo.ownUserId, &state)) return FALSE;
  if (state == 2) return TRUE;
  return g_LoginInfo.meetingMode == 2 ? FALSE : TRUE;
}

// The list "a|b|c" yields "b" whether the own address is b or c, because c has no bar after it and
// is not examined.
std::string FindServerInList(const char* list, size_t size) {
  if (!list) return {};
  const void* nul = std::memchr(list, '\0', size);
  std::string_view text(list, nul ? static_cast<size_t>(static_cast<const char*>(nul) - list) : size);
  std::string_view found;
  size_t start = 0;
  for (size_t bar = text.find('|'); bar != std::string_view::npos; bar = text.find('|', start)) {
    found = text.substr(start, bar - start);
    if (found == g_LoginInfo.serverAddress) break;
    start = bar + 1;
  }
  return std::string(found);
}
