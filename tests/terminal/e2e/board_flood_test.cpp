// What a member's whiteboard records can cost the receiving terminal, end to end: bob, a real
// terminal, and carol, a member signed in through the session client only, in the fake meeting
// (no chairman there, so carol takes data control by asking). A data message of 1000 new-page
// records (distinct ids, 255 sub-pages and 255 pictures each, a 5-byte folder: 30 KB) leaves bob
// answering his probe, with a bounded number of pages, windows, descriptors and memory, and no
// file in his Temp folder for a picture that never arrived; the same records from carol without
// data control are not applied at all; SIGTERM in the middle of such a flood ends bob within
// 5 s (8 s for a sanitizer build), with his settings saved and Temp empty. Records with coordinates
// at the ends of the 32-bit range from the holder are applied and painted without a fault (the
// sanitizer build stops at the first report), and the part of a huge line on the page shows.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <filesystem>
#include <fstream>
#include <string>

#include "command_manager.h"
#include "global_sign_in.h"
#include "login_info.h"
#include "meeting_fixture.h"
#include "member_table.h"
#include "wb_extreme_records.h"
#include "wb_records.h"

namespace e2e {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr int kRecords = 1000;
constexpr int kPlainRecords = 100;
constexpr uint8_t kSubPages = 255;
constexpr uint8_t kPictures = 255;
// The probe's answer while the terminal takes a flood: a few hundred ms on a quiet machine, up to
// about 1 s on a loaded two-core machine where the terminal gets a third of a CPU; the bound is three
// times that, a sanitizer build three times as long again. A UI thread that stops answering for the
// flood still misses it.
constexpr int kAnswerMs = kSanitized ? 9000 : 3000;
// The end after SIGTERM, whatever the terminal is doing (its watchdog acts after 3 s); a sanitizer
// build on a loaded machine gets longer for the steps after it.
constexpr int kSignalExitMs = kSanitized ? 8000 : 5000;
// What the flood may add to the terminal: top-level windows, descriptors, resident memory.
constexpr int kMaxWindows = 100;
constexpr int kMaxExtraDescriptors = 64;
constexpr long kMaxRssMb = kSanitized ? 900 : 300;
// The data pane's menu command (视图 → 数据窗口).
constexpr int kDataWindow = 33042;

// One new-page record: 640x480, `kSubPages` sub-pages of which the first `kPictures` have a picture
// on the file server, title "flood", no server list, folder "wb123".
std::string NewPageRecord(uint32_t id) {
  std::string r(20, '\0');
  r[0] = 2;
  for (int i = 0; i < 4; ++i) r[1 + i] = static_cast<char>(id >> (8 * i));
  const uint32_t w = 640, h = 480;
  for (int i = 0; i < 4; ++i) r[5 + i] = static_cast<char>(w >> (8 * i));
  for (int i = 0; i < 4; ++i) r[9 + i] = static_cast<char>(h >> (8 * i));
  r[13] = static_cast<char>(kSubPages);
  r[14] = static_cast<char>(kPictures);
  r[15] = 1;  // listing flag
  r[16] = 0;  // not compressed
  r[17] = 5;  // title
  r[18] = 0;  // server list
  r[19] = 5;  // folder
  return r + "flood" + "wb123";
}

// Files below a folder, recursively, besides the ".lock" of a running terminal's own folder (0 when
// the folder does not exist).
size_t FilesBelow(const std::string& folder) {
  size_t n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (!it->is_directory(ec) && it->path().filename() != ".lock") ++n;
  return n;
}

// Entries directly in a folder (0 when it does not exist).
size_t EntriesIn(const std::string& folder) {
  std::error_code ec;
  size_t n = 0;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    ++n;
  return n;
}

long RssMb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  return -1;
}

int Descriptors(pid_t pid) { return static_cast<int>(EntriesIn("/proc/" + std::to_string(pid) + "/fd")); }

class BoardFloodTest : public MeetingFixture {
 protected:
  BoardFloodTest() : MeetingFixture("board-flood") {}

  void SetUp() override {
    MeetingFixture::SetUp();
    if (HasFatalFailure()) return;
    std::string error;
    ASSERT_TRUE(bob.Start(Options("bob", 1500), &error)) << error;
    carolLogin.serverAddress = "127.0.0.1";
    carolLogin.serverPort = meeting->Ports().command;
    carolLogin.userName = carolLogin.account = "carol";
    carolLogin.password = "carol-secret-pw";
    carolLogin.conferenceId = 1001;
    UseFastTimings(carol);
    ASSERT_TRUE(carol.Login(&carolLogin, error)) << error;
    ASSERT_TRUE(Await(bob, "bob sees carol", 20000, [](const QJsonObject& s) { return !MemberNamed(s, "carol").isEmpty(); }));
    const QJsonObject state = bob.State();
    baseWindows = static_cast<int>(state["windows"].toArray().size());
    baseDescriptors = Descriptors(bob.Pid());
  }

  void TearDown() override {
    carol.Close();
    MeetingFixture::TearDown();
  }

  // Sends `count` new-page records in data messages of at most 1000 records each.
  void SendNewPages(int count) {
    std::string block;
    for (int i = 0; i < count; ++i) {
      block += NewPageRecord(nextPageId++);
      if (block.size() + 30 > CCommandManager::kMaxRelayData || i + 1 == count) {
        ASSERT_TRUE(carol.SendData(block.data(), static_cast<DWORD>(block.size())));
        block.clear();
      }
    }
  }

  // A chat line from carol that bob shows once everything carol sent before it was handled; the
  // probe's slowest answer on the way goes to *slowestMs.
  ::testing::AssertionResult AfterCarolsData(const std::string& step, int deadlineMs, int64_t* slowestMs) {
    const std::string text = "after the data " + std::to_string(++marks);
    if (!carol.SendChat(0, 0, text)) return ::testing::AssertionFailure() << step << ": carol cannot chat";
    *slowestMs = 0;
    const int64_t end = NowMs() + deadlineMs;
    QJsonObject last;
    while (NowMs() < end) {
      const int64_t asked = NowMs();
      const QJsonObject answer = bob.Ask(QJsonObject{{"cmd", "state"}}, deadlineMs);
      *slowestMs = std::max(*slowestMs, NowMs() - asked);
      last = answer["state"].toObject();
      if (last["chat"].toString().contains(QString::fromStdString(text))) return ::testing::AssertionSuccess();
      usleep(50000);
    }
    return ::testing::AssertionFailure() << "step: " << step << ", deadline " << deadlineMs
                                         << " ms, last state:\n" << Dump(last);
  }

  std::string Temp() const { return bob.Home() + "/Temp"; }
  // The pictures the file server has sent: the requests for the two it holds.
  size_t PicturesServed() {
    size_t n = 0;
    for (const std::string& line : meeting->Files().RequestLog())
      n += line == "GET /WBShare/1001/wb123/wb1230" || line == "GET /WBShare/1001/wb123/wb1231";
    return n;
  }

  LoginInfo carolLogin;
  CMemberTable carolMembers{carolLogin};
  CCommandManager carol{carolLogin, carolMembers};
  uint32_t nextPageId = 0x10000;
  int marks = 0;
  int baseWindows = 0;
  int baseDescriptors = 0;
};

TEST_F(BoardFloodTest, APlainMembersPagesAreNotApplied) {
  SendNewPages(kPlainRecords);
  int64_t slowest = 0;
  ASSERT_TRUE(AfterCarolsData("bob handles carol's records", 30000, &slowest));
  const QJsonObject state = bob.State();
  EXPECT_EQ(state["boardPages"].toInt(-1), 0) << "pages of a member without data control";
  EXPECT_EQ(FilesBelow(Temp()), 0u) << "files made for pictures that never arrived";
  EXPECT_LE(state["windows"].toArray().size(), baseWindows) << Dump(state);
  EXPECT_LE(slowest, kAnswerMs) << "the slowest probe answer while bob took the records";
  EXPECT_NE(ReadFile(bob.LogPath()).find("no member holds data control"), std::string::npos)
      << "bob's log says nothing of the records he did not apply";
}

TEST_F(BoardFloodTest, AThousandPagesFromTheHolderCostBoundedWork) {
  ASSERT_TRUE(carol.RequestDataControl());
  ASSERT_TRUE(Await(bob, "bob sees carol holding data control", 10000,
                    [](const QJsonObject& s) { return MemberNamed(s, "carol")["data"].toInt() == 2; }));
  // The file server holds the first two of the 255 pictures every page announces.
  for (unsigned i = 0; i < 2; ++i) meeting->Files().AddWbPage(1001, "wb123", i, "picture " + std::to_string(i));
  SendNewPages(kRecords);
  int64_t slowest = 0;
  ASSERT_TRUE(AfterCarolsData("bob handles the 1000 records", 60000, &slowest));
  // A while longer: the downloads the pages started run (and fail: the file server has no such
  // pictures) while the probe keeps answering.
  for (int i = 0; i < 20; ++i) {
    const int64_t asked = NowMs();
    const QJsonObject answer = bob.Ask(QJsonObject{{"cmd", "state"}}, 30000);
    ASSERT_TRUE(answer["ok"].toBool()) << Dump(answer);
    slowest = std::max(slowest, NowMs() - asked);
    usleep(100000);
  }
  const QJsonObject state = bob.State();
  const long rss = RssMb(bob.Pid());
  std::cerr << "1000 pages: slowest probe answer " << slowest << " ms, " << state["boardPages"].toInt()
            << " pages, " << state["windows"].toArray().size() << " windows, " << Descriptors(bob.Pid())
            << " descriptors (" << baseDescriptors << " before), " << rss << " MB, " << FilesBelow(Temp())
            << " files in Temp for " << PicturesServed() << " pictures served\n";
  EXPECT_LE(slowest, kAnswerMs) << "the slowest probe answer while bob took the records";
  EXPECT_GT(state["boardPages"].toInt(), 0) << "the holder's pages are shown";
  EXPECT_LT(state["boardPages"].toInt(), 100);
  EXPECT_LT(state["windows"].toArray().size(), kMaxWindows) << Dump(state);
  EXPECT_LE(Descriptors(bob.Pid()), baseDescriptors + kMaxExtraDescriptors);
  EXPECT_LT(rss, kMaxRssMb);
  // A file for each picture that arrived, none for the announced ones that never came.
  EXPECT_GE(PicturesServed(), 2u);
  EXPECT_LE(FilesBelow(Temp()), PicturesServed());
}

// A 3-pixel line of the colour through two points, on sub-page 0 of the page.
std::string LineRecord(uint32_t page, uint32_t id, const WBPoint& a, const WBPoint& b, COLORREF color) {
  auto line = CreateDrawObj(WBOBJ_LINE, id);
  line->SetColor(color);
  line->SetWidth(3);
  const WBPoint points[2] = {a, b};
  line->SetPoints(points, 2);
  return BuildViewOpRecord(page, BuildAddObjectOp(0, *line));
}

// Whether a pixel of the colour lies within two pixels of (x, y).
bool InkNear(const QImage& image, int x, int y, const QColor& color) {
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx)
      if (image.valid(x + dx, y + dy) && QColor(image.pixel(x + dx, y + dy)) == color) return true;
  return false;
}

TEST_F(BoardFloodTest, ExtremeCoordinatesFromTheHolderArePaintedWhereTheyLie) {
  constexpr uint32_t kPage = 0x7E57;
  ASSERT_TRUE(carol.RequestDataControl());
  ASSERT_TRUE(Await(bob, "bob sees carol holding data control", 10000,
                    [](const QJsonObject& s) { return MemberNamed(s, "carol")["data"].toInt() == 2; }));
  ASSERT_TRUE(Do(bob, "bob shows the data pane", QJsonObject{{"cmd", "command"}, {"id", kDataWindow}}));
  ASSERT_TRUE(Await(bob, "bob's data pane shows", 5000,
                    [](const QJsonObject& s) { return At(s, "layout/dataPane").toInteger() != 0; }));
  WBNewPageInfo page;
  page.pageId = kPage;
  page.size = {600, 800};
  page.subPageCount = 1;
  page.title = "extreme";
  // A red line across the whole range at y = 100, and a blue one of slope 1/2 whose ends lie 1.5e9
  // to either side, through (0, 150): on the page through (100, 200) and (200, 250).
  const std::string lines = BuildNewPageRecord(page) + BuildZoomRecord(100, 100) +
                            LineRecord(kPage, 1, {-1500000000, 100}, {1500000000, 100}, 0x0000FF) +
                            LineRecord(kPage, 2, {-1500000000, -749999850}, {1500000000, 750000150}, 0xFF0000);
  ASSERT_TRUE(carol.SendData(lines.data(), static_cast<DWORD>(lines.size())));
  ASSERT_TRUE(Await(bob, "bob shows both lines", 10000, [](const QJsonObject& s) { return s["board"].toArray().size() == 2; }));
  const std::string path = bob.Folder() + "/extreme.png";
  const QJsonObject answer = bob.Ask(QJsonObject{{"cmd", "grab"}, {"class", "CWBView"}, {"path", QString::fromStdString(path)}});
  ASSERT_TRUE(answer["ok"].toBool()) << Dump(answer);
  const QImage grab(QString::fromStdString(path));
  ASSERT_GE(grab.width(), 250);
  ASSERT_GE(grab.height(), 260);
  // Across the page as far as the window shows it, short of the vertical scroll bar.
  for (int x : {2, grab.width() / 2, std::min(grab.width() - 40, 597)})
    EXPECT_TRUE(InkNear(grab, x, 100, Qt::red)) << "the red line at x = " << x << " in " << path;
  for (int x : {100, 200}) EXPECT_TRUE(InkNear(grab, x, 150 + x / 2, Qt::blue)) << "the blue line at x = " << x << " in " << path;
  // Every kind and operation at the ends of the range, one data message each.
  for (const WBExtremeCase& c : WBExtremeRecordCases(kPage))
    ASSERT_TRUE(carol.SendData(c.records.data(), static_cast<DWORD>(c.records.size()))) << c.name;
  int64_t slowest = 0;
  ASSERT_TRUE(AfterCarolsData("bob takes the records with extreme coordinates", 30000, &slowest));
  ASSERT_TRUE(bob.Running());
  const QJsonObject state = bob.State();
  EXPECT_GT(state["board"].toArray().size(), 2) << Dump(state);
  const std::string after = bob.Folder() + "/extreme-after.png";
  EXPECT_TRUE(bob.Ask(QJsonObject{{"cmd", "grab"}, {"class", "CWBView"}, {"path", QString::fromStdString(after)}})["ok"].toBool());
}

TEST_F(BoardFloodTest, SigtermInAFloodEndsTheTerminalWithTempEmpty) {
  ASSERT_TRUE(carol.RequestDataControl());
  ASSERT_TRUE(Await(bob, "bob sees carol holding data control", 10000,
                    [](const QJsonObject& s) { return MemberNamed(s, "carol")["data"].toInt() == 2; }));
  SendNewPages(4 * kRecords);
  // The flood is on its way or being taken: bob is told to end.
  usleep(300000);
  const int64_t signalled = NowMs();
  ASSERT_EQ(kill(bob.Pid(), SIGTERM), 0);
  const int status = bob.WaitExit(kSignalExitMs);
  std::cerr << "SIGTERM during the flood: ended after " << NowMs() - signalled << " ms\n";
  ASSERT_NE(status, -1) << "bob still runs " << kSignalExitMs << " ms after SIGTERM";
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(EntriesIn(Temp()), 0u) << "Temp keeps " << FilesBelow(Temp()) << " files";
  // The settings were written back: the ini now holds keys the test's ini did not have.
  EXPECT_NE(ReadFile(bob.Home() + "/confdesk.ini").find("RollTime="), std::string::npos);
}

}  // namespace
}  // namespace e2e
