// The two commands the server event dispatcher sends itself, and their form over the terminal's
// command channel.
#pragma once
#include "win32_types.h"

class CCommandManager;

class IDispatchCommands {
 public:
  virtual ~IDispatchCommands() = default;
  virtual void ReportDeviceInfo(BYTE hasVideo, BYTE hasAudio, BYTE deviceCount, BYTE deviceIndex) = 0;
  virtual void SetScreenBroadcast(BYTE on) = 0;
};

class CChannelDispatchCommands : public IDispatchCommands {
 public:
  explicit CChannelDispatchCommands(CCommandManager& channel) : m_channel(channel) {}
  void ReportDeviceInfo(BYTE hasVideo, BYTE hasAudio, BYTE deviceCount, BYTE deviceIndex) override;
  void SetScreenBroadcast(BYTE on) override;

 private:
  CCommandManager& m_channel;
};
