// Where the server event dispatcher hands a knock (a member asking to enter the locked room). The
// knock dialogs keep at most one open per request id.
#pragma once
#include "server_messages.h"

class IKnockHandler {
 public:
  virtual ~IKnockHandler() = default;
  virtual void OnKnock(const KnockMsg& knock) = 0;
};
