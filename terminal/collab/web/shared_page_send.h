// What the two shared page panes (web browsing, document pages) do alike when they send: their
// page ids, and the gate every record passes before it goes into the broadcast-data command.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "win32_types.h"

// The largest record the broadcast-data command carries.
inline constexpr size_t kMaxWebRecord = 32764;
// The meeting mode in which the panes send (chaired).
inline constexpr BYTE kChairedMeeting = 2;

// Sends one record in the broadcast-data command; the result is the command channel's.
using WebRecordSender = std::function<BOOL(const void* data, DWORD n)>;
// The command channel's SendData.
WebRecordSender CommandChannelSender();

// A new page id: ((GetTickCount() << 8) + GetCurrentThreadId()) << 8 plus the pane's counter,
// which then grows by one (modulo 2^32).
uint32_t MakeSharedPageId(uint32_t& counter);

// Sends a record only while the meeting of g_LoginInfo is chaired (else 0); an empty record or one
// over 32764 bytes is logged under the pane's name and not sent (0). Otherwise the sender's result.
int SendPaneRecord(const char* pane, const WebRecordSender& sender, const std::string& record);
