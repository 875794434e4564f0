// The vprinter backend run as root the way cupsd runs it: pages land only for the account AUTH_UID
// names (and argv[2] names too), as that account; no block or a block not printing cancels the
// job with nothing written; a document that is not a PDF ends the print at 4.
#include <gtest/gtest.h>
#include <cups/backend.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>

#include "pdf_fixture.h"
#include "printer_accounts.h"
#include "private_cupsd.h"
#include "vprinter_backend.h"
#include "vprinter_share_block.h"

using printertest::Account;
using printertest::AccountFolder;
using printertest::BlockHolder;

namespace {

struct BackendTest : testing::Test {
  Account nobody = printertest::LookUpAccount("nobody");
  Account lp = printertest::LookUpAccount("lp");
  std::optional<printertest::BlockFolderCleanup> cleanup;
  std::optional<AccountFolder> folder;
  std::string pdf, text, postscript, corrupt;
  std::string output;

  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the backend tests run the backend as root, as cupsd does";
    if (!nobody.found || !lp.found) GTEST_SKIP() << "no nobody or lp account";
    cleanup.emplace(nobody.uid);
    folder.emplace(nobody);
    ASSERT_FALSE(folder->Pages().empty());
    // The job's files are root's alone, like cupsd's spool files.
    pdf = folder->Root() + "/doc.pdf";
    ASSERT_TRUE(pdftest::WriteSquarePdf(pdf, 200, 3));
    text = folder->Root() + "/doc.txt";
    std::ofstream(text) << "plain text, not a PDF\n";
    postscript = folder->Root() + "/doc.ps";
    std::ofstream(postscript) << "%!PS-Adobe-3.0\nshowpage\n";
    corrupt = folder->Root() + "/corrupt.pdf";
    std::ofstream(corrupt) << "%PDF-1.4\nthis is no object at all\n%%EOF\n";
    for (const std::string* f : {&pdf, &text, &postscript, &corrupt}) ASSERT_EQ(chmod(f->c_str(), 0600), 0);
  }

  // Runs the backend as uid with cupsd's arguments for job 7 of `user` and the environment given.
  int Run(const char* authUid, const std::string& user, const std::string& file, const char* contentType,
          uid_t uid = 0, gid_t gid = 0) {
    std::vector<std::string> env{"DEVICE_URI=vprinter:/", std::string("CONTENT_TYPE=") + contentType};
    if (authUid) env.push_back(std::string("AUTH_UID=") + authUid);
    return cupstest::RunAs(uid, gid, {"vprinter:/", "7", user, "doc", "1", "", file}, env, &output,
                           VPRINTER_BACKEND);
  }
  std::string Page(int n) { return folder->Pages() + "/doc" + std::to_string(n) + ".jpg"; }
};

TEST(BackendDiscovery, NoArgumentsPrintTheDeviceLine) {
  std::string output;
  EXPECT_EQ(cupstest::RunAs(getuid(), getgid(), {VPRINTER_BACKEND}, {}, &output), 0);
  EXPECT_EQ(output, std::string(kVPrinterDiscoveryLine) + "\n");
}

// cupsd gives no argument or the five or six of a job; only a lone --help is the usage, and a job
// whose title is "--help" is still a job.
TEST(BackendArguments, ALoneHelpIsTheUsageOtherCountsAreWrongAndAJobTitledHelpIsAJob) {
  struct Case {
    std::vector<std::string> args;
    int status;  // -1: a job's status (not 0, not 2)
    const char* said;
  } cases[] = {{{"--help"}, 0, "usage: vprinter"},
               {{"-h"}, 0, "usage: vprinter"},
               {{"--no-such-option"}, 2, "unknown option --no-such-option"},
               {{"7", "nobody"}, 2, "2 arguments where a job has 5 or 6"},
               {{"7", "nobody", "doc", "1", "", "/nonexistent", "x"}, 2, "7 arguments where a job has 5 or 6"},
               {{"7", "nobody", "--help", "1", "", "/nonexistent"}, -1, nullptr}};
  for (const Case& c : cases) {
    std::vector<std::string> argv{VPRINTER_BACKEND};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(argv.size());
    std::string output;
    const int status = cupstest::RunAs(getuid(), getgid(), argv, {}, &output);
    if (c.status >= 0) {
      EXPECT_EQ(status, c.status) << output;
      EXPECT_NE(output.find(c.said), std::string::npos) << output;
      EXPECT_NE(output.find("usage: vprinter"), std::string::npos) << output;
    } else {
      EXPECT_NE(status, 0) << output;
      EXPECT_NE(status, 2) << output;
      EXPECT_EQ(output.find("usage"), std::string::npos) << output;
    }
  }
}

TEST(BackendAuthUid, OnlyPlainDecimalUidsAboveZero) {
  struct Case {
    const char* text;
    bool ok;
    uid_t uid;
  } cases[] = {{"65534", true, 65534}, {"1", true, 1},       {nullptr, false, 0},     {"", false, 0},
               {"0", false, 0},         {"abc", false, 0},    {"65534x", false, 0},    {" 65534", false, 0},
               {"+5", false, 0},        {"-1", false, 0},     {"4294967295", false, 0}, {"4294967296", false, 0},
               {"99999999999999999999", false, 0}};
  for (const Case& c : cases) {
    uid_t uid = 0;
    EXPECT_EQ(ParseAuthUid(c.text, &uid), c.ok) << (c.text ? c.text : "(null)");
    if (c.ok) {
      EXPECT_EQ(uid, c.uid);
    }
  }
}

TEST_F(BackendTest, PagesBelongToTheAuthenticatedUser) {
  BlockHolder holder;
  ASSERT_TRUE(holder.Start(nobody, folder->Pages(), "doc", VPRINTER_PRINTING));
  EXPECT_EQ(Run("65534", "nobody", pdf, "application/pdf"), CUPS_BACKEND_OK) << output;
  DWORD status = 0, count = 0;
  ASSERT_TRUE(holder.Finish(&status, &count));
  EXPECT_EQ(status, VPRINTER_DONE);
  EXPECT_EQ(count, 3u);
  for (int n = 1; n <= 3; ++n) EXPECT_TRUE(printertest::IsJpegOf(Page(n), nobody.uid)) << Page(n);
  EXPECT_EQ(folder->Listing(), "doc1.jpg doc2.jpg doc3.jpg");
  EXPECT_NE(output.find("DEBUG: job 7 for nobody, CONTENT_TYPE application/pdf"), std::string::npos) << output;
}

TEST_F(BackendTest, UnauthenticatedJobsAreCancelledWithNothingWritten) {
  const char* daemonUid = "1";  // daemon's uid, not nobody's
  for (const char* authUid : {static_cast<const char*>(nullptr), "0", "abc", "65534x", daemonUid}) {
    SCOPED_TRACE(authUid ? authUid : "(no AUTH_UID)");
    BlockHolder holder;
    ASSERT_TRUE(holder.Start(nobody, folder->Pages(), "doc", VPRINTER_PRINTING));
    EXPECT_EQ(Run(authUid, "nobody", pdf, "application/pdf"), CUPS_BACKEND_CANCEL) << output;
    EXPECT_NE(output.find(std::string("ERROR: ") + kUnauthenticatedJobLine), std::string::npos) << output;
    DWORD status = 0, count = 0;
    ASSERT_TRUE(holder.Finish(&status, &count));
    EXPECT_EQ(status, VPRINTER_PRINTING);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(folder->Listing(), "");
  }
  // A name that is no account at all.
  BlockHolder holder;
  ASSERT_TRUE(holder.Start(nobody, folder->Pages(), "doc", VPRINTER_PRINTING));
  EXPECT_EQ(Run("65534", "no-such-user-here", pdf, "application/pdf"), CUPS_BACKEND_CANCEL) << output;
  EXPECT_EQ(folder->Listing(), "");
}

TEST_F(BackendTest, NoPrintWaitingCancelsTheJob) {
  const std::string blockFolder = printertest::BlockFolderOf(nobody.uid);
  const std::string blockFile = blockFolder + "/Global_TamrelShareMemoryFileName";
  // No block at all.
  EXPECT_EQ(Run("65534", "nobody", pdf, "application/pdf"), CUPS_BACKEND_CANCEL) << output;
  EXPECT_NE(output.find("no virtual-printer block of nobody"), std::string::npos) << output;
  // A block that is not printing.
  {
    BlockHolder holder;
    ASSERT_TRUE(holder.Start(nobody, folder->Pages(), "doc", VPRINTER_IDLE));
    EXPECT_EQ(Run("65534", "nobody", pdf, "application/pdf"), CUPS_BACKEND_CANCEL) << output;
    DWORD status = 9, count = 9;
    ASSERT_TRUE(holder.Finish(&status, &count));
    EXPECT_EQ(status, VPRINTER_IDLE);
    EXPECT_EQ(count, 0u);
  }
  // A root-owned block file in nobody's folder.
  {
    if (mkdir(blockFolder.c_str(), 0700) == 0) {
      ASSERT_EQ(chown(blockFolder.c_str(), nobody.uid, nobody.gid), 0);
    }
    const int fd = open(blockFile.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kVPrinterShareBlockSize), 0);
    close(fd);
    EXPECT_EQ(Run("65534", "nobody", pdf, "application/pdf"), CUPS_BACKEND_CANCEL) << output;
    unlink(blockFile.c_str());
  }
  EXPECT_EQ(folder->Listing(), "");
}

TEST_F(BackendTest, DocumentsThatAreNoPdfFail) {
  struct Case {
    std::string file;
    const char* type;
  } cases[] = {{text, "text/plain"}, {postscript, "application/postscript"}, {corrupt, "application/pdf"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    BlockHolder holder;
    ASSERT_TRUE(holder.Start(nobody, folder->Pages(), "doc", VPRINTER_PRINTING));
    EXPECT_EQ(Run("65534", "nobody", c.file, c.type), CUPS_BACKEND_FAILED) << output;
    DWORD status = 0, count = 9;
    ASSERT_TRUE(holder.Finish(&status, &count));
    EXPECT_EQ(status, VPRINTER_FAILED);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(folder->Listing(), "");
    // The document's text never reaches the log.
    EXPECT_EQ(output.find("plain text"), std::string::npos) << output;
  }
}

TEST_F(BackendTest, NotRootGivesTheInstallHint) {
  BlockHolder holder;
  ASSERT_TRUE(holder.Start(nobody, folder->Pages(), "doc", VPRINTER_PRINTING));
  ASSERT_EQ(chmod(pdf.c_str(), 0644), 0);
  EXPECT_EQ(Run("65534", "nobody", pdf, "application/pdf", lp.uid, lp.gid), CUPS_BACKEND_FAILED) << output;
  EXPECT_NE(output.find(std::string("ERROR: ") + kInstallHintLine), std::string::npos) << output;
  DWORD status = 0, count = 9;
  ASSERT_TRUE(holder.Finish(&status, &count));
  EXPECT_EQ(status, VPRINTER_PRINTING);
  EXPECT_EQ(folder->Listing(), "");
}

// A person's route: `shmcli printer print` as nobody sets up the print and follows count and
// status while the backend writes the pages.
TEST_F(BackendTest, ShmcliFollowsAPrint) {
  cupstest::StartedProgram shmcli =
      cupstest::StartAs(nobody.uid, nobody.gid, {SHMCLI, "printer", "print", folder->Pages(), "doc"},
                        {"XDG_RUNTIME_DIR=" + printertest::BlockFolderOf(nobody.uid)});
  std::string line;
  ASSERT_TRUE(shmcli.ReadLine(&line));
  EXPECT_EQ(line.rfind("printing into " + folder->Pages() + "/doc<n>.jpg", 0), 0u) << line;
  ASSERT_TRUE(shmcli.ReadLine(&line));
  EXPECT_EQ(line, "count 0 status 1");
  EXPECT_EQ(Run("65534", "nobody", pdf, "application/pdf"), CUPS_BACKEND_OK) << output;
  std::string rest;
  EXPECT_EQ(shmcli.Wait(&rest), 0) << rest;
  // It polls: it may or may not see the counts on the way, but it ends on the last.
  EXPECT_GE(rest.size(), std::string("count 3 status 3\n").size());
  EXPECT_EQ(rest.substr(rest.size() - 17), "count 3 status 3\n") << rest;
  EXPECT_EQ(folder->Listing(), "doc1.jpg doc2.jpg doc3.jpg");
}

// cupsd cancels a running job with SIGTERM: the print ends at 4 after the page being written.
TEST_F(BackendTest, CancelledJobEndsAtFour) {
  const std::string many = folder->Root() + "/many.pdf";
  ASSERT_TRUE(pdftest::WriteSquarePdf(many, 1500, 200));
  BlockHolder holder;
  ASSERT_TRUE(holder.Start(nobody, folder->Pages(), "doc", VPRINTER_PRINTING));
  cupstest::StartedProgram backend =
      cupstest::StartAs(0, 0, {"vprinter:/", "7", "nobody", "doc", "1", "", many},
                        {"DEVICE_URI=vprinter:/", "CONTENT_TYPE=application/pdf", "AUTH_UID=65534"}, VPRINTER_BACKEND);
  std::string line;
  while (backend.ReadLine(&line) && line != "INFO: page 1 written") {
  }
  ASSERT_EQ(line, "INFO: page 1 written");
  ASSERT_EQ(kill(backend.pid, SIGTERM), 0);
  std::string rest;
  EXPECT_EQ(backend.Wait(&rest), CUPS_BACKEND_CANCEL) << rest;
  DWORD status = 0, count = 0;
  ASSERT_TRUE(holder.Finish(&status, &count));
  EXPECT_EQ(status, VPRINTER_FAILED);
  EXPECT_GE(count, 1u);
  EXPECT_LT(count, 200u);
  // No partial page is left behind.
  std::string expected;
  for (DWORD n = 1; n <= count; ++n) expected += (n > 1 ? " doc" : "doc") + std::to_string(n) + ".jpg";
  EXPECT_EQ(folder->Listing(), expected);
}

}  // namespace
