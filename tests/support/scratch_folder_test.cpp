// The benchmarks' scratch folder: "--out-dir" parsing, the output folder created when missing, and
// nothing left behind in it after a run, also one that ends with an exception.
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <vector>

#include "test_fixtures.h"

namespace {

// Lists full paths at every depth, so comparing two listings also reveals leftovers in subfolders.
// The iterator throws when dir doesn't exist.
std::set<std::string> Listing(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) names.insert(e.path().string());
  return names;
}

// Runs FromArgs on a copy of args; the arguments left over.
std::vector<std::string> Parse(std::vector<std::string> args, CScratchFolder& scratch, bool* ok, std::string* error) {
  // The pointers refer to this function's own copy of the strings, so FromArgs can rearrange them
  // without changing the caller's test case.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  // FromArgs writes a null at argv[argc]; when it removes nothing, that is this extra slot.
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  *ok = CScratchFolder::FromArgs(argc, argv.data(), "bench", scratch, error);
  // Copies the remaining arguments into new strings, since args is destroyed on return.
  return std::vector<std::string>(argv.begin(), argv.begin() + argc);
}

TEST(ScratchFolder, OutDirIsTakenOutOfTheArgumentsAndCreatedWhenMissing) {
  // The output folders lie inside root, so they go with it at the end of the test.
  CScratchFolder root{"confdesk-test"};
  const struct {
    std::vector<std::string> args;
    std::string outDir;
  } cases[] = {
      {{"bench", "200", "--out-dir", root.Path("a/b"), "x"}, root.Path("a/b")},
      {{"bench", "--out-dir=" + root.Path("c"), "200"}, root.Path("c")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outDir);
    // The existence check is needed because Listing throws on a missing folder. Neither output
    // folder exists yet, so both cases start from an empty set.
    const auto before = std::filesystem::exists(c.outDir) ? Listing(c.outDir) : std::set<std::string>{};
    {
      // This scope ends the scratch folder's life before the checks below look at what is left.
      CScratchFolder scratch;
      bool ok = false;
      std::string error;
      const auto rest = Parse(c.args, scratch, &ok, &error);
      ASSERT_TRUE(ok) << error;
      EXPECT_EQ(rest.front(), "bench");
      EXPECT_EQ(std::count(rest.begin(), rest.end(), "200"), 1);
      // rfind with position 0 is a prefix test, so it catches both spellings of the option.
      EXPECT_EQ(std::find_if(rest.begin(), rest.end(), [](const std::string& a) { return a.rfind("--out-dir", 0) == 0; }),
                rest.end());
      EXPECT_EQ(std::filesystem::path(scratch.Dir()).parent_path(), std::filesystem::path(c.outDir));
      // A file and a filled subfolder make the cleanup prove that it removes nested contents.
      std::ofstream(scratch.Path("data.bin")) << "bytes";
      std::filesystem::create_directories(scratch.Path("sub"));
      std::ofstream(scratch.Path("sub/more.bin")) << "more";
    }
    EXPECT_TRUE(std::filesystem::is_directory(c.outDir)) << "the output folder stays";
    EXPECT_EQ(Listing(c.outDir), before) << "nothing is left in it";
  }
}

TEST(ScratchFolder, ARunThatFailsPartWayLeavesNothingBehind) {
  CScratchFolder root{"confdesk-test"};
  std::string dir;
  try {
    CScratchFolder scratch;
    ASSERT_TRUE(scratch.Create(root.Dir(), "bench", nullptr));
    // The path is saved outside the try block because the object is gone when the checks run.
    dir = scratch.Dir();
    std::ofstream(scratch.Path("half.bin")) << std::string(1000, 'h');
    // Unwinding destroys scratch before the handler is entered, so the checks below see the
    // destructor's work alone.
    throw std::runtime_error("the run failed");
  } catch (const std::runtime_error&) {
  }
  // Guards the next check, which an empty path would pass without proving anything.
  EXPECT_FALSE(dir.empty());
  EXPECT_FALSE(std::filesystem::exists(dir));
  EXPECT_TRUE(Listing(root.Dir()).empty());
}

TEST(ScratchFolder, BadOutDirsAreReported) {
  CScratchFolder root{"confdesk-test"};
  // A regular file stands where a folder is needed. This makes creation fail even for root, whom
  // folder permissions would not stop.
  std::ofstream(root.Path("file")) << "x";
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"bench", "--out-dir"}, "needs a folder"},
      {{"bench", "--out-dir", root.Path("file")}, "cannot create the output folder"},
      {{"bench", "--out-dir", root.Path("file/below")}, "cannot create the output folder"},
  };
  for (const auto& c : cases) {
    CScratchFolder scratch;
    // Starts as the opposite of the expected result, so the check passes only if FromArgs really
    // reported failure.
    bool ok = true;
    std::string error;
    Parse(c.args, scratch, &ok, &error);
    EXPECT_FALSE(ok) << c.says;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    // An empty Dir also means the destructor has nothing to remove after a failed Create.
    EXPECT_TRUE(scratch.Dir().empty());
  }
}

// A test's folder: made at once, fresh and empty, under its name; gone with what was put in it when
// the object goes.
TEST(ScratchFolder, ATestsFolderIsMadeAtOnceAndRemovedWithItsContents) {
  std::string dir;
  {
    // Two objects with the same name live side by side, which shows that the random suffix keeps
    // their folders apart.
    CScratchFolder a{"scratch-test"}, b{"scratch-test"};
    dir = a.Dir();
    ASSERT_FALSE(dir.empty());
    EXPECT_NE(a.Dir(), b.Dir());
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_TRUE(Listing(dir).empty());
    EXPECT_EQ(std::filesystem::path(dir).filename().string().rfind("scratch-test-", 0), 0u) << dir;
    EXPECT_EQ(a.Path("x.bin"), dir + "/x.bin");
    std::filesystem::create_directories(a.Path("sub/deeper"));
    std::ofstream(a.Path("sub/deeper/data.bin")) << "bytes";
  }
  EXPECT_FALSE(std::filesystem::exists(dir));
}

}  // namespace
