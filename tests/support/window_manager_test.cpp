// The window manager fixture takes the display it is given and gives it back when it ends, so a
// test under it knows its windows are managed, and the next test on that display is not.
#include "window_manager.h"

#include <gtest/gtest.h>

#include "scratch_folder.h"
#include "xvfb_server.h"

TEST(WindowManagerFixture, ManagesItsDisplayWhileItLivesAndLeavesNothingBehind) {
  if (!testwm::CWindowManager::Available()) GTEST_SKIP() << "openbox is not installed (scripts/setup installs it)";
  deskcasttest::CXvfbServer xvfb(640, 480);
  if (!xvfb.Available()) GTEST_SKIP() << "no virtual X server";
  CScratchFolder scratch;
  std::string error;
  ASSERT_TRUE(scratch.Create("", "window_manager", &error)) << error;
  EXPECT_FALSE(testwm::ManagedByWindowManager(xvfb.Display()));
  {
    testwm::CWindowManager wm(xvfb.Display(), scratch.Dir());
    ASSERT_TRUE(wm.Running()) << wm.Failure();
    EXPECT_TRUE(testwm::ManagedByWindowManager(xvfb.Display()));
  }
  EXPECT_FALSE(testwm::ManagedByWindowManager(xvfb.Display()));
  EXPECT_FALSE(std::filesystem::exists(scratch.Dir() + "/openbox-home"));
}
