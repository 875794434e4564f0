// The terminal's one sign-in record, member table and command channel, constructed in this order.
#include "command_manager.h"
#include "login_info.h"
#include "member_table.h"

LoginInfo g_LoginInfo;
CMemberTable g_MemberTable(g_LoginInfo);
CCommandManager g_CommandManager(g_LoginInfo, g_MemberTable);
