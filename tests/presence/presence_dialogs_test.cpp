// lobby's dialogs under the offscreen platform with skingen's files: the common look (pixels, hit
// test, caption buttons), the caption button's state table, a missing skin, and each dialog's
// behaviour; the sign-in and the conversation against the fake presence service.
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "bitmap_static.h"
#include "data_protection.h"
#include "dlg_invite_users.h"
#include "dlg_meeting_topic.h"
#include "dlg_presence_login.h"
#include "dlg_presence_msgbox.h"
#include "dlg_presence_settings.h"
#include "dlg_text_message.h"
#include "fake_presence.h"
#include "generated_skins.h"
#include "lobby_skins.h"
#include "presence_skin.h"
#include "presence_strings.h"
#include "presence_templates.h"
#include "ui_test_env.h"
#include "../session/scoped_env.h"
#include "scratch_folder.h"
#include "ui_test_support.h"

using sessiontest::ScopedEnv;
using uitest::Pump;

namespace {

// Checks lobby's dialogs by creating them without a modal loop, sending them messages or Qt input
// and then looking at rendered pixels, m_nModalResult and what they left in the app, the settings
// file or the fake service. The base fixture makes sure the generated skin folder exists; the
// sign-in and conversation fixtures add a fake service and a client on top of it. Message boxes
// are caught by a recorder, and the app's windows are replaced by a class that keeps texts and
// opens nothing. The skin folder, the box handler, the program folder and the log sink are shared
// by the whole process, so a test that changes one of the last three puts it back.
const std::string& SkinFolder() {
  static const std::string dir = uitest::MakeGeneratedSkinFolder("presence_dialogs_test");
  return dir;
}

// Comparisons with this colour mask both sides with 0xFFFFFF, which leaves the alpha byte out.
constexpr QRgb kBack = qRgb(165, 196, 236);

std::string ReadText(const std::string& path) {
  // A file that does not exist reads as an empty string; the tests use that to show that nothing
  // was written.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Answers every box of lobby and keeps the texts.
class BoxRecorder {
 public:
  BoxRecorder() {
    // The handler replaces the real box for the whole process and holds this object's address, so
    // it has to be taken out again in the destructor. Answering IDOK lets the calling code go on
    // without a user.
    SetPresenceMessageBoxHandler([this](const std::string& text, bool cancel) {
      texts.push_back(text);
      offeredCancel.push_back(cancel);
      return IDOK;
    });
  }
  ~BoxRecorder() { SetPresenceMessageBoxHandler(nullptr); }
  std::vector<std::string> texts;
  std::vector<bool> offeredCancel;
};

class CNoWindows : public IPresenceAppWindows {
 public:
  bool RunLoginDialog() override { return false; }
  void RunMainWindow() override {}
  void EndMainWindow() override {}
  void ShowMainWindow() override {}
  // The one call that is recorded: texts the app shows through its windows arrive here, while
  // boxes opened by a dialog itself go to BoxRecorder.
  void MessageBox(const std::string& text) override { messages.push_back(text); }
  bool AskOkCancel(const std::string&) override { return false; }
  void SetMemberStatus(const PresenceStatus&) override {}
  // Drops the function, so work the app posts to the UI thread never runs in these tests.
  void PostToUi(std::function<void()>) override {}
  std::vector<std::string> messages;
};

class PresenceDialogs : public testing::Test {
 protected:
  // The folder is made on the first call and then kept, so a test run alone finds it as well.
  void SetUp() override { SkinFolder(); }
  void TearDown() override { Pump(); }
};

// ---- The common look --------------------------------------------------------------------------

TEST_F(PresenceDialogs, BackgroundCaptionStripAndWhiteTitle) {
  CDlgPresenceMsgBox box("文字", false);
  ASSERT_TRUE(box.Create(IDD_PRESENCE_MSGBOX));
  box.ShowWindow(SW_SHOW);
  Pump();
  QImage img = RenderToImage(&box);
  ASSERT_FALSE(img.isNull());
  CRect client;
  box.GetClientRect(&client);
  // The client area's colour below the strip, away from the controls.
  EXPECT_EQ(img.pixel(3, 40) & 0xFFFFFF, kBack & 0xFFFFFF);
  // The opposite corner, so that a background painted over part of the area would show.
  EXPECT_EQ(img.pixel(client.Width() - 3, client.Height() - 3) & 0xFFFFFF, kBack & 0xFFFFFF);
  // The strip: caption.bmp's rows stretched across the width, 31 rows high.
  QImage caption = ReadBmpFile(ResolveSkinPath(kSkinCaption));
  ASSERT_FALSE(caption.isNull());
  for (int y : {2, 15, 28}) {
    SCOPED_TRACE(y);
    // Maps a row of the strip back to a row of the picture, whatever the picture's height: with 62
    // rows, y = 15 would read row 30.
    QRgb want = caption.pixel(caption.width() / 2, y * caption.height() / 31);
    // Two columns far apart are compared with the middle one of the picture, so the strip has to
    // reach across the width. Both keep clear of the title on the left.
    EXPECT_EQ(img.pixel(client.Width() / 2 + 40, y) & 0xFFFFFF, want & 0xFFFFFF);
    EXPECT_EQ(img.pixel(client.Width() - 40, y) & 0xFFFFFF, want & 0xFFFFFF);
  }
  // Rows 0 to 30 belong to the strip; row 31 is the first one below it.
  EXPECT_EQ(img.pixel(client.Width() / 2, 31) & 0xFFFFFF, kBack & 0xFFFFFF);
  // The title "提示" in white (smoothed edges aside) from x = 10, inside the strip only.
  int white = 0, whiteLeftOf10 = 0, minY = 99, maxY = -1;
  // Looks through the top-left 60 x 40 pixels only, where the title begins. All three channels
  // must reach 230, which lets in slightly smoothed strokes and keeps out the strip's own colours.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x)
      if (std::min({qRed(img.pixel(x, y)), qGreen(img.pixel(x, y)), qBlue(img.pixel(x, y))}) >= 230) {
        ++white;
        if (x < 10) ++whiteLeftOf10;
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
      }
  EXPECT_GT(white, 10);
  EXPECT_EQ(whiteLeftOf10, 0);
  EXPECT_GE(minY, 4);
  EXPECT_LE(maxY, 27);
  // 15.5 is half of the strip's 31 rows. The tolerance of 3 allows for glyphs that do not fill the
  // height of their line.
  EXPECT_NEAR((minY + maxY) / 2.0, 15.5, 3.0);  // vertically centred in the strip
  box.DestroyWindow();
}

TEST_F(PresenceDialogs, TheSurfaceAnswersCaptionAndAControlKeepsItsClicks) {
  CDlgPresenceMsgBox box("文字", true);
  ASSERT_TRUE(box.Create(IDD_PRESENCE_MSGBOX));
  box.ShowWindow(SW_SHOW);
  Pump();
  CRect client;
  box.GetClientRect(&client);
  // One point in the strip and two on the bare surface, none of them on a control. Answering
  // HTCAPTION for all three lets the dialog be dragged by any of these places.
  for (CPoint p : {CPoint(3, 3), CPoint(3, 50), CPoint(client.Width() / 2, client.Height() - 3)}) {
    CPoint screen = p;
    // WM_NCHITTEST carries screen coordinates, so the client point has to be converted first.
    box.ClientToScreen(&screen);
    EXPECT_EQ(box.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y)), HTCAPTION) << p.x << "," << p.y;
  }
  CWnd* ok = box.GetDlgItem(IDOK);
  ASSERT_NE(ok, nullptr);
  CRect r = uitest::ChildRect(box, *ok);
  // The mouse goes to the widget under the point, as Qt routes it: the button's.
  const QPoint at(r.CenterPoint().x, r.CenterPoint().y);
  QWidget* target = box.GetWidget()->childAt(at);
  ASSERT_NE(target, nullptr);
  // The click position must be relative to the widget that gets it, hence the mapping from the
  // dialog's coordinates.
  QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(box.GetWidget(), at));
  Pump();
  // The button's result is stored even though no modal loop is running, which is what lets these
  // tests use Create().
  EXPECT_EQ(box.m_nModalResult, IDOK);
  box.DestroyWindow();
}

class CSysCommandSpy : public CDlgPresenceMsgBox {
 public:
  CSysCommandSpy() : CDlgPresenceMsgBox("x", true) {}
  std::vector<WPARAM> sysCommands;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // System commands are noted and stopped here, so the window does not act on them; other
    // messages take the message box's normal path.
    if (message == WM_SYSCOMMAND) {
      sysCommands.push_back(wParam);
      return 0;
    }
    return CDlgPresenceMsgBox::WindowProc(message, wParam, lParam);
  }
};

TEST_F(PresenceDialogs, MinimiseButtonPostsScMinimizeAndCloseActsAsCancel) {
  // The message box has no 1010; the topic dialog has both.
  CDlgMeetingTopic topic("t");
  ASSERT_TRUE(topic.Create(IDD_MEETING_TOPIC));
  ASSERT_NE(topic.GetDlgItem(IDC_PRESENCE_MINIMIZE), nullptr);
  // The same notification a real click on the button would send to its parent.
  topic.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_PRESENCE_MINIMIZE, BN_CLICKED), 0);
  // The minimise command is posted and not sent, so the state changes only when the queue is
  // worked off.
  Pump();
  EXPECT_TRUE(topic.IsIconic());
  topic.DestroyWindow();

  CSysCommandSpy box;
  ASSERT_TRUE(box.Create(IDD_PRESENCE_MSGBOX));
  EXPECT_EQ(box.GetDlgItem(IDC_PRESENCE_MINIMIZE), nullptr);
  box.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_PRESENCE_CLOSE, BN_CLICKED), 0);
  EXPECT_EQ(box.m_nModalResult, IDCANCEL);
  box.DestroyWindow();
}

// ---- The caption button -------------------------------------------------------------------------

// A 10 x 10 picture of one colour with a black (transparent) top-left quarter.
void WritePicture(const std::string& name, QColor colour) {
  // The button draws black as see-through, so one picture gives two things to look at: a body
  // pixel in its colour and a pixel where the background must show.
  QImage img(10, 10, QImage::Format_RGB32);
  img.fill(colour);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) img.setPixel(x, y, qRgb(0, 0, 0));
  // Saved under "Skins" with a slash but loaded below as "\\skins\\", so the lookup has to cope
  // with both the case and the separator.
  ASSERT_TRUE(WriteBmpFile(SkinFolder() + "/Skins/" + name, img, 24));
}

TEST_F(PresenceDialogs, HoverFileButtonStateTable) {
  WritePicture("t_normal.bmp", QColor(200, 0, 0));
  WritePicture("t_pressed.bmp", QColor(0, 200, 0));
  WritePicture("t_hover.bmp", QColor(0, 0, 200));
  WritePicture("t_disabled.bmp", QColor(100, 100, 100));
  const QRgb normal = qRgb(200, 0, 0), pressed = qRgb(0, 200, 0), hover = qRgb(0, 0, 200), disabled = qRgb(100, 100, 100);
  // Two more colours tell the outcomes apart: behind means that the button painted its background,
  // untouched that it painted nothing at all.
  const QRgb behind = qRgb(10, 220, 220), untouched = qRgb(250, 250, 0);
  CBitmap back;
  back.Attach(CreateBitmapFromImage([&] {
    QImage b(40, 40, QImage::Format_RGB32);
    b.fill(behind);
    return b;
  }()));
  // The rows spell out the order of choice: the disabled picture if there is one, then pressed,
  // hover and normal. A disabled and selected button without its own picture thus falls back to
  // pressed, and without the selected bit to normal.
  struct Case {
    const char* name;
    bool withHover, withDisabled, requiredMissing;
    UINT state;
    BOOL hoverFlag;
    QRgb body;  // a pixel the picture covers
    QRgb key;   // a pixel where the picture is black
  } cases[] = {
      {"disabled with its picture", true, true, false, ODS_DISABLED | ODS_SELECTED, TRUE, disabled, behind},
      {"disabled without one: pressed", true, false, false, ODS_DISABLED | ODS_SELECTED, FALSE, pressed, behind},
      {"disabled without one: normal", true, false, false, ODS_DISABLED, FALSE, normal, behind},
      {"pressed beats hover", true, true, false, ODS_SELECTED, TRUE, pressed, behind},
      {"hover with its picture", true, true, false, 0, TRUE, hover, behind},
      {"hover without one", false, true, false, 0, TRUE, normal, behind},
      {"normal", true, true, false, 0, FALSE, normal, behind},
      {"normal or pressed missing: nothing", true, true, true, 0, FALSE, untouched, untouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CHoverFileButton button;
    // A null name leaves out an optional picture. The normal and pressed ones are required: if one
    // fails to load, the button draws nothing rather than a part.
    button.LoadBitmaps(c.requiredMissing ? "\\skins\\t_missing.bmp" : "\\skins\\t_normal.bmp", "\\skins\\t_pressed.bmp",
                       c.withHover ? "\\skins\\t_hover.bmp" : nullptr, c.withDisabled ? "\\skins\\t_disabled.bmp" : nullptr);
    // The button takes its background from (5, 5) of the 40 x 40 bitmap; the 20 x 20 area it needs
    // ends at 25 and so lies well inside.
    button.SetBackground(back, 5, 5);
    // Set by hand, since no mouse message reaches a button that has no window.
    button.m_bHover = c.hoverFlag;
    CDC mem;
    mem.CreateCompatibleDC(nullptr);
    CBitmap target;
    target.Attach(CreateBitmapOfSize(20, 20));
    CBitmap* old = mem.SelectObject(&target);
    // The fill is the untouched colour, so a pixel that was not drawn can be recognised
    // afterwards.
    mem.FillSolidRect(CRect(0, 0, 20, 20), RGB(250, 250, 0));
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_BUTTON;
    dis.itemState = c.state;
    dis.hDC = mem.GetSafeHdc();
    dis.rcItem = CRect(0, 0, 20, 20);
    button.DrawItem(&dis);
    // The bitmap is taken out of the device context before its pixels are read.
    mem.SelectObject(old);
    QImage out = *target.Image();
    // The 10 x 10 picture is stretched to 20 x 20, so (15, 15) shows its pixel (7, 7), which is
    // coloured, and (3, 3) shows (1, 1), which is in the black quarter.
    EXPECT_EQ(out.pixel(15, 15) & 0xFFFFFF, c.body & 0xFFFFFF);
    EXPECT_EQ(out.pixel(3, 3) & 0xFFFFFF, c.key & 0xFFFFFF);
    // The background bitmap serves all the cases, so each button lets go of it before it is
    // destroyed.
    button.SetBackground(nullptr, 0, 0);
  }
}

TEST_F(PresenceDialogs, HoverTrackingSetsAndClearsTheFlag) {
  uitest::CSpyWnd parent;
  ASSERT_TRUE(parent.CreateTop(CRect(0, 0, 100, 100)));
  CHoverFileButton button;
  button.LoadBitmaps(kSkinCloseNormal, kSkinCloseDown, kSkinCloseHover);
  ASSERT_TRUE(button.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(10, 10, 28, 28), &parent, 1011));
  Pump();
  EXPECT_FALSE(button.m_bHover);
  // Moving and leaving are sent as plain messages, so the result does not depend on where the
  // platform thinks the pointer is.
  button.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_TRUE(button.m_bHover);
  button.SendMessage(WM_MOUSELEAVE);
  EXPECT_FALSE(button.m_bHover);
}

TEST_F(PresenceDialogs, BitmapStaticShowsItsPictureFromTheCorner) {
  uitest::CSpyWnd parent;
  ASSERT_TRUE(parent.CreateTop(CRect(0, 0, 200, 200)));
  CBitmapStatic picture;
  // The control is larger than its 80 x 80 picture on purpose, to tell drawing from the corner
  // apart from centring or stretching.
  ASSERT_TRUE(picture.Create("", WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 100), &parent, 1008));
  ASSERT_TRUE(picture.SetBitmap(kSkinUser));
  Pump();
  QImage shown = RenderToImage(&picture);
  QImage file = ReadBmpFile(ResolveSkinPath(kSkinUser));
  ASSERT_EQ(file.size(), QSize(80, 80));
  // Centring would shift the picture by 10 pixels, and stretching to 100 would put source pixel 63
  // at position 79; neither would match in general.
  for (QPoint p : {QPoint(0, 0), QPoint(40, 40), QPoint(79, 79)})
    EXPECT_EQ(shown.pixel(p) & 0xFFFFFF, file.pixel(p) & 0xFFFFFF) << p.x() << "," << p.y();
}

TEST_F(PresenceDialogs, EveryLobbySkinFileLoadsWithItsSize) {
  for (const LobbySkinFile& f : LobbySkinFiles()) {
    SCOPED_TRACE(f.name);
    CBitmap b;
    // Attach fails on a null handle, so this line covers a picture that did not load. The bitmap
    // object then owns the handle and frees it at the end of the round.
    ASSERT_TRUE(b.Attach(LoadPresenceBitmap(("\\skins\\" + std::string(f.name)).c_str())));
    EXPECT_EQ(b.GetBitmapDimension(), CSize(f.width, f.height));
  }
  const std::set<std::string> fixed = {"back.bmp", "folder_left.bmp", "folder_down.bmp", "Role1.bmp", "Role2.bmp", "Role3.bmp"};
  for (const LobbySkinFile& f : LobbySkinFiles()) {
    if (!fixed.count(f.name)) continue;
    // The loop above compares the files with the table; this one holds the table's own entries
    // against fixed sizes, so a wrong size in both would not go unnoticed.
    EXPECT_EQ(f.name == std::string("back.bmp") ? CSize(247, 611) : CSize(21, 26), CSize(f.width, f.height)) << f.name;
  }
}

// The member pictures of the tree (images 2, 3 and 4: on line, in a meeting, off line), told
// apart by the colour of the figure's body: the off-line member is grey, on line green, in a
// meeting orange.
TEST_F(PresenceDialogs, TheStatusPicturesAreColouredOnLineAndGreyOffLine) {
  auto body = [](const char* skin) {
    const QImage image = ReadBmpFile(ResolveSkinPath(skin));
    EXPECT_EQ(image.size(), QSize(21, 26)) << skin;
    // For a 21 x 26 picture this reads pixel (9, 17). A picture that failed to load gives black in
    // place of a read outside the image, and the size check above has already reported it.
    return image.isNull() ? QRgb(0) : image.pixel(image.width() / 2 - 1, image.height() * 2 / 3);
  };
  const QRgb online = body(kSkinRole1), meeting = body(kSkinRole2), offline = body(kSkinRole3);
  EXPECT_TRUE(qRed(offline) == qGreen(offline) && qGreen(offline) == qBlue(offline)) << std::hex << offline;
  // A lead of 60 over the other channels demands a plain colour difference, not a tint that could
  // pass for grey.
  EXPECT_GT(qGreen(online), qRed(online) + 60) << std::hex << online;
  EXPECT_GT(qGreen(online), qBlue(online) + 60) << std::hex << online;
  EXPECT_GT(qRed(meeting), qGreen(meeting) + 60) << std::hex << meeting;
  EXPECT_GT(qGreen(meeting), qBlue(meeting)) << std::hex << meeting;
}

TEST_F(PresenceDialogs, MissingSkinsGivePlainPaintingAndOneLogLinePerFile) {
  CScratchFolder empty{"session-test"};
  std::vector<std::string> lines;
  // Collects the log in a local vector, so the sink must be removed before the function ends.
  PresenceLog().SetSink([&](const std::string& line) { lines.push_back(line); });
  SetProgramFolderForTest(empty.Dir() + "/");
  // The second round asks for the same missing files again; the counts below show that it adds no
  // further lines.
  for (int round = 0; round < 2; ++round) {
    CDlgMeetingTopic topic("t");
    ASSERT_TRUE(topic.Create(IDD_MEETING_TOPIC));
    topic.ShowWindow(SW_SHOW);
    Pump();
    QImage img = RenderToImage(&topic);
    // This point lies within the strip's 31 rows, where the caption picture would otherwise show.
    EXPECT_EQ(img.pixel(100, 15) & 0xFFFFFF, kBack & 0xFFFFFF);  // no strip
    topic.DestroyWindow();
  }
  // The program folder holds for the whole process; left on the empty folder it would take the
  // skins away from later tests.
  SetProgramFolderForTest(SkinFolder() + "/");
  PresenceLog().SetSink(nullptr);
  int captionLines = 0;
  for (const std::string& l : lines) captionLines += l.find("caption.bmp") != std::string::npos;
  EXPECT_EQ(captionLines, 1);
  // One caption picture plus three states for each of the two caption buttons.
  EXPECT_EQ(lines.size(), 7u);  // caption and the six caption button pictures, once each
}

// ---- Message box ---------------------------------------------------------------------------------

TEST_F(PresenceDialogs, MessageBoxCentresOkAloneAndOffersCancelWhenAsked) {
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel);
    CDlgPresenceMsgBox box("一行提示", cancel);
    ASSERT_TRUE(box.Create(IDD_PRESENCE_MSGBOX));
    box.ShowWindow(SW_SHOW);
    Pump();
    EXPECT_STREQ(box.GetWindowText(), "提示");
    EXPECT_STREQ(GetDlgItemText(&box, IDC_MSGBOX_TEXT), "一行提示");
    CWnd* ok = box.GetDlgItem(IDOK);
    CWnd* no = box.GetDlgItem(IDCANCEL);
    CRect client, okRect = uitest::ChildRect(box, *ok), noRect = uitest::ChildRect(box, *no);
    box.GetClientRect(&client);
    const DialogTemplate* t = FindPresenceTemplate(IDD_PRESENCE_MSGBOX);
    // The top edge still comes from the template, item 1 being OK: centring moves the button
    // sideways only.
    EXPECT_EQ(okRect.top, DialogUnitsToPixelsY(t->items[1].y));
    // Cancel exists in both cases and is merely hidden when it is not offered, so its rectangle
    // can be read either way.
    EXPECT_EQ(no->IsWindowVisible(), cancel ? TRUE : FALSE);
    // One pixel is allowed for, as halving an odd width rounds.
    if (!cancel) EXPECT_NEAR(okRect.CenterPoint().x, client.Width() / 2, 1);
    else EXPECT_LT(okRect.right, noRect.left);
    box.DestroyWindow();
  }
}

TEST_F(PresenceDialogs, ModalMessageBoxAnswersCancelFromItsCloseButton) {
  bool ran = false;
  // Queued before the call below, which does not return until the box is closed: the timer fires
  // inside the box's own loop and plays the user there. No BoxRecorder is alive in this test, so
  // the real dialog opens.
  QTimer::singleShot(0, [&] {
    CWnd* box = CWnd::GetActiveWindow();
    ASSERT_NE(box, nullptr);
    EXPECT_STREQ(GetDlgItemText(box, IDC_MSGBOX_TEXT), "问题");
    ran = true;
    box->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_PRESENCE_CLOSE, BN_CLICKED), 0);
  });
  EXPECT_EQ(PresenceMessageBox(nullptr, "问题", true), IDCANCEL);
  // Without this, a box that came back with cancel by itself would pass though none of the checks
  // in the timer had run.
  EXPECT_TRUE(ran);
}

// ---- Sign-in and settings -------------------------------------------------------------------------

class SignIn : public PresenceDialogs {
 protected:
  void SetUp() override {
    PresenceDialogs::SetUp();
    fakepresence::Script s;
    s.users = {{1, "alice", "alicepw"}, {2, "bob", "bobpw"}};
    s.groups = {{1001, "周例会", "本周进度", {{1, "alice", 1, 1}, {2, "bob", 1, 0}}}};
    // The server comes first because the app needs the port it listens on.
    server = std::make_unique<fakepresence::CFakePresence>(s);
    ASSERT_TRUE(server->Start());
    PresenceAppOptions o;
    // Points the settings at the scratch folder, so that no test touches a real file.
    o.avConfigPath = avconfig;
    app = std::make_unique<CPresenceApp>(windows, o);
    app->GetSignIn().port = server->Port();
    app->GetSignIn().server = "127.0.0.1";
    app->GetSignIn().user = "alice";
    // A stored password that must not appear in the dialog; OpensWithTheStoredFields looks for an
    // empty field.
    app->GetSignIn().password = "remembered";
  }
  void TearDown() override {
    // The app goes before the service, so its client is gone when the service stops.
    app.reset();
    server.reset();
    PresenceDialogs::TearDown();
  }
  void Fill(DWORD address, const char* user, const char* password) {
    // The address control takes the four numbers packed into one DWORD, the form MAKEIPADDRESS
    // gives; 0 stands for an empty server.
    dlg->GetDlgItem(IDC_PRESENCE_SERVER)->SendMessage(IPM_SETADDRESS, 0, static_cast<LPARAM>(address));
    SetDlgItemText(dlg.get(), IDC_PRESENCE_USER, user);
    SetDlgItemText(dlg.get(), IDC_PRESENCE_PASSWORD, password);
  }
  void Open() {
    // Created without a modal loop, so the test keeps control and can look at a dialog that a
    // refused sign-in leaves open.
    dlg = std::make_unique<CDlgPresenceLogin>(*app);
    ASSERT_TRUE(dlg->Create(IDD_PRESENCE_LOGIN));
    Pump();
  }
  // Has to stay ahead of the next two members, whose initialisers use it; members are built in the
  // order of declaration.
  CScratchFolder folder{"session-test"};
  ScopedEnv config{"XDG_CONFIG_HOME", folder.Dir()};  // the password key's folder
  std::string avconfig = folder.Path("avconfig.ini");
  std::unique_ptr<fakepresence::CFakePresence> server;
  // Declared before the app, which is built on it, and so destroyed after it.
  CNoWindows windows;
  std::unique_ptr<CPresenceApp> app;
  std::unique_ptr<CDlgPresenceLogin> dlg;
  BoxRecorder boxes;
};

TEST_F(SignIn, OpensWithTheStoredFieldsAndAnEmptyPassword) {
  // Must come before Open(), because the check box takes its state from the flag when the dialog
  // is created.
  app->SetAutoLogin(true);
  Open();
  DWORD a = 0;
  // The message returns how many of the four fields are filled in; the address itself comes back
  // through the pointer.
  EXPECT_EQ(dlg->GetDlgItem(IDC_PRESENCE_SERVER)->SendMessage(IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&a)), 4);
  EXPECT_EQ(a, MAKEIPADDRESS(127, 0, 0, 1));
  EXPECT_STREQ(GetDlgItemText(dlg.get(), IDC_PRESENCE_USER), "alice");
  EXPECT_STREQ(GetDlgItemText(dlg.get(), IDC_PRESENCE_PASSWORD), "");
  EXPECT_EQ(IsDlgButtonChecked(dlg.get(), IDC_PRESENCE_AUTOLOGIN), BST_CHECKED);
  EXPECT_STREQ(dlg->GetWindowText(), "登陆");
  // The check box sets the flag at once, both ways.
  dlg->GetDlgItem(IDC_PRESENCE_AUTOLOGIN)->SendMessage(BM_CLICK);
  EXPECT_FALSE(app->GetAutoLogin());
  dlg->GetDlgItem(IDC_PRESENCE_AUTOLOGIN)->SendMessage(BM_CLICK);
  EXPECT_TRUE(app->GetAutoLogin());
  dlg->DestroyWindow();
}

TEST_F(SignIn, EmptyFieldsAreRefusedAndTheDialogStays) {
  Open();
  struct Case {
    DWORD address;
    const char* user;
    const char* password;
    const char* text;
  } cases[] = {
      {0, "alice", "alicepw", kTextServerEmpty},
      {MAKEIPADDRESS(127, 0, 0, 1), "", "alicepw", kTextUserOrPasswordEmpty},
      {MAKEIPADDRESS(127, 0, 0, 1), "alice", "", kTextUserOrPasswordEmpty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Emptied for each case, so the comparison below also shows that exactly one box came up.
    boxes.texts.clear();
    Fill(c.address, c.user, c.password);
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_EQ(boxes.texts, std::vector<std::string>{c.text});
    // -1 is the value of a dialog that has not been ended, so the user can correct the entry.
    EXPECT_EQ(dlg->m_nModalResult, -1);
  }
  // The fields are checked before anything else happens: no connection was made and no settings
  // file was written.
  EXPECT_FALSE(app->GetClient().IsConnected());
  EXPECT_EQ(ReadText(avconfig), "");
  dlg->DestroyWindow();
}

// A refused sign-in keeps the dialog with the server and the user as typed; only the password is
// typed again.
TEST_F(SignIn, ARefusedSignInKeepsTheDialogServerAndUserAndEmptiesThePassword) {
  Open();
  Fill(MAKEIPADDRESS(127, 0, 0, 1), "alice", "wrong");
  dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_EQ(windows.messages, std::vector<std::string>{kTextWrongPassword});  // shown by the client's report
  // The client's report has already put the text on screen through the app's windows; a box from
  // the dialog as well would show it twice.
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_EQ(dlg->m_nModalResult, -1);
  DWORD address = 0;
  dlg->GetDlgItem(IDC_PRESENCE_SERVER)->SendMessage(IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address));
  EXPECT_EQ(address, MAKEIPADDRESS(127, 0, 0, 1));
  EXPECT_STREQ(GetDlgItemText(dlg.get(), IDC_PRESENCE_USER), "alice");
  // The stored server and user survive a refusal, the password does not, and the file is written
  // only after a sign-in that worked.
  EXPECT_STREQ(GetDlgItemText(dlg.get(), IDC_PRESENCE_PASSWORD), "");
  EXPECT_EQ(ReadText(avconfig), "");
  dlg->DestroyWindow();
}

TEST_F(SignIn, SuccessWritesTheSettingsWithTheProtectedPasswordAndCloses) {
  // Cleared so that the name found in the file can only have come from the dialog's field.
  app->GetSignIn().user = "";
  Open();
  dlg->GetDlgItem(IDC_PRESENCE_AUTOLOGIN)->SendMessage(BM_CLICK);
  Fill(MAKEIPADDRESS(127, 0, 0, 1), "alice", "alicepw");
  dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_EQ(dlg->m_nModalResult, IDOK);
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_TRUE(app->GetClient().IsConnected());
  const std::string ini = ReadText(avconfig);
  EXPECT_NE(ini.find("[会议设置]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("mcuip=127.0.0.1"), std::string::npos) << ini;
  EXPECT_NE(ini.find("username=alice"), std::string::npos) << ini;
  EXPECT_NE(ini.find("auto=1"), std::string::npos) << ini;
  EXPECT_NE(ini.find("UserPassword=sbx1:"), std::string::npos) << ini;
  // Searches the whole file and not one key, so the password in the clear would be found wherever
  // it was written.
  EXPECT_EQ(ini.find("alicepw"), std::string::npos) << ini;
  std::string stored;
  // Reading it back shows that the protected form is complete and can be undone with the key in
  // the scratch folder.
  EXPECT_EQ(ReadProtectedPassword(avconfig, "会议设置", "UserPassword", stored), PasswordReadResult::Ok);
  EXPECT_EQ(stored, "alicepw");
  dlg->DestroyWindow();
  app->GetClient().Disconnect();
}

TEST_F(SignIn, SettingsOkWritesAutoAndCancelRestoresTheFlagWithoutWriting) {
  app->SetAutoLogin(false);
  CDlgPresenceSettings* settings = CDlgPresenceSettings::Open(*app);
  ASSERT_NE(settings, nullptr);
  // The handle is kept because the settings object deletes itself with its window; afterwards only
  // IsWindow(h) can be asked, not the pointer.
  HWND h = settings->m_hWnd;
  EXPECT_TRUE(settings->GetExStyle() & WS_EX_APPWINDOW);
  settings->GetDlgItem(IDC_PRESENCE_AUTOLOGIN)->SendMessage(BM_CLICK);
  // The click takes effect in the app at once, so Cancel has to put the old value back rather than
  // just do nothing.
  EXPECT_TRUE(app->GetAutoLogin());
  settings->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  EXPECT_FALSE(IsWindow(h));  // destroyed, and the object deleted itself
  EXPECT_FALSE(app->GetAutoLogin());
  EXPECT_EQ(ReadText(avconfig), "");

  settings = CDlgPresenceSettings::Open(*app);
  ASSERT_NE(settings, nullptr);
  h = settings->m_hWnd;
  settings->GetDlgItem(IDC_PRESENCE_AUTOLOGIN)->SendMessage(BM_CLICK);
  settings->GetDlgItem(IDOK)->SendMessage(BM_CLICK);  // the button's own click ends its dialog
  EXPECT_FALSE(IsWindow(h));
  EXPECT_TRUE(app->GetAutoLogin());
  EXPECT_NE(ReadText(avconfig).find("auto=1"), std::string::npos);
}

// ---- Invite and topic -----------------------------------------------------------------------------

TEST_F(PresenceDialogs, InviteNeedsACheckedEntryAndGivesThemBackInListOrder) {
  BoxRecorder boxes;
  CDlgInviteUsers dlg({{2, "bob(在线)"}, {4, "ann(离线)"}, {7, "李明(会议中)"}}, "");
  ASSERT_TRUE(dlg.Create(IDD_INVITE_USERS));
  Pump();
  EXPECT_STREQ(dlg.GetWindowText(), "邀请加入");
  ASSERT_EQ(dlg.m_list.GetCount(), 3);
  // The user id travels as the row's item data, so the answer does not have to be worked out from
  // the displayed text.
  EXPECT_EQ(dlg.m_list.GetItemData(2), 7u);
  EXPECT_EQ(dlg.m_list.GetItemHeight(0), 20);
  dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_EQ(boxes.texts, std::vector<std::string>{kTextNobodyChecked});
  // OK with no entry checked brings up the box and leaves the dialog open.
  EXPECT_EQ(dlg.m_nModalResult, -1);

  // Checked from the bottom up, so the order of m_checked below can only come from the list and
  // not from the order of the clicks.
  dlg.m_list.SetCheck(2, 1);
  dlg.m_list.SetCheck(0, 1);
  const std::string longTopic(120, 'x');
  dlg.m_editTopic.SetWindowText(longTopic.c_str());
  dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_EQ(dlg.m_nModalResult, IDOK);
  EXPECT_EQ(dlg.m_checked, (std::vector<InviteCandidate>{{2, "bob(在线)"}, {7, "李明(会议中)"}}));
  // The topic is cut at 100 characters; 20 of the 120 are gone.
  EXPECT_EQ(dlg.m_topic, std::string(100, 'x'));
  dlg.DestroyWindow();
}

TEST_F(PresenceDialogs, TopicShowsTheGivenTextAndReturnsTheEdit) {
  CDlgMeetingTopic dlg("项目评审");
  ASSERT_TRUE(dlg.Create(IDD_MEETING_TOPIC));
  Pump();
  EXPECT_STREQ(dlg.m_editTopic.GetWindowText(), "项目评审");
  dlg.m_editTopic.SetWindowText("新主题");
  dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_EQ(dlg.m_nModalResult, IDOK);
  // The result is read from the member and not from the edit: OK copies the text there, where the
  // caller finds it after the dialog has closed.
  EXPECT_EQ(dlg.m_topic, "新主题");
  dlg.DestroyWindow();
}

// ---- Text conversation ----------------------------------------------------------------------------

class Conversation : public PresenceDialogs, public ITextMessageOwner {
 protected:
  void SetUp() override {
    PresenceDialogs::SetUp();
    fakepresence::Script s;
    s.users = {{1, "alice", "alicepw"}, {2, "bob", "bobpw"}};
    s.groups = {{1001, "周例会", "", {{1, "alice", 1, 1}, {2, "bob", 1, 0}}}};
    server = std::make_unique<fakepresence::CFakePresence>(s);
    ASSERT_TRUE(server->Start());
    // The client signs in but StartThread is never called, so nothing arrives by itself: received
    // texts are given to the dialog through AddMessage.
    ASSERT_EQ(client.Login({"127.0.0.1", server->Port(), "alice", "alicepw"}), 1);
  }
  void TearDown() override {
    // The dialog holds a reference to the client, so its window is closed before the client
    // disconnects.
    if (dlg && IsWindow(dlg->m_hWnd)) dlg->DestroyWindow();
    client.Disconnect();
    server.reset();
    PresenceDialogs::TearDown();
  }
  void RemoveConversation(uint32_t userId) override {
    removed.push_back(userId);
    // The history is saved first, since DestroyWindow on the next line deletes the dialog along
    // with its window. The dialog does not close itself here; it asks its owner, and the owner
    // destroys it.
    historyWhenRemoved = dlg->m_editHistory.GetWindowText().str();
    dlg->DestroyWindow();
  }
  void Open(TextPartner partner) {
    dlg = CDlgTextMessage::Open(client, std::move(partner), this);
    ASSERT_NE(dlg, nullptr);
    Pump();
  }
  // Keystrokes have to go to the Qt editor inside the edit control, as that is the widget a user
  // types into.
  QTextEdit* Input() { return dlg->m_editInput.GetWidget()->findChild<QTextEdit*>(); }
  COLORREF ColourAt(long pos) {
    // A character's format can only be read through the selection, so this moves the selection in
    // the history. Automatic colour is returned as 0xFFFFFFFF, which is not a possible RGB value
    // and can't be mistaken for black.
    dlg->m_editHistory.SetSel(pos, pos + 1);
    CHARFORMAT cf;
    dlg->m_editHistory.GetSelectionCharFormat(cf);
    return (cf.dwEffects & CFE_AUTOCOLOR) ? 0xFFFFFFFF : cf.crTextColor;
  }
  // The text messages alice sent that the server saw.
  std::vector<testkit::Bytes> Sent() {
    // Collects until no further message turns up within 200 ms, so an empty result has waited that
    // long for a late one.
    std::vector<testkit::Bytes> out;
    while (auto r = server->WaitForCode(1, 0x0807, 200)) out.push_back(r->payload);
    return out;
  }

  std::unique_ptr<fakepresence::CFakePresence> server;
  CPresenceClient client;
  // Not owned: the dialog is deleted with its window, and the pointer must not be used after that.
  CDlgTextMessage* dlg = nullptr;
  std::vector<uint32_t> removed;
  std::string historyWhenRemoved;
  BoxRecorder boxes;
};

TEST_F(Conversation, CtrlEnterSendsTheCp936BytesAndEnterAloneBreaksTheLine) {
  Open({2, std::string("bob")});
  EXPECT_STREQ(dlg->GetWindowText(), "文字消息 - bob");
  EXPECT_TRUE(dlg->GetExStyle() & WS_EX_APPWINDOW);
  dlg->m_editInput.SetWindowText("你好");
  // Puts the cursor behind the text that was set, so that the line break and the "ok" are added at
  // the end.
  Input()->moveCursor(QTextCursor::End);
  QTest::keyClick(Input(), Qt::Key_Return);
  EXPECT_STREQ(dlg->m_editInput.GetWindowText(), "你好\r\n");
  QTest::keyClicks(Input(), "ok");
  QTest::keyClick(Input(), Qt::Key_Return, Qt::ControlModifier);
  auto got = server->WaitForCode(1, 0x0807);
  ASSERT_TRUE(got);
  // {0x0807, own id 1, partner id 2, n, CP936 bytes of "你好\r\nok"}
  const testkit::Bytes want = {0x07, 0x08, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 8, 0, 0, 0,
                               0xC4, 0xE3, 0xBA, 0xC3, '\r', '\n', 'o', 'k'};
  // The length field is 8: two characters of 2 bytes, the line break of 2 and the two letters. The
  // break goes out as CR LF, just as the edit returns it.
  EXPECT_EQ(got->payload, want);
  EXPECT_STREQ(dlg->m_editInput.GetWindowText(), "");
  EXPECT_STREQ(dlg->m_editHistory.GetWindowText(), "你说：你好\r\nok\r\n");
  // COLORREF keeps red in the lowest byte, so 0x0000FF is red and 0xFF0000 blue. The prefix fills
  // positions 0 to 2 and the text starts at 3.
  EXPECT_EQ(ColourAt(0), 0x0000FFu);  // "你说：" red
  EXPECT_EQ(ColourAt(2), 0x0000FFu);
  EXPECT_EQ(ColourAt(3), 0xFF0000u);  // the text blue
  // Position 7 lies behind the line break, so the colour has to carry over to the second line.
  EXPECT_EQ(ColourAt(7), 0xFF0000u);
}

TEST_F(Conversation, EmptyOrUnsendableTextIsRefusedAndNothingIsSent) {
  Open({2, std::string("bob")});
  dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_EQ(boxes.texts, std::vector<std::string>{kTextEmptyMessage});
  // The emoji has no code in CP936. The whole text is refused, not sent with the character left
  // out or replaced.
  dlg->m_editInput.SetWindowText("x😀");
  dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  ASSERT_EQ(boxes.texts.size(), 2u);
  EXPECT_EQ(boxes.texts[1], kTextMessageNotGbk);
  EXPECT_STREQ(dlg->m_editInput.GetWindowText(), "x😀");  // kept as typed
  EXPECT_STREQ(dlg->m_editHistory.GetWindowText(), "");
  // Covers both attempts, the empty one and the one that could not be encoded.
  EXPECT_TRUE(Sent().empty());
}

TEST_F(Conversation, TheInputCountsTwoThousandCharacters) {
  Open({2, std::string("bob")});
  std::string text;
  // One character above the limit. Each takes 3 bytes in UTF-8, so a limit counted in bytes would
  // cut far earlier.
  for (int i = 0; i < 2001; ++i) text += "中";
  dlg->m_editInput.SetWindowText(text.c_str());
  const std::string kept = dlg->m_editInput.GetWindowText().str();
  EXPECT_EQ(kept.size(), 6000u);  // 2000 characters of 3 bytes
  // Compared inside EXPECT_TRUE so that a failure does not print two strings of 6000 bytes.
  EXPECT_TRUE(kept == text.substr(0, 6000));
}

TEST_F(Conversation, ReceivedTextsWithAndWithoutAPartnerRecord) {
  Open({2, std::string("bob")});
  dlg->AddMessage("早");
  EXPECT_STREQ(dlg->m_editHistory.GetWindowText(), "bob说：早\r\n");
  EXPECT_EQ(ColourAt(0), 0x0000FFu);
  // "bob" and the two characters after it make five, so position 4 is the last red one and the
  // text begins at 5.
  EXPECT_EQ(ColourAt(4), 0x0000FFu);
  EXPECT_EQ(ColourAt(5), 0xFF0000u);
  dlg->DestroyWindow();

  // A sender without a record has no name to show: the title is the general one, the line has no
  // prefix, and the text is blue from position 0.
  Open({9, std::nullopt});
  EXPECT_STREQ(dlg->GetWindowText(), "发送信息");
  // Markup in a received text has to appear as typed and must not be taken as formatting by the
  // rich edit.
  dlg->AddMessage("<b>hi</b>");
  EXPECT_STREQ(dlg->m_editHistory.GetWindowText(), "<b>hi</b>\r\n");
  EXPECT_EQ(ColourAt(0), 0xFF0000u);
}

TEST_F(Conversation, CloseEmptiesTheHistoryThenAsksTheOwner) {
  // Both ways to close, the dialog's own button and the one in the caption, have to take the same
  // path through the owner.
  for (UINT id : {static_cast<UINT>(IDCANCEL), static_cast<UINT>(IDC_PRESENCE_CLOSE)}) {
    SCOPED_TRACE(id);
    removed.clear();
    Open({2, std::string("bob")});
    dlg->AddMessage("x");
    // Kept for the check after the click, when dlg points to a deleted object.
    HWND h = dlg->m_hWnd;
    dlg->GetDlgItem(static_cast<int>(id))->SendMessage(BM_CLICK);  // the button's own click ends its dialog
    EXPECT_EQ(removed, std::vector<uint32_t>{2});
    // The value was taken inside RemoveConversation, so it shows that the history was emptied
    // before the owner was asked and not by the destruction that followed.
    EXPECT_EQ(historyWhenRemoved, "");
    EXPECT_FALSE(IsWindow(h));
    dlg = nullptr;  // deleted with its window
  }
}

}  // namespace
