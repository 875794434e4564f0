/*
 * Checks the path helpers against the real file system, with scratch folders for whatever is
 * created or deleted. The pure string functions, SplitPath and SafeFileName, are driven by tables
 * of input and expected output. The folder functions are judged by what exists on disk afterwards.
 * Two tests change state of the whole process, an environment variable and the current folder, and
 * put it back before they end.
 */
#include "paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "test_fixtures.h"

namespace fs = std::filesystem;

namespace {

TEST(Paths, SplitPathJoinsTheAskedParts) {
  // Only the last dot starts an extension, so "b.tar.gz" has the name "b.tar", and a leading dot
  // starts none, so ".hidden" is all name. Parts that are absent add nothing.
  struct Case { const char* path; unsigned mask; const char* expected; } cases[] = {
      {"/a/b.txt", SPLIT_NAME | SPLIT_EXT, "b.txt"},
      {"/a/b.txt", SPLIT_DRIVE | SPLIT_DIR, "/a/"},
      {"/a/b.txt", SPLIT_EXT, ".txt"},
      {"/a/b.tar.gz", SPLIT_NAME, "b.tar"},
      {"b", SPLIT_DIR | SPLIT_NAME | SPLIT_EXT, "b"},
      {"/a/.hidden", SPLIT_NAME, ".hidden"},
  };
  for (const auto& c : cases) {
    std::string out;
    SplitPath(out, c.path, c.mask);
    EXPECT_EQ(out, c.expected) << c.path << " mask " << c.mask;
  }
}

TEST(Paths, AppDirIsTheProgramsFolderWithTrailingSlash) {
  const std::string dir = GetAppDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  EXPECT_EQ(dir + GetProgramName(), GetProgramPath());
}

TEST(Paths, AppDataDirFollowsConfdeskHome) {
  CScratchFolder dir{"confdesk-test"};
  // The test does not create "home" itself; asking for the data folder has to make it.
  setenv("CONFDESK_HOME", dir.Path("home").c_str(), 1);
  EXPECT_EQ(GetAppDataDir(), dir.Path("home/"));
  EXPECT_TRUE(fs::is_directory(dir.Path("home")));
  EXPECT_EQ(GetAppFilePath(".ini"), dir.Path("home/") + GetProgramName() + ".ini");
  // Tests after this one in the same process would otherwise resolve their data folder inside a
  // scratch folder.
  unsetenv("CONFDESK_HOME");
}

TEST(Paths, CreateFolderTreeCases) {
  CScratchFolder dir{"confdesk-test"};
  WriteFile(dir.Path("file"), "x");
  // The rows run in order, and the second depends on the first having created the same tree.
  struct Case { std::string path; BOOL expected; } cases[] = {
      {dir.Path("x/y/z"), TRUE},
      {dir.Path("x/y/z"), TRUE},    // exists already
      {dir.Path("p/q/"), TRUE},     // trailing separator
      {dir.Path("file/sub"), FALSE},  // a file stands where a folder must be
      {"", FALSE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CreateFolderTree(c.path.c_str()), c.expected) << c.path;
    if (c.expected) {
      EXPECT_TRUE(fs::is_directory(c.path)) << c.path;
    }
  }
  EXPECT_EQ(CreateFolderTree(nullptr), FALSE);
}

TEST(Paths, DeleteFolderContentsEmptiesButKeepsHiddenAndNeverFollowsLinks) {
  CScratchFolder dir{"confdesk-test"};
  const std::string target = dir.Path("target");
  const std::string outside = dir.Path("outside");
  fs::create_directories(target + "/sub/deeper");
  fs::create_directories(target + "/keeps");
  fs::create_directories(outside);
  WriteFile(target + "/a.txt", "a");
  WriteFile(target + "/sub/b.txt", "b");
  WriteFile(target + "/sub/deeper/c.txt", "c");
  WriteFile(target + "/.hidden", "h");
  WriteFile(target + "/keeps/.dotfile", "d");
  WriteFile(outside + "/precious.txt", "p");
  fs::create_directory_symlink(outside, target + "/link-to-outside");
  fs::create_symlink(outside + "/precious.txt", target + "/file-link");

  DeleteFolderContents(target.c_str());

  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_FALSE(fs::exists(target + "/a.txt"));
  EXPECT_FALSE(fs::exists(target + "/sub"));
  EXPECT_TRUE(fs::exists(target + "/.hidden"));
  EXPECT_TRUE(fs::exists(target + "/keeps/.dotfile"));  // its folder stays because of it
  // symlink_status looks at the link itself. A plain exists follows it, and would report a
  // leftover link as absent if its target had been deleted.
  EXPECT_FALSE(fs::exists(fs::symlink_status(target + "/link-to-outside")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(target + "/file-link")));
  EXPECT_EQ(ReadFile(outside + "/precious.txt"), "p");
}

TEST(Paths, DeleteFolderContentsRefusesDangerousArguments) {
  CScratchFolder dir{"confdesk-test"};
  WriteFile(dir.Path("keep.txt"), "k");
  const std::string cwd = fs::current_path();
  // With the scratch folder as current folder, a relative argument such as "." or "keep.txt" that
  // was wrongly accepted would reach keep.txt, and the last check would notice.
  fs::current_path(dir.Dir());
  for (const char* bad : {"", "/", "//", ".", "keep.txt"}) DeleteFolderContents(bad);
  DeleteFolderContents(nullptr);
  // Restored before the scratch folder goes away, so that later tests do not run in a deleted
  // folder.
  fs::current_path(cwd);
  EXPECT_TRUE(fs::exists(dir.Path("keep.txt")));
}

TEST(Paths, SafeFileNameYieldsOneHarmlessComponent) {
  // Separators become underscores and leading dots and dashes are dropped: "../../etc/passwd"
  // turns into ".._.._etc_passwd" and then "_.._etc_passwd". If nothing remains, as for "..", the
  // result is "_".
  struct Case { const char* in; const char* out; } cases[] = {
      {"report.doc", "report.doc"},
      {"../../etc/passwd", "_.._etc_passwd"},
      {"..", "_"},
      {"", "_"},
      {"-rf", "rf"},
      {".bashrc", "bashrc"},
      {"a\\b:c", "a_b_c"},
      {"tab\there", "tab_here"},
      {"\xE4\xBC\x9A\xE8\xAE\xAE.txt", "\xE4\xBC\x9A\xE8\xAE\xAE.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeFileName(c.in), c.out) << c.in;
  // After 50 bytes one is left, too few for the three-byte character, so it is left out whole.
  EXPECT_EQ(SafeFileName(std::string(50, 'x') + "\xE4\xBC\x9A", 51), std::string(50, 'x'));
}

// A name cut to its bound keeps its extension (up to 15 characters after the dot), the stem cut on
// a character boundary; a name without one, or with a longer one, is cut at the end.
TEST(Paths, SafeFileNameCutToItsBoundKeepsTheExtension) {
  const std::string han = "\xE4\xBC\x9A";  // three bytes
  // The extension is taken off the bound first: 200 - 4 leaves 196 for the stem, and 8 - 3 leaves
  // five letters before ".gz". The 20-letter extension is too long to be kept, so that name is
  // simply cut at 40 bytes.
  struct Case {
    std::string in;
    size_t max;
    std::string out;
  } cases[] = {
      {std::string(296, 'L') + ".txt", 200, std::string(196, 'L') + ".txt"},
      {std::string(10, 'a') + ".tar.gz", 8, "aaaaa.gz"},
      {han + han + han + ".doc", 12, han + han + ".doc"},  // 8 bytes left for the stem: two characters
      {std::string(30, 'n'), 20, std::string(20, 'n')},
      {std::string(30, 'n') + "." + std::string(20, 'e'), 40, (std::string(30, 'n') + "." + std::string(20, 'e')).substr(0, 40)},
      {std::string(20, 'x') + ".txt", 200, std::string(20, 'x') + ".txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const std::string out = SafeFileName(c.in, c.max);
    EXPECT_EQ(out, c.out);
    EXPECT_LE(out.size(), c.max);
  }
}

}  // namespace
