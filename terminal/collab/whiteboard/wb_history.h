// The whiteboard's data history: every page record this terminal sends or receives, kept in
// arrival order so that a recording started at any time begins with the whiteboard as it stands.
// Closing a page drops its records. WBSendRecord is the whiteboard frame's send callback: the
// broadcast-data command (chaired meetings only), the history and, while recording, the recorder.
// Additions and removals hold the application lock (ApplicationLock); everything runs on the UI
// thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "win32_types.h"

// One kept record: a heap copy one byte longer than the record, and its length.
struct WBHistoryBlock {
  std::unique_ptr<BYTE[]> data;
  uint32_t length = 0;
  static WBHistoryBlock Copy(const BYTE* record, size_t length);
};

// The recorder calls the history makes (tapedeck's MTR_WriteBoardData and MTR_WriteFile unless a
// test or tool installs others). Both are made only while g_bRecording is set; buffers stay ours.
struct WBRecorderCalls {
  std::function<int(unsigned char* data, int length)> WriteBoardData;
  std::function<int(const char* path, uint32_t pageId, uint32_t subPage)> WriteFile;
};
// Installs the calls (empty members: tapedeck's) and returns the ones replaced.
WBRecorderCalls WBSetRecorderCalls(WBRecorderCalls calls);
const WBRecorderCalls& WBRecorder();

// Where WBSendRecord puts records on the wire (the command channel's SendData unless replaced).
using WBDataSender = std::function<BOOL(const void* data, DWORD length)>;
WBDataSender WBSetDataSender(WBDataSender sender);

// The frame's send callback: (record, length, context); the context is not used.
void WBSendRecord(const BYTE* record, int length, void* context);

// Keeps the block under the next sequence number (the first is 1). Caller holds the lock.
void WBHistoryAdd(WBHistoryBlock block);
// Drops every kept record of the page (record kinds 1, 2, 3, 4, 6 whose u32 at offset 1 is the
// id) and every record of an unknown kind; zoom records stay. Caller holds the lock.
void WBHistoryRemovePage(DWORD pageId);
// Writes the shown sub-page's background (when it has one and the file opens) and then every
// kept record in sequence order into the running recording; nothing while not recording or
// without a shown page (pageId 0 with hasPage false).
void WBHistoryReplay(bool hasPage, DWORD pageId, int subPage, const std::string& backgroundPath);
// Deletes every block (the main window's destructor).
void WBHistoryClear();

// What the history holds, in sequence order (tests and tools).
std::vector<std::string> WBHistorySnapshot();
