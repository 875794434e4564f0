// The vprinter backend behind a private cupsd: a raw queue "虚拟打印机" on "vprinter:/" with
// printer-op-policy authenticated and printer-error-policy abort-job, and a second queue "open"
// on the backend left on the default policy. Jobs come from children running as nobody (and a
// victim account, daemon, whose block says printing while others try to print into it).
#include <gtest/gtest.h>
#include <cups/cups.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "pdf_fixture.h"
#include "print_spooler.h"
#include "printer_setup_dlg.h"
#include "printer_accounts.h"
#include "private_cupsd.h"
#include "virtual_printer.h"
#include "vprinter_backend.h"

using printertest::Account;
using printertest::AccountFolder;
using printertest::BlockHolder;

namespace {

const std::string kQueue = kVPrinterQueueName;
const std::string kOpenQueue = "open";
// How long the terminal waits for one printed job, and the test for a job to show up in CUPS.
constexpr std::chrono::seconds kPrintWait{90};

void WriteText(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// A child dropped to an account, writing to the parent through a pipe.
struct Child {
  pid_t pid = -1;
  int fd = -1;

  // Reads up to and including `stop` (or to the end).
  std::string ReadUntil(char stop) {
    std::string text;
    char c;
    while (read(fd, &c, 1) == 1) {
      text += c;
      if (c == stop) break;
    }
    return text;
  }
  // Reads the rest and waits for the child.
  std::string Finish() {
    std::string text;
    if (fd >= 0) {
      char buffer[1024];
      ssize_t n;
      while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
      close(fd);
      fd = -1;
    }
    if (pid > 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      pid = -1;
    }
    return text;
  }
};

// Starts fn(writeFd) in a child running as the account.
template <typename Fn>
Child StartChildAs(const Account& account, Fn fn) {
  Child child;
  int fds[2];
  if (pipe(fds) != 0) return child;
  child.pid = fork();
  if (child.pid < 0) return child;
  if (child.pid == 0) {
    close(fds[0]);
    if (initgroups(account.name.c_str(), account.gid) != 0 || setgid(account.gid) != 0 ||
        setuid(account.uid) != 0) {
      _exit(1);
    }
    fn(fds[1]);
    _exit(0);
  }
  close(fds[1]);
  child.fd = fds[0];
  return child;
}

// Runs fn in a child running as the account; what it returned.
template <typename Fn>
std::string InChildAs(const Account& account, Fn fn) {
  return StartChildAs(account, [&](int fd) { WriteText(fd, fn()); }).Finish();
}

struct CupsQueueTest : testing::Test {
  Account nobody = printertest::LookUpAccount("nobody");
  Account daemon = printertest::LookUpAccount("daemon");
  std::optional<printertest::BlockFolderCleanup> nobodyCleanup, daemonCleanup;
  std::optional<cupstest::PrivateCupsd> cupsd;
  std::optional<AccountFolder> folder;
  std::string pdf, corrupt, output;
  // The installer tests make the queue themselves.
  bool installQueues = true;

  void SetUp() override {
    const std::string skip = cupstest::PrivateCupsd::SkipReason();
    if (!skip.empty()) GTEST_SKIP() << skip;
    if (!nobody.found || !daemon.found) GTEST_SKIP() << "no nobody or daemon account";
    nobodyCleanup.emplace(nobody.uid);
    daemonCleanup.emplace(daemon.uid);
    cupsd.emplace();
    if (installQueues) {
      ASSERT_TRUE(cupsd->AddBackend("vprinter", VPRINTER_BACKEND)) << cupsd->Error();
    }
    ASSERT_TRUE(cupsd->Start()) << cupsd->Error();
    folder.emplace(nobody);
    pdf = folder->Root() + "/doc.pdf";
    ASSERT_TRUE(pdftest::WriteSquarePdf(pdf, 200, 3));
    corrupt = folder->Root() + "/corrupt.pdf";
    std::ofstream(corrupt) << "%PDF-1.4\nthis is no object at all\n%%EOF\n";
    if (!installQueues) return;
    ASSERT_TRUE(cupsd->Lpadmin({"-p", kQueue, "-E", "-v", "vprinter:/", "-o", "printer-error-policy=abort-job", "-o",
                                "printer-op-policy=authenticated"}))
        << cupsd->Error();
    ASSERT_TRUE(cupsd->Lpadmin({"-p", kOpenQueue, "-E", "-v", "vprinter:/", "-o", "printer-error-policy=abort-job"}))
        << cupsd->Error();
  }
  void TearDown() override {
    if (HasFailure() && cupsd) {
      // The end of the log holds the failing job's story; the start is the server's own start.
      const std::string log = cupsd->ErrorLog();
      std::cerr << "cupsd's error log (last 20000 bytes):\n" << log.substr(log.size() > 20000 ? log.size() - 20000 : 0);
    }
  }

  // `lp` as the account; the job id, or 0 when the job was refused.
  int Lp(const Account& account, const std::vector<std::string>& arguments, const std::string& server = "") {
    std::vector<std::string> argv{"/usr/bin/lp"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const int rc = cupstest::RunAs(account.uid, account.gid, argv,
                                   {"CUPS_SERVER=" + (server.empty() ? cupsd->Socket() : server)}, &output);
    if (rc != 0) return 0;
    const size_t at = output.find("request id is ");
    const size_t open = output.find(" (", at);
    if (at == std::string::npos || open == std::string::npos) return 0;
    const size_t dash = output.rfind('-', open);
    return std::atoi(output.substr(dash + 1, open - dash - 1).c_str());
  }

  // Waits until the job has ended; its final state and owner.
  ipp_jstate_t WaitForJob(const std::string& queue, int id, std::string* user = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      cups_job_t* jobs = nullptr;
      const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
      ipp_jstate_t state = IPP_JSTATE_PENDING;
      for (int i = 0; i < n; ++i) {
        if (jobs[i].id != id) continue;
        state = jobs[i].state;
        if (user) *user = jobs[i].user ? jobs[i].user : "";
      }
      cupsFreeJobs(n, jobs);
      if (state >= IPP_JSTATE_CANCELED) return state;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return IPP_JSTATE_PROCESSING;
  }

  // The queue is idle and accepting (not stopped by a failed job).
  bool QueueReady(const std::string& queue) {
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(), nullptr);
    if (!dest) return false;
    const char* state = cupsGetOption("printer-state", dest->num_options, dest->options);
    const char* accepting = cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
    const bool ready = state && std::strcmp(state, "5") != 0 && accepting && std::strcmp(accepting, "true") == 0;
    cupsFreeDests(1, dest);
    return ready;
  }

  // The terminal's side run by the account: VPrinter_Print of `document` on the CUPS route. While
  // the job is on its way, `during` runs in this process. "status count page..." back.
  template <typename During>
  std::string PrintAs(const Account& account, const std::string& pages, const std::string& document, During during) {
    Child child = StartChildAs(account, [&](int fd) {
      SelectUserBlockFolder(account.uid);
      cupsSetServer(cupsd->Socket().c_str());
      cupsSetUser(account.name.c_str());
      CVirtualPrinter printer;
      VPrinterSettings settings;
      settings.jobPollMs = 20;
      settings.jobTimeoutMs = static_cast<uint32_t>(std::chrono::milliseconds(kPrintWait).count());
      printer.SetSettings(settings);
      if (!printer.Init(kVPrinterAccessString, pages.c_str())) return WriteText(fd, "init failed\n");
      if (!printer.Print(nullptr, document.c_str())) return WriteText(fd, "print refused\n");
      WriteText(fd, "printing\n");
      const auto deadline = std::chrono::steady_clock::now() + kPrintWait;
      DWORD status = printer.IsBusy();
      while (status == VPRINTER_PRINTING && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        status = printer.IsBusy();
      }
      printer.StopJob();
      std::string files[8];
      const int n = printer.GetPageFiles(files, 8);
      std::string text = std::to_string(status) + " " + std::to_string(printer.GetPageCount());
      for (int i = 0; i < n; ++i) text += " " + files[i];
      WriteText(fd, text);
    });
    const std::string first = child.ReadUntil('\n');
    if (first != "printing\n") return first + child.Finish();
    during();
    return child.Finish();
  }
};

TEST_F(CupsQueueTest, TheAuthenticatedQueuePrintsIntoTheSubmittersBlock) {
  {
    BlockHolder holder;
    ASSERT_TRUE(holder.Start(nobody, folder->Pages(), "doc", VPRINTER_PRINTING));
    const int id = Lp(nobody, {"-d", kQueue, pdf});
    ASSERT_GT(id, 0) << output;
    EXPECT_EQ(WaitForJob(kQueue, id), IPP_JSTATE_COMPLETED);
    DWORD status = 0, count = 0;
    ASSERT_TRUE(holder.Finish(&status, &count));
    EXPECT_EQ(status, VPRINTER_DONE);
    EXPECT_EQ(count, 3u);
    for (int n = 1; n <= 3; ++n) {
      EXPECT_TRUE(printertest::IsJpegOf(folder->Pages() + "/doc" + std::to_string(n) + ".jpg", nobody.uid));
    }
  }
  // Without a block the job is cancelled, and the queue goes on taking jobs.
  for (int round = 0; round < 2; ++round) {
    const int id = Lp(nobody, {"-d", kQueue, pdf});
    ASSERT_GT(id, 0) << output;
    EXPECT_EQ(WaitForJob(kQueue, id), IPP_JSTATE_CANCELED);
    EXPECT_TRUE(QueueReady(kQueue));
  }
  EXPECT_EQ(folder->Listing(), "doc1.jpg doc2.jpg doc3.jpg");
}

TEST_F(CupsQueueTest, TheTerminalsCupsRouteEndsInThreeOrFour) {
  // Three pages, in the job folder the terminal made.
  std::string result = PrintAs(nobody, folder->Pages(), pdf, [] {});
  std::istringstream in(result);
  int status = 0, count = 0;
  in >> status >> count;
  ASSERT_EQ(status, 3) << result;
  EXPECT_EQ(count, 3);
  for (int n = 0; n < 3; ++n) {
    std::string page;
    in >> page;
    EXPECT_TRUE(printertest::IsJpegOf(page, nobody.uid)) << page;
  }
  // A corrupt PDF: the backend fails, the job is aborted, the queue goes on.
  result = PrintAs(nobody, folder->Pages(), corrupt, [] {});
  EXPECT_EQ(result.substr(0, 4), "4 0") << result;
  EXPECT_TRUE(QueueReady(kQueue));
  // A job cancelled in CUPS before it printed (the queue held while the terminal submits).
  ASSERT_EQ(cupstest::RunAs(0, 0, {"/usr/sbin/cupsdisable", kQueue}, {"CUPS_SERVER=" + cupsd->Socket()}, &output), 0)
      << output;
  // The corrupt job above may still be winding down in CUPS: only a job newer than every job so far
  // is the terminal's.
  int lastJob = 0;
  {
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, kQueue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    for (int i = 0; i < n; ++i) lastJob = std::max(lastJob, jobs[i].id);
    cupsFreeJobs(n, jobs);
  }
  result = PrintAs(nobody, folder->Pages(), pdf, [&] {
    // As long as the terminal waits for its job: on a loaded machine the job may come late.
    const auto deadline = std::chrono::steady_clock::now() + kPrintWait;
    while (std::chrono::steady_clock::now() < deadline) {
      cups_job_t* jobs = nullptr;
      const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, kQueue.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
      int id = 0;
      for (int i = 0; i < n; ++i) {
        if (jobs[i].id > lastJob) id = jobs[i].id;
      }
      cupsFreeJobs(n, jobs);
      if (id > 0) {
        cupsCancelJob2(CUPS_HTTP_DEFAULT, kQueue.c_str(), id, 0);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  EXPECT_EQ(result.substr(0, 4), "4 0") << result;
}

TEST_F(CupsQueueTest, ForgedNamesNeverReachTheVictimsBlock) {
  AccountFolder victim(daemon);
  BlockHolder holder;
  ASSERT_TRUE(holder.Start(daemon, victim.Pages(), "doc", VPRINTER_PRINTING));

  // lp -U daemon to the authenticated queue: cupsd refuses (nobody cannot authenticate as daemon).
  EXPECT_EQ(Lp(nobody, {"-U", "daemon", "-d", kQueue, pdf}), 0) << output;

  // An IPP Print-Job naming daemon: the job is nobody's, as cupsd authenticated it.
  const std::string answer = InChildAs(nobody, [&]() -> std::string {
    cupsSetUser("nobody");
    http_t* http = httpConnect2(cupsd->Socket().c_str(), ippPort(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED,
                                1, 30000, nullptr);
    if (!http) return "no connection";
    char uri[1024];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     kQueue.c_str());
    ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "daemon");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "application/pdf");
    ipp_t* response = cupsDoFileRequest(http, request, "/printers/", pdf.c_str());
    int id = 0;
    if (ipp_attribute_t* attr = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER)) id = ippGetInteger(attr, 0);
    std::string text = std::to_string(id) + " " + cupsLastErrorString();
    ippDelete(response);
    httpClose(http);
    return text;
  });
  const int ippJob = std::atoi(answer.c_str());
  ASSERT_GT(ippJob, 0) << answer;
  std::string owner;
  EXPECT_EQ(WaitForJob(kQueue, ippJob, &owner), IPP_JSTATE_CANCELED);
  EXPECT_EQ(owner, "nobody");

  // lp -U daemon to the default-policy queue: taken, then cancelled by the backend.
  const int openJob = Lp(nobody, {"-U", "daemon", "-d", kOpenQueue, pdf});
  ASSERT_GT(openJob, 0) << output;
  EXPECT_EQ(WaitForJob(kOpenQueue, openJob, &owner), IPP_JSTATE_CANCELED);
  EXPECT_EQ(owner, "daemon");
  EXPECT_NE(cupsd->ErrorLog().find(kUnauthenticatedJobLine), std::string::npos);

  // Over TCP nobody has no peer credentials and no password: refused.
  EXPECT_EQ(Lp(nobody, {"-d", kQueue, pdf}, "127.0.0.1:" + std::to_string(cupsd->Port())), 0) << output;

  EXPECT_EQ(victim.Listing(), "");
  DWORD status = 0, count = 9;
  ASSERT_TRUE(holder.Finish(&status, &count));
  EXPECT_EQ(status, VPRINTER_PRINTING);
  EXPECT_EQ(count, 0u);
}

// The installers against the private cupsd: the queue they make, a print through it, a second run,
// removal, an unreachable server, and a run without root.
struct SetupCupsTest : CupsQueueTest {
  SetupCupsTest() { installQueues = false; }
  std::string Backend() { return cupsd->Folder() + "/bin/backend/vprinter"; }
  int Setup(const char* program, const std::vector<std::string>& arguments, const std::string& server = "",
            const Account* as = nullptr) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // No display: the error box stays away, the text goes to standard error.
    const std::vector<std::string> env{"CUPS_SERVER=" + (server.empty() ? cupsd->Socket() : server),
                                       std::string(kServerBinVariable) + "=" + cupsd->Folder() + "/bin",
                                       "DISPLAY=", "WAYLAND_DISPLAY="};
    return cupstest::RunAs(as ? as->uid : 0, as ? as->gid : 0, argv, env, &output);
  }
  // The queue's attributes, "name=value" each, or "" when it does not exist.
  std::map<std::string, std::string> Queue() {
    std::map<std::string, std::string> values;
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     kQueue.c_str());
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    if (response && cupsLastError() <= IPP_STATUS_OK_CONFLICTING) {
      for (const char* name : {"device-uri", "printer-info", "printer-error-policy", "printer-op-policy",
                               "printer-is-shared", "printer-is-accepting-jobs", "printer-state"}) {
        ipp_attribute_t* attr = ippFindAttribute(response, name, IPP_TAG_ZERO);
        char text[512] = "";
        if (attr) ippAttributeString(attr, text, sizeof text);
        values[name] = text;
      }
    }
    ippDelete(response);
    return values;
  }
};

TEST_F(SetupCupsTest, SpoolsetupInstallsAQueueThatPrintsAndRemovesIt) {
  ASSERT_EQ(Setup(SPOOLSETUP, {}), 0) << output;
  EXPECT_EQ(output, "");
  std::map<std::string, std::string> queue = Queue();
  EXPECT_EQ(queue["device-uri"], "vprinter:/");
  EXPECT_EQ(queue["printer-info"], "Tamrel virtual printer");
  EXPECT_EQ(queue["printer-error-policy"], "abort-job");
  EXPECT_EQ(queue["printer-op-policy"], "authenticated");
  EXPECT_EQ(queue["printer-is-shared"], "false");
  EXPECT_EQ(queue["printer-is-accepting-jobs"], "true");
  EXPECT_EQ(queue["printer-state"], "idle");
  const char* defaultPrinter = cupsGetDefault2(CUPS_HTTP_DEFAULT);
  EXPECT_TRUE(!defaultPrinter || kQueue != defaultPrinter) << defaultPrinter;
  struct stat installed {};
  ASSERT_EQ(lstat(Backend().c_str(), &installed), 0);
  EXPECT_EQ(installed.st_uid, 0u);
  EXPECT_EQ(installed.st_mode & 07777, 0700u);

  // nobody prints through the installed queue and backend.
  {
    BlockHolder holder;
    ASSERT_TRUE(holder.Start(nobody, folder->Pages(), "doc", VPRINTER_PRINTING));
    const int id = Lp(nobody, {"-d", kQueue, pdf});
    ASSERT_GT(id, 0) << output;
    EXPECT_EQ(WaitForJob(kQueue, id), IPP_JSTATE_COMPLETED);
    DWORD status = 0, count = 0;
    ASSERT_TRUE(holder.Finish(&status, &count));
    EXPECT_EQ(status, VPRINTER_DONE);
    EXPECT_EQ(count, 3u);
  }

  // A second run finds it installed and changes nothing.
  ASSERT_EQ(Setup(SPOOLSETUP, {}), 0) << output;
  EXPECT_EQ(output, "");
  struct stat again {};
  ASSERT_EQ(lstat(Backend().c_str(), &again), 0);
  EXPECT_EQ(again.st_ino, installed.st_ino);
  EXPECT_EQ(Queue(), queue);

  // Removal takes the queue and leaves the backend.
  ASSERT_EQ(Setup(SPOOLSETUP, {"/UnInstall"}), 0) << output;
  EXPECT_EQ(output, "");
  EXPECT_TRUE(Queue().empty());
  EXPECT_EQ(access(Backend().c_str(), F_OK), 0);
  // Nothing installed: removal still succeeds silently.
  EXPECT_EQ(Setup(SPOOLSETUP, {"/UnInstall"}), 0) << output;
  EXPECT_EQ(output, "");
}

TEST_F(SetupCupsTest, LegacysetupRemovesTheBackendToo) {
  ASSERT_EQ(Setup(LEGACYSETUP, {}), 0) << output;
  EXPECT_EQ(Queue()["printer-op-policy"], "authenticated");
  EXPECT_EQ(access(Backend().c_str(), F_OK), 0);
  ASSERT_EQ(Setup(LEGACYSETUP, {"/UnInstall"}), 0) << output;
  EXPECT_EQ(output, "");
  EXPECT_TRUE(Queue().empty());
  EXPECT_NE(access(Backend().c_str(), F_OK), 0);
}

TEST_F(SetupCupsTest, FailuresAreReportedWithTheirStep) {
  const std::string nowhere = cupsd->Folder() + "/nobody-listens.sock";
  EXPECT_EQ(Setup(SPOOLSETUP, {}, nowhere), 1);
  EXPECT_NE(output.find("Open xcvmonitor printerError:\n"), std::string::npos) << output;
  EXPECT_EQ(Setup(LEGACYSETUP, {}, nowhere), 1);
  EXPECT_NE(output.find("Add printerError:\n"), std::string::npos) << output;
  EXPECT_TRUE(Queue().empty());
  // Without root the backend folder cannot be written.
  EXPECT_EQ(Setup(SPOOLSETUP, {}, "", &nobody), 1);
  EXPECT_NE(output.find(kSetupRootMessage), std::string::npos) << output;
  // Arguments it does not know: usage, nothing changed.
  EXPECT_EQ(Setup(SPOOLSETUP, {"/uninstall"}), 2);
  EXPECT_NE(output.find("usage: spoolsetup"), std::string::npos) << output;
  EXPECT_TRUE(Queue().empty());
}

}  // namespace
