// What the server event dispatcher needs of the remote device settings: the three relayed
// sub-commands, each with its sender and whole payload (sub-command included). The settings serve
// a query or an apply only from a sender with the chair role.
#pragma once
#include <span>

#include "win32_types.h"

class IRemoteSettings {
 public:
  virtual ~IRemoteSettings() = default;
  virtual void OnParamQuery(DWORD senderId, std::span<const BYTE> payload) = 0;
  virtual void OnParamData(DWORD senderId, std::span<const BYTE> payload) = 0;
  virtual void OnParamApply(DWORD senderId, std::span<const BYTE> payload) = 0;
};
