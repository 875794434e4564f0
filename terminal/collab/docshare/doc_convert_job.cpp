/*
 * Runs one external conversion and turns the way it ended into a DocConvertOutcome.
 * RunDocConversion makes a zeroed shared block, passes its name to the child as the last argument,
 * waits, and reads the block only after a normal exit. The value in the block decides success, not
 * the exit code. Once the block exists, each path leads through RemoveBlock.
 */
#include "doc_convert_job.h"

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <vector>

#include "child_process.h"
#include "docshare_log.h"
#include "share_memory.h"
#include "win32_time.h"
#include "win32_types.h"

namespace {

constexpr DWORD kBlockSize = 4;
constexpr uint32_t kConverted = 1;
// Names tried after the first when another process holds it.
constexpr int kBlockNameTries = 16;

// Opens a new block under a name nobody else holds.
bool OpenNewBlock(CShareMemory& block, std::string& name) {
  // The start tick makes names differ between runs. Each retry adds one, and the cast wraps the
  // sum within 32 bits, so 4294967295 is followed by 0.
  const DWORD tick = GetTickCount();
  for (int i = 0; i < kBlockNameTries; ++i) {
    name = kDocConvertBlockPrefix + std::to_string(static_cast<DWORD>(tick + i));
    if (!block.Open(name.c_str(), kBlockSize)) {
      DocShareLog().Print("cannot make the result block %s: %s", name.c_str(), block.GetError().c_str());
      return false;
    }
    if (!block.Existed()) {
      CShareMemoryLock lock(block);
      // Zeroed before the child starts, so a converter that exits without writing reads as 0,
      // which is not kConverted.
      std::memset(block.GetView(), 0, kBlockSize);
      return true;
    }
    block.Close();  // someone else's block: leave it to them
  }
  DocShareLog().Print("no free name for the result block");
  return false;
}

uint32_t ReadResult(CShareMemory& block) {
  CShareMemoryLock lock(block);
  uint32_t value = 0;
  std::memcpy(&value, block.GetView(), sizeof value);
  return value;
}

// Closes the block (removing it: nobody else holds it now) and the two small files beside it that
// the block's lock and presence use; the name served this conversion only.
void RemoveBlock(CShareMemory& block, const std::string& name) {
  // The path is copied while the block is still open, since the unlinks below run after Close.
  const std::string path = block.GetPath();
  block.Close();
  ::unlink(path.c_str());
  ::unlink((path + ".users").c_str());
  const std::string folder = CShareMemory::GetBlockFolder();
  if (!folder.empty()) ::unlink((folder + "/" + name + "Mutex").c_str());
}

}  // namespace

const char* DocConvertOutcomeName(DocConvertOutcome outcome) {
  switch (outcome) {
    case DocConvertOutcome::Converted: return "converted";
    case DocConvertOutcome::Failed: return "failed";
    case DocConvertOutcome::NoBlock: return "no result block";
    case DocConvertOutcome::NotStarted: return "not started";
    case DocConvertOutcome::TimedOut: return "timed out";
    case DocConvertOutcome::Stopped: return "stopped";
  }
  return "?";
}

std::string DocumentExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // The folder part is cut first, so a dot in it does not count: "/a.b/readme" gives "." and
  // "/a.b/Plan.tar.GZ" gives ".gz".
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  std::string out = ".";
  if (dot == std::string::npos) return out;
  // The size test counts the leading dot, which leaves room for nine characters.
  for (size_t i = dot + 1; i < name.size() && out.size() < 10; ++i) {
    // isalnum and tolower are undefined for negative values other than EOF, which a plain char can
    // give for non-ASCII bytes.
    const auto c = static_cast<unsigned char>(name[i]);
    if (std::isalnum(c)) out += static_cast<char>(std::tolower(c));
  }
  return out;
}

DocConvertOutcome RunDocConversion(const DocConvertRequest& request, const std::atomic<bool>* stop,
                                   std::string* blockName) {
  CShareMemory block;
  std::string name;
  if (!OpenNewBlock(block, name)) return DocConvertOutcome::NoBlock;
  if (blockName) *blockName = name;

  // Failed stands unless a case below replaces it; a converter ended by a signal keeps it.
  DocConvertOutcome outcome = DocConvertOutcome::Failed;
  CChildProcess child;
  std::string error;
  const std::vector<std::string> argv = {request.converter, request.extension, request.source, request.page, name};
  // The tests run left to right: [0] is read only for a non-empty path, and Start is not called
  // for a relative one, which leaves error empty for the log line below.
  if (request.converter.empty() || request.converter[0] != '/' || !child.Start(argv, &error)) {
    DocShareLog().Print("cannot start the converter %s: %s", request.converter.c_str(),
                error.empty() ? "not an absolute path" : error.c_str());
    outcome = DocConvertOutcome::NotStarted;
  } else {
    switch (child.Wait(request.timeoutMs, stop)) {
      case CChildProcess::Outcome::Exited: {
        const uint32_t result = ReadResult(block);
        outcome = result == kConverted ? DocConvertOutcome::Converted : DocConvertOutcome::Failed;
        if (outcome == DocConvertOutcome::Failed)
          DocShareLog().Print("the converter ended with code %d and result %u for %s", child.Code(), result,
                      request.source.c_str());
        break;
      }
      case CChildProcess::Outcome::Signalled:
        DocShareLog().Print("the converter ended by signal %d", child.Code());
        break;
      case CChildProcess::Outcome::TimedOut:
        DocShareLog().Print("the converter ran past %u ms and was killed", request.timeoutMs);
        outcome = DocConvertOutcome::TimedOut;
        break;
      case CChildProcess::Outcome::Stopped:
        DocShareLog().Print("the conversion was stopped; the converter was killed");
        outcome = DocConvertOutcome::Stopped;
        break;
      case CChildProcess::Outcome::NotStarted:
        outcome = DocConvertOutcome::NotStarted;
        break;
    }
  }
  RemoveBlock(block, name);
  return outcome;
}
