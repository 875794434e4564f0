// The standard dialogs: through the seam each gives back what the test answers and a cancel
// leaves the caller's values alone; once each, Qt's own dialog is driven offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <unistd.h>

#include "ui_app.h"
#include "ui_std_dialogs.h"
#include "ui_test_env.h"
#include "scratch_folder.h"

using namespace uitest;
namespace fs = std::filesystem;

namespace {

// The name given here is the caption of a message box that passes none, and the main window set by
// the fixture is its default owner. Tests with a CScopedStdDialogHandler receive the request in a
// lambda and fill in the answer. The others install no handler, so Qt's own dialog blocks the test
// until an action queued with WhenShown closes it.
CWinApp g_app("confdesk");

// googletest builds a new fixture for each test, so each gets its own main window. TearDown runs
// before the members are destroyed, which keeps g_app from pointing at a dead window.
class StdDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(main.CreateTop(CRect(0, 0, 640, 480), WS_OVERLAPPEDWINDOW | WS_VISIBLE));
    g_app.m_pMainWnd = &main;
  }
  void TearDown() override { g_app.m_pMainWnd = nullptr; }
  CSpyWnd main;
};

// ---- through the seam -------------------------------------------------------------------------

TEST_F(StdDialogTest, MessageBoxesAskTheSeamWithTextCaptionTypeAndOwner) {
  StdDialogRequest seen;
  // The handler reads this by reference, so assigning it between calls changes the next answer
  // without installing a new handler.
  int answer = IDNO;
  CScopedStdDialogHandler seam([&](const StdDialogRequest& r, StdDialogAnswer& a) {
    seen = r;
    a.result = answer;
  });
  EXPECT_EQ(AfxMessageBox("保存更改吗？", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(seen.kind, StdDialogKind::MessageBox);
  EXPECT_EQ(seen.text, "保存更改吗？");
  EXPECT_EQ(seen.caption, "confdesk") << "the application's name";
  EXPECT_EQ(seen.type, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(seen.owner, main.m_hWnd) << "the main window when none is given";

  CSpyWnd other;
  ASSERT_TRUE(other.CreateTop(CRect(0, 0, 50, 50)));
  answer = IDOK;
  EXPECT_EQ(other.MessageBox("文字", "标题", MB_OKCANCEL), IDOK);
  EXPECT_EQ(seen.owner, other.m_hWnd);
  EXPECT_EQ(seen.caption, "标题");
  RegisterStringResource(48001, "来自字符串表");
  answer = IDCANCEL;
  EXPECT_EQ(AfxMessageBox(48001, MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(seen.text, "来自字符串表");
}

TEST_F(StdDialogTest, ChooseColorGivesTheAnsweredColourAndCustomColoursAndCancelChangesNothing) {
  COLORREF custom[16];
  // Every slot gets a different grey made from its index, so a shifted or swapped slot would show:
  // slot 7 has to reach the request as RGB(7, 7, 7).
  for (int i = 0; i < 16; ++i) custom[i] = RGB(i, i, i);
  bool accept = true;
  StdDialogRequest seen;
  CScopedStdDialogHandler seam([&](const StdDialogRequest& r, StdDialogAnswer& a) {
    seen = r;
    // The colour is filled in on a cancel too, so the result code alone has to protect the
    // caller's value. Slot 6 is not touched here and must come back as it was.
    a.color = RGB(1, 2, 3);
    a.customColors[5] = RGB(9, 9, 9);
    a.result = accept ? IDOK : IDCANCEL;
  });
  CHOOSECOLOR cc;
  cc.rgbResult = RGB(200, 100, 50);
  cc.lpCustColors = custom;
  cc.Flags = CC_FULLOPEN | CC_ANYCOLOR | CC_RGBINIT;
  EXPECT_TRUE(ChooseColor(&cc));
  EXPECT_EQ(seen.kind, StdDialogKind::Color);
  EXPECT_EQ(seen.color, RGB(200, 100, 50));
  EXPECT_EQ(seen.customColors[7], RGB(7, 7, 7));
  EXPECT_EQ(seen.flags, CC_FULLOPEN | CC_ANYCOLOR | CC_RGBINIT);
  EXPECT_EQ(cc.rgbResult, RGB(1, 2, 3));
  EXPECT_EQ(custom[5], RGB(9, 9, 9));
  EXPECT_EQ(custom[6], RGB(6, 6, 6));

  accept = false;
  cc.rgbResult = RGB(10, 20, 30);
  EXPECT_FALSE(ChooseColor(&cc));
  EXPECT_EQ(cc.rgbResult, RGB(10, 20, 30));
  EXPECT_EQ(custom[5], RGB(9, 9, 9));
  EXPECT_FALSE(ChooseColor(nullptr));
}

TEST_F(StdDialogTest, FileDialogsGiveThePathAndFilterIndexAndCancelGivesIdCancel) {
  StdDialogRequest seen;
  bool accept = true;
  CScopedStdDialogHandler seam([&](const StdDialogRequest& r, StdDialogAnswer& a) {
    seen = r;
    // Path and index are answered on a cancel too, so the cancelled dialog's empty path and index
    // 1 show that DoModal takes them over on IDOK alone.
    a.path = "/home/user/文档/会议纪要.txt";
    a.filterIndex = 2;
    a.result = accept ? IDOK : IDCANCEL;
  });
  CFileDialog save(FALSE, "txt", "纪要", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "文本文件|*.txt||");
  save.m_ofn.nFilterIndex = 1;
  ASSERT_EQ(save.DoModal(), IDOK);
  EXPECT_EQ(seen.kind, StdDialogKind::FileSave);
  EXPECT_EQ(seen.defaultExt, "txt");
  EXPECT_EQ(seen.fileName, "纪要");
  EXPECT_EQ(seen.filter, "文本文件|*.txt||");
  EXPECT_EQ(seen.flags, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
  EXPECT_STREQ(save.GetPathName(), "/home/user/文档/会议纪要.txt");
  EXPECT_STREQ(save.GetFileName(), "会议纪要.txt");
  EXPECT_STREQ(save.GetFileTitle(), "会议纪要");
  EXPECT_STREQ(save.GetFileExt(), "txt");
  EXPECT_EQ(save.m_ofn.nFilterIndex, 2u);

  accept = false;
  CFileDialog open(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST);
  open.m_ofn.nFilterIndex = 1;
  EXPECT_EQ(open.DoModal(), IDCANCEL);
  EXPECT_EQ(seen.kind, StdDialogKind::FileOpen);
  EXPECT_STREQ(open.GetPathName(), "");
  EXPECT_EQ(open.m_ofn.nFilterIndex, 1u);
}

TEST_F(StdDialogTest, FontDialogGivesTheAnsweredLogFontAndCancelLeavesTheCallersFont) {
  LOGFONT callers{};
  callers.lfHeight = -12;
  std::strcpy(callers.lfFaceName, "宋体");
  bool accept = true;
  CScopedStdDialogHandler seam([&](const StdDialogRequest& r, StdDialogAnswer& a) {
    EXPECT_EQ(r.font.lfHeight, -12);
    a.font.lfHeight = -24;
    a.font.lfWeight = FW_BOLD;
    std::strcpy(a.font.lfFaceName, "黑体");
    a.result = accept ? IDOK : IDCANCEL;
  });
  CFontDialog dlg(&callers);
  ASSERT_EQ(dlg.DoModal(), IDOK);
  LOGFONT chosen;
  dlg.GetCurrentFont(&chosen);
  EXPECT_EQ(chosen.lfHeight, -24);
  EXPECT_TRUE(dlg.IsBold());
  EXPECT_STREQ(dlg.GetFaceName(), "黑体");
  // GetSize counts in tenths of a point: 24 pixels * 72 / 96 = 18 points, hence 180.
  EXPECT_EQ(dlg.GetSize(), 180) << "24 pixels at 96 DPI are 18 points";
  EXPECT_EQ(callers.lfHeight, -12) << "the caller's LOGFONT is a copy";

  accept = false;
  CFontDialog cancelled(&callers);
  EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
  cancelled.GetCurrentFont(&chosen);
  EXPECT_EQ(chosen.lfHeight, -12);
  EXPECT_STREQ(chosen.lfFaceName, "宋体");
}

TEST_F(StdDialogTest, FolderBrowserGivesAFileSystemFolderAndNothingElse) {
  std::string answer = fs::temp_directory_path().string();
  CScopedStdDialogHandler seam([&](const StdDialogRequest& r, StdDialogAnswer& a) {
    EXPECT_EQ(r.kind, StdDialogKind::Folder);
    EXPECT_EQ(r.caption, "选择目录");
    // Read at the moment of the call, so the loop below can reuse the handler. Text that is not
    // empty is answered with IDOK whether or not it names a folder.
    a.path = answer;
    a.result = answer.empty() ? IDCANCEL : IDOK;
  });
  // Filled beforehand so that a display name left unwritten would fail the check. For /tmp the
  // expected text is tmp, the last part of the path.
  char display[MAX_PATH] = "unchanged";
  BROWSEINFO bi;
  bi.lpszTitle = "选择目录";
  bi.pszDisplayName = display;
  LPITEMIDLIST list = SHBrowseForFolder(&bi);
  ASSERT_NE(list, nullptr);
  char path[MAX_PATH];
  EXPECT_TRUE(SHGetPathFromIDList(list, path));
  EXPECT_EQ(std::string(path), answer);
  EXPECT_EQ(std::string(display), fs::path(answer).filename().string());
  CoTaskMemFree(list);

  // The empty string is a cancel. The other two are accepted by the handler, so SHBrowseForFolder
  // itself has to find that they name no folder. It gives nullptr, which leaves no list to free.
  for (std::string notAFolder : {std::string(), std::string("/no/such/folder"), std::string("/etc/hostname")}) {
    answer = notAFolder;
    EXPECT_EQ(SHBrowseForFolder(&bi), nullptr) << notAFolder;
  }
  // A path that does not fit MAX_PATH is refused, never cut.
  std::string deep(300, 'x');
  // Built by hand, relying on this layer's item list being zero-terminated path text. It comes
  // from malloc because CoTaskMemFree releases it, and the extra byte holds the terminating zero.
  auto* longList = static_cast<char*>(std::malloc(deep.size() + 1));
  std::memcpy(longList, deep.c_str(), deep.size() + 1);
  EXPECT_FALSE(SHGetPathFromIDList(reinterpret_cast<ITEMIDLIST*>(longList), path));
  EXPECT_STREQ(path, "");
  CoTaskMemFree(longList);
}

// ---- Qt's dialogs, driven offscreen -----------------------------------------------------------

// Runs action on the modal dialog once it is shown.
template <typename Dialog>
void WhenShown(std::function<void(Dialog*)> action) {
  // A zero timer fires at the next turn of an event loop, here the modal dialog's own, so
  // WhenShown must come before the call that opens the dialog. The action is copied because this
  // function has returned by then, while the locals it refers to live on in the blocked test. It
  // runs once, so a second dialog needs another call, and it has to close the dialog or the test
  // keeps waiting.
  QTimer::singleShot(0, [action] {
    auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    action(d);
  });
}

TEST_F(StdDialogTest, QtMessageBoxShowsCaptionAndTextAndItsButtonsAnswerTheirIds) {
  struct Case {
    UINT type;
    QMessageBox::StandardButton press;
    int expected;
  } cases[] = {{MB_OK, QMessageBox::Ok, IDOK},
               {MB_OKCANCEL, QMessageBox::Cancel, IDCANCEL},
               {MB_YESNO | MB_ICONQUESTION, QMessageBox::Yes, IDYES},
               {MB_YESNOCANCEL, QMessageBox::No, IDNO}};
  for (const Case& c : cases) {
    QString title, text;
    QWidget* parent = nullptr;
    // Copies what the box shows while it exists, for the checks after MessageBox returns. The
    // click ends the modal loop and must come back as a Windows id, such as Yes as IDYES.
    WhenShown<QMessageBox>([&](QMessageBox* box) {
      title = box->windowTitle();
      text = box->text();
      parent = box->parentWidget();
      ASSERT_NE(box->button(c.press), nullptr);
      box->button(c.press)->click();
    });
    EXPECT_EQ(main.MessageBox("网络连接已断开", "视讯终端", c.type), c.expected) << c.type;
    EXPECT_EQ(title, QStringLiteral("视讯终端"));
    EXPECT_EQ(text, QStringLiteral("网络连接已断开"));
    EXPECT_EQ(parent, main.GetWidget());
  }
}

TEST_F(StdDialogTest, QtFileDialogOffersTheFilterPatternsAndAppendsTheDefaultExtensionOnSave) {
  CScratchFolder scratch{"ui_std_dialogs"};
  std::string dir = scratch.Dir();
  QStringList filters;
  // Picking the second entry must come back as nFilterIndex 2, which counts from 1. The name has
  // no extension, so the default one has to be added: 纪要 becomes 纪要.txt.
  WhenShown<QFileDialog>([&](QFileDialog* d) {
    filters = d->nameFilters();
    d->selectNameFilter(filters.value(1));
    d->selectFile(QStringLiteral("纪要"));
    // QFileDialog declares accept as protected, so the call goes through QDialog, where it is
    // public, and still reaches the override.
    static_cast<QDialog*>(d)->accept();
  });
  CFileDialog save(FALSE, "txt", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                   "Office Files(*.doc,*.txt)|*.doc;*.txt|All Files|*.*||");
  // This is a bare pointer into dir, so dir has to live until DoModal returns.
  save.m_ofn.lpstrInitialDir = dir.c_str();
  ASSERT_EQ(save.DoModal(), IDOK);
  // The filter text holds two pairs of label and patterns. Semicolons become the spaces Qt
  // expects, and *.* becomes a plain *, because as a wildcard it would demand a dot in the name.
  ASSERT_EQ(filters.size(), 2);
  EXPECT_TRUE(filters[0].endsWith(QStringLiteral("(*.doc *.txt)"))) << filters[0].toStdString();
  EXPECT_TRUE(filters[1].endsWith(QStringLiteral("(*)"))) << filters[1].toStdString();
  EXPECT_EQ(save.GetPathName().str(), dir + "/纪要.txt");
  EXPECT_EQ(save.m_ofn.nFilterIndex, 2u);

  WhenShown<QFileDialog>([](QFileDialog* d) { d->reject(); });
  CFileDialog open(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST, "All|*.*||");
  EXPECT_EQ(open.DoModal(), IDCANCEL);
}

TEST_F(StdDialogTest, QtFontDialogGivesBackTheChosenFaceAndPixelHeight) {
  QString family = QFontDatabase::families().value(0);
  ASSERT_FALSE(family.isEmpty());
  WhenShown<QFontDialog>([&](QFontDialog* d) {
    QFont f(family);
    f.setPixelSize(20);
    f.setUnderline(true);  // one of the effects
    d->setCurrentFont(f);
    static_cast<QDialog*>(d)->accept();
  });
  LOGFONT lf = DefaultLogFont();
  CFontDialog dlg(&lf);
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.GetFaceName().str(), family.toStdString());
  EXPECT_TRUE(dlg.IsUnderline());
  EXPECT_NEAR(dlg.m_lf.lfHeight, -20, 1);
}

TEST_F(StdDialogTest, QtFolderDialogGivesTheChosenFolder) {
  CScratchFolder scratch{"ui_std_folder"};
  std::string dir = scratch.Dir();
  WhenShown<QFileDialog>([&](QFileDialog* d) {
    EXPECT_EQ(d->fileMode(), QFileDialog::Directory);
    d->setDirectory(QString::fromStdString(dir));
    d->selectFile(QString::fromStdString(dir));
    static_cast<QDialog*>(d)->accept();
  });
  BROWSEINFO bi;
  LPITEMIDLIST list = SHBrowseForFolder(&bi);
  ASSERT_NE(list, nullptr);
  char path[MAX_PATH];
  ASSERT_TRUE(SHGetPathFromIDList(list, path));
  // Both sides are made canonical so that a symbolic link in the temporary path does not count as
  // a difference.
  EXPECT_EQ(fs::canonical(path), fs::canonical(dir));
  CoTaskMemFree(list);
}

TEST_F(StdDialogTest, QtFolderDialogOpensInTheGivenFolderOrTheNearestOneAbove) {
  CScratchFolder scratch{"ui_std_folder"};
  const std::string dir = scratch.Dir();
  // The second path ends in folders that do not exist, so the dialog has to climb from
  // dir/gone/deeper to dir.
  for (const std::string& given : {dir, dir + "/gone/deeper"}) {
    SCOPED_TRACE(given);
    std::string opened;
    WhenShown<QFileDialog>([&](QFileDialog* d) {
      opened = d->directory().absolutePath().toStdString();
      static_cast<QDialog*>(d)->reject();
    });
    BROWSEINFO bi;
    bi.initialFolder = given.c_str();
    EXPECT_EQ(SHBrowseForFolder(&bi), nullptr);
    // fs::canonical throws on an empty path, so the test has to stop here if the action recorded
    // nothing.
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(fs::canonical(opened), fs::canonical(dir));
  }
}

TEST_F(StdDialogTest, QtDialogsSpeakChineseWithTheTranslationsLoaded) {
  QTranslator* texts = UiLoadQtTranslations();
  ASSERT_NE(texts, nullptr) << "Qt's Chinese translations are missing (scripts/setup installs them)";
  QString cancel, lookIn;
  WhenShown<QFileDialog>([&](QFileDialog* d) {
    for (QPushButton* b : d->findChildren<QPushButton*>()) cancel += b->text() + "|";
    lookIn = d->labelText(QFileDialog::LookIn);
    static_cast<QDialog*>(d)->reject();
  });
  BROWSEINFO bi;
  EXPECT_EQ(SHBrowseForFolder(&bi), nullptr);
  // The translator serves the whole process, so it is taken out as soon as the dialog closes and
  // later tests do not inherit the Chinese texts.
  QCoreApplication::removeTranslator(texts);
  delete texts;
  EXPECT_TRUE(cancel.contains("取消")) << cancel.toStdString();
  EXPECT_FALSE(lookIn.contains("Look in")) << lookIn.toStdString();
}

TEST_F(StdDialogTest, QtColourDialogGivesTheColourAndTheCustomColours) {
  WhenShown<QColorDialog>([](QColorDialog* d) {
    EXPECT_EQ(d->currentColor(), QColor(200, 100, 50));
    d->setCurrentColor(QColor(10, 20, 30));
    // QColorDialog keeps custom colours in static storage, not in the dialog object. Slot 3 has to
    // be copied back to custom[3] after the accept.
    QColorDialog::setCustomColor(3, QColor(1, 1, 1));
    static_cast<QDialog*>(d)->accept();
  });
  COLORREF custom[16];
  for (int i = 0; i < 16; ++i) custom[i] = RGB(255, 255, 255);
  CHOOSECOLOR cc;
  cc.rgbResult = RGB(200, 100, 50);
  cc.lpCustColors = custom;
  cc.Flags = CC_FULLOPEN | CC_ANYCOLOR | CC_RGBINIT;
  ASSERT_TRUE(ChooseColor(&cc));
  EXPECT_EQ(cc.rgbResult, RGB(10, 20, 30));
  EXPECT_EQ(custom[3], RGB(1, 1, 1));
  EXPECT_EQ(custom[4], RGB(255, 255, 255));
}

}  // namespace
