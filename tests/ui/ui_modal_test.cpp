// Nested loops and their owners: a box, a modal dialog, a file dialog or a popup menu whose owner is
// destroyed while it runs ends first (cancelled), and the owner's object outlives the handler that
// opened it; boxes that do not wait show one at a time in the order asked and go with their owner.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "ui_dialog.h"
#include "ui_frame.h"
#include "ui_menu.h"
#include "ui_modal.h"
#include "ui_std_dialogs.h"
#include "ui_test_env.h"

using namespace uitest;

namespace {

constexpr UINT kTemplate = 501;
constexpr UINT kOpen = WM_APP + 1;
// Only on a build where the owner's end does not end the loop: the loop is ended this late, so the
// test reports instead of hanging.
constexpr int kRescueMs = 4000;

std::vector<std::string>& Events() {
  static std::vector<std::string> events;
  return events;
}

// A frame that deletes itself with its window and, on kOpen, runs `open` (a box, a dialog, a menu)
// and then writes what it returned into itself, as a handler does.
class COwnerFrame : public CFrameWnd {
 public:
  std::function<int(CWnd*)> open;
  int answer = 12345;
  ~COwnerFrame() override { Events().push_back("frame deleted"); }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message != kOpen) return CFrameWnd::WindowProc(message, wParam, lParam);
    const int result = open(this);
    answer = result;
    Events().push_back("handler returned " + std::to_string(result));
    return 0;
  }
};

void RegisterBoxTemplate() {
  RegisterDialogTemplate(DialogTemplate{kTemplate, 0, 0, 120, 60, WS_POPUP | WS_CAPTION | DS_SETFONT, 0, "框", "宋体",
                                        9, {{"Button", IDOK, "确定", 35, 40, 50, 14, WS_VISIBLE | BS_DEFPUSHBUTTON}}});
}

// Ends whatever modal thing a build left running (a Qt dialog, a popup menu, a layer dialog).
void Rescue() {
  if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  EnumWindows(
      [](HWND h, LPARAM) -> BOOL {
        if (dynamic_cast<CDialog*>(CWnd::FromHandle(h))) ::PostMessage(h, WM_COMMAND, IDCANCEL, 0);
        return TRUE;
      },
      0);
}

struct OwnerCase {
  const char* name;
  std::function<int(CWnd*)> open;
  int cancelled;  // what the call answers when its owner went
};

TEST(UiModal, ALoopWhoseOwnerIsDestroyedEndsFirstAndTheOwnerOutlivesTheHandlerThatOpenedIt) {
  RegisterBoxTemplate();
  const OwnerCase cases[] = {
      {"message box", [](CWnd* owner) { return owner->MessageBox("接收屏幕广播失败", "提示", MB_OKCANCEL); }, IDCANCEL},
      {"modal dialog",
       [](CWnd* owner) {
         CDialog box(kTemplate, owner);
         return static_cast<int>(box.DoModal());
       },
       -1},
      {"file dialog",
       [](CWnd* owner) {
         CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY, "全部|*.*||", owner);
         return static_cast<int>(dialog.DoModal());
       },
       IDCANCEL},
      {"popup menu",
       [](CWnd* owner) {
         CMenu menu;
         menu.CreatePopupMenu();
         menu.AppendMenu(MF_STRING, 9001, "全屏");
         return static_cast<int>(menu.TrackPopupMenu(TPM_RETURNCMD, 10, 10, owner));
       },
       0},
  };
  for (const OwnerCase& c : cases) {
    SCOPED_TRACE(c.name);
    Events().clear();
    auto* frame = new COwnerFrame;
    frame->open = c.open;
    ASSERT_TRUE(frame->Create(nullptr, "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 300, 200)));
    const HWND handle = frame->m_hWnd;
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 returnedAfter = -1;
    QTimer::singleShot(0, &loop, [&] {
      clock.start();
      ::SendMessage(handle, kOpen, 0, 0);
      returnedAfter = clock.elapsed();
      loop.exit(0);
    });
    // Once the loop runs, its owner is closed (a lost connection's notice answered, a signal).
    QTimer::singleShot(100, &loop, [handle] { ::PostMessage(handle, WM_CLOSE, 0, 0); });
    QTimer::singleShot(kRescueMs, &loop, [] { Rescue(); });
    QTimer::singleShot(3 * kRescueMs, &loop, [&loop] { loop.exit(1); });
    ASSERT_EQ(loop.exec(), 0) << "the handler never returned";
    Pump();
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_LT(returnedAfter, kRescueMs) << "the loop ran on after its owner was closed";
    EXPECT_EQ(Events(), (std::vector<std::string>{"handler returned " + std::to_string(c.cancelled), "frame deleted"}));
  }
}

// The main window's object owns windows that are not inside it (the program's top-level dialogs):
// it goes only once every handler waiting in a nested loop has returned.
TEST(UiModal, TheMainWindowOutlivesEveryHandlerWaitingInALoop) {
  CWinApp app("modal");
  Events().clear();
  auto* frame = new COwnerFrame;
  ASSERT_TRUE(frame->Create(nullptr, "main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 300, 200)));
  app.m_pMainWnd = frame;
  const HWND main = frame->m_hWnd;
  CSpyWnd dialog;  // a top-level window of its own, as the settings dialogs are
  ASSERT_TRUE(dialog.CreateTop(CRect(0, 0, 100, 100), WS_OVERLAPPEDWINDOW | WS_VISIBLE));
  dialog.onMessage = [&dialog](UINT message, WPARAM, LPARAM, LRESULT* result) {
    if (message != kOpen) return false;
    dialog.MessageBox("浏览", "提示", MB_OK);
    Events().push_back("dialog's handler returned");
    *result = 0;
    return true;
  };
  QEventLoop loop;
  QTimer::singleShot(0, &loop, [&] {
    dialog.SendMessage(kOpen);
    loop.exit(0);
  });
  QTimer::singleShot(100, &loop, [main] { ::PostMessage(main, WM_CLOSE, 0, 0); });
  // The dialog's box is not the main window's: the user closes it.
  QTimer::singleShot(400, &loop, [] { Rescue(); });
  QTimer::singleShot(3 * kRescueMs, &loop, [&loop] { loop.exit(1); });
  ASSERT_EQ(loop.exec(), 0);
  Pump();
  EXPECT_FALSE(IsWindow(main));
  EXPECT_EQ(Events(), (std::vector<std::string>{"dialog's handler returned", "frame deleted"}));
  dialog.DestroyWindow();
}

// ---- boxes that do not wait -------------------------------------------------------------------

std::vector<QMessageBox*> ShownBoxes() {
  std::vector<QMessageBox*> shown;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) shown.push_back(box);
  return shown;
}

class BoxLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(owner.CreateTop(CRect(0, 0, 640, 480), WS_OVERLAPPEDWINDOW | WS_VISIBLE));
  }
  void TearDown() override {
    if (owner.m_hWnd) owner.DestroyWindow();
    Pump();
  }
  CSpyWnd owner;
};

TEST_F(BoxLineTest, BoxesWithOkAloneDoNotWaitAndShowOneAtATimeInTheOrderAsked) {
  {
    CBoxesDoNotWait doNotWait;
    EXPECT_TRUE(BoxesDoNotWait());
    for (const char* text : {"第一", "第二", "第三"}) EXPECT_EQ(owner.MessageBox(text, "提示", MB_OK), IDOK);
  }
  EXPECT_FALSE(BoxesDoNotWait());
  EXPECT_EQ(BoxesInLine(), 3u);
  for (const char* text : {"第一", "第二", "第三"}) {
    Pump();
    const std::vector<QMessageBox*> shown = ShownBoxes();
    ASSERT_EQ(shown.size(), 1u) << text;
    EXPECT_EQ(shown[0]->text(), QString::fromUtf8(text));
    EXPECT_EQ(shown[0]->parentWidget(), owner.GetWidget());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the rest of the program stays usable";
    shown[0]->button(QMessageBox::Ok)->click();
  }
  Pump();
  EXPECT_TRUE(ShownBoxes().empty());
  EXPECT_EQ(BoxesInLine(), 0u);
}

TEST_F(BoxLineTest, AQuestionStillWaitsForItsAnswer) {
  CBoxesDoNotWait doNotWait;
  QTimer::singleShot(0, [] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    box->button(QMessageBox::No)->click();
  });
  EXPECT_EQ(owner.MessageBox("保存吗？", "提示", MB_YESNO), IDNO);
  EXPECT_EQ(BoxesInLine(), 0u);
}

TEST_F(BoxLineTest, TheBoxesOfAnOwnerThatIsDestroyedGoWithIt) {
  CSpyWnd other;
  ASSERT_TRUE(other.CreateTop(CRect(0, 0, 100, 100), WS_OVERLAPPEDWINDOW | WS_VISIBLE));
  {
    CBoxesDoNotWait doNotWait;
    owner.MessageBox("接收屏幕广播失败", "提示", MB_OK);
    owner.MessageBox("接收屏幕广播失败", "提示", MB_OK);
    other.MessageBox("另一个窗口的", "提示", MB_OK);
  }
  Pump();
  ASSERT_EQ(ShownBoxes().size(), 1u);
  owner.DestroyWindow();
  Pump();
  const std::vector<QMessageBox*> shown = ShownBoxes();
  ASSERT_EQ(shown.size(), 1u) << "the box of the window still there shows next";
  EXPECT_EQ(shown[0]->text(), QStringLiteral("另一个窗口的"));
  other.DestroyWindow();
  Pump();
  EXPECT_TRUE(ShownBoxes().empty());
  EXPECT_EQ(BoxesInLine(), 0u);
}

TEST_F(BoxLineTest, ATestHandlerAnswersBoxesInLineAsTheyComeUp) {
  std::vector<std::string> asked;
  CScopedStdDialogHandler seam([&](const StdDialogRequest& r, StdDialogAnswer& a) {
    asked.push_back(r.text);
    a.result = IDOK;
  });
  CBoxesDoNotWait doNotWait;
  EXPECT_EQ(owner.MessageBox("一", "提示", MB_OK), IDOK);
  EXPECT_EQ(owner.MessageBox("二", "提示", MB_OK), IDOK);
  EXPECT_EQ(asked, (std::vector<std::string>{"一", "二"}));
  EXPECT_EQ(BoxesInLine(), 0u);
}

}  // namespace
