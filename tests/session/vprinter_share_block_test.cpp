// The virtual printer's shared block: field offsets, CP936 text, refusals; the open-existing mode
// and the bounded lock of CShareMemory.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "share_memory.h"
#include "scoped_env.h"
#include "scratch_folder.h"
#include "vprinter_share_block.h"

using sessiontest::ScopedEnv;

namespace {

// Copies n raw bytes, NULs among them, so that a comparison also covers the terminators and
// whatever sits at an exact offset. There is no range check: at + n must stay within the view.
std::string Bytes(const std::vector<BYTE>& view, size_t at, size_t n) {
  return std::string(reinterpret_cast<const char*>(view.data() + at), n);
}

// Member order matters. The folder is built first because env takes its path, and env is destroyed
// first, so the variable is put back while the folder object still exists.
struct VPrinterBlockFixture : testing::Test {
  CScratchFolder runtime{"session-test"};
  ScopedEnv env{"XDG_RUNTIME_DIR", runtime.Dir()};
};

}  // namespace

TEST(VPrinterShareBlock, FieldsSitAtTheirOffsetsLittleEndianAndCp936) {
  std::vector<BYTE> view(kVPrinterShareBlockSize, 0xEE);
  // The 0xEE fill gives Zero() something to clear in each byte; a view that was zero from the
  // start would prove nothing.
  CVPrinterShareBlock block(view.data());
  block.Zero();
  EXPECT_EQ(std::count(view.begin(), view.end(), 0), static_cast<long>(kVPrinterShareBlockSize));
  ASSERT_TRUE(block.SetTag(kVPrinterTag));
  ASSERT_TRUE(block.SetFolder("/home/u/Temp/Print-1"));
  ASSERT_TRUE(block.SetBaseName("报告"));
  ASSERT_TRUE(block.SetExtension("jpg"));
  block.SetPageCount(0x01020304);
  block.SetStatus(VPRINTER_FAILED);
  // The explicit length keeps the embedded NUL: 20 letters plus the terminator make 21 bytes.
  EXPECT_EQ(Bytes(view, 0, 21), std::string("TamrelVirtualPrinter\0", 21));
  EXPECT_EQ(Bytes(view, 128, 21), std::string("/home/u/Temp/Print-1\0", 21));
  EXPECT_EQ(Bytes(view, 1152, 5), std::string("\xB1\xA8\xB8\xE6\0", 5));  // 报告 in CP936
  EXPECT_EQ(Bytes(view, 2176, 4), std::string("jpg\0", 4));
  // Four different bytes make the order visible: 0x01020304 must be stored with 04 first.
  EXPECT_EQ(Bytes(view, 2188, 4), std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(Bytes(view, 2192, 4), std::string("\x04\0\0\0", 4));
  EXPECT_EQ(block.GetBaseName(), "报告");
  EXPECT_TRUE(block.HasTag());
  EXPECT_EQ(block.GetPageCount(), 0x01020304u);
}

TEST(VPrinterShareBlock, TextThatDoesNotFitOrConvertIsRefused) {
  std::vector<BYTE> view(kVPrinterShareBlockSize, 0);
  CVPrinterShareBlock block(view.data());
  ASSERT_TRUE(block.SetBaseName("before"));
  EXPECT_FALSE(block.SetBaseName(std::string(1024, 'a')));  // no room for the NUL
  EXPECT_TRUE(block.SetBaseName(std::string(1023, 'a')));
  // Twelve letters fill the 12 bytes between offsets 2176 and 2188 and leave none for the
  // terminator.
  EXPECT_FALSE(block.SetExtension("abcdefghijkl"));
  EXPECT_FALSE(block.SetFolder("/tmp/\xF0\x9F\x98\x80"));  // an emoji: no CP936 form
  // A refused value never leaves part of itself behind, and the neighbours are untouched.
  EXPECT_EQ(block.GetFolder(), "");
  EXPECT_EQ(block.GetExtension(), "");
  // The accepted name fills its field up to the terminator at offset 2175, right before the
  // extension, so reading back exactly 1023 letters also shows that the refused extension did not
  // spill backwards.
  EXPECT_EQ(block.GetBaseName(), std::string(1023, 'a'));
}

// Two CShareMemory objects in one process play the two sides. The status is written before the
// tool attaches, so reading it back shows that attaching did not clear the block.
TEST_F(VPrinterBlockFixture, OpenExistingNeverCreatesNorZeroes) {
  CShareMemory tool;
  EXPECT_FALSE(tool.OpenExisting(kVPrinterShareName, kVPrinterShareBlockSize));
  EXPECT_NE(tool.GetError().find("does not exist"), std::string::npos) << tool.GetError();
  EXPECT_NE(access(runtime.Path("Global_TamrelShareMemoryFileName").c_str(), F_OK), 0);

  CShareMemory terminal;
  ASSERT_TRUE(terminal.Open(kVPrinterShareName, kVPrinterShareBlockSize));
  CVPrinterShareBlock(terminal.GetView()).SetStatus(VPRINTER_PRINTING);
  ASSERT_TRUE(tool.OpenExisting(kVPrinterShareName, kVPrinterShareBlockSize));
  EXPECT_TRUE(tool.Existed());
  EXPECT_EQ(CVPrinterShareBlock(tool.GetView()).GetStatus(), VPRINTER_PRINTING);
  CVPrinterShareBlock(tool.GetView()).SetPageCount(2);
  EXPECT_EQ(CVPrinterShareBlock(terminal.GetView()).GetPageCount(), 2u);
  // The tool leaving does not take the block with it.
  tool.Close();
  EXPECT_EQ(CVPrinterShareBlock(terminal.GetView()).GetStatus(), VPRINTER_PRINTING);
  // A wrong size is not this block.
  EXPECT_FALSE(tool.OpenExisting(kVPrinterShareName, 104));
}

TEST_F(VPrinterBlockFixture, TheBoundedLockGivesUpWhileAnotherProcessHoldsIt) {
  CShareMemory mine;
  ASSERT_TRUE(mine.Open(kVPrinterShareName, kVPrinterShareBlockSize));
  // The pipes replace guesses about timing: one byte on ready says that the child holds the lock,
  // one on release lets it go.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t child = fork();
  if (child == 0) {
    CShareMemory other;
    char c = 0;
    // Each failing step has its own exit code, and _exit ends the child without running the
    // destructors of the fixture it inherited from the parent.
    if (!other.OpenExisting(kVPrinterShareName, kVPrinterShareBlockSize) || !other.Lock()) _exit(2);
    if (write(ready[1], "r", 1) != 1) _exit(3);
    if (read(release[0], &c, 1) != 1) _exit(4);
    other.Unlock();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_FALSE(mine.Lock(30));
  EXPECT_EQ(write(release[1], "g", 1), 1);
  // The child may not have unlocked yet when this call starts, hence the much larger bound.
  EXPECT_TRUE(mine.Lock(5000));
  mine.Unlock();
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}
