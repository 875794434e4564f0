/*
 * Makes page ids for the shared page panes and passes their records to the command channel once
 * meeting mode and size allow it.
 */
#include "shared_page_send.h"

#include "command_manager.h"
#include "login_info.h"
#include "thread_util.h"
#include "web_log.h"
#include "win32_time.h"

WebRecordSender CommandChannelSender() {
  return [](const void* data, DWORD n) { return g_CommandManager.SendData(data, n); };
}

uint32_t MakeSharedPageId(uint32_t& counter) {
  // Only the low 16 bits of the tick count survive: tick 0x123456, thread 0x10 and counter 3 give
  // 0x34561003.
  const uint32_t id = (((GetTickCount() << 8) + GetCurrentThreadId()) << 8) + counter;
  ++counter;
  return id;
}

int SendPaneRecord(const char* pane, const WebRecordSender& sender, const std::string& record) {
  if (g_LoginInfo.meetingMode != kChairedMeeting) return 0;
  if (record.empty() || record.size() > kMaxWebRecord) {
    PaneLog(pane).Print("a record of %zu bytes does not fit the broadcast-data command and is not sent", record.size());
    return 0;
  }
  return sender ? sender(record.data(), static_cast<DWORD>(record.size())) : 0;
}
