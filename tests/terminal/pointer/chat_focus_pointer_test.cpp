// Where the keyboard is and how the chat reads, through the X server's real keyboard and screen:
// alice signs in on a virtual X server of her own (once bare, at 1024 x 768, once under openbox,
// at 1920 x 1080) against the fake meeting. Without a click, typed text and Enter reach the chat
// (the server sees the chat command); Tab moves the keyboard through the chat pane and through a
// settings dialog, and the control that has it shows a focus mark (screenshots before and after
// compared around it); the sender lines of the chat ("你说:", "_rec说:") read at 4.5:1 or better on
// the history's light blue in their orange hue. The screen at each step goes to
// build/shots/pointer/chat-focus-*.png.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "control_ids.h"
#include "fake_mcu_wire.h"
#include "fake_meeting.h"
#include "focus_mark_check.h"
#include "meeting_fixture.h"
#include "one_screen_meeting.h"
#include "pointer_screen.h"
#include "terminal_process.h"
#include "x_pointer.h"

namespace {

using e2e::At;
using e2e::CTerminalProcess;
using e2e::Dump;
using e2e::NowMs;
using e2e::WindowShown;
using pointertest::AwaitAnswer;
using pointertest::CXPointer;
using pointertest::RectOf;
using pointertest::Text;
using namespace pointertest::ids;

// The chat pane's colour picker.
constexpr int kChatColour = 2009;
// The member of the room the server knows from the start, and a colour of his that is not orange.
constexpr uint32_t kRecorderMember = 99;
constexpr uint32_t kBlue = 0xC00000;

struct Setting {
  const char* name;
  bool windowManager;
  int width, height;
};
void PrintTo(const Setting& s, std::ostream* os) { *os << s.name; }

double Linear(int channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
// WCAG's contrast ratio of two colours.
double Contrast(QRgb a, QRgb b) {
  auto luminance = [](QRgb c) { return 0.2126 * Linear(qRed(c)) + 0.7152 * Linear(qGreen(c)) + 0.0722 * Linear(qBlue(c)); };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A caret in `area` of the screen: a column of eight or more dark pixels one above the other.
bool ShowsACaret(const QImage& screen, const QRect& area) {
  const QRect in = area.intersected(screen.rect());
  for (int x = in.left(); x <= in.right(); ++x) {
    int run = 0;
    for (int y = in.top(); y <= in.bottom(); ++y) {
      run = qGray(screen.pixel(x, y)) < 80 ? run + 1 : 0;
      if (run >= 8) return true;
    }
  }
  return false;
}

using Session = pointertest::OneScreenMeeting;

// One session a setting, started by the first test that needs it and ended with the suite.
class ChatFocusPointerTest : public ::testing::TestWithParam<Setting> {
 public:
  static void TearDownTestSuite() { pointertest::StopSharedMeetings(); }

  void SetUp() override {
    const std::string name = std::string("chat-focus-") + GetParam().name;
    m_session = &pointertest::SharedMeeting(name, [&](Session& s) {
      s.Start(name, QSize(GetParam().width, GetParam().height), GetParam().windowManager);
    });
    if (m_session->skip) GTEST_SKIP() << m_session->failure;
    ASSERT_TRUE(m_session->Ready());
  }

 protected:
  CTerminalProcess& Alice() { return m_session->alice; }
  CXPointer& Pointer() { return *m_session->screen.screen.pointer; }
  QImage Shot(const std::string& step) {
    return m_session->screen.screen.Shot(std::string("chat-focus-") + GetParam().name + "-" + step);
  }

  ::testing::AssertionResult Await(const std::string& step, int deadlineMs, const std::function<bool(const QJsonObject&)>& done) {
    QJsonObject last;
    if (Alice().WaitFor(done, deadlineMs, &last)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "step: " << step << ", deadline " << deadlineMs << " ms, last state:\n" << Dump(last);
  }
  // The window that has the keyboard, as the probe names it.
  QJsonObject Focus() { return Alice().State()["focus"].toObject(); }
  ::testing::AssertionResult AwaitFocus(const std::string& step, const std::function<bool(const QJsonObject&)>& on) {
    return Await(step, 5000, [&](const QJsonObject& s) { return on(s["focus"].toObject()); });
  }
  static std::function<bool(const QJsonObject&)> OnId(int id) {
    return [id](const QJsonObject& f) { return f["id"].toInt() == id; };
  }

  ::testing::AssertionResult ClickWhere(const std::string& step, const QJsonObject& where) {
    return m_session->ClickWhere(step, where);
  }
  ::testing::AssertionResult ChooseFromMenuBar(const std::string& menu, int command) {
    auto opened = ClickWhere("the menu bar's " + menu, QJsonObject{{"class", "CMenuBar"}, {"button", QString::fromStdString(menu)}});
    if (!opened) return opened;
    return ClickWhere(menu + " → " + std::to_string(command), QJsonObject{{"menuId", command}});
  }
  // The pointer out of the way of every control (no hover look in a screenshot).
  void PointerAway() {
    Pointer().MoveTo(GetParam().width - 2, GetParam().height - 2);
    usleep(300000);
  }

  Session* m_session = nullptr;
};

// After sign-in, with no click, the chat's input shows its (blinking) caret, and what alice types
// and Enter reach the chat: the server sees her chat command and her history shows the line.
TEST_P(ChatFocusPointerTest, AfterSignInTypedTextAndEnterReachTheChat) {
  ASSERT_TRUE(AwaitFocus("the chat's input has the keyboard", OnId(kChatInput))) << "the focus: " << Dump(Focus());
  const QJsonObject input = AwaitAnswer([this](const QJsonObject& r) { return Alice().Ask(r); },
                                        QJsonObject{{"cmd", "text"}, {"class", "CSkinEdit"}, {"id", kChatInput}});
  ASSERT_TRUE(input["ok"].toBool()) << Dump(input);
  const QRect inside = RectOf(input["rect"]).adjusted(2, 2, -2, -2);
  // Twelve grabs in 1.5 s: the caret blinks, a grab or two at a slow pace may each meet it off.
  const std::string pattern = std::string(POINTER_SHOTS_DIR) + "/chat-focus-" + GetParam().name + "-signed-in-%02d.png";
  std::filesystem::create_directories(POINTER_SHOTS_DIR);
  ASSERT_TRUE(Pointer().GrabScreens(pattern, 12, 8));
  bool caret = false;
  for (int i = 1; i <= 12 && !caret; ++i) {
    char path[4096];
    std::snprintf(path, sizeof path, pattern.c_str(), i);
    caret = ShowsACaret(QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32), inside);
  }
  EXPECT_TRUE(caret) << "no caret in the input at " << Text(inside) << " in twelve grabs";
  ASSERT_TRUE(Pointer().Type("hello everyone"));
  ASSERT_TRUE(Pointer().Key("Return"));
  const auto sent = m_session->meeting->Room().WaitForRequest([this](const fakemcu::Received& r) {
    return r.userId == m_session->aliceId && r.payload.size() > 20 && fakemcu::GetU16(r.payload, 0) == 0x828 &&
           std::string(r.payload.begin() + 20, r.payload.end()) == "hello everyone";
  });
  EXPECT_TRUE(sent.has_value()) << "the server saw no chat command with the typed text";
  EXPECT_TRUE(Await("alice's history shows her line", 5000,
                    [](const QJsonObject& s) { return s["chat"].toString().contains("你说: hello everyone"); }));
  Shot("typed");
}

// The sender lines read on the history in their orange hue: a line from another member is pushed
// to alice (his text in blue), then the screen is grabbed; the strongest orange pixel of the
// history (a stroke's core, drawn in the line's colour) is measured against the history's
// commonest colour.
TEST_P(ChatFocusPointerTest, SenderLinesReadOnTheHistory) {
  ASSERT_TRUE(m_session->meeting->Room().Push(m_session->aliceId,
                                              fakemcu::ChatCommand(0, kRecorderMember, kBlue, "a line from the recorder")));
  ASSERT_TRUE(Await("the line shows", 5000, [](const QJsonObject& s) { return s["chat"].toString().contains("_rec说: a line"); }));
  const QJsonObject history = AwaitAnswer([this](const QJsonObject& r) { return Alice().Ask(r); },
                                          QJsonObject{{"cmd", "text"}, {"class", "CRichEditCtrl"}, {"id", kChatHistory}});
  ASSERT_TRUE(history["ok"].toBool()) << Dump(history);
  const QRect area = RectOf(history["rect"]).adjusted(2, 2, -2, -2);
  PointerAway();
  const QImage screen = Shot("sender-lines");
  ASSERT_FALSE(screen.isNull());
  const QRect in = area.intersected(screen.rect());
  ASSERT_FALSE(in.isEmpty()) << "the history at " << Text(area) << " is off the screen";
  std::map<QRgb, int> counts;
  for (int y = in.top(); y <= in.bottom(); ++y)
    for (int x = in.left(); x <= in.right(); ++x) ++counts[screen.pixel(x, y) & 0xFFFFFF];
  const QRgb background = 0xFF000000u | std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                                          return a.second < b.second;
                                        })->first;
  // Orange: red above green above blue, well apart (the history's light blue, the blue text and
  // the red system lines are none of it).
  int orange = 0;
  double strongest = 0;
  for (int y = in.top(); y <= in.bottom(); ++y)
    for (int x = in.left(); x <= in.right(); ++x) {
      const QRgb c = screen.pixel(x, y);
      if (qRed(c) < qGreen(c) + 12 || qGreen(c) < qBlue(c) + 8 || qRed(c) < qBlue(c) + 40) continue;
      ++orange;
      strongest = std::max(strongest, Contrast(c, background));
    }
  std::cerr << "the sender lines read at " << strongest << ":1 on #" << std::hex << (background & 0xFFFFFF) << std::dec << "\n";
  EXPECT_GE(orange, 20) << "no orange sender line in the history at " << Text(area);
  EXPECT_GE(strongest, 4.5) << "the sender lines on #" << std::hex << (background & 0xFFFFFF);
}

// Tab moves the keyboard from the chat's input to its target list and send button (both without
// width) and on to the colour picker, which shows the focus mark; Tab again takes the mark away.
// In 设置 → 音频参数, Tab reaches the dialog's buttons, and the one that has the keyboard shows the
// mark.
TEST_P(ChatFocusPointerTest, TabMovesTheKeyboardAndTheControlThatHasItShowsAMark) {
  ASSERT_TRUE(ClickWhere("a click into the chat's input", QJsonObject{{"class", "CSkinEdit"}, {"id", kChatInput}}));
  ASSERT_TRUE(AwaitFocus("the input has the keyboard", OnId(kChatInput)));
  const QJsonObject picker = AwaitAnswer([this](const QJsonObject& r) { return Alice().Ask(r); },
                                         QJsonObject{{"cmd", "text"}, {"class", "CColourPickerXP"}, {"id", kChatColour}});
  ASSERT_TRUE(picker["ok"].toBool()) << Dump(picker);
  const QRect pickerRect = RectOf(picker["rect"]);
  PointerAway();
  const QImage before = Shot("tab-0");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Pointer().Key("Tab"));
  ASSERT_TRUE(AwaitFocus("three Tabs reach the colour picker", OnId(kChatColour))) << Dump(Focus());
  usleep(300000);
  const QImage onPicker = Shot("tab-3");
  EXPECT_TRUE(testkit::AddsAFocusMark(before.copy(pickerRect), onPicker.copy(pickerRect), 1)) << "at " << Text(pickerRect);
  ASSERT_TRUE(Pointer().Key("Tab"));
  ASSERT_TRUE(AwaitFocus("Tab goes round to the input", OnId(kChatInput)));
  usleep(300000);
  EXPECT_TRUE(Shot("tab-4").copy(pickerRect) == before.copy(pickerRect)) << "the picker keeps a mark without the keyboard";

  // A dialog: Tab until one of its skinned buttons has the keyboard, then the screen.
  ASSERT_TRUE(ChooseFromMenuBar("设置", kAudioSettings));
  ASSERT_TRUE(Await("the audio settings show", 5000, [](const QJsonObject& s) { return WindowShown(s, "CDlgAudioConfig"); }));
  PointerAway();
  const QImage opened = Shot("dialog-opened");
  QJsonObject button;
  for (int i = 1; i <= 20 && button.isEmpty(); ++i) {
    const QJsonObject was = Focus();
    ASSERT_TRUE(Pointer().Key("Tab"));
    ASSERT_TRUE(Await("Tab " + std::to_string(i) + " moves the keyboard", 5000,
                      [&](const QJsonObject& s) { return s["focus"].toObject() != was; }));
    const QJsonObject focus = Focus();
    if (focus["class"].toString() == "CCommonButton" || focus["class"].toString() == "CSkinButton") button = focus;
  }
  ASSERT_FALSE(button.isEmpty()) << "Tab never reached a button of the dialog";
  usleep(300000);
  const QRect r = RectOf(button["rect"]);
  EXPECT_TRUE(testkit::AddsAFocusMark(opened.copy(r), Shot("dialog-button").copy(r), 1)) << Dump(button);
  ASSERT_TRUE(ClickWhere("the dialog's 取消", QJsonObject{{"id", kCancel}, {"title", "取消"}}));
  ASSERT_TRUE(Await("the dialog closes", 5000, [](const QJsonObject& s) { return !WindowShown(s, "CDlgAudioConfig"); }));
}

INSTANTIATE_TEST_SUITE_P(Screens, ChatFocusPointerTest,
                         ::testing::Values(Setting{"bare-1024x768", false, 1024, 768},
                                           Setting{"openbox-1920x1080", true, 1920, 1080}),
                         [](const ::testing::TestParamInfo<Setting>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
