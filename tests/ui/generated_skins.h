#pragma once
// One generated skin set per test program: skingen's files written into a temporary folder that is
// removed at exit and made the program folder, so the skin resolver finds them as it finds an
// installed terminal's.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "ui_bmp.h"
#include "skin_manifest.h"
#include "ui_test_support.h"

namespace uitest {

inline std::string MakeGeneratedSkinFolder(const std::string& name) {
  std::string tmpl = "/tmp/" + name + "_XXXXXX";
  std::string dir = mkdtemp(tmpl.data());
  std::string error;
  EXPECT_TRUE(WriteSkinSet(dir, &error)) << error;
  SetProgramFolderForTest(dir + "/");
  static std::string removeAtExit;
  removeAtExit = dir;
  std::atexit([] { std::filesystem::remove_all(removeAtExit); });
  return dir;
}

}  // namespace uitest
