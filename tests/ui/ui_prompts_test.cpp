// The timed prompts (CMessageBox and its helpers, CAutoDialog) and the session rules the panes
// follow (CanOperate, FindServerInList).
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "auto_dialog.h"
#include "login_info.h"
#include "member_table.h"
#include "message_box.h"
#include "operate_rules.h"
#include "prompt_key_hold.h"
#include "skin_manifest.h"
#include "skin_path_table.h"
#include "skin_resources.h"
#include "generated_skins.h"
#include "ui_test_env.h"

using namespace uitest;
namespace fs = std::filesystem;

namespace {

CWinApp g_app("confdesk");

const std::string& SkinFolder() {
  static std::string folder = MakeGeneratedSkinFolder("ui_prompts");
  return folder;
}

const char* const kLongText =
    "会议主席已经结束了本次会议，所有与会者的音频和视频将在稍后断开。请保存您正在编辑的白板页面和共享文档，"
    "然后关闭程序。如果您需要继续讨论，请联系会议主席重新预约会议室。会议记录将保存在服务器上供以后查阅。";

CRect WindowRectOf(CWnd* w) {
  CRect r;
  w->GetWindowRect(&r);
  return r;
}

// The window size a dialog of the template gets before any text sizing.
CSize TemplateSize(UINT id) {
  CSkinDialog plain(id, "plain", nullptr);
  EXPECT_TRUE(plain.Create(id));
  CSize size = WindowRectOf(&plain).Size();
  plain.DestroyWindow();
  return size;
}

class PromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SkinFolder();
    RegisterSkinResources();
    ASSERT_TRUE(main.CreateTop(CRect(0, 0, 800, 600), WS_OVERLAPPEDWINDOW | WS_VISIBLE));
    g_app.m_pMainWnd = &main;
    Pump();
  }
  void TearDown() override {
    g_app.m_pMainWnd = nullptr;
    main.DestroyWindow();
    Pump();
  }
  CSpyWnd main;
};

// The modal box on screen: the active top-level window other than the main window.
CDialog* ShownBox() {
  CWnd* w = CWnd::GetActiveWindow();
  return dynamic_cast<CDialog*>(w);
}

// ---- CMessageBox and its helpers --------------------------------------------------------------

struct TimedCase {
  const char* name;
  bool ask;
  UINT timeout;
  std::function<void(CDialog*)> act;  // runs inside the modal loop
  int expected;
};

void Press(CDialog* box, int id) {
  CWnd* button = box->GetDlgItem(id);
  ASSERT_NE(button, nullptr);
  CRect r;
  button->GetClientRect(&r);
  QTest::mouseClick(button->GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(r.Width() / 2, r.Height() / 2));
}

void Key(CDialog* box, Qt::Key key) {
  CWnd* focus = CWnd::GetFocus();
  QTest::keyClick(focus ? focus->GetWidget() : box->GetWidget(), key);
}

TEST_F(PromptTest, TimedBoxesEndByButtonKeyCloseOrTimeOutAndNotBefore) {
  std::vector<TimedCase> cases = {
      {"show times out", false, 5000, [](CDialog* b) {
         Advance(4999);
         EXPECT_TRUE(b->IsWindowVisible()) << "still up a millisecond before the time-out";
         Advance(1);
       }, IDCANCEL},
      {"ask times out", true, 5000, [](CDialog*) { Advance(5000); }, IDCANCEL},
      {"show OK", false, 5000, [](CDialog* b) { Press(b, IDOK); }, IDOK},
      {"ask OK", true, 15000, [](CDialog* b) { Press(b, IDOK); }, IDOK},
      {"ask Cancel", true, 15000, [](CDialog* b) { Press(b, IDCANCEL); }, IDCANCEL},
      {"enter", true, 5000, [](CDialog* b) { Key(b, Qt::Key_Return); }, IDOK},
      {"escape", true, 5000, [](CDialog* b) { Key(b, Qt::Key_Escape); }, IDCANCEL},
      {"caption close", false, 5000, [](CDialog* b) { b->SendMessage(WM_COMMAND, IDC_CAPTION_CLOSE); }, IDCANCEL},
      {"no time-out", false, kNoTimeout, [](CDialog* b) {
         Advance(10u * 3600u * 1000u);
         ASSERT_TRUE(b->IsWindowVisible()) << "0xFFFFFFFF starts no timer";
         Press(b, IDOK);
       }, IDOK},
  };
  for (const TimedCase& c : cases) {
    SCOPED_TRACE(c.name);
    bool ran = false;
    QTimer::singleShot(0, [&] {
      CDialog* box = ShownBox();
      ASSERT_NE(box, nullptr);
      ran = true;
      c.act(box);
    });
    int result = c.ask ? AskTimedMessage("问题", c.timeout) : ShowTimedMessage("通知", c.timeout);
    EXPECT_TRUE(ran);
    EXPECT_EQ(result, c.expected);
    EXPECT_TRUE(main.IsWindowEnabled());
    Advance(kPromptKeyHoldMs);  // the keys of the next case are not held back after this one's time-out
  }
}

// Timed messages asked for while boxes do not wait: the calls return at once; the boxes show one at
// a time over the main window, each closing by its time (counted from when it shows) or its OK.
TEST_F(PromptTest, TimedMessagesThatDoNotWaitShowInLineAndEndByTimeOrOk) {
  auto shown = [] {
    std::vector<CMessageBox*> boxes;
    EnumWindows(
        [](HWND h, LPARAM param) -> BOOL {
          auto* box = dynamic_cast<CMessageBox*>(CWnd::FromHandle(h));
          if (box && IsWindowVisible(h)) reinterpret_cast<std::vector<CMessageBox*>*>(param)->push_back(box);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&boxes));
    return boxes;
  };
  {
    CBoxesDoNotWait doNotWait;
    EXPECT_EQ(ShowTimedMessage("第一", 5000), IDOK);
    EXPECT_EQ(ShowTimedMessage("第二", kNoTimeout), IDOK);
  }
  Pump();
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(std::string(shown()[0]->m_strText), "第一");
  EXPECT_EQ(shown()[0]->GetParent(), &main);
  Advance(4999);
  ASSERT_EQ(shown().size(), 1u);
  Advance(1);
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(std::string(shown()[0]->m_strText), "第二");
  Advance(3600u * 1000u);
  ASSERT_EQ(shown().size(), 1u) << "without a time-out it waits for OK";
  shown()[0]->SendMessage(WM_COMMAND, IDOK, 0);
  Pump();
  EXPECT_TRUE(shown().empty());
  EXPECT_EQ(BoxesInLine(), 0u);
}

// A notice whose text takes more than one line waits for its OK however long it was given; a
// one-line notice and a question, however long, still end by their time-out.
TEST_F(PromptTest, ANoticeOfMoreThanOneLineWaitsForItsOk) {
  struct Case {
    const char* name;
    const char* text;
    bool ask;
    bool waits;
  } cases[] = {
      {"one line", "服务器没有应答", false, false},
      {"wrapped", kLongText, false, true},
      {"three short lines", "MCU IP地址不正确！\n服务器名称无法解析。\n请检查。", false, true},
      {"long question", kLongText, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool upAfterTimeOut = false;
    QTimer::singleShot(0, [&] {
      CDialog* box = ShownBox();
      ASSERT_NE(box, nullptr);
      Advance(5000);
      if (box->m_nModalResult != -1) return;  // ended by its time-out
      Advance(3600u * 1000u);
      upAfterTimeOut = box->m_nModalResult == -1 && box->IsWindowVisible();
      Press(box, IDOK);
    });
    const int result = c.ask ? AskTimedMessage(c.text, 5000) : ShowTimedMessage(c.text, 5000);
    EXPECT_EQ(upAfterTimeOut, c.waits);
    EXPECT_EQ(result, c.waits ? IDOK : IDCANCEL);
  }
  // The same in the line of boxes that do not wait.
  {
    CBoxesDoNotWait doNotWait;
    ShowTimedMessage(kLongText, 5000);
  }
  Pump();
  Advance(3600u * 1000u);
  EXPECT_EQ(BoxesInLine(), 1u) << "the long notice in line waits for its OK";
  EnumWindows(
      [](HWND h, LPARAM) -> BOOL {
        if (dynamic_cast<CMessageBox*>(CWnd::FromHandle(h))) ::SendMessage(h, WM_COMMAND, IDOK, 0);
        return TRUE;
      },
      0);
  Pump();
  EXPECT_EQ(BoxesInLine(), 0u);
}

// A key pressed for a box just after it closed itself goes nowhere: Esc, Enter and Space within
// the hold after the time-out of a box that had the keyboard never reach the window beneath. Other
// keys pass, these keys pass once the hold is over, and nothing is held after a box was answered
// or after one closed beside the window the person works in (a notice in the line of boxes that
// do not wait, the main window active).
TEST_F(PromptTest, AnswerKeysPressedJustAfterABoxClosedItselfNeverReachTheWindowBeneath) {
  enum class End { TimeOut, Ok, TimeOutBeside };
  struct Case {
    const char* name;
    End end;
    DWORD after;  // milliseconds between the close and the key
    Qt::Key key;
    UINT vk;
    bool reaches;
  } cases[] = {
      {"Esc at once", End::TimeOut, 0, Qt::Key_Escape, VK_ESCAPE, false},
      {"Enter at the hold's end", End::TimeOut, kPromptKeyHoldMs - 1, Qt::Key_Return, VK_RETURN, false},
      {"Space", End::TimeOut, 300, Qt::Key_Space, VK_SPACE, false},
      {"a letter", End::TimeOut, 0, Qt::Key_A, 'A', true},
      {"Esc after the hold", End::TimeOut, kPromptKeyHoldMs, Qt::Key_Escape, VK_ESCAPE, true},
      {"Esc after OK", End::Ok, 0, Qt::Key_Escape, VK_ESCAPE, true},
      {"Enter after a box beside", End::TimeOutBeside, 0, Qt::Key_Return, VK_RETURN, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.end == End::TimeOutBeside) {
      {
        CBoxesDoNotWait doNotWait;
        ShowTimedMessage("通知", 5000);
      }
      Pump();
      ASSERT_EQ(BoxesInLine(), 1u);
      main.SetActiveWindow();
      Pump();
      Advance(5000);
      ASSERT_EQ(BoxesInLine(), 0u);
    } else {
      QTimer::singleShot(0, [&] {
        CDialog* box = ShownBox();
        ASSERT_NE(box, nullptr);
        if (c.end == End::TimeOut) Advance(5000);
        else Press(box, IDOK);
      });
      EXPECT_EQ(ShowTimedMessage("通知", 5000), c.end == End::TimeOut ? IDCANCEL : IDOK);
    }
    Pump();
    Advance(c.after);
    main.Clear();
    QTest::keyClick(main.W(), c.key);
    Pump();
    const Logged* down = main.Last(WM_KEYDOWN);
    EXPECT_EQ(down != nullptr && down->wParam == c.vk, c.reaches);
    EXPECT_EQ(main.Count(WM_KEYUP) > 0, c.reaches) << "the release goes where the press went";
    Advance(kPromptKeyHoldMs);  // nothing held into the next case
  }
}

TEST_F(PromptTest, IdFormsLoadTheTextAndAnUnknownIdShowsAnEmptyText) {
  RegisterStringResource(47001, "字符串表的文字");
  struct Case {
    UINT id;
    bool ask;
    const char* expected;
  } cases[] = {{47001, false, "字符串表的文字"}, {47001, true, "字符串表的文字"}, {47999, false, ""}, {47999, true, ""}};
  for (const Case& c : cases) {
    CString shown = "not read";
    QTimer::singleShot(0, [&] {
      CDialog* box = ShownBox();
      ASSERT_NE(box, nullptr);
      shown = box->GetDlgItem(IDC_MESSAGE_BOX_TEXT)->GetWindowText();
      Advance(5000);
    });
    int result = c.ask ? AskTimedMessageId(c.id, 5000) : ShowTimedMessageId(c.id, 5000);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_STREQ(shown, c.expected) << c.id;
  }
}

TEST_F(PromptTest, TheMessageBoxIsTransientForTheMainWindowAndShownAboveIt) {
  QWidget* parentWindow = nullptr;
  QTimer::singleShot(0, [&] {
    CDialog* box = ShownBox();
    ASSERT_NE(box, nullptr);
    parentWindow = box->GetWidget()->parentWidget();
    box->EndDialog(IDOK);
  });
  ShowTimedMessage("通知", kNoTimeout);
  EXPECT_EQ(parentWindow, main.GetWidget());
}

struct LayoutCase {
  UINT type;
  int icon;  // IDI_
  bool twoButtons;
};

TEST_F(PromptTest, MessageBoxButtonsAndIconFollowTheType) {
  LayoutCase cases[] = {
      {MB_OKCANCEL | MB_ICONQUESTION, IDI_QUESTION, true},  {MB_OK | MB_ICONEXCLAMATION, IDI_EXCLAMATION, false},
      {MB_OK | MB_ICONHAND, IDI_ASTERISK, false},           {MB_OK, IDI_ASTERISK, false},
      {MB_OK | MB_ICONINFORMATION, IDI_ASTERISK, false},    {MB_OKCANCEL | MB_ICONEXCLAMATION, IDI_EXCLAMATION, true},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.type);
    CMessageBox box("一行文字", c.type, kNoTimeout, nullptr);
    ASSERT_TRUE(box.Create(IDD_MESSAGE_BOX));
    Pump();
    CRect client;
    box.GetClientRect(&client);
    CRect ok = ChildRect(box, box.m_btnOK), cancel = ChildRect(box, box.m_btnCancel);
    EXPECT_EQ(ok.bottom, client.bottom - 13);
    // The box itself is not shown here: the buttons' own visibility is their WS_VISIBLE style.
    auto shown = [](CWnd& w) { return (w.GetStyle() & WS_VISIBLE) != 0; };
    EXPECT_TRUE(shown(box.m_btnOK));
    if (c.twoButtons) {
      EXPECT_EQ(ok.right, client.Width() / 2 - 30);
      EXPECT_EQ(cancel.left, client.Width() / 2 + 30);
      EXPECT_EQ(cancel.bottom, client.bottom - 13);
      EXPECT_TRUE(shown(box.m_btnCancel));
    } else {
      EXPECT_EQ(ok.left, (client.Width() - ok.Width()) / 2);
      EXPECT_FALSE(shown(box.m_btnCancel));
    }
    EXPECT_EQ(box.m_iconStatic.GetIcon(), LoadIcon(nullptr, c.icon));
    box.DestroyWindow();
  }
}

TEST_F(PromptTest, BothButtonsAreDrawnFromTheCommonStrip) {
  CMessageBox box("一行文字", MB_OKCANCEL | MB_ICONQUESTION, kNoTimeout, nullptr);
  ASSERT_TRUE(box.Create(IDD_MESSAGE_BOX));
  Pump();
  QImage strip(QString::fromStdString(SkinFolder() + "/Skins/CommonButton.bmp"));
  ASSERT_FALSE(strip.isNull());
  for (CWnd* button : {static_cast<CWnd*>(&box.m_btnOK), static_cast<CWnd*>(&box.m_btnCancel)}) {
    QImage face = RenderToImage(button);
    ASSERT_EQ(face.height(), strip.height()) << "the button takes the strip's height";
    // The kept left slice of the normal frame, beside the caption.
    for (int y : {2, face.height() / 2, face.height() - 3})
      EXPECT_EQ(face.pixel(2, y) & 0xFFFFFF, strip.pixel(2, y) & 0xFFFFFF) << y;
  }
  box.DestroyWindow();
}

TEST_F(PromptTest, ALongTextWidensTheMessageBoxToAboutFiveHundredAndOnlyHeightensTheAutoDialog) {
  CSize messageTemplate = TemplateSize(IDD_MESSAGE_BOX);
  CSize autoTemplate = TemplateSize(IDD_AUTO_DIALOG);

  CMessageBox shortBox("一行文字", MB_OK, kNoTimeout, nullptr);
  ASSERT_TRUE(shortBox.Create(IDD_MESSAGE_BOX));
  EXPECT_EQ(WindowRectOf(&shortBox).Size(), messageTemplate);
  shortBox.DestroyWindow();

  CMessageBox longBox(kLongText, MB_OK, kNoTimeout, nullptr);
  ASSERT_TRUE(longBox.Create(IDD_MESSAGE_BOX));
  CSize grown = WindowRectOf(&longBox).Size();
  EXPECT_GT(grown.cx, messageTemplate.cx);
  EXPECT_NEAR(grown.cx, 500, 10);
  EXPECT_GT(grown.cy, messageTemplate.cy);
  CRect text = ChildRect(longBox, longBox.m_textStatic), client;
  longBox.GetClientRect(&client);
  EXPECT_LT(text.bottom, ChildRect(longBox, longBox.m_btnOK).top) << "the text stays above the button";
  longBox.DestroyWindow();

  for (const char* text : {"一行文字", kLongText}) {
    auto* dlg = new CAutoDialog(30, text, nullptr);
    ASSERT_TRUE(dlg->Create());
    HWND h = dlg->m_hWnd;
    CSize size = WindowRectOf(dlg).Size();
    EXPECT_EQ(size.cx, autoTemplate.cx) << text;
    if (text == kLongText) EXPECT_GT(size.cy, autoTemplate.cy * 3 / 2);
    else EXPECT_EQ(size.cy, autoTemplate.cy);
    ::SendMessage(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_FALSE(IsWindow(h));
  }
}

// ---- CAutoDialog ------------------------------------------------------------------------------

class CProbeAutoDialog : public CAutoDialog {
 public:
  CProbeAutoDialog(const char* text, CWnd* owner, bool* deleted) : CAutoDialog(30, text, owner), m_deleted(deleted) {}
  ~CProbeAutoDialog() override { *m_deleted = true; }

 private:
  bool* m_deleted;
};

struct AutoCase {
  const char* name;
  std::function<void(CAutoDialog*)> act;
  WPARAM expected;
};

TEST_F(PromptTest, AutoDialogPostsOneAnswerPerEndAndDeletesItself) {
  std::vector<AutoCase> cases = {
      {"OK", [](CAutoDialog* d) { Press(d, IDOK); }, 1},
      {"Cancel", [](CAutoDialog* d) { Press(d, IDCANCEL); }, 2},
      {"Escape", [](CAutoDialog* d) { Key(d, Qt::Key_Escape); }, 2},
      {"caption close", [](CAutoDialog* d) { d->SendMessage(WM_COMMAND, IDC_CAPTION_CLOSE); }, 2},
      {"time-out", [](CAutoDialog*) { Advance(30000); }, 2},
  };
  for (const AutoCase& c : cases) {
    SCOPED_TRACE(c.name);
    CSpyWnd owner;
    ASSERT_TRUE(owner.CreateTop(CRect(0, 0, 100, 100)));
    bool deleted = false;
    auto* dlg = new CProbeAutoDialog("要开始屏幕广播吗？", &owner, &deleted);
    ASSERT_TRUE(dlg->Create(IDD_AUTO_DIALOG, nullptr));
    HWND h = dlg->m_hWnd;
    Pump();
    EXPECT_TRUE(IsWindowVisible(h));
    EXPECT_EQ(dlg->GetWidget()->parentWidget(), main.GetWidget()) << "transient for the main window";
    Advance(29999);
    ASSERT_TRUE(IsWindow(h)) << "not before its 30 seconds";
    c.act(dlg);
    Pump();
    Advance(60000);  // a timer left behind would answer again
    EXPECT_FALSE(IsWindow(h));
    EXPECT_TRUE(deleted);
    ASSERT_EQ(owner.Count(WM_AUTODIALOG_RESULT), 1);
    EXPECT_EQ(owner.Last(WM_AUTODIALOG_RESULT)->wParam, c.expected);
    EXPECT_EQ(owner.Last(WM_AUTODIALOG_RESULT)->lParam, 0);
  }
}

TEST_F(PromptTest, AutoDialogWhoseOwnerIsGoneClosesWithoutAnswering) {
  for (bool timeout : {false, true}) {
    auto owner = std::make_unique<CSpyWnd>();
    ASSERT_TRUE(owner->CreateTop(CRect(0, 0, 100, 100)));
    bool deleted = false;
    auto* dlg = new CProbeAutoDialog("问题", owner.get(), &deleted);
    ASSERT_TRUE(dlg->Create());
    HWND h = dlg->m_hWnd;
    owner.reset();  // the owner's object and window are gone first
    if (timeout) Advance(30000);
    else Press(dlg, IDOK);
    Pump();
    EXPECT_FALSE(IsWindow(h));
    EXPECT_TRUE(deleted);
  }
}

// ---- CanOperate and FindServerInList ----------------------------------------------------------

struct OperateCase {
  BYTE role;
  bool ownEntry;
  BYTE dataControl;
  BYTE mode;
  BOOL expected;
};

TEST(SessionRules, CanOperateFollowsRoleEntryDataControlAndMode) {
  const LoginInfo saved = g_LoginInfo;
  OperateCase cases[] = {
      {1, false, 0, 2, TRUE},   // the chairman before the own entry exists
      {1, true, 0, 2, TRUE},    {2, false, 0, 0, FALSE},  {2, false, 2, 0, FALSE},
      {2, true, 2, 2, TRUE},    {3, true, 2, 0, TRUE},    {2, true, 0, 0, TRUE},   // discussion mode
      {2, true, 1, 0, TRUE},    {2, true, 0, 2, FALSE},   {2, true, 1, 2, FALSE},  // chaired mode
  };
  for (const OperateCase& c : cases) {
    g_MemberTable.RemoveAll();
    g_LoginInfo.ownUserId = 77;
    g_LoginInfo.ownRole = c.role;
    g_LoginInfo.meetingMode = c.mode;
    g_MemberTable.AddMember(5, "别人", 2);
    g_MemberTable.SetDataControlState(5, 2);  // someone else's grant counts for nothing
    if (c.ownEntry) {
      g_MemberTable.AddMember(77, "自己", c.role);
      g_MemberTable.SetDataControlState(77, c.dataControl);
    }
    EXPECT_EQ(CanOperate(), c.expected) << int(c.role) << " " << c.ownEntry << " " << int(c.dataControl) << " "
                                        << int(c.mode);
  }
  g_MemberTable.RemoveAll();
  g_LoginInfo = saved;
}

TEST(SessionRules, FindServerInListPicksTheOwnServerOrTheLastAddressExamined) {
  const std::string saved = g_LoginInfo.serverAddress;
  g_LoginInfo.serverAddress = "10.0.0.2";
  struct Case {
    const char* list;
    const char* expected;
  } cases[] = {
      {"10.0.0.1|10.0.0.2|", "10.0.0.2"},  // the second address matches
      {"10.0.0.2|10.0.0.1|", "10.0.0.2"},
      {"10.0.0.1|10.0.0.3|", "10.0.0.3"},  // none: the last one examined
      {"10.0.0.2", ""},                    // no separator, even for the own server
      {"10.0.0.1|10.0.0.2", "10.0.0.1"},   // text after the last separator is never examined
      {"", ""},
      {"|", ""},
  };
  for (const Case& c : cases) {
    std::string field = c.list;
    field.resize(255, '\0');
    EXPECT_EQ(FindServerInList(field.data(), field.size()), c.expected) << c.list;
  }
  // A 255-byte field without a NUL, followed in memory by what would match: only the field counts.
  std::string memory = std::string(250, 'a') + "|bbbb" + "10.0.0.2|";
  std::vector<char> field(memory.begin(), memory.begin() + 255);  // exactly the field, for ASan
  EXPECT_EQ(FindServerInList(field.data(), field.size()), std::string(250, 'a'));
  EXPECT_EQ(FindServerInList(nullptr, 0), "");
  g_LoginInfo.serverAddress = saved;
}

}  // namespace
