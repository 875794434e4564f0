// The upgrade end to end on the fake file server: signatures, entries, modes, limits, the running
// program, rollback at every rename and after a crash.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "text_cp936.h"
#include "upgrade_failure_text.h"
#include "upgrade_test_support.h"

// Runs whole upgrades in a bench's program folder against its file server, and judges each by the
// report, the status lines, the server's request log and a snapshot of the folder. The usual order
// is to lay down the installed files, serve an archive with its signature, take a snapshot, run
// and compare, so the snapshot has to follow every change the setup makes. Table tests build a new
// bench for each case, which keeps one case's files and requests out of the next. The rollback
// tests put a step hook in the options to fail or stop the commit at a chosen rename, and the
// crash tests then leave recovery to a second job or to the built program.
extern char** environ;

namespace {

using upgradetest::CUpgradeBench;
using upgradetest::MakeZip;
using upgradetest::ReadFile;
using upgradetest::Snapshot;
using upgradetest::WriteFile;
using upgradetest::ZipEntry;

// The three entries differ in what they say of modes and folders: confdesk carries Unix mode 0775,
// the other two carry none, and sub/dir/f needs two folders that the archive does not list.
std::string Release() {
  return MakeZip({{"confdesk", "new terminal", S_IFREG | 0775},
                  {"sub/dir/f", "deep file"},
                  {"readme.txt", "new readme"}});
}

bool HasLeftovers(const std::string& folder) {
  for (const auto& [path, what] : Snapshot(folder)) {
    // rfind with position 0 can match only at the start, so this is a prefix test. It catches a
    // staging folder such as .selfupdate.stage-1 as well as the journal, but not a file of that
    // name deeper down.
    if (path.rfind(".selfupdate.", 0) == 0) return true;
  }
  return false;
}

TEST(UpgradeJob, SignedReleaseUnpacksWithModesAndLeavesNothingBehind) {
  CUpgradeBench bench;
  // Mode 0600 differs from the 0644 a new file gets, so the check below can tell a kept mode from
  // a default one.
  WriteFile(bench.folder.Path("readme.txt"), "old readme", 0600);
  bench.ServeSigned(Release());
  const UpgradeReport report = bench.RunUpgrade();
  // This has to stop the test on failure: files.at() below throws when an expected file is absent.
  ASSERT_EQ(report.outcome, UpgradeOutcome::Completed) << report.message << " " << report.detail;
  const auto files = Snapshot(bench.folder.Dir());
  // The entry asks for 0775, and 0775 & 0755 = 0755: the group's write bit is dropped.
  EXPECT_EQ(files.at("confdesk"), "file 0755 new terminal");   // Unix attributes & 0755
  EXPECT_EQ(files.at("readme.txt"), "file 0600 new readme");   // the replaced file's mode
  EXPECT_EQ(files.at("sub/dir/f"), "file 0644 deep file");     // neither: 0644
  // Release() holds no such entry; the upgrade writes this file itself, the version followed by a
  // newline.
  EXPECT_EQ(files.at(kUpgradeVersionFile), "file 0644 2.0.0\n");
  EXPECT_FALSE(HasLeftovers(bench.folder.Dir()));
  EXPECT_EQ(bench.statuses, (std::vector<std::string>{kTextDownloadStart, kTextDownloadOk}));
}

TEST(UpgradeJob, RequestsArchiveAndSignatureWithTheTerminalsHeaders) {
  CUpgradeBench bench;
  bench.ServeSigned(Release());
  ASSERT_EQ(bench.RunUpgrade().outcome, UpgradeOutcome::Completed);
  EXPECT_EQ(bench.server.RequestLog(),
            (std::vector<std::string>{"GET /Upgrade/confdesk.zip.minisig", "GET /Upgrade/confdesk.zip"}));
  for (const auto& headers : bench.server.HttpRequestHeaders()) {
    auto has = [&](const std::string& line) { return std::find(headers.begin(), headers.end(), line) != headers.end(); };
    EXPECT_TRUE(has("Accept: */*"));
    EXPECT_TRUE(has("Cache-Control: no-cache"));
    EXPECT_TRUE(has("Pragma: no-cache"));
    // The prefix is 17 characters long, so substr(17) below leaves just what follows "Agent".
    const auto agent = std::find_if(headers.begin(), headers.end(),
                                    [](const std::string& h) { return h.rfind("User-Agent: Agent", 0) == 0; });
    ASSERT_NE(agent, headers.end());
    const std::string digits = agent->substr(17);
    // Needed beside the next check, because find_first_not_of also returns npos for an empty
    // string and would accept an agent without a number.
    EXPECT_FALSE(digits.empty());
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << *agent;
  }
}

TEST(UpgradeJob, OnlyAValidSignatureUnpacks) {
  struct Case {
    const char* name;
    std::function<void(CUpgradeBench&, const std::string&)> setup;
  };
  const Case cases[] = {
      {"another key", [](CUpgradeBench& b, const std::string& z) { b.Serve(z, testkit::CMinisignSigner().Sign(z)); }},
      {"same key id, another key", [](CUpgradeBench& b, const std::string& z) {
         testkit::CMinisignSigner other(42);
         // Both signers are made with id 42 but hold different keys. The folder gets the public
         // key of one and the archive is signed by the other, so comparing key ids cannot refuse
         // it and the signature itself must be checked.
         WriteFile(b.folder.Path(kUpgradeKeyFile), testkit::CMinisignSigner(42).PublicKeyFile());
         b.Serve(z, other.Sign(z));
       }},
      {"archive byte changed", [](CUpgradeBench& b, const std::string& z) {
         std::string changed = z;
         // Flipping one bit always changes the byte and keeps the archive's length, while the
         // signature served is the one made for the unchanged bytes.
         changed[changed.size() / 2] ^= 0x20;
         b.Serve(changed, b.signer.Sign(z));
       }},
      {"trusted comment changed", [](CUpgradeBench& b, const std::string& z) {
         std::string signature = b.signer.Sign(z, true, "timestamp:1 file:confdesk.zip");
         // The edit comes after signing and swaps 11 characters for 11, so the signature over the
         // archive bytes still matches and only the trusted comment differs from what was signed.
         signature.replace(signature.find("timestamp:1"), 11, "timestamp:2");
         b.Serve(z, signature);
       }},
      {"garbage signature", [](CUpgradeBench& b, const std::string& z) { b.Serve(z, "untrusted comment: x\nAAAA\n"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CUpgradeBench bench;
    WriteFile(bench.folder.Path("confdesk"), "old terminal", 0755);
    c.setup(bench, Release());
    // Taken after the setup, because a case may replace the key file in the folder.
    const auto before = Snapshot(bench.folder.Dir());
    const UpgradeReport report = bench.RunUpgrade();
    EXPECT_EQ(report.outcome, UpgradeOutcome::SignatureFailed) << report.detail;
    EXPECT_EQ(report.message, kTextUpgradeFailed);
    EXPECT_EQ(bench.statuses.back(), kTextUpgradeFailed);
    EXPECT_EQ(Snapshot(bench.folder.Dir()), before);
  }
}

// The signature is fetched and checked (key id, archive name, version) before the archive is asked
// for: a release that would be refused costs one small request and nothing on disk.
// The window's line says why in the user's words; the technical detail goes to the log.
TEST(UpgradeJob, ARefusedSignatureNeverFetchesTheArchive) {
  struct Case {
    const char* name;
    std::function<void(CUpgradeBench&, const std::string&)> setup;
    UpgradeOutcome outcome;
    const char* why;  // in the window's line
  };
  const Case cases[] = {
      {"no signature", [](CUpgradeBench& b, const std::string& z) { b.Serve(z, ""); }, UpgradeOutcome::DownloadFailed,
       "（服务器上没有这个文件）"},
      {"another key id", [](CUpgradeBench& b, const std::string& z) { b.Serve(z, testkit::CMinisignSigner(7).Sign(z)); },
       UpgradeOutcome::SignatureFailed, "（签名不是用升级公钥做的，或已损坏）"},
      {"signed for another archive",
       [](CUpgradeBench& b, const std::string& z) {
         // The key and the archive bytes are right here; only the file name inside the signed
         // comment is wrong.
         b.Serve(z, b.signer.Sign(z, true, testkit::CMinisignSigner::ReleaseComment("other.zip", "2.0.0")));
       },
       UpgradeOutcome::SignatureFailed, "（签名是为 other.zip 做的）"},
      {"not newer than the installed version",
       [](CUpgradeBench& b, const std::string& z) {
         // Installed and offered version are both 2.0.0: an equal version counts as not newer.
         WriteFile(b.folder.Path(kUpgradeVersionFile), "2.0.0\n");
         b.ServeSigned(z, true, "confdesk.zip", "2.0.0");
       },
       UpgradeOutcome::SignatureFailed, "（版本 2.0.0 不比已安装的 2.0.0 新）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CUpgradeBench bench;
    WriteFile(bench.folder.Path("confdesk"), "old terminal", 0755);
    c.setup(bench, Release());
    const auto before = Snapshot(bench.folder.Dir());
    const UpgradeReport report = bench.RunUpgrade();
    EXPECT_EQ(report.outcome, c.outcome) << report.detail;
    // The whole log is compared, so a request for the archive, even after the refusal, would fail
    // the case.
    EXPECT_EQ(bench.server.RequestLog(), (std::vector<std::string>{"GET /Upgrade/confdesk.zip.minisig"}));
    EXPECT_EQ(Snapshot(bench.folder.Dir()), before);
    const std::string line = UpgradeFailureLine(report, bench.Options());
    EXPECT_NE(line.find(c.why), std::string::npos) << line;
  }
}

// Input comes from /dev/null, so a command that prompts cannot hang the test. The result is the
// wait status from std::system, not the exit code (exit 1 reads as 256 on Linux), so callers
// compare it with 0 only. The redirections bind to the last command of the string, which is why
// each call passes a single command.
int Shell(const std::string& command) { return std::system((command + " </dev/null >/dev/null 2>&1").c_str()); }

TEST(UpgradeJob, ArchiveSignedByMinisignItselfVerifies) {
  if (Shell("command -v minisign") != 0) GTEST_SKIP() << "minisign is not installed (scripts/setup installs it)";
  // The prehashed default verifies; a legacy signature is refused.
  for (const char* mode : {"", "-l"}) {
    SCOPED_TRACE(*mode ? "legacy" : "prehashed");
    CUpgradeBench bench;
    // The secret key, the archive and its signature stay in a folder of their own; only the public
    // key is copied into the program folder.
    CScratchFolder keys{"upgrade-test"};
    const std::string zip = Release();
    WriteFile(keys.Path("confdesk.zip"), zip);
    // -W makes a key without a password, so the signing below needs no input.
    ASSERT_EQ(Shell("minisign -G -W -p " + keys.Path("selfupdate.pub") + " -s " + keys.Path("secret.key")), 0);
    // -t sets the trusted comment, which must carry both the file name and the version for the
    // upgrade to accept it. minisign writes the result next to the archive as
    // confdesk.zip.minisig, where it is read below.
    ASSERT_EQ(Shell(std::string("minisign -S ") + mode + " -s " + keys.Path("secret.key") + " -m " + keys.Path("confdesk.zip") +
                    " -t 'file:confdesk.zip version:2.0.0'"),
              0);
    WriteFile(bench.folder.Path(kUpgradeKeyFile), ReadFile(keys.Path("selfupdate.pub")));
    bench.Serve(zip, ReadFile(keys.Path("confdesk.zip.minisig")));
    const UpgradeReport report = bench.RunUpgrade();
    EXPECT_EQ(report.outcome, *mode ? UpgradeOutcome::SignatureFailed : UpgradeOutcome::Completed) << report.detail;
    EXPECT_EQ(ReadFile(bench.folder.Path("confdesk")), *mode ? "" : "new terminal");
  }
}

TEST(UpgradeJob, RefusedEntriesAreNamedAndNothingIsWritten) {
  struct Case {
    std::string entry;
    int unixMode;
  };
  // Two kinds of name are refused here. Some would leave the folder, such as a/../../x, which
  // enters a and then climbs two levels, or the same written with backslashes. Others would stay
  // inside: a/./b/../c amounts to a/c, yet is refused for its dot components. The link and the
  // fifo have harmless names and are refused for their file type.
  const Case cases[] = {{"../x", -1},     {"a/../../x", -1},  {"/abs", -1},
                        {"C:\\x", -1},    {"..\\x", -1},      {"a\\..\\..\\x", -1},
                        {"link", S_IFLNK | 0777},             {"sub/x", -1},  // sub links outside
                        {"fifo", S_IFIFO | 0644},             {"a/./b/../c", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    CUpgradeBench bench;
    CScratchFolder outside{"upgrade-test"};
    // Makes sub in the program folder a link to another folder. The text of sub/x looks harmless,
    // so only a look at the disk shows that it would land outside.
    ASSERT_EQ(symlink(outside.Dir().c_str(), bench.folder.Path("sub").c_str()), 0);
    WriteFile(bench.folder.Path("confdesk"), "old terminal", 0755);
    // The good entry comes first, so an upgrade that placed entries as it checked them would
    // already have replaced confdesk when it met the bad one.
    bench.ServeSigned(MakeZip({{"confdesk", "new terminal", S_IFREG | 0755}, {c.entry, "payload", c.unixMode}}));
    const auto before = Snapshot(bench.folder.Dir());
    const UpgradeReport report = bench.RunUpgrade();
    EXPECT_EQ(report.outcome, UpgradeOutcome::UnpackFailed);
    // The name must appear as the archive spells it, backslashes included, not in a normalised
    // form.
    EXPECT_NE(report.message.find("\"" + c.entry + "\""), std::string::npos) << report.message;
    EXPECT_TRUE(Snapshot(outside.Dir()).empty());
    EXPECT_EQ(Snapshot(bench.folder.Dir()), before);
    EXPECT_EQ(std::count(bench.statuses.begin(), bench.statuses.end(), kTextCompleted), 0);
  }
}

TEST(UpgradeJob, DuplicatesAfterNormalisingAreRefused) {
  CUpgradeBench bench;
  // As raw bytes the two names differ; they collide only once the backslash is read as a separator
  // and both become bin/confdesk.
  bench.ServeSigned(MakeZip({{"bin/confdesk", "one"}, {"bin\\confdesk", "two"}}));
  const UpgradeReport report = bench.RunUpgrade();
  EXPECT_EQ(report.outcome, UpgradeOutcome::UnpackFailed);
  EXPECT_NE(report.message.find("duplicate"), std::string::npos) << report.message;
  EXPECT_FALSE(Snapshot(bench.folder.Dir()).count("bin"));
}

TEST(UpgradeJob, Cp936NameIsWrittenAsUtf8AndBackslashesMakeFolders) {
  CUpgradeBench bench;
  const std::string cp936 = ToCp936("升级说明.txt");
  ASSERT_FALSE(cp936.empty());
  bench.ServeSigned(MakeZip({{cp936, "说明"}, {"skin\\默认\\bg.bmp", "BM"}}));
  const UpgradeReport report = bench.RunUpgrade();
  ASSERT_EQ(report.outcome, UpgradeOutcome::Completed) << report.message;
  // Opening the file by this UTF-8 name works only if the CP936 bytes were converted; written
  // unchanged they would have made a file with another name.
  EXPECT_EQ(ReadFile(bench.folder.Path("升级说明.txt")), "说明");
  EXPECT_EQ(ReadFile(bench.folder.Path("skin/默认/bg.bmp")), "BM");
}

TEST(UpgradeJob, UnusableArchivesChangeNothing) {
  struct Case {
    const char* name;
    std::string archive;
    std::function<void(UpgradeOptions&)> limit;
    const char* expected;  // in the message
  };
  std::string corrupted = MakeZip({{"confdesk", "new terminal body", S_IFREG | 0755, true}});
  // The body lies in the archive as plain text, so find can reach it. Changing n to N keeps every
  // length right and leaves the checksum as the only mismatch.
  corrupted[corrupted.find("new terminal body")] = 'N';
  const std::string two = MakeZip({{"a", std::string(100, 'a')}, {"b", std::string(100, 'b')}});
  // One deflated entry whose headers (local and central, kept consistent) declare 50 of its 100 bytes.
  std::string understated = MakeZip({{"a", std::string(100, 'a')}});
  // 22 and 24 are the offsets of the uncompressed size in a zip's local and central headers. The
  // field is little-endian and 100 fits in its lowest byte, so writing 50 there changes the whole
  // value from 100 to 50.
  for (const auto& [signature, offset] : {std::pair<std::string, size_t>{"PK\x03\x04", 22}, {"PK\x01\x02", 24}}) {
    const size_t at = understated.find(signature);
    ASSERT_NE(at, std::string::npos);
    understated[at + offset] = 50;
  }
  // Each limit is set just where the two 100-byte entries break it: 1 entry against 2, 99 bytes
  // against 100, and a total of 150, which the first entry fits and the second exceeds at 200. The
  // expected text differs from case to case, so a refusal for some other reason does not pass.
  const Case cases[] = {
      {"HTML page", "<html><body>500 Internal Server Error</body></html>", {}, "Not a zip archive"},
      {"CRC error", corrupted, {}, "CRC"},
      {"entry count", two, [](UpgradeOptions& o) { o.unpack.maxEntries = 1; }, "entries"},
      {"entry size", two, [](UpgradeOptions& o) { o.unpack.maxEntrySize = 99; }, "\"a\""},
      {"more than declared", understated, {}, "more bytes than it declares"},
      {"total size", two, [](UpgradeOptions& o) { o.unpack.maxTotalSize = 150; }, "more than 150"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CUpgradeBench bench;
    WriteFile(bench.folder.Path("confdesk"), "old terminal", 0755);
    // Even the broken archives get a valid signature; otherwise the run would end at the signature
    // and never reach the unpacking under test.
    bench.ServeSigned(c.archive);
    const auto before = Snapshot(bench.folder.Dir());
    UpgradeOptions options = bench.Options();
    // Cases without a limit hold an empty function, which tests false here and would throw if
    // called.
    if (c.limit) c.limit(options);
    const UpgradeReport report = bench.RunUpgrade(options);
    EXPECT_EQ(report.outcome, UpgradeOutcome::UnpackFailed);
    EXPECT_NE(report.message.find(c.expected), std::string::npos) << report.message;
    EXPECT_EQ(Snapshot(bench.folder.Dir()), before);
  }
}

TEST(UpgradeJob, DownloadLimitRefusesALargerArchive) {
  CUpgradeBench bench;
  const std::string zip = Release();
  bench.ServeSigned(zip);
  UpgradeOptions options = bench.Options();
  // One byte below the archive's size, the smallest excess the limit has to catch.
  options.download.maxBytes = zip.size() - 1;
  const auto before = Snapshot(bench.folder.Dir());
  EXPECT_EQ(bench.RunUpgrade(options).outcome, UpgradeOutcome::DownloadFailed);
  EXPECT_EQ(Snapshot(bench.folder.Dir()), before);
}

TEST(UpgradeJob, FolderThatCannotBeWrittenIsReportedFirst) {
  CUpgradeBench bench;
  UpgradeOptions options = bench.Options();
  // A folder that does not exist fails for every user; a read-only one would not stop root.
  options.programFolder = bench.folder.Path("missing");
  const UpgradeReport report = bench.RunUpgrade(options);
  EXPECT_EQ(report.outcome, UpgradeOutcome::CannotWrite);
  EXPECT_EQ(report.message, "cannot write to " + options.programFolder);
  // The folder is checked before the network is used, so not even the signature was asked for.
  EXPECT_TRUE(bench.server.RequestLog().empty());
}

// Starts a program without waiting for it. args is taken by value because posix_spawn wants
// writable strings, and the pointers in argv stay valid until the call returns. The caller must
// check for -1 and later reap the child with waitpid.
pid_t Spawn(const std::string& program, std::vector<std::string> args) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

TEST(UpgradeJob, RunningProgramIsReplacedAndKeepsRunning) {
  CUpgradeBench bench;
  const std::string lobby = bench.folder.Path("lobby");
  ASSERT_TRUE(WriteFile(lobby, ReadFile("/bin/sleep"), 0755));
  const pid_t pid = Spawn(lobby, {"30"});
  // Must stop the test on -1: kill(-1, SIGKILL) below would signal every process this user may
  // signal.
  ASSERT_GT(pid, 0);
  bench.ServeSigned(MakeZip({{"lobby", "new lobby", S_IFREG | 0755}}));
  const UpgradeReport report = bench.RunUpgrade();
  EXPECT_EQ(report.outcome, UpgradeOutcome::Completed) << report.message;
  EXPECT_EQ(ReadFile(lobby), "new lobby");
  // With WNOHANG, 0 means the child exists and has not ended; its pid would mean it had. The 30
  // seconds of sleep have to outlast the upgrade for this to hold.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0);  // still running its own (old) file
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Without a usable key no upgrade can be taken: selfupdate says so, in one line naming the key,
// before it ends the running terminal or fetches anything.
TEST(UpgradeJob, AMissingOrUnusableKeyStopsBeforeTheTerminalIsEndedOrAnythingFetched) {
  struct Case {
    const char* name;
    std::function<void(CUpgradeBench&)> spoil;
    const char* line;  // what the window's line says of the key
  };
  const Case cases[] = {
      {"no key file", [](CUpgradeBench& b) { unlink(b.folder.Path(kUpgradeKeyFile).c_str()); }, "缺少升级公钥"},
      {"key is a folder",
       [](CUpgradeBench& b) {
         // With the file gone and a folder in its place the path still exists, so the line must
         // call the key unusable rather than missing.
         unlink(b.folder.Path(kUpgradeKeyFile).c_str());
         mkdir(b.folder.Path(kUpgradeKeyFile).c_str(), 0700);
       },
       "无法使用升级公钥"},
      {"not a key", [](CUpgradeBench& b) { WriteFile(b.folder.Path(kUpgradeKeyFile), "untrusted comment: x\nAAAA\n"); },
       "无法使用升级公钥"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CUpgradeBench bench;
    const std::string terminal = bench.folder.Path("confdesk");
    ASSERT_TRUE(WriteFile(terminal, ReadFile("/bin/sleep"), 0755));
    const pid_t pid = Spawn(terminal, {"30"});
    ASSERT_GT(pid, 0);
    c.spoil(bench);
    // The release is good and properly signed, which leaves the spoilt key as the one reason to
    // refuse.
    bench.ServeSigned(Release());
    const UpgradeReport report = bench.RunUpgrade();
    EXPECT_EQ(report.outcome, UpgradeOutcome::KeyMissing) << report.detail;
    EXPECT_NE(report.detail.find(kUpgradeKeyFile), std::string::npos) << report.detail;
    const std::string line = UpgradeFailureLine(report, bench.Options());
    EXPECT_NE(line.find(c.line), std::string::npos) << line;
    EXPECT_NE(line.find(kUpgradeKeyFile), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_TRUE(bench.server.RequestLog().empty());
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the terminal was ended";
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

// A hook that does `what` at the k-th rename and lets every other step go.
FsStepHook AtRename(int k, FsStep what) {
  auto renames = std::make_shared<int>(0);
  return [=](int, const char* kind, const std::string&) {
    if (std::string(kind) != "rename") return FsStep::Go;
    return (*renames)++ == k ? what : FsStep::Go;
  };
}

// Two replaced files, one new file in a new folder and the version file: 6 renames.
struct RollbackCase {
  CUpgradeBench bench;
  std::map<std::string, std::string> before;
  RollbackCase() {
    // The old modes 0700 and 0644 differ from the 0755 in the archive. The snapshot records modes,
    // so a rollback that restored the bytes but not the mode would show.
    WriteFile(bench.folder.Path("confdesk"), "old terminal", 0700);
    WriteFile(bench.folder.Path("libvidcore.so"), "old library", 0644);
    bench.ServeSigned(MakeZip({{"confdesk", "new terminal", S_IFREG | 0755},
                               {"libvidcore.so", "new library", S_IFREG | 0755},
                               {"plugins/new.so", "new plugin"}}));
    before = Snapshot(bench.folder.Dir());
  }
};

TEST(UpgradeJob, FailureAtAnyRenameRestoresEveryFile) {
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    RollbackCase c;
    UpgradeOptions options = c.bench.Options();
    options.stepHook = AtRename(k, FsStep::Fail);
    const UpgradeReport report = c.bench.RunUpgrade(options);
    EXPECT_EQ(report.outcome, UpgradeOutcome::UnpackFailed);
    EXPECT_EQ(Snapshot(c.bench.folder.Dir()), c.before);
  }
}

TEST(UpgradeJob, JournalLeftByACrashIsRolledBackByTheNextRun) {
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    RollbackCase c;
    UpgradeOptions options = c.bench.Options();
    options.stepHook = AtRename(k, FsStep::Crash);
    c.bench.RunUpgrade(options);
    // Holds for k = 0 as well, so the journal must be on disk before the first rename.
    EXPECT_TRUE(Snapshot(c.bench.folder.Dir()).count(kUpgradeJournal));
    // A second job with fresh options, and so without the hook. Prepare() alone has to do the
    // rollback; no download is involved. Even at k = 5, stopped at the last rename, the old files
    // must come back.
    CUpgradeJob next(c.bench.Options());
    EXPECT_EQ(next.Prepare().outcome, UpgradeOutcome::Completed);
    EXPECT_EQ(Snapshot(c.bench.folder.Dir()), c.before);
  }
}

// selfupdate --recover, as the terminal runs it when it finds the journal at its start: the
// folder back to its old files without a window and without a request; a journal it cannot act on
// stays, with exit status 1.
TEST(UpgradeJob, RecoverModePutsTheFolderRightWithoutAWindowOrARequest) {
  RollbackCase c;
  UpgradeOptions options = c.bench.Options();
  options.stepHook = AtRename(3, FsStep::Crash);
  c.bench.RunUpgrade(options);
  ASSERT_TRUE(Snapshot(c.bench.folder.Dir()).count(kUpgradeJournal));
  // Counted after the crashed run, whose own requests are already in the log, so any increase
  // would come from --recover.
  const size_t requests = c.bench.server.RequestLog().size();
  const std::string program = c.bench.folder.Path("selfupdate");
  // The command line names no folder, so the program is copied into the one it has to recover.
  ASSERT_TRUE(WriteFile(program, ReadFile(SELFUPDATE_PATH), 0755));
  // Returns the exit status, or 128 plus the signal number if the program was killed, so an abort
  // gives 134 and cannot pass for the expected 1.
  auto run = [&] {
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--recover"), nullptr};
    char path[] = "PATH=/usr/bin:/bin";
    // The copy finds the build's libraries where the program itself finds them.
    std::string libraries = "LD_LIBRARY_PATH=" + std::string(SELFUPDATE_PATH);
    // Cuts the program's name off: LD_LIBRARY_PATH=/build/selfupdate becomes
    // LD_LIBRARY_PATH=/build.
    libraries.resize(libraries.rfind('/'));
    char* envp[] = {path, libraries.data(), nullptr};  // no display: a window would end the program with an error
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  };
  // The copy of the program was added after c.before was taken and has to be left out of the
  // comparison.
  auto withoutProgram = [&] {
    auto files = Snapshot(c.bench.folder.Dir());
    files.erase("selfupdate");
    return files;
  };
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(withoutProgram(), c.before);
  EXPECT_EQ(c.bench.server.RequestLog().size(), requests);
  EXPECT_EQ(run(), 0) << "nothing to do is no failure";

  // The record points outside the folder, so the program may not act on it, and it must not delete
  // the journal either.
  ASSERT_TRUE(WriteFile(c.bench.folder.Path(kUpgradeJournal), "move\t../outside\n"));
  EXPECT_EQ(run(), 1);
  EXPECT_TRUE(Snapshot(c.bench.folder.Dir()).count(kUpgradeJournal));
}

TEST(UpgradeJob, JournalNamingPathsOutsideIsLeftAlone) {
  std::vector<JournalRecord> records;
  std::string error;
  // A record is a kind, a tab, a path and a newline. commit has no path but keeps its tab.
  EXPECT_TRUE(ParseUpgradeJournal("stage\t.selfupdate.stage-1\nmove\ta/b\nplace\ta/b\ncommit\t\n", records, error));
  EXPECT_EQ(records.size(), 4u);
  // In order: a path that climbs out, an absolute path, a staging folder outside, a dot component
  // that stays inside but is still refused, an unknown kind, and a line without a tab. One bad
  // record makes the parse fail.
  for (const char* text : {"move\t../x\n", "move\t/etc/passwd\n", "stage\t../..\n", "place\ta/./b\n", "rm\tx\n", "movex\n"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseUpgradeJournal(text, records, error));
  }
}

}  // namespace
