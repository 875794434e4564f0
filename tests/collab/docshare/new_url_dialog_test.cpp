// CDlgNewUrl: a "file" address keeps the dialog open; the box takes at most 255 characters.
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "dlg_new_url.h"
#include "docshare_resources.h"
#include "transfer_fixture.h"

namespace {

// Tests the address rule of CDlgNewUrl on its own with a table, then drives the real modal dialog
// through a refused and an accepted address. The table needs no window, because AcceptsAddress is
// called on the class. The dialog test has to act from inside DoModal, so a timer plays the user.
TEST(NewUrlAddress, FileAddressesAreNotTaken) {
  const std::pair<const char*, bool> cases[] = {
      {"http://example.org/a", true}, {"https://h/x?y=1", true}, {"www.example.org", true},
      {"ftp://h/f", true},            {"file:///etc/passwd", false}, {"FILE://host/share/x", false},
      {"/etc/passwd", false},         {"\\\\server\\share", false},
  };
  for (const auto& [address, taken] : cases) EXPECT_EQ(CDlgNewUrl::AcceptsAddress(address), taken) << address;
}

class NewUrlDialogTest : public transfertest::TransferFixture {};

TEST_F(NewUrlDialogTest, StaysOpenOnAFileAddressAndLimitsTheLength) {
  CDlgNewUrl dlg(&m_main);
  int step = 0;
  bool openAfterFile = false;
  int typed = 0;
  QTimer driver;
  driver.setInterval(1);
  // DoModal returns only once the dialog closes, so these steps run from its message loop; step
  // keeps them in order across ticks.
  QObject::connect(&driver, &QTimer::timeout, [&] {
    if (!dlg.GetSafeHwnd() || !dlg.IsWindowVisible()) return;
    CWnd* edit = dlg.GetDlgItem(IDC_NEW_URL_ADDRESS);
    if (step == 0) {
      edit->SetFocus();
      QWidget* line = edit->GetWidget()->findChild<QLineEdit*>();
      if (!line) line = edit->GetWidget();
      // 300 key events overrun the limit by 45; the length is read before the next line replaces
      // the text.
      QTest::keyClicks(line, QString(300, 'a'));
      typed = edit->GetWindowText().GetLength();
      edit->SetWindowText("file:///etc/passwd");
      dlg.SendMessage(WM_COMMAND, IDOK);
      // SendMessage has returned, so the refusal is already decided.
      openAfterFile = ::IsWindow(dlg.GetSafeHwnd()) && dlg.IsWindowVisible();
      step = 1;
    } else if (step == 1) {
      edit->SetWindowText("http://example.org/");
      dlg.SendMessage(WM_COMMAND, IDOK);
      step = 2;
    }
  });
  driver.start();
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(openAfterFile);
  EXPECT_EQ(typed, 255);
  EXPECT_EQ(dlg.m_strUrl, "http://example.org/");
}

}  // namespace
