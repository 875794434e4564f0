// collab_pair [--shots DIR] [--web] [--screen] [--doc] [--docshare] [--documents]: two
// terminals drawing together. Starts a fake conference server (a chaired room whose chairman is
// "甲") and a fake file server on 127.0.0.1, and two collab_demo processes, each with its own CONFDESK_HOME whose ini
// sets "HttpServerPort" to the file server's HTTP port. 甲 takes data control, opens a page of three sub-pages,
// draws every kind of object, moves, deletes, zooms and turns sub-pages; 乙 follows the records. Both chat, to everybody and to each
// other. Both dump their pages; the run passes when the dumps are equal object for object and each
// received a chat line. With --web 甲 then browses the fake site (a page, then the form's next page)
// and 乙's web frame follows (the shown addresses are part of the dumps); with --screen 甲 broadcasts
// its screen through a fake deskcast relay and 乙 receives it (both need an X display: run under
// xvfb-run). With --doc 甲 opens a converted document the fake file server holds (its shared address
// on another host, loaded from each terminal's own server), follows a link inside it and opens a
// link to the fake site; 乙's document pages follow. With --docshare 甲 builds the shared document
// lists: a folder, renamed; a .txt shared into it (converted by docpress, uploaded, listed); a
// link; a whiteboard folder with a listed whiteboard document; the text document cut and pasted to
// the top level. 乙's tree follows (the trees are part of the dumps) and then 乙 opens each document.
// With --documents 甲 instead opens a JPEG, a .wbf, a three-page PDF (printed on the direct route)
// and a PNG (printed through LibreOffice) as whiteboard pages, answering the listing question OK; 乙 shows each page once its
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
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_usage.h"
#include "fake_deskcast_relay.h"
#include "fake_doc_site.h"
#include "fake_fileserver.h"
#include "fake_mcu.h"
#include "fake_web_site.h"
#include "paths.h"
#include "pair_documents.h"
#include "wb_document.h"

extern char** environ;

namespace {

// Bounds a pair that hangs; longer than one step's wait (10 min), so that a step that waited in
// vain is what the run reports.
constexpr int kRunLimitSeconds = 900;

// 甲's gestures on a page of three empty sub-pages (a .wbf it opens): every kind, a move, a
// deletion, a zoom; the sub-pages turned forward twice and back once, and a rectangle on the
// sub-page then shown; then its dump.
constexpr const char kScriptA[] = R"(waitmember 乙
chat 0 甲: 大家好, 开始画了
datacontrol on
waitdrawing
open {dir}/三页.wbf
pause 100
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
command 32758
command 32754
tool 5
drag 60 60 200 160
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
{last}shot b
quit
)";

// 甲's document pages: a converted document (kind 1), scrolled once laid out, a link inside it,
// then a link to the fake site (kind 2). 乙 has its page laid out (a page not yet laid out cannot
// take a scroll position) and its picture of each state taken, and says so by a dump file, before
// 甲 moves on.
constexpr const char kDocA[] = R"(pane doc
open-doc 101 1 {doclist} 季度报告 /doc/report
waitdoc {docurl}
waitfile {dir}/b_loaded.dump
doc-script (function scroll() { if (document.body.scrollHeight > 3000) window.scrollTo(0, 1200); else setTimeout(scroll, 50); })();
waitdocscroll 1200
waitfile {dir}/b_scroll.dump
doc-script document.getElementById('next').click();
waitdoc {docpage2}
pause 100
shot a_doc
waitfile {dir}/b_doc.dump
open-doc 102 2 {site}/site/index.html 示例网站
waitdoc {site}/site/index.html
pause 100
shot a_doc_link
pane board
)";

constexpr const char kDocB[] = R"(pane doc
waitdoc {docurl}
waitdocheight 3000
dump {dir}/b_loaded.dump
waitdocscroll 1200
pause 50
shot b_doc_scrolled
dump {dir}/b_scroll.dump
waitdoc {docpage2}
pause 100
shot b_doc
dump {dir}/b_doc.dump
waitdoc {site}/site/index.html
pause 100
shot b_doc_link
pane board
)";

// 甲's document lists.
constexpr const char kShareA[] = R"(share-folder @web
waitshare 新建类别
share-rename 新建类别 会议资料
waitshare 会议资料
share-file 会议资料 {dir}/a/会议纪要.txt
waitshare 会议纪要 会议资料
share-link 会议资料 {site}/site/index.html
waitshare {site}/site/index.html 会议资料
share-folder @board
waitshare 新建类别
share-board 新建类别 白板页
waitshare 白板页 新建类别
share-cut 会议纪要
share-paste @web
waitshare 会议纪要 @web
pause 50
shot a_docshare
)";

// 乙 waits for the lists' last changes; after its dump it opens each document (with --doc the
// converted text is shown last, loaded from its own server).
constexpr const char kShareB[] = R"(waitshare 白板页 新建类别
waitshare 会议纪要 @web
pause 50
shot b_docshare
)";
// Each document is looked for again before it is opened: a list the server changes (the text
// document moved to the top level) is refilled, and its rows are missing for that moment.
constexpr const char kShareOpenB[] = R"(waitshare 白板页 新建类别
share-open 白板页
waitshare {site}/site/index.html 会议资料
share-open {site}/site/index.html
waitshare 会议纪要 @web
share-open 会议纪要
)";

// The shared text document 甲 converts.
// 甲's page: three empty sub-pages, so that turning them shows at 乙.
bool MakeThreeSubPageBoard(const std::string& path) {
  CWBDocument board;
  return board.CreateEmptyPages(3, 0) && board.Save(path.c_str());
}

constexpr const char kMinutes[] = "会议纪要\nfirst line of the minutes: <agenda> & notes\n";

// The script with {dir}, {site}, {extra} and {after} filled in.
std::string Format(std::string text, const std::string& dir, const std::string& site, const std::string& extra,
                   const std::string& after = "", const std::string& last = "") {
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{extra}", extra}, {"{after}", after},
                                   {"{last}", last}, {"{dir}", dir}, {"{site}", site}})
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
  // Chromium starts no sandbox as root: only there is it turned off (the pair's pages are the fake
  // servers' own).
  if (geteuid() == 0 && !getenv("QTWEBENGINE_DISABLE_SANDBOX")) env.emplace_back("QTWEBENGINE_DISABLE_SANDBOX=1");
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

// The document addresses in a document script.
std::string FillDocuments(std::string text, fakefs::CFakeFileServer& files) {
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{doclist}", fakefs::FakeDocumentListUrl()},
                                   {"{docurl}", fakefs::FakeDocumentUrl(files)},
                                   {"{docpage2}", fakefs::FakeDocumentUrl(files, "page2.htm")}})
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  return text;
}

// Serves every finished web upload over HTTP at the path of the address the upload's ack named,
// its parts beside it under "<page less extension>.files/", as the file server's web side does.
void PublishWebUploads(fakefs::CFakeFileServer& files, const std::string& ackUrl, size_t& published) {
  const auto uploads = files.WebUploads();
  const size_t slash = ackUrl.find('/', ackUrl.find("://") + 3);
  const std::string path = slash == std::string::npos ? "/" : ackUrl.substr(slash);
  const std::string parts = path.substr(0, path.rfind('.')) + ".files/";
  for (; published < uploads.size() && uploads[published].closed; ++published) {
    files.AddHttpFile(path, uploads[published].page, "text/html");
    for (const auto& [name, bytes] : uploads[published].extras) files.AddHttpFile(parts + name, bytes);
  }
}

// The address and server path the file server's ack gives the shared text document: another host,
// which each terminal replaces with its own server's (a kind-1 document).
constexpr const char kShareAckUrl[] = "http://10.1.1.1/share/minutes.htm";
constexpr const char kShareAckPath[] = "/share/minutes";

// Where a terminal loads the shared text document from: its own server's web side.
std::string UploadAddress(fakefs::CFakeFileServer& files) {
  return "http://127.0.0.1:" + std::to_string(files.HttpPort()) + "/share/minutes.htm";
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The --docshare run's outcome beside the equal dumps: the text document went through docpress and
// the upload, 甲's lists hold what it built, and 乙 opened each document.
bool DocumentListsShared(const std::string& dir, fakefs::CFakeFileServer& files, const std::string& dumpA) {
  bool ok = true;
  auto expect = [&](bool good, const std::string& what) {
    if (!good) std::fprintf(stderr, "collab_pair: %s\n", what.c_str());
    ok = ok && good;
  };
  const auto uploads = files.WebUploads();
  expect(uploads.size() == 1 && Contains(uploads[0].page, "first line of the minutes"),
         "the converted text document was not uploaded once");
  const std::string site = fakefs::FakeSiteUrl(files, "");
  std::istringstream lines(dumpA);
  bool topLevel = false;
  for (std::string line; std::getline(lines, line);)
    topLevel = topLevel || (line.rfind("shared ", 0) == 0 && Contains(line, "/会议纪要 (id") &&
                            line.find('/') == line.find("/会议纪要 (id") && Contains(line, "document kind 1"));
  expect(topLevel, "甲's text document is not at the top of the web list");
  expect(Contains(dumpA, "/会议资料/" + site + "/site/index.html (id"), "甲's link is not in its folder");
  expect(Contains(dumpA, "/新建类别/白板页 (id"), "甲's whiteboard document is not in its folder");
  const std::string logB = ReadFile(dir + "/b/demo.log");
  expect(Contains(logB, "\"会议纪要\" " + std::string(kShareAckUrl) + " " + kShareAckPath),
         "乙 did not open the text document");
  expect(Contains(logB, "kind 2 \"" + site + "/site/index.html\""), "乙 did not open the link");
  expect(Contains(logB, "open board document") && Contains(logB, "\"白板页\": 3 page(s)"),
         "乙 did not open the whiteboard document");
  return ok;
}

// The file server's log holds the request line.
bool HttpServed(fakefs::CFakeFileServer& files, const std::string& request) {
  for (const std::string& line : files.RequestLog())
    if (line.rfind(request, 0) == 0) return true;
  return false;
}

// The child's exit status, or -1 when it ran past the deadline (it is then killed); `idle` runs
// between two looks.
int WaitDemo(pid_t pid, std::chrono::steady_clock::time_point deadline, const std::function<void()>& idle = {}) {
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (idle) idle();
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
  bool web = false, screen = false, doc = false, docshare = false, documents = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--shots") == 0 && i + 1 < argc) {
      shots = argv[++i];
    } else if (std::strcmp(argv[i], "--web") == 0) {
      web = true;
    } else if (std::strcmp(argv[i], "--screen") == 0) {
      screen = true;
    } else if (std::strcmp(argv[i], "--doc") == 0) {
      doc = true;
    } else if (std::strcmp(argv[i], "--docshare") == 0) {
      docshare = true;
    } else if (std::strcmp(argv[i], "--documents") == 0) {
      documents = true;
    } else {
      const bool help = std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0;
      if (!help) ReportWrongArgument(argv[0], argv[i]);
      std::fprintf(help ? stdout : stderr,
                   "usage: collab_pair [--shots DIR] [--web] [--screen] [--doc] [--docshare] [--documents]\n"
                   "Two collab_demo terminals against fake servers on 127.0.0.1: 甲 draws, 乙 follows;\n"
                   "passes when both pages are equal object for object. --shots keeps both pictures in DIR.\n"
                   "--web: 甲 also browses the fake site and 乙 follows; --screen: 甲 also broadcasts its screen\n"
                   "through a fake deskcast relay (both need an X display, e.g. xvfb-run).\n"
                   "--doc: 甲 opens a converted document and a link, 乙's document pages follow (X display);\n"
                   "--docshare: 甲 builds the shared document lists (docpress converts a .txt), 乙's tree follows\n"
                   "and 乙 opens each document.\n"
                   "--documents: 甲 opens a JPEG, a .wbf, a PDF and a PNG as whiteboard pages instead; 乙 downloads and\n"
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
    fakefs::AddFakeDocument(files);
    files.SetWebAck(kShareAckUrl, kShareAckPath);
    fakedeskcast::CFakeDeskcastRelay relay;
    if (documents) {
      result = pairdocs::RunDocuments(dir, shotDir, mcu, files, {&StartDemo, [](pid_t pid, std::chrono::steady_clock::time_point deadline) { return WaitDemo(pid, deadline); },
                                         &ReadFile, &WriteFile});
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
        if (docshare) ini += "FileServerPort=" + std::to_string(files.Port()) + "\n";
        WriteFile(home + "/collab_demo.ini", ini);
        const bool a = who[0] == 'a';
        std::string extra;
        if (a && web) extra += kWebA;
        if (a && screen) extra += kScreenA;
        if (!a && screen) extra += "waitreceiving\npause 150\nshot b_screen\npane board\n";
        if (doc) extra += FillDocuments(a ? kDocA : kDocB, files);
        if (docshare) extra += a ? kShareA : kShareB;
        if (a && docshare) WriteFile(home + "/会议纪要.txt", kMinutes);
        if (a && !MakeThreeSubPageBoard(dir + "/三页.wbf")) std::fprintf(stderr, "collab_pair: cannot write 三页.wbf\n");
        std::string last;
        if (!a && docshare)
          last = std::string(kShareOpenB) + (doc ? "pane doc\nwaitdoc " + UploadAddress(files) + "\npause 100\n" : "");
        const std::string site = fakefs::FakeSiteUrl(files, "");
        const std::string scriptPath = home + "/script.txt";
        const std::string after = !a && web ? "pane web\nshot b_web\npane board\n" : "";
        WriteFile(scriptPath, Format(a ? kScriptA : kScriptB, dir, site, extra, after, last));
        std::vector<std::string> flags;
        if (web) flags.emplace_back("--web");
        if (screen) flags.emplace_back("--screen");
        if (doc) flags.emplace_back("--doc");
        if (docshare) flags.emplace_back("--docshare");
        pids.push_back(StartDemo(program, home, a ? "甲" : "乙", mcu.Port(), scriptPath, shotDir, flags));
      }
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRunLimitSeconds);
      int failures = 0;
      size_t published = 0;
      const auto publish = [&] { PublishWebUploads(files, kShareAckUrl, published); };
      for (size_t i = 0; i < pids.size(); ++i) {
        const int code = pids[i] > 0 ? WaitDemo(pids[i], deadline, publish) : -1;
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
      if (docshare && !DocumentListsShared(dir, files, a)) ++failures;
      if (doc && docshare && !HttpServed(files, "GET /share/minutes.htm")) {
        std::fprintf(stderr, "collab_pair: 乙 did not load the shared text document from its server\n");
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
