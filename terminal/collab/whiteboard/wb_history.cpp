/*
 * Keeps the whiteboard records in a map ordered by a growing sequence number, sends new ones out
 * and feeds the recorder. WBSendRecord is the way in: it sends the record in a chaired meeting,
 * then under the application lock updates the history and writes to a running recording.
 * WBHistoryReplay later walks the same map, so a recording started late receives the kept records
 * in their original order. The recorder calls and the data sender are replaceable function objects
 * shared by all of this code.
 */
#include "wb_history.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "command_manager.h"
#include "login_info.h"
#include "meeting_state.h"
#include "mtr_api.h"

namespace {

constexpr BYTE kClosePage = 3;
// One kind byte followed by the four bytes of the page id.
constexpr size_t kClosePageSize = 5;
constexpr BYTE kChairedMeeting = 2;

std::map<uint32_t, WBHistoryBlock>& History() {
  // A function-local static is built on first use, so code that runs during static initialisation
  // can already reach the history.
  static std::map<uint32_t, WBHistoryBlock> history;
  return history;
}
uint32_t g_sequence = 0;

WBRecorderCalls TapedeckCalls() {
  return WBRecorderCalls{MTR_WriteBoardData, MTR_WriteFile};
}
WBRecorderCalls& RecorderCalls() {
  static WBRecorderCalls calls = TapedeckCalls();
  return calls;
}
WBDataSender& DataSender() {
  static WBDataSender sender = [](const void* data, DWORD length) { return g_CommandManager.SendData(data, length); };
  return sender;
}

uint32_t GetU32At(const BYTE* p) {
  // Little-endian and read byte by byte, so p needs no alignment: 2A 01 00 00 gives 0x12A, which
  // is 298. The casts come before the shifts so that a high top byte never lands in a sign bit.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void WriteToRecorder(const BYTE* record, size_t length) {
  if (!g_bRecording.load() || !WBRecorder().WriteBoardData) return;
  // WriteBoardData takes a non-const pointer, so it gets a scratch copy and cannot alter a kept
  // record.
  std::vector<unsigned char> copy(record, record + length);
  WBRecorder().WriteBoardData(copy.data(), static_cast<int>(copy.size()));
}

}  // namespace

WBHistoryBlock WBHistoryBlock::Copy(const BYTE* record, size_t length) {
  WBHistoryBlock block;
  // The extra byte holds a zero terminator that length does not count. With length 0 the record
  // pointer is never read.
  block.data = std::make_unique<BYTE[]>(length + 1);
  if (length > 0) std::memcpy(block.data.get(), record, length);
  block.data[length] = 0;
  block.length = static_cast<uint32_t>(length);
  return block;
}

WBRecorderCalls WBSetRecorderCalls(WBRecorderCalls calls) {
  WBRecorderCalls old = RecorderCalls();
  const WBRecorderCalls tapedeck = TapedeckCalls();
  if (!calls.WriteBoardData) calls.WriteBoardData = tapedeck.WriteBoardData;
  if (!calls.WriteFile) calls.WriteFile = tapedeck.WriteFile;
  RecorderCalls() = std::move(calls);
  // Passing the returned set back in restores the earlier calls.
  return old;
}

const WBRecorderCalls& WBRecorder() { return RecorderCalls(); }

// An empty sender is stored as it is, not replaced by the default; WBSendRecord then sends nothing
// but still keeps and records.
WBDataSender WBSetDataSender(WBDataSender sender) { return std::exchange(DataSender(), std::move(sender)); }

void WBSendRecord(const BYTE* record, int length, void* /*context*/) {
  if (!record || length <= 0) return;
  if (g_LoginInfo.meetingMode == kChairedMeeting && DataSender()) DataSender()(record, static_cast<DWORD>(length));
  std::lock_guard<std::recursive_mutex> lock(ApplicationLock());
  // For example, 03 2A 00 00 00 removes the records of page 42. The close record itself still goes
  // to the recorder below, because a running recording has to see the page close.
  if (record[0] == kClosePage) {
    // A close record too short to name its page removes nothing; close records are never kept.
    if (static_cast<size_t>(length) >= kClosePageSize) WBHistoryRemovePage(GetU32At(record + 1));
  } else {
    WBHistoryAdd(WBHistoryBlock::Copy(record, static_cast<size_t>(length)));
  }
  WriteToRecorder(record, static_cast<size_t>(length));
}

// The number is raised before use and WBHistoryClear does not reset it, so later records always
// sort after earlier ones.
void WBHistoryAdd(WBHistoryBlock block) { History().emplace(++g_sequence, std::move(block)); }

void WBHistoryRemovePage(DWORD pageId) {
  // One walk: each record is judged on its own, so restarting after a deletion changes nothing.
  auto& history = History();
  for (auto it = history.begin(); it != history.end();) {
    const WBHistoryBlock& block = it->second;
    // An empty block counts as kind 0 and is therefore dropped as unknown.
    const BYTE kind = block.length > 0 ? block.data[0] : 0;
    bool drop = false;
    if (kind < 1 || kind > 6)
      drop = true;
    else if (kind != 5)
      drop = block.length >= 5 && GetU32At(block.data.get() + 1) == pageId;
    it = drop ? history.erase(it) : std::next(it);
  }
}

void WBHistoryReplay(bool hasPage, DWORD pageId, int subPage, const std::string& backgroundPath) {
  if (!hasPage || !g_bRecording.load()) return;
  if (!backgroundPath.empty()) {
    // Opened only to find out whether the file can be read; the recorder is given the path, not
    // the handle.
    if (FILE* f = std::fopen(backgroundPath.c_str(), "rb")) {
      std::fclose(f);
      if (WBRecorder().WriteFile)
        WBRecorder().WriteFile(backgroundPath.c_str(), pageId, static_cast<uint32_t>(subPage));
    }
  }
  for (const auto& [sequence, block] : History()) {
    // Recording can stop during the walk, and the rest is then skipped.
    if (!g_bRecording.load()) break;
    WriteToRecorder(block.data.get(), block.length);
  }
}

void WBHistoryClear() {
  History().clear();
}

std::vector<std::string> WBHistorySnapshot() {
  std::vector<std::string> out;
  // The explicit length keeps zero bytes inside a record.
  for (const auto& [sequence, block] : History())
    out.emplace_back(reinterpret_cast<const char*>(block.data.get()), block.length);
  return out;
}
