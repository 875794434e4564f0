// The chairman's duties between two real terminals against the fake meeting server: alice (the
// chairman) polls the members' videos, records the meeting, sends a subtitle and changes bob's
// video bit rate from afar. Every check is made at the receiving side (alice's wall for the
// polling, the record file read back by smrdump, bob's subtitle window, bob's own settings).
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QJsonArray>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

#include "meeting_fixture.h"

namespace {

using e2e::At;
using e2e::CTerminalProcess;
using e2e::Dump;
using e2e::NowMs;
using e2e::WallItemOf;
using e2e::WindowShown;

// Controls and commands of the terminal the test drives.
constexpr int kStartRecord = 563, kStopRecord = 596;  // the left panel's record buttons
constexpr int kVideoPolling = 33047;                  // "视频轮循": starts polling when off, stops it when on
constexpr int kSubtitleSettings = 33045;              // "字幕设置"
constexpr int kTitleRollRadio = 2097, kTitleText = 2102;
constexpr int kRemoteSettings = 33024;  // the wall's "远程参数设置" (owner-drawn: chosen by its command)
constexpr int kRemoteSelector = 1031, kRemoteBitRateSlider = 612, kRemoteBitRateLabel = 1028;
constexpr int kOk = 1;
// The remote settings' selector rows are 22 pixels high under a 1-pixel border; the video page is
// the second row.
constexpr int kVideoPageRowY = 1 + 22 + 11;
// The video page's slider moves by this much for a click beside its thumb.
constexpr int kBitRateStep = 10;
// The subtitle's default text colour (COLORREF 0xFFFFFF), and how far its text has come in from
// the right edge when bob's window is grabbed.
const QColor kSubtitleTextColour(255, 255, 255);
constexpr int kSubtitleShownPx = 40;
// How long the recording runs while bob's video shows on alice's wall.
constexpr int kRecordingMs = 3000;

// The .smr files under a folder.
std::vector<std::filesystem::path> RecordFiles(const std::string& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    if (it->path().extension() == ".smr" && it->is_regular_file(ec)) files.push_back(it->path());
  return files;
}

// Runs a program with its standard output and error caught; the exit code, -1 when it did not exit.
int RunProgram(const std::string& commandLine, std::string* output) {
  FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) output->append(chunk, n);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether any pixel of a picture has this colour.
bool HasColour(const QImage& picture, const QColor& colour) {
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      if (QColor(picture.pixel(x, y)) == colour) return true;
  return false;
}

// A control's state as the probe's "text" request gives it.
QJsonObject ControlOf(CTerminalProcess& t, const QString& cls, int id) {
  return t.Ask(QJsonObject{{"cmd", "text"}, {"class", cls}, {"id", id}});
}

class ChairDuties : public e2e::MeetingFixture {
 protected:
  ChairDuties() : MeetingFixture("chair-duties") {}

  // alice starts polling from the menu: bob's video, which nobody opened, comes onto her wall and
  // moves; she stops polling and the video stays.
  void PollVideos() {
    const std::string step = "alice polls the videos";
    ASSERT_TRUE(Await(alice, step + ": bob's camera shows in his row", 10000,
                      [&](const QJsonObject& s) { return e2e::MemberNamed(s, "bob")["hasVideo"].toInt() == 1; }));
    ASSERT_TRUE(WallItemOf(alice.State(), bobId).isEmpty()) << "bob's video was open before the polling";
    ASSERT_TRUE(Do(alice, step + ": start", QJsonObject{{"cmd", "command"}, {"id", kVideoPolling}}));
    ASSERT_TRUE(Await(alice, step + ": bob's video on alice's wall, connected", 10000,
                      [&](const QJsonObject& s) { return WallItemOf(s, bobId)["connected"].toBool(); }));
    ExpectMovingPattern(alice, bobId, "bob-polled");
    if (HasFatalFailure()) return;
    // With nobody else to show the polling may have stopped by itself; a command sent while it
    // runs stops it, and one sent after it stopped finds nobody to open and stops again.
    if (alice.State()["polling"].toBool()) {
      ASSERT_TRUE(Do(alice, step + ": stop", QJsonObject{{"cmd", "command"}, {"id", kVideoPolling}}));
    }
    ASSERT_TRUE(Await(alice, step + ": stopped, bob's video stays", 5000, [&](const QJsonObject& s) {
      return s.contains("polling") && !s["polling"].toBool() && WallItemOf(s, bobId)["connected"].toBool();
    }));
  }

  // alice records a few seconds of the meeting with her record button while bob's video shows on
  // her wall; the file in her record folder reads back with smrdump: the room's name and video.
  void Record() {
    const std::string step = "alice records";
    const QString room = At(alice.State(), "login/room").toString();
    ASSERT_FALSE(room.isEmpty());
    const std::string folder = alice.Home() + "/Record/" + room.toStdString();
    const auto buttonShown = [](int id) {
      return [id](const QJsonObject& s) { return At(s, "leftPanel/buttons").toArray().contains(id); };
    };
    ASSERT_TRUE(Await(alice, step + ": the record button shows", 5000, buttonShown(kStartRecord)));
    ASSERT_TRUE(Do(alice, step + ": press record",
                   QJsonObject{{"cmd", "click"}, {"class", "CSkinButton"}, {"id", kStartRecord}}));
    ASSERT_TRUE(Await(alice, step + ": recording", 5000, [&](const QJsonObject& s) {
      return s["recording"].toBool() && buttonShown(kStopRecord)(s);
    }));
    const int64_t recordingFrom = NowMs();
    // Bob's video goes on moving on alice's wall while it is recorded.
    ExpectMovingPattern(alice, bobId, "bob-recorded");
    if (HasFatalFailure()) return;
    const int64_t left = kRecordingMs - (NowMs() - recordingFrom);
    if (left > 0) alice.WaitFor([](const QJsonObject&) { return false; }, int(left));
    ASSERT_TRUE(Do(alice, step + ": press stop",
                   QJsonObject{{"cmd", "click"}, {"class", "CSkinButton"}, {"id", kStopRecord}}));
    ASSERT_TRUE(Await(alice, step + ": stopped", 5000, [&](const QJsonObject& s) {
      return !s["recording"].toBool() && buttonShown(kStartRecord)(s);
    }));
    std::vector<std::filesystem::path> files;
    const int64_t end = NowMs() + 5000;
    std::error_code ec;
    while ((files = RecordFiles(folder)).empty() || std::filesystem::file_size(files.front(), ec) == 0) {
      ASSERT_LT(NowMs(), end) << "step: " << step << ": an .smr file in " << folder << ", deadline 5000 ms";
      usleep(100000);
    }
    std::string dump;
    const int code = RunProgram(std::string("'") + SMRDUMP_PATH + "' --verify '" + files.front().string() + "'", &dump);
    ASSERT_EQ(code, 0) << "smrdump --verify " << files.front() << ":\n" << dump;
    EXPECT_NE(dump.find("meeting   " + room.toStdString() + "\n"), std::string::npos) << dump;
    // "stream 2 video      N chunks, M records": video was recorded.
    std::smatch video;
    ASSERT_TRUE(std::regex_search(dump, video, std::regex(R"(stream 2 video\s+(\d+) chunks, (\d+) records)"))) << dump;
    EXPECT_GT(std::stoul(video[2].str()), 0u) << "no video records:\n" << dump;
  }

  // alice sends a subtitle from the subtitle dialog in roll mode: it runs on both terminals with
  // her text, and on bob's it scrolls (two grabs of his subtitle window differ).
  void Subtitle(const QString& text) {
    const std::string step = "alice sends a subtitle";
    ASSERT_TRUE(Do(alice, step + ": open the dialog", QJsonObject{{"cmd", "command"}, {"id", kSubtitleSettings}}));
    ASSERT_TRUE(Await(alice, step + ": the dialog shows", 5000,
                      [](const QJsonObject& s) { return WindowShown(s, "CDlgTitleSet"); }));
    ASSERT_TRUE(Do(alice, step + ": roll mode", QJsonObject{{"cmd", "click"}, {"id", kTitleRollRadio}}));
    ASSERT_TRUE(Do(alice, step + ": type the text",
                   QJsonObject{{"cmd", "type"}, {"class", "CRichEditCtrl"}, {"id", kTitleText}, {"text", text}}));
    // The keys are queued: the OK waits until the edit shows the whole text.
    QJsonObject edit;
    const int64_t end = NowMs() + 5000;
    while ((edit = ControlOf(alice, "CRichEditCtrl", kTitleText))["text"].toString() != text) {
      ASSERT_LT(NowMs(), end) << "step: " << step << ": the edit holds the text, deadline 5000 ms, it holds "
                              << Dump(edit);
      usleep(100000);
    }
    const QJsonObject answer = alice.Ask(QJsonObject{{"cmd", "answer"}, {"id", kOk}});
    ASSERT_TRUE(answer["ok"].toBool()) << Dump(answer);
    ASSERT_EQ(answer["dialog"].toString(), "字幕设置") << Dump(answer);
    const auto running = [&](const QJsonObject& s) {
      return At(s, "subtitle/running").toBool() && At(s, "subtitle/shown").toBool() &&
             At(s, "subtitle/text").toString() == text && WindowShown(s, "CSubtitleWnd") &&
             !WindowShown(s, "CDlgTitleSet");
    };
    ASSERT_TRUE(Await(alice, step + ": it runs on alice's terminal", 5000, running));
    ASSERT_TRUE(Await(bob, step + ": it runs on bob's terminal", 5000, running));
    // Two grabs of bob's subtitle window at least 300 ms apart (measured), both once the text has
    // come in from the right edge: the text shows in both and has moved.
    const QJsonObject window = ControlOf(bob, "CSubtitleWnd", -1);
    const int width = window["rect"].toArray().at(2).toInt();
    ASSERT_GT(width, kSubtitleShownPx) << Dump(window);
    ASSERT_TRUE(Await(bob, step + ": the text comes in at bob", 5000, [&](const QJsonObject& s) {
      return At(s, "subtitle/left").toInt() <= width - kSubtitleShownPx;
    }));
    const std::string first = bob.Folder() + "/subtitle-1.png", second = bob.Folder() + "/subtitle-2.png";
    ASSERT_TRUE(Do(bob, step + ": grab bob's subtitle",
                   QJsonObject{{"cmd", "grab"}, {"class", "CSubtitleWnd"}, {"path", QString::fromStdString(first)}}));
    const int64_t firstAt = NowMs();
    const int leftFirst = At(bob.State(), "subtitle/left").toInt();
    while (NowMs() - firstAt < 300) usleep(50000);
    ASSERT_TRUE(Do(bob, step + ": grab bob's subtitle again",
                   QJsonObject{{"cmd", "grab"}, {"class", "CSubtitleWnd"}, {"path", QString::fromStdString(second)}}));
    const QJsonObject later = bob.State();
    ASSERT_TRUE(running(later)) << "step: " << step << ": still running at bob's second grab\n" << Dump(later);
    const QImage a = QImage(QString::fromStdString(first)).convertToFormat(QImage::Format_RGB32);
    const QImage b = QImage(QString::fromStdString(second)).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(a.isNull() || b.isNull()) << first << ", " << second;
    EXPECT_TRUE(HasColour(a, kSubtitleTextColour)) << "no text in " << first;
    EXPECT_TRUE(HasColour(b, kSubtitleTextColour)) << "no text in " << second;
    EXPECT_NE(a, b) << "bob's subtitle did not scroll: " << first << " and " << second << " are the same";
    EXPECT_LT(At(later, "subtitle/left").toInt(), leftFirst) << "the text moves to the left";
  }

  // alice opens bob's remote settings from her wall, waits for his answer to fill the video page,
  // moves the bit rate slider one step and confirms: bob's own settings take the new bit rate.
  void RemoteBitRate() {
    const std::string step = "alice sets bob's bit rate";
    const int bobRate = At(bob.State(), "video/bitRate").toInt();
    ASSERT_GT(bobRate, 0) << Dump(bob.State());
    ASSERT_TRUE(RightClickCell(alice, bobId, step));
    ASSERT_TRUE(ChooseFromMenu(alice, step, QJsonObject{{"id", kRemoteSettings}}));
    ASSERT_TRUE(Await(alice, step + ": the dialog shows", 5000,
                      [](const QJsonObject& s) { return WindowShown(s, "CDlgDeviceRemote"); }));
    // The video page, as a click on its row in the selector shows it.
    ASSERT_TRUE(Do(alice, step + ": the video page",
                   QJsonObject{{"cmd", "click"}, {"class", "CPageSelector"}, {"id", kRemoteSelector},
                               {"x", 20}, {"y", kVideoPageRowY}}));
    // The pages stay disabled until bob's answer fills them: then the label shows his bit rate.
    const QString bobLabel = QString::number(bobRate) + "Kbps";
    QJsonObject slider, label;
    int64_t end = NowMs() + 10000;
    for (;;) {
      slider = ControlOf(alice, "CTransSliderCtrl", kRemoteBitRateSlider);
      label = ControlOf(alice, "", kRemoteBitRateLabel);
      if (slider["visible"].toBool() && slider["enabled"].toBool() && label["text"].toString() == bobLabel) break;
      ASSERT_LT(NowMs(), end) << "step: " << step << ": the video page filled with bob's " << bobLabel.toStdString()
                              << ", deadline 10000 ms; slider " << Dump(slider) << "label " << Dump(label)
                              << "alice's state:\n"
                              << Dump(alice.State());
      usleep(100000);
    }
    // A click right of the thumb pages the slider up by one step.
    const QJsonArray rect = slider["rect"].toArray();  // screen left, top, width, height
    ASSERT_EQ(rect.size(), 4);
    ASSERT_TRUE(Do(alice, step + ": click the slider right of its thumb",
                   QJsonObject{{"cmd", "click"}, {"class", "CTransSliderCtrl"}, {"id", kRemoteBitRateSlider},
                               {"x", rect[2].toInt() - 3}, {"y", rect[3].toInt() / 2}}));
    const int wanted = bobRate + kBitRateStep;
    const QString wantedLabel = QString::number(wanted) + "Kbps";
    end = NowMs() + 5000;
    while ((label = ControlOf(alice, "", kRemoteBitRateLabel))["text"].toString() != wantedLabel) {
      ASSERT_LT(NowMs(), end) << "step: " << step << ": the label shows " << wantedLabel.toStdString()
                              << ", deadline 5000 ms; label " << Dump(label);
      usleep(100000);
    }
    ASSERT_TRUE(Do(alice, step + ": OK", QJsonObject{{"cmd", "click"}, {"class", "CCommonButton"}, {"id", kOk}}));
    ASSERT_TRUE(Await(alice, step + ": the dialog closes", 5000,
                      [](const QJsonObject& s) { return !WindowShown(s, "CDlgDeviceRemote"); }));
    ASSERT_TRUE(Await(bob, step + ": bob's settings take " + std::to_string(wanted), 5000,
                      [&](const QJsonObject& s) { return At(s, "video/bitRate").toInt() == wanted; }));
  }
};

TEST_F(ChairDuties, RecordPollSubtitleAndRemoteBitRate) {
  // alice polls every second.
  e2e::TerminalOptions aliceOptions = Options("alice", 1000);
  aliceOptions.systemIni = "RollTime=1\n";
  SignIn(aliceOptions, Options("bob", 1500));
  if (HasFatalFailure()) return;
  ASSERT_EQ(At(alice.State(), "video/rollTime").toInt(), 1) << "alice's polling time from her ini";

  PollVideos();
  if (HasFatalFailure()) return;
  Record();
  if (HasFatalFailure()) return;
  Subtitle("Chair subtitle 7");
  if (HasFatalFailure()) return;
  RemoteBitRate();
}

}  // namespace
