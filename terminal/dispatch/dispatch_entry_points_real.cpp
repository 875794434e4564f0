/*
 * Binds the entry points straight to the library functions, except for adding to the history,
 * which needs an adapter.
 */
#include "dispatch_entry_points.h"
#include "mtr_api.h"
#include "sndlink.h"
#include "vidlink.h"
#include "wb_history.h"

DispatchEntryPoints RealDispatchEntryPoints() {
  DispatchEntryPoints e;
  e.audio.AddSource = AUDIO_MGR_AddSource;
  e.audio.DelSource = AUDIO_MGR_DelSource;
  e.video.StartSend = VIDEO_SMGR_StartSend;
  e.video.StopSend = VIDEO_SMGR_StopSend;
  e.recorder.AddAudio = MTR_AddAudio;
  e.recorder.DelAudio = MTR_DelAudio;
  e.recorder.WriteBoardData = MTR_WriteBoardData;
  // The table passes a pointer and a length while WBHistoryAdd takes a block, so the block is
  // built here.
  e.history.Add = [](const BYTE* record, size_t length) { WBHistoryAdd(WBHistoryBlock::Copy(record, length)); };
  e.history.RemovePage = WBHistoryRemovePage;
  return e;
}
