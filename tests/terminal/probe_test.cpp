// The terminal's test probe: nothing listens without the variable, the socket is the user's alone,
// and each request acts through the window layer.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "test_probe.h"
#include "ui.h"
#include "ui_test_env.h"
#include "ui_video_layer.h"
#include "work_area_override.h"
#include "scratch_folder.h"

namespace {

using uitest::CSpyWnd;
using uitest::Pump;

// A client connected to the probe's socket.
int ConnectTo(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  return fd;
}

// What the probe answers on fd until `lines` answer lines arrived (or a few seconds passed), with
// the UI thread's events running meanwhile.
std::string ReadAnswers(int fd, long lines, int rounds) {
  std::string answer;
  for (int i = 0; i < rounds && std::count(answer.begin(), answer.end(), '\n') < lines; ++i) {
    Pump();
    char buf[4096];
    const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) answer.append(buf, size_t(n));
    else usleep(5000);
  }
  return answer;
}

QJsonObject Ask(CTestProbe& probe, const std::string& line) {
  const std::string answer = probe.HandleLine(line);
  return QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
}

TEST(TestProbe, NothingListensWithoutTheVariable) {
  unsetenv("CONFDESK_TEST_PROBE");
  EXPECT_EQ(CTestProbe::StartFromEnvironment(nullptr), nullptr);
  setenv("CONFDESK_TEST_PROBE", "", 1);
  EXPECT_EQ(CTestProbe::StartFromEnvironment(nullptr), nullptr);
  unsetenv("CONFDESK_TEST_PROBE");
}

TEST(TestProbe, TheSocketIsTheUsersAloneAndGoesAway) {
  CScratchFolder dir{"probe_test"};
  const std::string path = dir.Path("t.probe");
  {
    CTestProbe probe;
    std::string error;
    ASSERT_TRUE(probe.Listen(path, &error)) << error;
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  struct stat st;
  EXPECT_NE(lstat(path.c_str(), &st), 0);
  // A file that is not a socket is left alone.
  const std::string file = dir.Path("plain");
  FILE* f = std::fopen(file.c_str(), "w");
  std::fclose(f);
  CTestProbe probe;
  std::string error;
  EXPECT_FALSE(probe.Listen(file, &error));
  EXPECT_EQ(lstat(file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST(TestProbe, ALineOverTheSocketIsAnswered) {
  CScratchFolder dir{"probe_test"};
  const std::string path = dir.Path("t.probe");
  CTestProbe probe;
  probe.SetStateProvider([] { return QJsonObject{{"members", 2}}; });
  ASSERT_TRUE(probe.Listen(path, nullptr));
  const int fd = ConnectTo(path);
  const std::string request = "{\"cmd\":\"state\"}\n{\"cmd\":\"nonsense\"}\n";
  ASSERT_EQ(send(fd, request.data(), request.size(), 0), ssize_t(request.size()));
  const std::string answer = ReadAnswers(fd, 2, 200);
  close(fd);
  const size_t nl = answer.find('\n');
  ASSERT_NE(nl, std::string::npos) << answer;
  const QJsonObject first = QJsonDocument::fromJson(QByteArray::fromStdString(answer.substr(0, nl))).object();
  EXPECT_TRUE(first["ok"].toBool());
  EXPECT_EQ(first["state"].toObject()["members"].toInt(), 2);
  EXPECT_NE(answer.find("\"ok\":false", nl), std::string::npos) << answer;
}

// A client that sends requests and never reads: the UI thread goes on (a watchdog frees it and
// fails the test if it waits in a send), the answers pile up to a bound and the client is dropped;
// the next client is answered.
TEST(TestProbe, AClientThatDoesNotReadNeverHoldsTheUiThread) {
  CScratchFolder dir{"probe_test"};
  const std::string path = dir.Path("t.probe");
  CTestProbe probe;
  const QString big(100 * 1024, QChar('x'));
  probe.SetStateProvider([&] { return QJsonObject{{"big", big}}; });
  ASSERT_TRUE(probe.Listen(path, nullptr));
  const int stalled = ConnectTo(path);
  std::string requests;
  for (int i = 0; i < 100; ++i) requests += "{\"cmd\":\"state\"}\n";  // 10 MB of answers
  ASSERT_EQ(send(stalled, requests.data(), requests.size(), 0), ssize_t(requests.size()));

  std::mutex lock;
  std::condition_variable done;
  bool finished = false, freed = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> g(lock);
    if (!done.wait_for(g, std::chrono::seconds(30), [&] { return finished; })) {
      freed = true;
      shutdown(stalled, SHUT_RDWR);  // a send waiting on the UI thread fails now
    }
  });
  bool dropped = false;
  for (int i = 0; i < 3000 && !dropped; ++i) {
    Pump();
    pollfd p{stalled, POLLRDHUP, 0};
    dropped = poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP));
    if (!dropped) usleep(5000);
  }
  {
    std::lock_guard<std::mutex> g(lock);
    finished = true;
  }
  done.notify_all();
  watchdog.join();
  close(stalled);
  EXPECT_FALSE(freed) << "the UI thread waited for a client that does not read";
  EXPECT_TRUE(dropped) << "the client that does not read was not dropped";

  const int next = ConnectTo(path);
  const std::string one = "{\"cmd\":\"nonsense\"}\n";
  ASSERT_EQ(send(next, one.data(), one.size(), 0), ssize_t(one.size()));
  const std::string answer = ReadAnswers(next, 1, 2000);
  close(next);
  EXPECT_NE(answer.find("\"ok\":false"), std::string::npos) << answer;
}

TEST(TestProbe, RequestsActThroughTheWindowLayer) {
  CSpyWnd top;
  ASSERT_TRUE(top.CreateTop(CRect(0, 0, 300, 200)));
  CSpyWnd child;
  ASSERT_TRUE(child.CreateChild(&top, CRect(10, 10, 110, 60), 4242));
  CTestProbe probe;
  // A click at a client point arrives as the layer's button messages at that point.
  QJsonObject a = Ask(probe, R"({"cmd":"click","class":"CSpyWnd","id":4242,"x":7,"y":9})");
  ASSERT_TRUE(a["ok"].toBool()) << a["error"].toString().toStdString();
  Pump();
  const uitest::Logged* down = child.Last(WM_LBUTTONDOWN);
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(LOWORD(down->lParam), 7);
  EXPECT_EQ(HIWORD(down->lParam), 9);
  EXPECT_EQ(child.Count(WM_LBUTTONUP), 1);
  // Typed text arrives as characters.
  a = Ask(probe, R"({"cmd":"type","class":"CSpyWnd","id":4242,"text":"hi"})");
  ASSERT_TRUE(a["ok"].toBool());
  Pump();
  EXPECT_EQ(child.Count(WM_CHAR), 2);
  // A drag is a press, moves and a release.
  a = Ask(probe, R"({"cmd":"drag","class":"CSpyWnd","id":4242,"from":[5,5],"to":[50,30]})");
  ASSERT_TRUE(a["ok"].toBool());
  Pump();
  EXPECT_GE(child.Count(WM_MOUSEMOVE), 2);
  const uitest::Logged* up = child.Last(WM_LBUTTONUP);
  EXPECT_EQ(LOWORD(up->lParam), 50);
  EXPECT_EQ(HIWORD(up->lParam), 30);
  // A grab is a PNG of the window's size.
  CScratchFolder dir{"probe_test"};
  a = Ask(probe, R"({"cmd":"grab","class":"CSpyWnd","id":4242,"path":")" + dir.Dir() + R"(/sub/c.png"})");
  ASSERT_TRUE(a["ok"].toBool()) << a["error"].toString().toStdString();
  QImage image(QString::fromStdString(dir.Path("sub/c.png")));
  EXPECT_EQ(image.size(), QSize(100, 50));
  // Unknown windows and commands are errors, not crashes.
  EXPECT_FALSE(Ask(probe, R"({"cmd":"click","class":"CSpyWnd","id":1})")["ok"].toBool());
  EXPECT_FALSE(Ask(probe, "not json")["ok"].toBool());
  EXPECT_FALSE(Ask(probe, R"({"cmd":"member","user":5})")["ok"].toBool());
  top.DestroyWindow();
}

// Pictures a window's video layer presented come back once each, oldest first, with their window's
// class, target, moment and the grey row a sixteenth down the picture; none before the first ask.
TEST(TestProbe, PresentedPicturesWithTheirMomentsAndBarcodeRow) {
  CSpyWnd top;
  ASSERT_TRUE(top.CreateTop(CRect(0, 0, 300, 200)));
  CTestProbe probe;
  const uint32_t layer = UiVideoLayer_Create(top.m_hWnd);
  UiVideoLayer_SetTarget(layer, RECT{10, 20, 74, 52});
  QImage picture(64, 32, QImage::Format_RGB32);
  const auto present = [&](QRgb left, QRgb right) {
    picture.fill(left);
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 32; x < 64; ++x) picture.setPixel(x, y, right);
    UiVideoPicture p;
    p.pixels = picture.constBits();
    p.width = picture.width();
    p.height = picture.height();
    p.stride = static_cast<int>(picture.bytesPerLine());
    UiVideoLayer_Present(layer, p);
  };
  present(qRgb(255, 255, 255), qRgb(0, 0, 0));  // before the first ask: not recorded
  QJsonObject a = Ask(probe, R"({"cmd":"presented"})");
  ASSERT_TRUE(a["ok"].toBool());
  EXPECT_TRUE(a["pictures"].toArray().isEmpty());
  const auto before = std::chrono::steady_clock::now().time_since_epoch();
  present(qRgb(0, 0, 0), qRgb(255, 255, 255));
  present(qRgb(255, 255, 255), qRgb(0, 0, 0));
  a = Ask(probe, R"({"cmd":"presented"})");
  const QJsonArray pictures = a["pictures"].toArray();
  ASSERT_EQ(pictures.size(), 2);
  for (int i = 0; i < 2; ++i) {
    const QJsonObject p = pictures[i].toObject();
    EXPECT_EQ(p["class"].toString(), "CSpyWnd");
    EXPECT_EQ(p["layer"].toInteger(), layer);
    EXPECT_EQ(p["target"].toArray(), (QJsonArray{10, 20, 74, 52}));
    EXPECT_GE(p["us"].toInteger(), std::chrono::duration_cast<std::chrono::microseconds>(before).count());
    const QByteArray row = QByteArray::fromBase64(p["row"].toString().toLatin1());
    ASSERT_EQ(row.size(), 64);
    EXPECT_EQ(p["width"].toInt(), 64);
    EXPECT_EQ(uint8_t(row[0]), i == 0 ? 0 : 255);
    EXPECT_EQ(uint8_t(row[63]), i == 0 ? 255 : 0);
  }
  EXPECT_TRUE(Ask(probe, R"({"cmd":"presented"})")["pictures"].toArray().isEmpty());  // each comes back once
  UiVideoLayer_Destroy(layer);
  top.DestroyWindow();
}

// A click reaches its window even while another window holds the capture, as a hand's pointer
// would: the holder sees the pointer move away first (a skin button keeps the capture while
// hovered and lets it go when the pointer leaves it).
TEST(TestProbe, AClickReachesItsWindowWhileAnotherHeldTheCapture) {
  CSpyWnd top, holder, target;
  ASSERT_TRUE(top.CreateTop(CRect(0, 0, 300, 200)));
  ASSERT_TRUE(holder.CreateChild(&top, CRect(10, 10, 60, 60), 11));
  ASSERT_TRUE(target.CreateChild(&top, CRect(100, 10, 200, 60), 12));
  Pump();
  holder.onMessage = [&](UINT m, WPARAM, LPARAM l, LRESULT*) {
    CRect rc;
    holder.GetClientRect(&rc);
    if (m == WM_MOUSEMOVE && !rc.PtInRect(CPoint(GET_X_LPARAM(l), GET_Y_LPARAM(l))) && ::GetCapture() == holder.m_hWnd)
      ReleaseCapture();
    return false;
  };
  holder.SetCapture();
  CTestProbe probe;
  ASSERT_TRUE(Ask(probe, R"({"cmd":"click","class":"CSpyWnd","id":12,"x":5,"y":6})")["ok"].toBool());
  Pump();
  EXPECT_EQ(holder.Count(WM_LBUTTONDOWN), 0);
  ASSERT_EQ(target.Count(WM_LBUTTONDOWN), 1);
  EXPECT_EQ(CPoint(target.Last(WM_LBUTTONDOWN)->lParam), CPoint(5, 6));
  EXPECT_EQ(target.Count(WM_LBUTTONUP), 1);
  holder.onMessage = nullptr;
  top.DestroyWindow();
}

// "select" chooses a combo box's entry and tells the parent; "text" reads a window; "command"
// goes to the window named by class; "menu" chooses an entry of the open popup menu, by its text
// or by its command.
TEST(TestProbe, SelectTextCommandAndMenu) {
  CSpyWnd top;
  ASSERT_TRUE(top.CreateTop(CRect(0, 0, 300, 200)));
  CComboBox combo;
  ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(10, 10, 150, 200), &top, 31));
  for (const char* entry : {"所有人", "alice", "bob"}) combo.AddString(entry);
  combo.SetCurSel(0);
  top.SetWindowText("窗口");
  Pump();
  top.Clear();
  CTestProbe probe;
  QJsonObject a = Ask(probe, R"({"cmd":"select","class":"CComboBox","id":31,"text":"bob"})");
  ASSERT_TRUE(a["ok"].toBool()) << a["error"].toString().toStdString();
  EXPECT_EQ(combo.GetCurSel(), 2);
  const uitest::Logged* told = top.Last(WM_COMMAND);
  ASSERT_NE(told, nullptr);
  EXPECT_EQ(told->wParam, MAKEWPARAM(31, CBN_SELCHANGE));
  EXPECT_FALSE(Ask(probe, R"({"cmd":"select","class":"CComboBox","id":31,"text":"carol"})")["ok"].toBool());
  EXPECT_EQ(combo.GetCurSel(), 2);
  EXPECT_FALSE(Ask(probe, R"({"cmd":"select","class":"CSpyWnd"})")["ok"].toBool());  // not a combo box

  a = Ask(probe, R"({"cmd":"text","class":"CSpyWnd"})");
  EXPECT_EQ(a["text"].toString(), QString("窗口"));
  EXPECT_TRUE(a["visible"].toBool());

  ASSERT_TRUE(Ask(probe, R"({"cmd":"command","class":"CSpyWnd","id":4711})")["ok"].toBool());
  Pump();
  ASSERT_NE(top.Last(WM_COMMAND), nullptr);
  EXPECT_EQ(LOWORD(top.Last(WM_COMMAND)->wParam), 4711);

  EXPECT_FALSE(Ask(probe, R"({"cmd":"menu","text":"二"})")["ok"].toBool());  // none open
  struct Case {
    const char* request;
    UINT chosen;
  } cases[] = {{R"({"cmd":"menu","text":"二"})", 502}, {R"({"cmd":"menu","id":503})", 503}};
  for (const Case& c : cases) {
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, 501, "一");
    menu.AppendMenu(MF_STRING, 502, "二\tCtrl+2");
    menu.AppendMenu(MF_STRING, 503, "三");
    std::string answer;
    QTimer::singleShot(0, [&] { answer = probe.HandleLine(c.request); });
    const UINT chosen = UINT(menu.TrackPopupMenu(TPM_RETURNCMD, 20, 20, &top));
    EXPECT_EQ(chosen, c.chosen) << c.request << " answered " << answer;
  }
  top.DestroyWindow();
}

TEST(TestProbe, WorkAreaTexts) {
  struct Case {
    const char* text;
    bool ok;
    RECT r;
  } cases[] = {
      {"0,0,640,480", true, {0, 0, 640, 480}},
      {"640, 0, 640, 480", true, {640, 0, 1280, 480}},
      {"-100,20,300,200", true, {-100, 20, 200, 220}},
      {"0,0,0,480", false, {}},
      {"0,0,640", false, {}},
      {"0,0,640,480,1", false, {}},
      {"a,b,c,d", false, {}},
      {"0;0;640;480", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    const auto r = ParseWorkArea(c.text);
    ASSERT_EQ(r.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(r->left, c.r.left) << c.text;
      EXPECT_EQ(r->top, c.r.top) << c.text;
      EXPECT_EQ(r->right, c.r.right) << c.text;
      EXPECT_EQ(r->bottom, c.r.bottom) << c.text;
    }
  }
}

}  // namespace
