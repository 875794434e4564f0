// The terminal's side of the virtual printer on the direct route: access, the block, base names,
// job folders, page files, and every way a job fails.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "pdf_fixture.h"
#include "share_memory.h"
#include "vprinter_fixture.h"

using collabtest::PrinterFixture;
using sessiontest::ScopedEnv;

namespace {

// Runs print jobs from start to end and checks what callers can observe: return values, the
// status, the page files, the log and the raw bytes of the shared block. A job needs a successful
// Init before Print; IsBusy is then polled until it leaves the printing state, and only then are
// the page count and file names read. Failures come in two kinds: Print refuses at once and the
// status stays idle, or Print succeeds and the status later turns to failed. Replacement helper
// scripts and short time limits provoke the second kind.
std::string Bytes(const BYTE* view, size_t at, size_t n) { return std::string(reinterpret_cast<const char*>(view + at), n); }

// A loopback port nothing listens on.
int ClosedPort() {
  // Port 0 in the zeroed address lets the kernel choose a free port, which getsockname reads back.
  // The socket never listens and is closed before the number is returned, so a connection to it is
  // refused.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

}  // namespace

TEST_F(PrinterFixture, AWrongOrShortAccessStringLeavesEveryCallAtZero) {
  printer.SetLog(&log);
  // The null pointer is cast so that the list has a single element type; it must be refused like
  // the wrong strings.
  for (const char* access : {"", "confdesk:whiteboard:vprinter:4f1c9a27e5b3", "x", static_cast<const char*>(nullptr)}) {
    EXPECT_FALSE(printer.Init(access, temp.c_str()));
  }
  // The document is a valid PDF, so the refusal below comes from the failed Init and not from the
  // file.
  const std::string pdf = home.Path("a.pdf");
  ASSERT_TRUE(pdftest::WriteColourPdf(pdf, 1));
  EXPECT_FALSE(printer.Print(nullptr, pdf.c_str()));
  EXPECT_EQ(printer.IsBusy(), 0u);
  EXPECT_EQ(printer.GetPageCount(), 0);
  std::string names[2];
  EXPECT_EQ(printer.GetPageFiles(names, 2), 0);
  EXPECT_FALSE(printer.RestoreDefault());
  EXPECT_NE(Log().find("wrong access string"), std::string::npos);
}

TEST_F(PrinterFixture, InitZeroesTheBlockAndWritesTagFolderAndExtension) {
  CShareMemory other;
  ASSERT_TRUE(other.Open(kVPrinterShareName, kVPrinterShareBlockSize));
  // Fills the block through a second mapping before Init, so that leftovers of an earlier user
  // would show up as nonzero bytes.
  std::memset(other.GetView(), 0xEE, kVPrinterShareBlockSize);
  ASSERT_TRUE(Init());
  const BYTE* v = other.GetView();
  // The tag has 20 characters; the 21st byte compared is its terminator.
  EXPECT_EQ(Bytes(v, 0, 21), std::string("TamrelVirtualPrinter\0", 21));
  EXPECT_EQ(Bytes(v, 128, temp.size() + 1), temp + std::string(1, '\0'));
  EXPECT_EQ(Bytes(v, 2176, 4), std::string("jpg\0", 4));
  EXPECT_EQ(Bytes(v, 1152, 1), std::string(1, '\0'));
  EXPECT_EQ(Bytes(v, 2188, 8), std::string(8, '\0'));
  // Every byte but the three fields is zero.
  size_t nonZero = 0;
  for (size_t i = 0; i < kVPrinterShareBlockSize; ++i) nonZero += v[i] != 0;
  // Only the characters of the tag, the folder and "jpg" count, hence the 3; their terminators are
  // zero like the rest of the block.
  EXPECT_EQ(nonZero, std::strlen(kVPrinterTag) + temp.size() + 3);
  EXPECT_TRUE(printer.RestoreDefault());
}

// Needs no fixture, as BaseNameOf is called without a printer. Only the last extension is cut, and
// a dot in a folder name does not count as one. A character that cannot be used becomes a single
// "_", even the four-byte emoji, and a name with nothing usable left becomes "_" too. Over-long
// names are cut at a whole character: after 247 x's the final one no longer fits and is dropped
// entirely.
TEST(VirtualPrinterBaseName, FromTheDocumentPath) {
  struct Case {
    std::string path, base;
  } cases[] = {
      {"/a/b/report.v2.doc", "report.v2"},
      {"noext", "noext"},
      {"/a/b.c/noext", "noext"},
      {"/docs/\xF0\x9F\x98\x80报告.pdf", "_报告"},  // an emoji has no CP936 form
      {"/docs/a\tb.pdf", "a_b"},
      {"/docs/bad\xFF.pdf", "bad_"},
      {"/docs/..pdf", "_"},
      {"/docs/.pdf", "_"},
      {"/docs/" + std::string(300, 'x') + ".pdf", std::string(CVirtualPrinter::kMaxBaseBytes, 'x')},
      {"/docs/" + std::string(247, 'x') + "报.pdf", std::string(247, 'x')},  // never half a character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(CVirtualPrinter::BaseNameOf(c.path), c.base);
  }
}

TEST_F(PrinterFixture, APdfReachesThreeWithoutLibreOfficeAndEachJobGetsItsOwnFolder) {
  // A converter path that does not exist proves that a PDF is printed without one.
  settings.converter = "/nonexistent/soffice";
  ASSERT_TRUE(Init());
  const std::string pdf = home.Path("report.v2.pdf");
  ASSERT_TRUE(pdftest::WriteColourPdf(pdf, 3));
  ASSERT_TRUE(printer.Print(nullptr, pdf.c_str()));
  ASSERT_EQ(WaitForEnd(), VPRINTER_DONE) << Log();
  EXPECT_EQ(printer.GetPageCount(), 3);
  std::string names[3];
  ASSERT_EQ(printer.GetPageFiles(names, 3), 3);
  // The job folder's name is not known in advance, so it is taken from the first page's path and
  // the other pages are checked against it.
  const std::string jobFolder = names[0].substr(0, names[0].find_last_of('/'));
  EXPECT_EQ(jobFolder.rfind(temp + "/", 0), 0u) << jobFolder;
  // The page number follows the base name directly, from 1: report.v2 gives report.v21.jpg,
  // report.v22.jpg and report.v23.jpg.
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(names[n - 1], jobFolder + "/report.v2" + std::to_string(n) + ".jpg");
  const QImage first = pdftest::LoadPicture(names[0]);
  ASSERT_FALSE(first.isNull());
  EXPECT_TRUE(pdftest::CloseColours(pdftest::MiddleColour(first), pdftest::PageColour(1)));

  // With room for two names and three pages, the call fills two and returns 2, not the page count.
  std::string capped[2];
  EXPECT_EQ(printer.GetPageFiles(capped, 2), 2);
  EXPECT_EQ(capped[1], names[1]);

  // A second job: a new folder; the first job's pages stay as they were.
  const auto before = std::filesystem::last_write_time(names[0]);
  const std::string other = home.Path("other.pdf");
  ASSERT_TRUE(pdftest::WriteColourPdf(other, 1));
  ASSERT_TRUE(printer.Print(nullptr, other.c_str()));
  ASSERT_EQ(WaitForEnd(), VPRINTER_DONE) << Log();
  std::string second[1];
  ASSERT_EQ(printer.GetPageFiles(second, 1), 1);
  EXPECT_NE(second[0].substr(0, second[0].find_last_of('/')), jobFolder);
  for (const std::string& name : names) EXPECT_TRUE(std::filesystem::exists(name)) << name;
  EXPECT_EQ(std::filesystem::last_write_time(names[0]), before);
}

TEST_F(PrinterFixture, DocumentsThatCannotPrintAreRefused) {
  // With no converter, the text file is a known type but still cannot be printed, which sets it
  // apart from the unknown .xyz type.
  settings.converter = "/nonexistent/soffice";
  ASSERT_TRUE(Init());
  const std::string text = home.Path("note.txt");
  std::ofstream(text) << "hello";
  const std::string odd = home.Path("data.xyz");
  std::ofstream(odd) << "hello";
  struct Case {
    std::string path;
    const char* logged;
  } cases[] = {
      {home.Path("missing.pdf"), "not a readable file"},
      {home.Dir(), "not a readable file"},
      {odd, "neither a PDF nor"},
      {text, "is not installed"},  // LibreOffice absent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_FALSE(printer.Print(nullptr, c.path.c_str()));
    EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
    // A refused Print leaves no job behind, neither running nor failed.
    EXPECT_EQ(printer.IsBusy(), VPRINTER_IDLE);
  }
}

TEST_F(PrinterFixture, WithoutTheQueuePrintIsFalse) {
  // Points the CUPS client at a port that refuses connections, for as long as this object lives,
  // so the result does not depend on the machine's own queues.
  ScopedEnv server("CUPS_SERVER", "127.0.0.1:" + std::to_string(ClosedPort()));
  // Switches from the direct route to the print queue, the only one that needs the server.
  settings.direct = false;
  ASSERT_TRUE(Init());
  const std::string pdf = home.Path("a.pdf");
  ASSERT_TRUE(pdftest::WriteColourPdf(pdf, 1));
  EXPECT_FALSE(printer.Print(nullptr, pdf.c_str()));
  EXPECT_EQ(printer.IsBusy(), VPRINTER_IDLE);
  EXPECT_NE(Log().find("is missing"), std::string::npos) << Log();
}

TEST_F(PrinterFixture, FailingHelpersEndTheJobInFour) {
  const std::string text = home.Path("note.txt");
  std::ofstream(text) << "hello";
  const std::string pdf = home.Path("a.pdf");
  ASSERT_TRUE(pdftest::WriteColourPdf(pdf, 1));
  // Each script breaks one helper in one way. The exec in the hanging ones replaces the shell, so
  // the sleep runs in the started process itself rather than in a child of it. $$ is the shell's
  // own process id, so that script kills itself with signal 9.
  struct Case {
    const char* label;
    std::string converter, pageWriter, document;
    uint32_t convertTimeoutMs, jobTimeoutMs;
    const char* logged;
  } cases[] = {
      {"converter writes no PDF", Script("nopdf", "exit 0"), "", text, 60000, 60000, "wrote no PDF"},
      {"converter hangs", Script("hang", "exec sleep 30"), "", text, 200, 60000, "overran 200 ms"},
      {"page writer killed", "", Script("killed", "kill -KILL $$"), pdf, 60000, 60000, "signal 9"},
      {"page writer exits without an end", "", Script("quits", "exit 0"), pdf, 60000, 60000,
       "without ending the job"},
      {"job overruns", "", Script("slow", "exec sleep 30"), pdf, 60000, 200, "overran 200 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CVirtualPrinter one;
    one.SetLog(&log);
    VPrinterSettings s = settings;
    // An empty converter keeps the fixture's setting, whereas pageWriter is overwritten even when
    // empty.
    if (!c.converter.empty()) s.converter = c.converter;
    s.pageWriter = c.pageWriter;
    s.convertTimeoutMs = c.convertTimeoutMs;
    s.jobTimeoutMs = c.jobTimeoutMs;
    one.SetSettings(s);
    ASSERT_TRUE(one.Init(kVPrinterAccessString, temp.c_str()));
    // The log is shared by all cases and "overran 200 ms" is expected twice, so only the text
    // added from here on is searched.
    const size_t logBefore = Log().size();
    const auto start = std::chrono::steady_clock::now();
    // Print succeeds in each case, because the helper fails only after the job has started; the
    // failure is seen through IsBusy.
    ASSERT_TRUE(one.Print(nullptr, c.document.c_str()));
    DWORD status = one.IsBusy();
    while (status == VPRINTER_PRINTING) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      status = one.IsBusy();
    }
    EXPECT_EQ(status, VPRINTER_FAILED);
    // The hanging scripts sleep for 30 seconds, so ending within 20 shows that the time limit
    // stopped them.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));  // the hang was cut short
    EXPECT_NE(Log().substr(logBefore).find(c.logged), std::string::npos) << Log().substr(logBefore);
    one.StopJob();
  }
  // No work folder of a conversion is left behind.
  for (const auto& e : std::filesystem::directory_iterator(temp)) {
    // rfind with position 0 tests the start of the name only, so a nonzero result means the name
    // does not begin with ".convert-".
    EXPECT_NE(e.path().filename().string().rfind(".convert-", 0), 0u) << e.path();
  }
}

TEST_F(PrinterFixture, ALockHeldElsewhereFailsEveryCallAfterTheBoundedWait) {
  settings.lockTimeoutMs = 30;
  ASSERT_TRUE(Init());
  const std::string pdf = home.Path("a.pdf");
  ASSERT_TRUE(pdftest::WriteColourPdf(pdf, 1));
  // A second open of the block is a holder of its own, as another process would be.
  CShareMemory other;
  // Opens the block that Init has just created, so it must come after it.
  ASSERT_TRUE(other.OpenExisting(kVPrinterShareName, kVPrinterShareBlockSize));
  ASSERT_TRUE(other.Lock());
  // While the lock is held, a status of 0 means that the block could not be read, not how a job
  // stands.
  EXPECT_EQ(printer.IsBusy(), 0u);
  EXPECT_EQ(printer.GetPageCount(), 0);
  std::string names[1];
  EXPECT_EQ(printer.GetPageFiles(names, 1), 0);
  EXPECT_FALSE(printer.Print(nullptr, pdf.c_str()));
  other.Unlock();
  EXPECT_NE(Log().find("stayed locked for 30 ms"), std::string::npos) << Log();
  // Once the lock is free the same printer answers again, and the failed Print has left no job.
  EXPECT_EQ(printer.IsBusy(), VPRINTER_IDLE);
}

TEST_F(PrinterFixture, TheProcessWideFunctionsDriveOnePrinter) {
  EXPECT_FALSE(VPrinter_Init("wrong", temp.c_str()));
  EXPECT_EQ(VPrinter_IsBusy(), 0u);
  // The wrapper functions share this one instance, so it gets the test's settings before the Init
  // that should succeed.
  GetVirtualPrinter().SetSettings(settings);
  ASSERT_TRUE(VPrinter_Init(kVPrinterAccessString, temp.c_str()));
  const std::string pdf = home.Path("two.pdf");
  ASSERT_TRUE(pdftest::WriteColourPdf(pdf, 2));
  ASSERT_TRUE(VPrinter_Print(nullptr, pdf.c_str()));
  while (VPrinter_IsBusy() == VPRINTER_PRINTING) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(VPrinter_IsBusy(), VPRINTER_DONE);
  EXPECT_EQ(VPrinter_GetPageCount(), 2);
  std::string names[4];
  // Four slots are offered but the job has two pages, so the result counts names and not room.
  EXPECT_EQ(VPrinter_GetPageFiles(names, 4), 2);
  EXPECT_TRUE(VPrinter_RestoreDefault());
  // The instance outlives this test, so its job is ended here and not left to a destructor.
  GetVirtualPrinter().StopJob();
}
