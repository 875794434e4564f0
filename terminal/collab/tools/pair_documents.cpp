/*
 * Checks that two terminal processes end up with the same whiteboard pages. RunDocuments first
 * writes the sample documents, then starts the fake servers and a delaying relay, and gives each
 * terminal its own home folder, settings and script. From there the two scripts pace each other
 * through dump files in the shared folder: each side waits for the other's file before its next
 * step. When both processes have ended, the dumps are compared, the server's list is counted and
 * the saved board is loaded again. Each mismatch adds to one failure count that decides the exit
 * code.
 */
#include "pair_documents.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QGuiApplication>
#include <atomic>
#include <thread>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "draw_obj.h"
#include "paths.h"
#include "pdf_fixture.h"
#include "wb_document.h"

namespace pairdocs {
namespace {

// Bounds a pair that hangs; longer than one step's wait (10 min), so that a step that waited in
// vain is what the run reports.
constexpr int kRunLimitSeconds = 900;

// 甲 opens each document after 乙 has shown the one before.
constexpr const char kScriptA[] = R"(waitmember 乙
datacontrol on
waitdrawing
open {dir}/讲义.jpg
pause 50
dump {dir}/a_jpg.dump
shot a_jpg
waitfile {dir}/b_jpg.dump
open {dir}/board.wbf
pause 100
dump {dir}/a_wbf.dump
shot a_wbf
waitfile {dir}/b_wbf.dump
open {dir}/report.pdf
waitprinted
pause 50
dump {dir}/a_pdf.dump
shot a_pdf
waitfile {dir}/b_pdf.dump
save {dir}/saved.wbf
open {dir}/草图.png
waitprinted
pause 50
dump {dir}/a_png.dump
shot a_png
waitfile {dir}/b_png.dump
print-share 3 {dir}/讲义.jpg
pause 300
quit
)";

// Opens nothing itself: each round starts when 甲's dump of a document appears, and the dump
// written here is what lets 甲 go on to the next one. The dump names must stay as they are, since
// RunDocuments reads a_ and b_ files by these names. The .wbf round has no waitpictures because
// that document holds only drawings.
constexpr const char kScriptB[] = R"(waitfile {dir}/a_jpg.dump
waitpictures
pause 50
dump {dir}/b_jpg.dump
shot b_jpg
waitfile {dir}/a_wbf.dump
pause 100
dump {dir}/b_wbf.dump
shot b_wbf
waitfile {dir}/a_pdf.dump
waitpictures
pause 50
dump {dir}/b_pdf.dump
shot b_pdf
waitfile {dir}/a_png.dump
waitpictures
pause 50
dump {dir}/b_png.dump
shot b_png
quit
)";

std::string Fill(std::string text, const std::string& dir) {
  // The search goes on behind the inserted text, so a folder name that itself contained "{dir}"
  // would not be replaced again without end. With "open {dir}/x" and "/tmp/p" the match is at 5
  // and the next search starts at 11.
  for (size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}", at + dir.size()))
    text.replace(at, 5, dir);
  return text;
}

// The four documents: a JPEG, a .wbf of two picture-less sub-pages with drawings, a colour PDF, and
// a PNG, which the whiteboard does not open itself and prints through LibreOffice into JPEG pages.
bool MakeDocuments(const std::string& dir) {
  // QGuiApplication keeps references to argc and argv, so both are locals that outlive it. The
  // offscreen platform lets the pictures be made without a display.
  int argc = 3;
  char arg0[] = "collab_pair", arg1[] = "-platform", arg2[] = "offscreen";
  char* argv[] = {arg0, arg1, arg2, nullptr};
  QGuiApplication app(argc, argv);
  QImage photo(480, 360, QImage::Format_RGB32);
  photo.fill(qRgb(250, 220, 120));
  // A 320 by 240 rectangle whose green rises with y, from 125 in row 60 to 184 in row 299.
  for (int y = 60; y < 300; ++y)
    for (int x = 80; x < 400; ++x) photo.setPixel(x, y, qRgb(40, 110 + y / 4, 200));
  if (!photo.save(QString::fromStdString(dir + "/讲义.jpg"), "JPG", 90)) return false;
  if (!photo.save(QString::fromStdString(dir + "/草图.png"), "PNG")) return false;
  CWBDocument board;
  board.CreateEmptyPages(2, 0);
  for (int sub = 0; sub < 2; ++sub)
    for (int i = 0; i < 12; ++i) {
      // Even i gives a rectangle, odd i a line. The ids do not repeat across sub-pages: 0x5000 to
      // 0x500B on the first, 0x5064 to 0x506F on the second.
      auto line = CreateDrawObj(i % 2 ? WBOBJ_LINE : WBOBJ_RECT, static_cast<DWORD>(0x5000 + sub * 100 + i));
      if (i % 2) {
        // For i = 1 the line runs from (50,40) to (90,300) on the first sub-page and to (90,350)
        // on the second, so the two sub-pages differ in shape as well as colour.
        const WBPoint points[] = {{20 + i * 30, 40}, {60 + i * 30, 300 + sub * 50}};
        line->SetPoints(points, 2);
      } else {
        line->SetRect({20 + i * 30, 320, 60 + i * 30, 380});
      }
      line->SetColor(sub ? 0x0000C0 : 0xC00000);
      line->SetWidth(2);
      board.AddObject(sub, std::move(line));
    }
  // The PDF is written only once the board was saved. Its three pages are what RunDocuments later
  // counts in saved.wbf, where the two-page board would not pass.
  return board.Save((dir + "/board.wbf").c_str()) && pdftest::WriteColourPdf(dir + "/report.pdf", 3);
}

// 乙's way to the file server's HTTP side: each connection waits a second before it is passed on,
// so a page's pictures are fetched after 甲's upload of them has ended (the fake server would
// otherwise hand out a picture it is still receiving).
class CSlowProxy {
 public:
  explicit CSlowProxy(uint16_t target) : m_target(target) {}
  // The accept thread is joined first because it alone adds to m_pipes; only then can the vector
  // be walked. The listening socket is closed last, when no thread polls it any more.
  ~CSlowProxy() {
    m_stop = true;
    if (m_accept.joinable()) m_accept.join();
    for (std::thread& t : m_pipes) t.join();
    if (m_listen >= 0) close(m_listen);
  }
  // Binding to port 0 lets the system choose a free port, which getsockname then reads back. On
  // failure the socket, if there is one, is left to the destructor.
  bool Start() {
    m_listen = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_listen, 16) != 0 ||
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return false;
    m_port = ntohs(a.sin_port);
    m_accept = std::thread([this] { AcceptLoop(); });
    return true;
  }
  uint16_t Port() const { return m_port; }

 private:
  void AcceptLoop() {
    while (!m_stop) {
      // The 50 ms limit lets the loop notice m_stop when nobody connects.
      pollfd p{m_listen, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int client = accept(m_listen, nullptr, nullptr);
      if (client >= 0) m_pipes.emplace_back([this, client] { Pipe(client); });
    }
  }
  void Pipe(int client) {
    // Twenty naps of 50 ms make the second; in slices, so that the destructor need not wait it
    // out. What the client sends meanwhile stays in its socket's buffer.
    for (int i = 0; i < 20 && !m_stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(m_target);
    if (server >= 0 && connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      char buffer[16384];
      while (!m_stop) {
        pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (poll(p, 2, 50) <= 0) continue;
        bool closed = false;
        for (int i = 0; i < 2 && !closed; ++i) {
          // POLLHUP and POLLERR count as readable so that recv reports the end; otherwise poll
          // would keep returning at once for a dead socket.
          if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
          const ssize_t n = recv(p[i].fd, buffer, sizeof buffer, 0);
          // p[1 - i] is the opposite side. The end of either direction, or a send that did not
          // take all bytes, ends the whole connection.
          closed = n <= 0 || send(p[1 - i].fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n;
        }
        if (closed) break;
      }
    }
    if (server >= 0) close(server);
    close(client);
  }

  uint16_t m_target;
  uint16_t m_port = 0;
  int m_listen = -1;
  std::atomic<bool> m_stop{false};
  std::thread m_accept;
  // Only the accept thread touches it until that thread is joined; finished threads stay in it
  // until then.
  std::vector<std::thread> m_pipes;  // joined at the end
};

}  // namespace

int RunDocuments(const std::string& dir, const std::string& shots, fakemcu::CFakeMcu& mcu,
                 fakefs::CFakeFileServer& files, const PairCalls& calls) {
  if (!MakeDocuments(dir)) {
    std::fprintf(stderr, "collab_pair: the documents cannot be made in %s\n", dir.c_str());
    return 1;
  }
  // The servers must run before the relay is built, since it copies the HTTP port.
  if (!mcu.Start() || !files.Start()) {
    std::fprintf(stderr, "collab_pair: the fake servers cannot start on 127.0.0.1\n");
    return 1;
  }
  CSlowProxy slow(files.HttpPort());
  if (!slow.Start()) {
    std::fprintf(stderr, "collab_pair: the HTTP relay cannot start on 127.0.0.1\n");
    return 1;
  }
  const std::string program = GetAppDir() + "collab_demo";
  // setenv may make the pointer from getenv stale, so the value is copied at once; afterwards
  // oldRuntime is only tested for null.
  const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
  const std::string savedRuntime = oldRuntime ? oldRuntime : "";
  std::vector<pid_t> pids;
  for (const char* who : {"a", "b"}) {
    const std::string home = dir + "/" + who;
    std::error_code ec;
    std::filesystem::create_directories(home, ec);
    std::filesystem::permissions(home, std::filesystem::perms::owner_all, ec);
    const bool a = who[0] == 'a';
    // 甲 reaches the file server directly, 乙 through the delaying relay.
    const uint16_t http = a ? files.HttpPort() : slow.Port();
    calls.writeFile(home + "/collab_demo.ini", "[BaseParam]\nHttpServerPort=" + std::to_string(http) +
                                                   "\nFileServerPort=" + std::to_string(files.Port()) + "\n");
    const std::string script = home + "/script.txt";
    calls.writeFile(script, Fill(a ? kScriptA : kScriptB, dir));
    // Each terminal's virtual-printer block in its own runtime folder.
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    pids.push_back(calls.startDemo(program, home, a ? "甲" : "乙", mcu.Port(), script, shots, {"--direct-print"}));
  }
  // A variable that was not set is removed again rather than left empty.
  if (oldRuntime)
    setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
  // One deadline covers both waits, so the run is bounded by 900 seconds in total, not by 900 for
  // each terminal.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRunLimitSeconds);
  int failures = 0;
  for (size_t i = 0; i < pids.size(); ++i) {
    // A terminal that did not start has no process to wait for and counts as ended with -1.
    const int code = pids[i] > 0 ? calls.waitDemo(pids[i], deadline) : -1;
    if (code != 0) {
      ++failures;
      std::fprintf(stderr, "collab_pair: terminal %c ended with %d; its log:\n%s\n", "ab"[i], code,
                   calls.readFile(dir + "/" + "ab"[i] + "/demo.log").c_str());
    }
  }
  for (const char* doc : {"jpg", "wbf", "pdf", "png"}) {
    const std::string a = calls.readFile(dir + "/a_" + doc + ".dump");
    const std::string b = calls.readFile(dir + "/b_" + doc + ".dump");
    std::printf("甲's %s page:\n%s", doc, a.c_str());
    // An empty dump is a failure too, or two empty ones would pass as equal.
    if (a.empty() || a != b) {
      std::fprintf(stderr, "collab_pair: 乙's %s page differs:\n%s", doc, b.c_str());
      ++failures;
    }
  }
  // Listed: the JPEG and the printed PDF and PNG, as the question was answered OK, and the JPEG
  // again through "print-share".
  const size_t listed = mcu.ShareItemCount();
  std::printf("documents listed on the server: %zu\n", listed);
  if (listed < 4) {
    std::fprintf(stderr, "collab_pair: the JPEG, the printed PDF and PNG and the shared JPEG were not all listed\n");
    ++failures;
  }
  // The script saves this file after the PDF round and before the PNG is opened, so it has to hold
  // the PDF's three pages.
  CWBDocument saved;
  if (!saved.Load((dir + "/saved.wbf").c_str()) || saved.GetSubPageCount() != 3) {
    std::fprintf(stderr, "collab_pair: 甲's saved page is not the three-page document\n");
    ++failures;
  }
  if (failures == 0) std::printf("the document pages are equal; 乙 received every picture\n");
  return failures == 0 ? 0 : 1;
}

}  // namespace pairdocs
