// selfupdate never ends itself: asked to end the program it is, it finds only itself and leaves
// it. Its own executable, so no other test process shares its name.
#include <gtest/gtest.h>
#include <unistd.h>

#include "kill_process.h"

TEST(KillProcessByName, NeverEndsItself) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  ASSERT_GT(n, 0);
  const std::string path(self, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  EXPECT_EQ(KillProcessByName(path.substr(0, slash), path.substr(slash + 1), {100, 100}), 0);
  EXPECT_EQ(KillProcessByName("/nonexistent", "x"), 0);
}
