#include "start_checks.h"

#include <algorithm>
#include <iterator>

#include "dlg_wait_bitmap.h"
#include "skin_path_table.h"
#include "skin_resources.h"

namespace {

// Entries of the skin path table that no window of the terminal loads.
constexpr int kUnusedSkinEntries[] = {2, 23, 41, 60, 61};

}  // namespace

std::vector<std::string> TerminalSkinFiles() {
  std::vector<std::string> files;
  for (int i = 0; i < SKIN_PATH_COUNT; ++i)
    if (std::find(std::begin(kUnusedSkinEntries), std::end(kUnusedSkinEntries), i) == std::end(kUnusedSkinEntries))
      files.push_back(SkinPathTable[i]);
  files.push_back(kWaitPrintingBitmap);
  for (const SkinResourceFile& r : SkinResourceFiles()) files.push_back(r.path);
  return files;
}
