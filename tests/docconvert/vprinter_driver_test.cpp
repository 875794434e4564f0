// The block driver: acts only on the printer's block while its status is 1, raises the count once
// a page is complete, ends at 3 or 4, stops when the status leaves 1.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "log_writer.h"
#include "pdf_fixture.h"
#include "share_memory.h"
#include "scoped_env.h"
#include "scratch_folder.h"
#include "vprinter_driver.h"
#include "vprinter_share_block.h"

using sessiontest::ScopedEnv;

namespace {

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The folder must exist, since the iterator throws otherwise.
int CountJpegs(const std::string& folder) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) n += e.path().extension() == ".jpg";
  return n;
}

// The order of the members matters, because they are built from top to bottom: XDG_RUNTIME_DIR
// points into the scratch folder before the shared memory is opened, and work exists before the
// paths inside it are formed.
struct DriverFixture : testing::Test {
  CScratchFolder runtime{"session-test"};
  ScopedEnv env{"XDG_RUNTIME_DIR", runtime.Dir()};
  CScratchFolder work{"session-test"};
  std::string pages = work.Path("pages");
  std::string pdf3 = work.Path("three.pdf");
  CShareMemory memory;
  // Has to stand before log, whose constructor is given its characters.
  std::string logPath = work.Path("driver.log");
  CLogWriter log{LOG_TO_FILE, 0, logPath.c_str(), false};

  void SetUp() override {
    ASSERT_TRUE(pdftest::WriteColourPdf(pdf3, 3));
    ASSERT_TRUE(memory.Open(kVPrinterShareName, kVPrinterShareBlockSize));
    Prepare();
  }
  // An empty page folder and a block waiting for a print of "base".
  void Prepare() {
    std::filesystem::remove_all(pages);
    ASSERT_EQ(mkdir(pages.c_str(), 0700), 0);
    // Clears the page count and fields left by an earlier run; the status set at the end turns the
    // filled block into an active print.
    Block().Zero();
    Block().SetTag(kVPrinterTag);
    Block().SetFolder(pages);
    Block().SetBaseName("base");
    Block().SetExtension("jpg");
    Block().SetStatus(VPRINTER_PRINTING);
  }
  // Builds a new wrapper over the same mapped view at each call, so a write through a temporary
  // reaches the block. It takes no lock; while a driver runs in another thread, the caller has to
  // hold one.
  CVPrinterShareBlock Block() { return CVPrinterShareBlock(memory.GetView()); }
  std::string Page(int n) { return pages + "/base" + std::to_string(n) + ".jpg"; }
  std::string Log() {
    std::ifstream in(logPath);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Runs the driver to its end in the calling thread, with the fixture's block and log.
  VPrinterDriverResult Run(const std::string& pdf, VPrinterDriverOptions options = {}) {
    return RunVPrinterDriver(memory, pdf, options, &log);
  }
};

}  // namespace

// The driver works in its own thread while this one polls the block, so a count raised before its
// page is complete would be seen as a picture that does not load.
TEST_F(DriverFixture, ThePagesArriveAndTheCountOnlyNamesCompletePages) {
  std::atomic<bool> done{false};
  VPrinterDriverResult result = VPrinterDriverResult::Failed;
  std::thread driver([&] {
    result = Run(pdf3);
    done = true;
  });
  // Whenever the count reads n under the lock, pages 1..n are whole pictures.
  DWORD last = 0;
  bool sawDone = false;
  while (!sawDone) {
    // Read before the count, so that one more pass follows the driver's end. Read after it, the
    // flag could end the loop with the last pages unchecked.
    sawDone = done.load();
    {
      CShareMemoryLock lock(memory);
      const DWORD count = Block().GetPageCount();
      EXPECT_GE(count, last);
      // Checks just the pages added since the last look: with last at 1 and a count of 3, pages 2
      // and 3 are loaded.
      for (DWORD n = last + 1; n <= count; ++n)
        EXPECT_FALSE(pdftest::LoadPicture(Page(static_cast<int>(n))).isNull()) << n;
      last = count;
    }
    // Out of the lock for a moment: a reader that takes it back at once can starve the driver past
    // its bounded wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // result is a plain variable, so it is read only after the join.
  driver.join();
  EXPECT_EQ(result, VPrinterDriverResult::Done);
  EXPECT_EQ(Block().GetPageCount(), 3u);
  EXPECT_EQ(Block().GetStatus(), VPRINTER_DONE);
  EXPECT_EQ(CountJpegs(pages), 3);
}

// A block that is not an active print of this printer is left with the status it had and gives
// NotActive. For an active one the driver reports Failed and sets the failed status. In both cases
// the count stays 0, no JPEG appears and the log names the reason.
TEST_F(DriverFixture, Refusals) {
  const std::string corrupt = work.Path("corrupt.pdf");
  std::ofstream(corrupt) << "%PDF-1.4\nthis is not a PDF at all\n";
  const std::string empty = work.Path("empty.pdf");
  ASSERT_TRUE(pdftest::WriteEmptyPdf(empty));
  const std::string huge = work.Path("huge.pdf");
  // 100000 points at 96 DPI would be about 133333 pixels a side.
  ASSERT_TRUE(pdftest::WriteSquarePdf(huge, 100000));
  const std::string many = work.Path("many.pdf");
  // One page above the limit of 255.
  ASSERT_TRUE(pdftest::WriteSquarePdf(many, 300, 256));
  // A folder of another user: made and given away when the test runs as root, else "/".
  std::string foreign = "/";
  // "/" belongs to root, so it is foreign to an ordinary user but not to root, who can instead
  // give a new folder to another user id.
  if (geteuid() == 0) {
    foreign = work.Path("foreign");
    ASSERT_EQ(mkdir(foreign.c_str(), 0777), 0);
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  }
  struct Case {
    const char* label;
    // Changes one thing in the freshly prepared block; null leaves the block as it is, for rows
    // where the PDF is the problem.
    std::function<void(CVPrinterShareBlock&)> setup;
    std::string pdf;
    VPrinterDriverResult result;
    DWORD status;
    const char* logged;
  } cases[] = {
      {"idle", [](CVPrinterShareBlock& b) { b.SetStatus(VPRINTER_IDLE); }, pdf3, VPrinterDriverResult::NotActive,
       VPRINTER_IDLE, "nothing done"},
      {"already done", [](CVPrinterShareBlock& b) { b.SetStatus(VPRINTER_DONE); }, pdf3,
       VPrinterDriverResult::NotActive, VPRINTER_DONE, "nothing done"},
      {"wrong tag", [](CVPrinterShareBlock& b) { b.SetTag("SomeoneElse"); }, pdf3, VPrinterDriverResult::NotActive,
       VPRINTER_PRINTING, "not the virtual printer's"},
      {"emf", [](CVPrinterShareBlock& b) { b.SetExtension("emf"); }, pdf3, VPrinterDriverResult::Failed,
       VPRINTER_FAILED, "\"emf\""},
      {"base a/b", [](CVPrinterShareBlock& b) { b.SetBaseName("a/b"); }, pdf3, VPrinterDriverResult::Failed,
       VPRINTER_FAILED, "not one file name"},
      {"base ..", [](CVPrinterShareBlock& b) { b.SetBaseName(".."); }, pdf3, VPrinterDriverResult::Failed,
       VPRINTER_FAILED, "not a file name"},
      {"base empty", [](CVPrinterShareBlock& b) { b.SetBaseName(""); }, pdf3, VPrinterDriverResult::Failed,
       VPRINTER_FAILED, "not a file name"},
      {"relative folder", [](CVPrinterShareBlock& b) { b.SetFolder("pages"); }, pdf3, VPrinterDriverResult::Failed,
       VPRINTER_FAILED, "not absolute"},
      {"missing folder", [&](CVPrinterShareBlock& b) { b.SetFolder(work.Path("gone")); }, pdf3,
       VPrinterDriverResult::Failed, VPRINTER_FAILED, "not an existing directory"},
      {"another user's folder", [&](CVPrinterShareBlock& b) { b.SetFolder(foreign); }, pdf3,
       VPrinterDriverResult::Failed, VPRINTER_FAILED, "another user"},
      {"corrupt PDF", nullptr, corrupt, VPrinterDriverResult::Failed, VPRINTER_FAILED, "cannot read the PDF"},
      {"missing PDF", nullptr, work.Path("none.pdf"), VPrinterDriverResult::Failed, VPRINTER_FAILED,
       "cannot read the PDF"},
      {"zero pages", nullptr, empty, VPrinterDriverResult::Failed, VPRINTER_FAILED, "no pages"},
      {"a page too large to render", nullptr, huge, VPrinterDriverResult::Failed, VPRINTER_FAILED,
       "too large to render"},
      {"256 pages", nullptr, many, VPrinterDriverResult::Failed, VPRINTER_FAILED, "256 pages; at most 255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Prepare();
    if (c.setup) {
      CVPrinterShareBlock b = Block();
      c.setup(b);
    }
    // The log grows from row to row, so the search starts where this run began. Otherwise the
    // "nothing done" of the first row would also satisfy the second.
    const size_t logBefore = Log().size();
    EXPECT_EQ(Run(c.pdf), c.result);
    EXPECT_EQ(Block().GetStatus(), c.status);
    EXPECT_EQ(Block().GetPageCount(), 0u);
    EXPECT_EQ(CountJpegs(pages), 0);
    EXPECT_NE(Log().substr(logBefore).find(c.logged), std::string::npos) << Log().substr(logBefore);
  }
}

// Renaming a finished page onto a link replaces the link itself, while opening that name for
// writing would follow it and overwrite outside.txt.
TEST_F(DriverFixture, ALinkAtAPageNameIsReplacedAndItsTargetUntouched) {
  const std::string outside = work.Path("outside.txt");
  std::ofstream(outside) << "keep me";
  ASSERT_EQ(symlink(outside.c_str(), Page(2).c_str()), 0);
  EXPECT_EQ(Run(pdf3), VPrinterDriverResult::Done);
  struct stat st {};
  // lstat looks at the name itself; stat would follow a link that is still there and report its
  // target as a regular file.
  ASSERT_EQ(lstat(Page(2).c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  std::ifstream in(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
  EXPECT_FALSE(pdftest::LoadPicture(Page(2)).isNull());
}

TEST_F(DriverFixture, AStatusThatLeavesOneBetweenPagesStopsWithNoFurtherFile) {
  VPrinterDriverOptions options;
  // Called with the number of pages done. Changing the status after page 1 means that the driver
  // finds it on its way to page 2.
  options.afterPage = [&](int done) {
    if (done != 1) return;
    CShareMemoryLock lock(memory);
    Block().SetStatus(VPRINTER_IDLE);
  };
  // Page 1 and the count of 1 stay, and the status remains idle: a stopped driver does not write
  // its own end status over it.
  EXPECT_EQ(Run(pdf3, options), VPrinterDriverResult::Stopped);
  EXPECT_TRUE(Exists(Page(1)));
  EXPECT_FALSE(Exists(Page(2)));
  EXPECT_EQ(Block().GetStatus(), VPRINTER_IDLE);
  EXPECT_EQ(Block().GetPageCount(), 1u);
}

TEST_F(DriverFixture, ALockHeldElsewhereEndsTheDriverAfterTheBoundedWait) {
  CShareMemory other;
  ASSERT_TRUE(other.OpenExisting(kVPrinterShareName, kVPrinterShareBlockSize));
  // flock locks belong to the open file: a second open of the lock file is another holder.
  ASSERT_TRUE(other.Lock());
  VPrinterDriverOptions options;
  // A short wait keeps the test quick; the same number is expected in the log message.
  options.lockTimeoutMs = 20;
  // Without the lock the driver cannot record its failure in the block, so the result says Failed
  // while the status still reads printing.
  EXPECT_EQ(Run(pdf3, options), VPrinterDriverResult::Failed);
  other.Unlock();
  EXPECT_EQ(CountJpegs(pages), 0);
  EXPECT_EQ(Block().GetStatus(), VPRINTER_PRINTING);
  EXPECT_NE(Log().find("stayed locked for 20 ms"), std::string::npos);
}
