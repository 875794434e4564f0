// selfupdate's arguments: the table of what is taken, and the program itself refusing the rest
// without a window and without a request.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include "fake_fileserver.h"
#include "upgrade_args.h"

namespace {

TEST(UpgradeArgs, ServersAndArchives) {
  for (const char* server : {"h", "10.0.0.1", "upgrade.example.org:8080", "[::1]:80", "[fe80::1]", "my_host"}) {
    EXPECT_TRUE(IsValidUpgradeServer(server)) << server;
  }
  // The port cases sit just outside 1 to 65535 or are empty or not a number; the others carry URL
  // parts, spaces, broken brackets, a leading dash or a line break.
  for (const char* server : {"", "h/p", "u@h", "h p", "h?x", "h#x", "h:", "h:0", "h:65536", "h:8a", "[::1", "[]:80",
                             "[::1]x", "-h", "h\n", "http://h"}) {
    EXPECT_FALSE(IsValidUpgradeServer(server)) << server;
  }
  for (const char* archive : {"confdesk.zip", "x.zip", "会议终端.zip", "a b.zip"}) {
    EXPECT_TRUE(IsValidUpgradeArchive(archive)) << archive;
  }
  // A name needs something before ".zip", no leading dot or dash, no slash of either kind, and
  // nothing after the extension, not even a line break.
  for (const char* archive : {"", ".zip", "a/b.zip", "../x.zip", "x.tar", "..zip", ".x.zip", "a\\b.zip", "x.zip\n",
                              "-x.zip", "x.ZIPx"}) {
    EXPECT_FALSE(IsValidUpgradeArchive(archive)) << archive;
  }
  const char* argv[] = {"selfupdate", "10.0.0.1:81", "confdesk.zip"};
  UpgradeArgs args;
  ASSERT_TRUE(ParseUpgradeArgs(3, argv, args));
  // The program's name is the archive's without its extension: "confdesk.zip" gives "confdesk".
  EXPECT_EQ(args.programName, "confdesk");
  EXPECT_EQ(args.server, "10.0.0.1:81");
}

// Runs selfupdate without a display: a window would abort the program instead of exiting 2.
int RunSelfupdate(const std::vector<std::string>& args) {
  std::vector<std::string> all{SELFUPDATE_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  char path[] = "PATH=/usr/bin:/bin";
  // The child gets PATH alone, so no display setting of the test's own environment reaches it.
  char* envp[] = {path, nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, SELFUPDATE_PATH, nullptr, nullptr, argv.data(), envp) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A death by signal becomes 128 plus its number, as in a shell: an abort gives 134 and cannot
  // pass for the expected 2.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(UpgradeArgs, ProgramRefusesWithoutWindowOrRequest) {
  fakefs::CFakeFileServer server;
  ASSERT_TRUE(server.Start());
  const std::string host = "127.0.0.1:" + std::to_string(server.HttpPort());
  // The first three cases have the wrong number of arguments. Those naming host point at the
  // running server, so an archive name wrongly let through would show up in its log.
  const std::vector<std::vector<std::string>> cases = {
      {}, {host}, {host, "confdesk.zip", "extra"},
      {host, "a/b.zip"}, {host, "../x.zip"}, {host, "x.tar"}, {host, ".zip"},
      {"h/p", "confdesk.zip"}, {"u@h", "confdesk.zip"}, {"h p", "confdesk.zip"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(RunSelfupdate(args), 2);
  }
  // RunSelfupdate waits for each child to end, so no request can still be on its way here.
  EXPECT_TRUE(server.RequestLog().empty());
  server.Stop();
}

}  // namespace
