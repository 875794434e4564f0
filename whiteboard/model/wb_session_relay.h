// The page set's relay over the session client: the data-control holder from the member table,
// the own user id from the sign-in record, and the command channel's relay to chosen members.
#pragma once
#include "command_manager.h"
#include "login_info.h"
#include "member_table.h"
#include "wb_page_set.h"

class CSessionWBRelay : public IWBRelay {
 public:
  CSessionWBRelay(const CMemberTable& members = g_MemberTable, const LoginInfo& login = g_LoginInfo,
                  CCommandManager& channel = g_CommandManager)
      : m_members(members), m_login(login), m_channel(channel) {}

  bool FindDataControlHolder(DWORD& userId) override { return m_members.FindDataControlHolder(&userId); }
  DWORD GetOwnUserId() override { return m_login.ownUserId; }
  bool SendToUsers(const DWORD* ids, uint16_t count, const BYTE* data, uint16_t length) override {
    return m_channel.SendToUsers(ids, count, data, length) != FALSE;
  }

 private:
  const CMemberTable& m_members;
  const LoginInfo& m_login;
  CCommandManager& m_channel;
};
