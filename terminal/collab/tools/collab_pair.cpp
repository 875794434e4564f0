// collab_pair [--shots DIR] [--web] [--screen]: two terminals drawing together. Starts a fake conference server (a
// chaired room whose chairman is "甲") and a fake file server on 127.0.0.1, and two collab_demo
// processes, each with its own CONFDESK_HOME whose ini sets "HttpServerPort" to the file server's
// HTTP port. 甲 takes data control, draws every kind of object, moves, deletes and zooms; 乙
// follows the records. Both chat, to everybody and to each other. Both dump their
// pages; the run passes when the dumps are equal object for object and each received a chat line.
// With --web 甲 then browses the fake site (a page, then the form's next page) and 乙's web frame
// follows (the shown addresses are part of the dumps); with --screen 甲 broadcasts its screen
// through a fake deskcast relay and 乙 receives it (both need an X display: run under xvfb-run).
// With --documents 甲 instead opens a JPEG, a .wbf and a three-page PDF (printed on the direct
// route) as whiteboard pages, answering the listing question OK; 乙 shows each page once its
// pictures have arrived from the fake file server; the dumps of each document must be equal and
// the listed documents must reach the server's document store.
// With --shots both windows' pictures are kept there. Run it under xvfb-run to watch; without a
// display the whiteboard and chat run offscreen.
#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_deskcast_relay.h"
#include "fake_fileserver.h"
#include "fake_mcu.h"
#include "fake_web_site.h"
#include "paths.h"
#include "pair_documents.h"

extern char** environ;

namespace {

constexpr int kRunLimitSeconds = 120;

// 甲's gestures: every kind, a move, a deletion, a zoom; then its dump. (Its one page has a single
// sub-page, so the sub-page commands change nothing here.)
constexpr const char kScriptA[] = R"(waitmember 乙
chat 0 甲: 大家好, 开始画了
datacontrol on
waitdrawing
tool 3
click 60 60
tool 4
drag 100 40 220 90
tool 5
drag 240 40 340 110
tool 6
drag 40 140 140 210
tool 7
drag 160 140 260 210
tool 8
drag 280 140 380 210
tool 9
drag 40 240 140 310
tool 10
drag 160 240 260 310
tool 11
drag 280 240 380 310
tool 13
click 40 340
click 120 420
click 40 420
rclick 40 420
tool 14
click 160 340
click 220 420
click 280 340
rclick 280 340
tool 15
drag 300 360 380 440
tool 12
click 420 60
type confdesk
key 13
tool 2
drag 30 130 150 220
drag 90 175 120 480
tool 1
click 330 175
zoom 150
zoom 100
command 32758
command 32754
{extra}pause 50
dump {dir}/a.dump
shot a
quit
)";

// 甲's web steps: the start page, then another page; 乙's frame opens and activates the same ones.
constexpr const char kWebA[] = R"(pane web
go {site}/site/index.html
pause 200
go {site}/site/next.html
pause 200
shot a_web
pane board
)";

// 甲 broadcasts its screen for a while; 乙 shows it (its picture "b_screen").
constexpr const char kScreenA[] = R"(pane screen
screen start
pause 400
shot a_screen
screen stop
pane board
)";

// 乙 follows: the first page, then whatever comes until 甲 has dumped.
constexpr const char kScriptB[] = R"(wait 2
chat 0 乙: 看到白板了
chat 甲 乙: 这句只给甲
{extra}waitfile {dir}/a.dump
pause 100
{after}dump {dir}/b.dump
shot b
quit
)";

// The script with {dir}, {site}, {extra} and {after} filled in.
std::string Format(std::string text, const std::string& dir, const std::string& site, const std::string& extra,
                   const std::string& after = "") {
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{extra}", extra}, {"{after}", after},
                                   {"{dir}", dir}, {"{site}", site}})
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  return text;
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The dump without what no record carries: a stamp's blob holds its icon and box, not the colour it
// was made with, so the receiver's stamp keeps the default colour (the stamp is drawn from its
// icon either way).
std::string Normalise(const std::string& dump) {
  std::istringstream in(dump);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.find("CIconObj") != std::string::npos) {
      const size_t at = line.find(" colour 0x");
      if (at != std::string::npos) line.erase(at, std::strlen(" colour 0x000000"));
    }
    out += line + "\n";
  }
  return out;
}

// One collab_demo with its home, script and log; the password goes to its standard input.
pid_t StartDemo(const std::string& program, const std::string& home, const std::string& user, uint16_t port,
                const std::string& script, const std::string& shots, const std::vector<std::string>& flags) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  const std::string log = home + "/demo.log";
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<std::string> env = {"CONFDESK_HOME=" + home};
  // Chromium starts no sandbox as root; the pair's pages are the fake site's own.
  if (!getenv("QTWEBENGINE_DISABLE_SANDBOX")) env.emplace_back("QTWEBENGINE_DISABLE_SANDBOX=1");
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "CONFDESK_HOME=", 14) != 0) env.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {program, "--server", "127.0.0.1", "--port", std::to_string(port),
                                   "--user", user, "--script", script, "--shots", shots};
  args.insert(args.end(), flags.begin(), flags.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[0]);
  const char password[] = "pw\n";
  if (pid > 0 && write(pipeFds[1], password, sizeof password - 1) < 0) std::perror("collab_pair: password");
  close(pipeFds[1]);
  return pid;
}

// The child's exit status, or -1 when it ran past the deadline (it is then killed).
int WaitDemo(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGTERM);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string shots;
  bool web = false, screen = false, documents = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--shots") == 0 && i + 1 < argc) {
      shots = argv[++i];
    } else if (std::strcmp(argv[i], "--web") == 0) {
      web = true;
    } else if (std::strcmp(argv[i], "--screen") == 0) {
      screen = true;
    } else if (std::strcmp(argv[i], "--documents") == 0) {
      documents = true;
    } else {
      const bool help = std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0;
      std::fprintf(help ? stdout : stderr,
                   "usage: collab_pair [--shots DIR] [--web] [--screen] [--documents]\n"
                   "Two collab_demo terminals against fake servers on 127.0.0.1: 甲 draws, 乙 follows;\n"
                   "passes when both pages are equal object for object. --shots keeps both pictures in DIR.\n"
                   "--web: 甲 also browses the fake site and 乙 follows; --screen: 甲 also broadcasts its screen\n"
                   "through a fake deskcast relay (both need an X display, e.g. xvfb-run).\n"
                   "--documents: 甲 opens a JPEG, a .wbf and a PDF as whiteboard pages instead; 乙 downloads and\n"
                   "shows them.\n");
      return help ? 0 : 2;
    }
  }
  std::error_code ec;
  if (!shots.empty() && !std::filesystem::create_directories(shots, ec) && ec) {
    std::fprintf(stderr, "collab_pair: cannot create %s: %s\n", shots.c_str(), ec.message().c_str());
    return 1;
  }
  char tmpl[] = "/tmp/collab_pair_XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::perror("collab_pair: mkdtemp");
    return 1;
  }
  const std::string dir = tmpl;
  const std::string shotDir = shots.empty() ? dir : std::filesystem::absolute(shots).string();
  int result = 1;
  {
    fakemcu::Script script;
    script.chairman = "甲";
    script.meetingMode = 2;
    script.rooms = {fakemcu::Room{1, "白板室", 16, 0}};
    fakemcu::CFakeMcu mcu(script);
    fakefs::CFakeFileServer files;
    fakefs::AddFakeWebSite(files);
    fakedeskcast::CFakeDeskcastRelay relay;
    if (documents) {
      result = pairdocs::RunDocuments(dir, shotDir, mcu, files, {&StartDemo, &WaitDemo, &ReadFile, &WriteFile});
    } else if (!mcu.Start() || !files.Start() || (screen && !relay.Start())) {
      std::fprintf(stderr, "collab_pair: the fake servers cannot start on 127.0.0.1\n");
    } else {
      const std::string program = GetAppDir() + "collab_demo";
      std::vector<pid_t> pids;
      for (const char* who : {"a", "b"}) {
        const std::string home = dir + "/" + who;
        std::filesystem::create_directories(home, ec);
        std::string ini = "[BaseParam]\nHttpServerPort=" + std::to_string(files.HttpPort()) + "\n";
        if (screen) ini += "deskcastPort=" + std::to_string(relay.Port()) + "\n";
        WriteFile(home + "/collab_demo.ini", ini);
        const bool a = who[0] == 'a';
        std::string extra;
        if (a && web) extra += kWebA;
        if (a && screen) extra += kScreenA;
        if (!a && screen) extra += "waitreceiving\npause 150\nshot b_screen\npane board\n";
        const std::string site = fakefs::FakeSiteUrl(files, "");
        const std::string scriptPath = home + "/script.txt";
        const std::string after = !a && web ? "pane web\nshot b_web\npane board\n" : "";
        WriteFile(scriptPath, Format(a ? kScriptA : kScriptB, dir, site, extra, after));
        std::vector<std::string> flags;
        if (web) flags.emplace_back("--web");
        if (screen) flags.emplace_back("--screen");
        pids.push_back(StartDemo(program, home, a ? "甲" : "乙", mcu.Port(), scriptPath, shotDir, flags));
      }
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRunLimitSeconds);
      int failures = 0;
      for (size_t i = 0; i < pids.size(); ++i) {
        const int code = pids[i] > 0 ? WaitDemo(pids[i], deadline) : -1;
        if (code != 0) {
          ++failures;
          std::fprintf(stderr, "collab_pair: terminal %c ended with %d; its log:\n%s\n", "ab"[i], code,
                       ReadFile(dir + "/" + "ab"[i] + "/demo.log").c_str());
        }
      }
      const std::string a = ReadFile(dir + "/a.dump");
      const std::string b = ReadFile(dir + "/b.dump");
      std::printf("甲's pages:\n%s", a.c_str());
      if (screen && ReadFile(dir + "/b/demo.log").find("screen: receiving started") == std::string::npos) {
        std::fprintf(stderr, "collab_pair: 乙 did not receive the screen broadcast\n");
        ++failures;
      }
      const bool chatted = ReadFile(dir + "/a/demo.log").find("chat from") != std::string::npos &&
                           ReadFile(dir + "/b/demo.log").find("chat from") != std::string::npos;
      if (failures == 0 && !chatted) {
        std::fprintf(stderr, "collab_pair: a chat line did not arrive\n");
      } else if (failures == 0 && !a.empty() && Normalise(a) == Normalise(b)) {
        std::printf("the dumps are equal; both terminals chatted\n");
        result = 0;
      } else if (failures == 0) {
        std::fprintf(stderr, "collab_pair: 乙's pages differ:\n%s", b.c_str());
      }
    }
  }
  std::filesystem::remove_all(dir, ec);
  return result;
}
