// The installers' core on a recording spooler (call sequences, the installed check, failures,
// arguments) and the CUPS spooler's backend file installation in a private backend folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "fake_spooler.h"
#include "print_spooler.h"
#include "printer_setup_dlg.h"
#include "temp_folder.h"

using sessiontest::ScopedEnv;
using sessiontest::TempFolder;

namespace {

// One call per line: a mismatch is then easy to read, and a search for a line break plus a name
// finds only calls that start with that name.
std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Each Run builds a new dialog, but `spooler` and `shown` live as long as the test. A loop over
// cases therefore assigns a fresh CFakeSpooler, and clears `shown` where it counts messages per
// case.
struct SetupFixture : testing::Test {
  TempFolder folder;
  std::string source = folder.File("vprinter");
  CFakeSpooler spooler;
  std::vector<std::string> shown;

  // The file has to exist, because a missing source ends the install before the spooler is used.
  // Its bytes do not matter to the fake.
  void SetUp() override { std::ofstream(source) << "backend bytes"; }
  int Run(SetupVariant variant, const std::vector<std::string>& arguments) {
    CPrinterSetupDlg dialog(variant, spooler, source, [&](const std::string& text) { shown.push_back(text); });
    return dialog.OnInitDialog(arguments);
  }
  // The exact text CFakeSpooler::AddModifyPrinter logs, so one comparison covers the name, the URI
  // and each attribute. The two formats must change together.
  std::string Add() const {
    return "AddModifyPrinter 虚拟打印机 vprinter:/ info=Tamrel virtual printer error=abort-job op=authenticated "
           "shared=no";
  }
};

// Pins the full order of calls on an empty spooler. Legacy removes the backend before installing
// it and makes no Connect call; Spool connects first and removes nothing. BackendInstalled is
// absent from both lists, since a missing queue already settles that an install is needed.
TEST_F(SetupFixture, FreshInstallCallsPerVariant) {
  struct Case {
    SetupVariant variant;
    std::vector<std::string> calls;
  } cases[] = {
      {SetupVariant::Legacy,
       {"MayInstallBackend", "GetPrinter 虚拟打印机", "RemoveBackend", "GetPrinter 虚拟打印机", "InstallBackend " + source,
        Add()}},
      {SetupVariant::Spool,
       {"MayInstallBackend", "GetPrinter 虚拟打印机", "GetPrinter 虚拟打印机", "Connect", "InstallBackend " + source, Add()}},
  };
  for (const Case& c : cases) {
    spooler = CFakeSpooler();
    EXPECT_EQ(Run(c.variant, {}), 0);
    EXPECT_EQ(Join(spooler.calls), Join(c.calls));
    EXPECT_TRUE(shown.empty());
  }
}

// Only the last row counts as installed. Each other row spoils one condition, which must be enough
// to bring on a full reinstall; the result is 0 either way.
TEST_F(SetupFixture, InstalledCheckDecidesWhetherToReinstall) {
  struct Case {
    const char* what;
    bool exists;
    const char* uri;
    const char* policy;
    bool backend;
    bool reinstall;
  } cases[] = {
      {"queue missing", false, "", "", true, true},
      {"another device URI", true, "ipp://elsewhere/", "authenticated", true, true},
      {"another operation policy", true, "vprinter:/", "default", true, true},
      {"backend missing or other bytes", true, "vprinter:/", "authenticated", false, true},
      {"all present", true, "vprinter:/", "authenticated", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    spooler = CFakeSpooler();
    spooler.printerExists = c.exists;
    spooler.printer = {c.uri, c.policy};
    spooler.backendInstalled = c.backend;
    EXPECT_EQ(Run(SetupVariant::Spool, {}), 0);
    const std::string calls = Join(spooler.calls);
    EXPECT_EQ(calls.find("AddModifyPrinter") != std::string::npos, c.reinstall) << calls;
    // A queue that is there but wrong is removed before the install.
    EXPECT_EQ(calls.find("DeletePrinter 虚拟打印机") != std::string::npos, c.exists && c.reinstall) << calls;
  }
}

// `step` is the label the message starts with, and `after` is the call that would have come next.
// It is null where the failing operation is the last one.
TEST_F(SetupFixture, AFailedStepIsReportedAndStopsTheInstall) {
  struct Case {
    SetupVariant variant;
    const char* operation;
    const char* step;
    const char* after;  // a call that must not happen
  } cases[] = {
      {SetupVariant::Spool, "Connect", "Open xcvmonitor printer", "InstallBackend"},
      {SetupVariant::Spool, "InstallBackend", "Add printer driver", "AddModifyPrinter"},
      {SetupVariant::Spool, "AddModifyPrinter", "Add printer", nullptr},
      {SetupVariant::Legacy, "InstallBackend", "Add printer driver", "AddModifyPrinter"},
      {SetupVariant::Legacy, "AddModifyPrinter", "Add printer", nullptr},
  };
  for (const Case& c : cases) {
    for (const char* text : {"Bad things happened.", ""}) {
      SCOPED_TRACE(std::string(c.operation) + " / " + text);
      spooler = CFakeSpooler();
      shown.clear();
      spooler.fail = {c.operation};
      spooler.failText = text;
      EXPECT_EQ(Run(c.variant, {}), 1);
      ASSERT_EQ(shown.size(), 1u);
      // For Connect with the first text this gives `Open xcvmonitor printerError:`, a line break
      // and `Bad things happened.`, with no space before `Error`. Without a text from the spooler,
      // kSetupNoErrorText takes its place.
      EXPECT_EQ(shown[0], std::string(c.step) + "Error:\n" + (*text ? text : kSetupNoErrorText));
      if (c.after) {
        // The leading line break is needed: the log begins with `MayInstallBackend`, which
        // contains `InstallBackend`, so a plain search would find it in every run.
        EXPECT_EQ(Join(spooler.calls).find(std::string("\n") + c.after), std::string::npos);
      }
    }
  }
}

// Only one argument spelled exactly `/UnInstall` is accepted. Another case, another switch or the
// same switch twice gives result 2 and the usage text, without a single spooler call, not even
// MayInstallBackend.
TEST_F(SetupFixture, ArgumentsOtherThanUnInstallChangeNothing) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"/uninstall"}, {"-x"}, {"/UnInstall", "/UnInstall"}, {"/UNINSTALL"}}) {
    spooler = CFakeSpooler();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run(SetupVariant::Spool, arguments), 2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("usage: spoolsetup [/UnInstall]"), std::string::npos) << err;
    EXPECT_TRUE(spooler.calls.empty()) << Join(spooler.calls);
  }
}

// Removal does not ask MayInstallBackend. The queue is looked up first and deleted only if found.
// Legacy also removes the backend file, before it looks at the queue, while Spool makes no
// RemoveBackend call.
TEST_F(SetupFixture, UnInstallRemovesOnlyAndSilently) {
  struct Case {
    SetupVariant variant;
    bool installed;
    std::vector<std::string> calls;
  } cases[] = {
      {SetupVariant::Spool, true, {"GetPrinter 虚拟打印机", "DeletePrinter 虚拟打印机"}},
      {SetupVariant::Spool, false, {"GetPrinter 虚拟打印机"}},
      {SetupVariant::Legacy, true, {"RemoveBackend", "GetPrinter 虚拟打印机", "DeletePrinter 虚拟打印机"}},
      {SetupVariant::Legacy, false, {"RemoveBackend", "GetPrinter 虚拟打印机"}},
  };
  for (const Case& c : cases) {
    spooler = CFakeSpooler();
    spooler.printerExists = c.installed;
    spooler.backendInstalled = c.installed;
    EXPECT_EQ(Run(c.variant, {"/UnInstall"}), 0);
    EXPECT_EQ(Join(spooler.calls), Join(c.calls));
    EXPECT_FALSE(spooler.printerExists);
  }
  // Failures during removal are not shown.
  spooler = CFakeSpooler();
  spooler.printerExists = true;
  // Both removal steps fail here, and the result is still expected to be 0.
  spooler.fail = {"DeletePrinter", "RemoveBackend"};
  EXPECT_EQ(Run(SetupVariant::Legacy, {"/UnInstall"}), 0);
  // `shown` is not cleared anywhere in this test, so this covers the four cases above as well.
  EXPECT_TRUE(shown.empty());
}

// Permission is asked before the source file is looked at: in the second half installing is
// allowed and the file is missing, yet MayInstallBackend is again the one call logged.
TEST_F(SetupFixture, NotAllowedOrNoBackendStopsBeforeTheSpooler) {
  spooler.mayInstall = false;
  EXPECT_EQ(Run(SetupVariant::Spool, {}), 1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], kSetupRootMessage);
  EXPECT_EQ(Join(spooler.calls), "MayInstallBackend\n");

  spooler = CFakeSpooler();
  shown.clear();
  // Run passes the member on each call, so reassigning it is enough to point the next dialog at a
  // file that does not exist.
  source = folder.File("missing");
  EXPECT_EQ(Run(SetupVariant::Legacy, {}), 1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "the printer backend " + source + " is missing");
  EXPECT_EQ(Join(spooler.calls), "MayInstallBackend\n");
}

// The backend file itself, in a private backend folder.
struct BackendFileTest : testing::Test {
  TempFolder serverBin;
  // The order of the members matters: `env` needs the folder's path, and it must be set before
  // `spooler` is constructed below, so that the spooler works in the private folder.
  ScopedEnv env{kServerBinVariable, serverBin.Path()};
  std::string source = serverBin.File("shipped");
  std::string target = serverBin.File("backend/vprinter");
  CCupsSpooler spooler;

  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the backend is installed root-owned";
    ASSERT_EQ(mkdir(serverBin.File("backend").c_str(), 0755), 0);
    std::ofstream(source) << "#!/bin/sh\nexit 0\n";
  }
  // Entries come unsorted, each followed by a space. Exact comparison works because the tests
  // expect one file at most, and a leftover temporary file would show up too.
  std::string Listing() {
    std::string out;
    for (const auto& e : std::filesystem::directory_iterator(serverBin.File("backend"))) {
      out += e.path().filename().string() + " ";
    }
    return out;
  }
};

TEST_F(BackendFileTest, InstalledRootOwned0700ThroughARename) {
  EXPECT_EQ(spooler.BackendPath(), target);
  EXPECT_FALSE(spooler.BackendInstalled(source));
  // An older file in place is replaced, not written through.
  std::ofstream(target) << "old";
  // The old file gets 0755, so the 0700 checked later cannot have been carried over from it.
  ASSERT_EQ(chmod(target.c_str(), 0755), 0);
  struct stat before {};
  ASSERT_EQ(stat(target.c_str(), &before), 0);
  ASSERT_TRUE(spooler.InstallBackend(source)) << spooler.LastError();
  struct stat st {};
  ASSERT_EQ(lstat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  // The mask 07777 keeps the set-id and sticky bits as well, so 0700 also means that none of them
  // is set.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // A different inode number shows that another file took over the name; writing into the old file
  // would have kept its number.
  EXPECT_NE(st.st_ino, before.st_ino);
  EXPECT_EQ(Listing(), "vprinter ");
  EXPECT_TRUE(spooler.BackendInstalled(source));
  // Other bytes or another mode: not installed.
  ASSERT_EQ(chmod(target.c_str(), 0755), 0);
  EXPECT_FALSE(spooler.BackendInstalled(source));
  ASSERT_EQ(chmod(target.c_str(), 0700), 0);
  // Here the shipped file changes and the installed one does not, as after an update: the
  // installed copy no longer matches and must count as not installed.
  std::ofstream(source, std::ios::app) << "# changed\n";
  EXPECT_FALSE(spooler.BackendInstalled(source));
  EXPECT_TRUE(spooler.RemoveBackend());
  EXPECT_TRUE(spooler.RemoveBackend());  // nothing there: still fine
  EXPECT_EQ(Listing(), "");
}

// A link at the target must stop the install with an error, leaving both the link and the file it
// points to as they were.
TEST_F(BackendFileTest, ASymbolicLinkAtTheTargetIsRefused) {
  const std::string elsewhere = serverBin.File("elsewhere");
  std::ofstream(elsewhere) << "keep";
  ASSERT_EQ(symlink(elsewhere.c_str(), target.c_str()), 0);
  EXPECT_FALSE(spooler.InstallBackend(source));
  EXPECT_NE(spooler.LastError().find("symbolic link"), std::string::npos) << spooler.LastError();
  // Had the copy followed the link, this file would now hold the backend's bytes.
  std::ifstream in(elsewhere);
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "keep");
  EXPECT_FALSE(spooler.BackendInstalled(source));
  // The link is still there and no temporary file lies beside it.
  EXPECT_EQ(Listing(), "vprinter ");
}

}  // namespace
