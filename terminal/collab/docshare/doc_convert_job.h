// The hand-over of one document to the converter program docpress: a private 4-byte result block
// "confdeskFileShareMem<tick>" (another suffix when another process holds that name), docpress
// started from an argument vector (no shell) in a process group of its own, waited for with a
// time-out, its result read, and the block and its companion files removed in every case.
// Runs on the caller's thread (the share manager's conversion worker); no windows.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

struct DocConvertRequest {
  std::string converter;  // docpress, an absolute path
  std::string extension;  // "." and the document's extension (DocumentExtension)
  std::string source;     // the document, an absolute path
  std::string page;       // the web page to write, an absolute path
  uint32_t timeoutMs = 300000;
};

enum class DocConvertOutcome {
  Converted,   // docpress wrote 1 into the block
  Failed,      // it ended without writing 1
  NoBlock,     // the result block could not be made
  NotStarted,  // docpress is missing or could not be started
  TimedOut,    // killed (with its group) at the time-out
  Stopped,     // killed (with its group) because the share was stopped
};
const char* DocConvertOutcomeName(DocConvertOutcome outcome);

// The extension docpress is given for a file: "." and the file's extension in lower case with
// every character but letters and digits dropped, at most nine of them; "." alone for none.
std::string DocumentExtension(const std::string& path);

// The block's name prefix; the tick follows in decimal.
inline constexpr const char* kDocConvertBlockPrefix = "confdeskFileShareMem";

// One conversion. `stop` (may be null) ends it early: docpress and its group are killed.
// `blockName` (may be null) receives the name of the block used.
DocConvertOutcome RunDocConversion(const DocConvertRequest& request, const std::atomic<bool>* stop,
                                   std::string* blockName = nullptr);
