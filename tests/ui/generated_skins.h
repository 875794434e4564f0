#pragma once
// One generated skin set per test program: skingen's files written into a temporary folder that is
// removed at exit and made the program folder, so the skin resolver finds them as it finds an
// installed terminal's.
#include <list>
#include <string>

#include <gtest/gtest.h>

#include "ui_bmp.h"
#include "scratch_folder.h"
#include "skin_manifest.h"
#include "ui_test_support.h"

namespace uitest {

inline std::string MakeGeneratedSkinFolder(const std::string& name) {
  static std::list<CScratchFolder> folders;  // each removed when the program ends
  const std::string dir = folders.emplace_back(name.c_str()).Dir();
  std::string error;
  EXPECT_TRUE(WriteSkinSet(dir, &error)) << error;
  SetProgramFolderForTest(dir + "/");
  return dir;
}

}  // namespace uitest
