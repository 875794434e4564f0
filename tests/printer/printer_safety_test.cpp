// Root only (skipped otherwise). The installers take the backend only from a file root alone can
// have put there, and refuse anything else with nothing installed; the backend fails a job over
// its size limit (the queue goes on).
#include <gtest/gtest.h>
#include <cups/backend.h>
#include <cups/cups.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "backend_source.h"
#include "fake_spooler.h"
#include "pdf_fixture.h"
#include "print_spooler.h"
#include "printer_accounts.h"
#include "printer_setup_dlg.h"
#include "private_cupsd.h"
#include "vprinter_backend.h"
#include "vprinter_share_block.h"

using printertest::Account;
using printertest::AccountFolder;
using printertest::BlockHolder;

namespace {

std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

bool WriteExecutable(const std::string& path, const std::string& bytes, mode_t mode) {
  // A file made by ofstream has no execute bits, so the mode is set afterwards, exactly and
  // regardless of the umask.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return ::chmod(path.c_str(), mode) == 0;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds a root-owned tree for each test in which every folder and file gets an exact owner and
// mode, so a case can vary one property of the backend's path.
struct InstallerSource : testing::Test {
  Account nobody = printertest::LookUpAccount("nobody");
  std::string root;  // a root-owned folder, mode 0755, below /tmp

  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the installers run as root";
    if (!nobody.found) GTEST_SKIP() << "no nobody account";
    // A writable array, since mkdtemp puts the final name in place of the X's.
    char name[] = "/tmp/installer-source-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root = name;
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
  }
  void TearDown() override {
    // TearDown also runs after a skip in SetUp; root is then still empty and there is nothing to
    // remove.
    if (!root.empty()) std::system(("rm -rf '" + root + "'").c_str());
  }
  std::string Folder(const std::string& name, mode_t mode, uid_t owner) {
    const std::string path = root + "/" + name;
    EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
    EXPECT_EQ(chown(path.c_str(), owner, 0), 0);
    // mkdir's mode argument is cut by the umask, so modes such as 0777 and 01777 are set by chmod.
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }
  std::string Backend(const std::string& folder, mode_t mode = 0755, uid_t owner = 0) {
    const std::string path = folder + "/vprinter";
    EXPECT_TRUE(WriteExecutable(path, "#!/bin/sh\nexit 0\n", mode));
    EXPECT_EQ(chown(path.c_str(), owner, 0), 0);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }
};

// Each case builds one source path and sends it through two separate gates: the dialog on a
// recording spooler, then CCupsSpooler's own copy. Both must agree with `taken`. The refused cases
// cover the folder's owner and write bits as well as the file's, because whoever can write to a
// folder can swap the files in it.
TEST_F(InstallerSource, OnlyAFileRootAloneCanWriteIsInstalled) {
  struct Case {
    const char* what;
    std::function<std::string(InstallerSource&)> source;
    bool taken;
  };
  const Case cases[] = {
      {"root's folder and file", [](InstallerSource& t) { return t.Backend(t.Folder("a", 0755, 0)); }, true},
      {"root's folder in a sticky world-writable one",
       [](InstallerSource& t) {
         // In a sticky folder others may add entries but cannot rename or remove root's, so a
         // root-owned folder inside it is still accepted although the parent is open to everyone.
         t.Folder("sticky", 01777, 0);
         return t.Backend(t.Folder("sticky/app", 0755, 0));
       },
       true},
      {"a user's program folder", [](InstallerSource& t) { return t.Backend(t.Folder("b", 0755, t.nobody.uid)); }, false},
      {"a group-writable folder", [](InstallerSource& t) { return t.Backend(t.Folder("c", 0775, 0)); }, false},
      {"a world-writable folder", [](InstallerSource& t) { return t.Backend(t.Folder("d", 0777, 0)); }, false},
      {"a user's folder in a sticky one",
       [](InstallerSource& t) {
         // The same sticky parent, but the inner folder now belongs to nobody, who could replace
         // the file in it.
         t.Folder("sticky", 01777, 0);
         return t.Backend(t.Folder("sticky/app", 0755, t.nobody.uid));
       },
       false},
      {"a user's file", [](InstallerSource& t) { return t.Backend(t.Folder("e", 0755, 0), 0755, t.nobody.uid); }, false},
      {"a world-writable file", [](InstallerSource& t) { return t.Backend(t.Folder("f", 0755, 0), 0777); }, false},
      {"a link to a user's file",
       [](InstallerSource& t) {
         // The target file is root's own with mode 0755, but its folder g belongs to nobody. The
         // link sits in root's folder h, so a check of h alone would accept it.
         const std::string target = t.Backend(t.Folder("g", 0755, t.nobody.uid));
         const std::string app = t.Folder("h", 0755, 0);
         EXPECT_EQ(symlink(target.c_str(), (app + "/vprinter").c_str()), 0);
         return app + "/vprinter";
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cases reuse names such as sticky/app and serverbin, and mkdir is expected to succeed, so the
    // tree is emptied before each round.
    std::system(("rm -rf '" + root + "'/*").c_str());
    const std::string source = c.source(*this);
    // HasFailure covers the whole test, so a failed check in an earlier case also ends the loop
    // here.
    ASSERT_FALSE(HasFailure());
    // The installer's whole run on a recording spooler.
    CFakeSpooler spooler;
    std::vector<std::string> shown;
    CPrinterSetupDlg dialog(SetupVariant::Spool, spooler, source, [&](const std::string& t) { shown.push_back(t); });
    // Keeps the dialog's stderr out of the test log; the text is dropped, because the message is
    // checked through `shown`.
    testing::internal::CaptureStderr();
    const int rc = dialog.OnInitDialog({});
    testing::internal::GetCapturedStderr();
    if (c.taken) {
      EXPECT_EQ(rc, 0);
      EXPECT_TRUE(spooler.backendInstalled);
      EXPECT_TRUE(shown.empty());
    } else {
      EXPECT_EQ(rc, 1);
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_NE(shown[0].find("refusing to install the printer backend from " + source), std::string::npos) << shown[0];
      EXPECT_EQ(Join(spooler.calls), "MayInstallBackend\n");  // nothing asked of the spooler
    }
    // The CUPS spooler's own copy refuses the same file.
    const std::string serverBin = root + "/serverbin";
    ASSERT_EQ(mkdir(serverBin.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((serverBin + "/backend").c_str(), 0755), 0);
    // Set before the spooler is constructed, so that its copy goes to the private folder and not
    // to the system's. Between here and unsetenv there are only EXPECTs, which do not return early
    // and leave the variable set.
    setenv(kServerBinVariable, serverBin.c_str(), 1);
    CCupsSpooler cups;
    EXPECT_EQ(cups.InstallBackend(source), c.taken) << cups.LastError();
    // The return value and the disk must tell the same story: a refusal leaves no file under the
    // target name.
    EXPECT_EQ(access((serverBin + "/backend/vprinter").c_str(), F_OK) == 0, c.taken);
    unsetenv(kServerBinVariable);
  }
}

// Runs the real installer programs instead of the dialog class. The copied files are root's with
// mode 0755 and only their folder belongs to nobody, so the refusal has to name the folder and its
// uid.
TEST_F(InstallerSource, InstallerInAUserWritableProgramFolderRefusesAndInstallsNothing) {
  // The installers and the backend as shipped, copied into a program folder nobody owns.
  const std::string app = Folder("app", 0755, nobody.uid);
  for (const char* program : {SPOOLSETUP, LEGACYSETUP, VPRINTER_BACKEND}) {
    // The macros must hold paths with a slash, since strrchr returns null without one. The base
    // names must also match the two program names run below.
    const std::string name = std::strrchr(program, '/') + 1;
    ASSERT_TRUE(WriteExecutable(app + "/" + name, ReadAll(program), 0755));
  }
  const std::string serverBin = Folder("serverbin", 0755, 0);
  ASSERT_EQ(mkdir((serverBin + "/backend").c_str(), 0755), 0);
  for (const char* name : {"spoolsetup", "legacysetup"}) {
    SCOPED_TRACE(name);
    std::string output;
    // The build's libraries stay where they are (the programs find them beside themselves).
    const std::string libraries = std::string(SPOOLSETUP).substr(0, std::string(SPOOLSETUP).rfind('/'));
    // CUPS_SERVER names a socket that this test never creates, so an installer that got past the
    // refusal would still not reach a real print server.
    const int rc = cupstest::RunAs(0, 0, {app + "/" + name},
                                   {"LD_LIBRARY_PATH=" + libraries, std::string(kServerBinVariable) + "=" + serverBin,
                                    "CUPS_SERVER=" + root + "/nobody-listens.sock", "DISPLAY=", "WAYLAND_DISPLAY="},
                                   &output);
    EXPECT_EQ(rc, 1) << output;
    EXPECT_NE(output.find("refusing to install the printer backend from " + app + "/vprinter: " + app +
                          " belongs to uid " + std::to_string(nobody.uid)),
              std::string::npos)
        << output;
    EXPECT_NE(access((serverBin + "/backend/vprinter").c_str(), F_OK), 0);
  }
}

// A job larger than the limit: failed, logged, the block ends at 4, nothing written.
struct OversizedJob : testing::Test {
  Account nobody = printertest::LookUpAccount("nobody");
  // Optional, because constructing these takes the account lock and creates folders, which must
  // wait until SetUp has decided not to skip. Being declared later, `folder` is destroyed first,
  // while the lock is still held.
  std::optional<printertest::BlockFolderCleanup> cleanup;
  std::optional<AccountFolder> folder;
  std::string large, small, output;

  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the backend runs as root, as cupsd runs it";
    if (!nobody.found) GTEST_SKIP() << "no nobody account";
    // Must come before any BlockHolder starts: it notes whether the block folder already exists,
    // and a holder may create it.
    cleanup.emplace(nobody.uid);
    folder.emplace(nobody);
    // A PDF's first bytes and a little over 1 MiB.
    large = folder->Root() + "/large.pdf";
    // 9 + 1,048,576 + 100 = 1,048,685 bytes, which is 109 over a limit of 1 MiB.
    std::ofstream(large, std::ios::binary) << "%PDF-1.4\n" << std::string((1u << 20) + 100, 'x');
    small = folder->Root() + "/small.pdf";
    ASSERT_TRUE(pdftest::WriteSquarePdf(small, 200, 1));
    // Readable by root alone, which is enough for the direct runs; the queue test makes a copy
    // that nobody can read.
    for (const std::string* f : {&large, &small}) ASSERT_EQ(chmod(f->c_str(), 0600), 0);
  }
  // Starts the backend as root with the arguments cupsd passes: device URI, job id 7, user, title,
  // copies, options and file. The account whose block is used comes in AUTH_UID. With an empty
  // limit the variable is left out of the environment altogether.
  int Run(const std::string& file, const std::string& limit) {
    std::vector<std::string> env{"DEVICE_URI=vprinter:/", "CONTENT_TYPE=application/pdf", "AUTH_UID=" + std::to_string(nobody.uid)};
    if (!limit.empty()) env.push_back(std::string(kMaxJobVariable) + "=" + limit);
    return cupstest::RunAs(0, 0, {"vprinter:/", "7", nobody.name, "doc", "1", "", file}, env, &output, VPRINTER_BACKEND);
  }
};

// With limit 1 the large file is refused and the small one prints, so the limit stops only what
// exceeds it. The value `many` is not a number: it draws a warning, the limit stays at 256 MiB,
// and the job still succeeds.
TEST_F(OversizedJob, FailsWithALogLineAndTheBlockAt4) {
  struct Case {
    const char* limit;
    const std::string* file;
    int result;
    DWORD status;
    const char* line;
  } cases[] = {
      {"1", &large, CUPS_BACKEND_FAILED, VPRINTER_FAILED,
       "ERROR: job 7: the document is larger than the job limit of 1 MiB (CONFDESK_VPRINTER_MAX_JOB_MIB); job failed"},
      {"1", &small, CUPS_BACKEND_OK, VPRINTER_DONE, "INFO: job 7: every page written"},
      {"many", &small, CUPS_BACKEND_OK, VPRINTER_DONE,
       "WARNING: CONFDESK_VPRINTER_MAX_JOB_MIB \"many\" is not a number of MiB from 1 to 1048576; the limit stays 256 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.limit) + " " + *c.file);
    BlockHolder holder;
    // A fresh holder sets the status back to VPRINTER_PRINTING and the count to 0, so a final
    // status left by the case before cannot satisfy this one.
    ASSERT_TRUE(holder.Start(nobody, folder->Pages(), "doc", VPRINTER_PRINTING));
    EXPECT_EQ(Run(*c.file, c.limit), c.result) << output;
    EXPECT_NE(output.find(c.line), std::string::npos) << output;
    DWORD status = 0, count = 0;
    // Called after the backend has exited, so the values read back are its last ones.
    ASSERT_TRUE(holder.Finish(&status, &count));
    EXPECT_EQ(status, c.status);
    if (c.result != CUPS_BACKEND_OK) {
      // Not even a partial page may be left behind by a failed job.
      EXPECT_EQ(folder->Listing(), "");
    }
    // Pages from one case would otherwise still be there when a later case checks the listing.
    std::system(("rm -f '" + folder->Pages() + "'/*").c_str());
  }
}

// The same limit end to end: a private cupsd runs the backend, nobody submits with lp, and the
// second document shows that the first one's failure did not stop the queue.
TEST_F(OversizedJob, TheQueueGoesOnAfterAnOversizedJob) {
  const std::string skip = cupstest::PrivateCupsd::SkipReason();
  if (!skip.empty()) GTEST_SKIP() << skip;
  cupstest::PrivateCupsd cupsd;
  // cupsd hands SetEnv variables on to the programs it starts, so the limit reaches the backend
  // this way and not through the test's own environment.
  cupsd.AddFilesConfLine(std::string("SetEnv ") + kMaxJobVariable + " 1");
  ASSERT_TRUE(cupsd.AddBackend("vprinter", VPRINTER_BACKEND)) << cupsd.Error();
  ASSERT_TRUE(cupsd.Start()) << cupsd.Error();
  const std::string queue = kSetupPrinterName;
  // With abort-job, cupsd drops a failed job and goes on to the next. Under stop-printer the first
  // document would stop the queue and the second would never print.
  ASSERT_TRUE(cupsd.Lpadmin({"-p", queue, "-E", "-v", "vprinter:/", "-o", "printer-error-policy=abort-job", "-o",
                             "printer-op-policy=authenticated"}))
      << cupsd.Error();
  // nobody prints the large document, then the small one; the first fails, the second prints.
  for (const std::string* file : {&large, &small}) {
    // The documents are root's: nobody prints a copy of its own.
    const std::string own = folder->Root() + "/own.pdf";
    std::ofstream(own, std::ios::binary | std::ios::trunc) << ReadAll(*file);
    // lp runs as nobody and has to read the copy, which root has just written.
    ASSERT_EQ(chmod(own.c_str(), 0644), 0);
    BlockHolder holder;
    ASSERT_TRUE(holder.Start(nobody, folder->Pages(), "doc", VPRINTER_PRINTING));
    // lp returns once the job is queued, so exit code 0 says nothing yet about the printing
    // itself.
    ASSERT_EQ(cupstest::RunAs(nobody.uid, nobody.gid, {"/usr/bin/lp", "-d", queue, own},
                              {"CUPS_SERVER=" + cupsd.Socket()}, &output),
              0)
        << output;
    DWORD status = 0, count = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    // Job states are ordered numbers: canceled, aborted and completed are 7, 8 and 9, and anything
    // lower is still under way. The deadline turns a stuck job into a failed state check below
    // instead of an endless loop.
    while (state < IPP_JSTATE_CANCELED && std::chrono::steady_clock::now() < deadline) {
      cups_job_t* jobs = nullptr;
      const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
      // Completed jobs are listed too, so in the second round the large job is still there; the
      // last entry is taken as the newest. An empty list counts as still pending.
      state = n > 0 ? jobs[n - 1].state : IPP_JSTATE_PENDING;
      cupsFreeJobs(n, jobs);
      if (state < IPP_JSTATE_CANCELED) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Only after the job has ended: an earlier read could still find VPRINTER_PRINTING in the
    // block.
    ASSERT_TRUE(holder.Finish(&status, &count));
    if (file == &large) {
      EXPECT_EQ(state, IPP_JSTATE_ABORTED);
      EXPECT_EQ(status, VPRINTER_FAILED);
      // cupsd writes the backend's ERROR lines to its own error log. If the text is missing, the
      // failure message shows at most the log's last 6000 characters.
      EXPECT_NE(cupsd.ErrorLog().find("the document is larger than the job limit of 1 MiB"), std::string::npos)
          << cupsd.ErrorLog().substr(cupsd.ErrorLog().size() > 6000 ? cupsd.ErrorLog().size() - 6000 : 0);
    } else {
      EXPECT_EQ(state, IPP_JSTATE_COMPLETED);
      EXPECT_EQ(status, VPRINTER_DONE);
    }
    // Still idle and accepting.
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(), nullptr);
    ASSERT_NE(dest, nullptr);
    const char* printerState = cupsGetOption("printer-state", dest->num_options, dest->options);
    const char* accepting = cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
    EXPECT_STRNE(printerState, "5");  // not stopped
    EXPECT_STREQ(accepting, "true");
    cupsFreeDests(1, dest);
  }
}

}  // namespace
