// The upgrade dialog in-process (offscreen): its texts, the completion box and closing, a failure
// text that stays, and closing during a download.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "ui_test_env.h"
#include "upgrade_dlg.h"
#include "upgrade_test_support.h"

namespace {

using upgradetest::CUpgradeBench;
using upgradetest::MakeZip;
using upgradetest::ReadFile;

// Records every text the status shows.
class CWatchedDlg : public CUpgradeDlg {
 public:
  using CUpgradeDlg::CUpgradeDlg;
  std::vector<std::string> texts;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // The base class goes first so that the status already holds the new text when it is read.
    // That handling may also destroy the window, hence the IsWindow test after it.
    const LRESULT result = CUpgradeDlg::WindowProc(message, wParam, lParam);
    if ((message == WM_UPGRADE_UPDATE || message == WM_UPGRADE_FINISHED) && ::IsWindow(m_hWnd)) {
      const std::string text = static_cast<const char*>(GetDlgItemText(this, IDC_UPGRADE_STATUS));
      // Messages that leave the text unchanged add nothing, so texts is the sequence of changes,
      // however many progress updates arrive.
      if (texts.empty() || texts.back() != text) texts.push_back(text);
    }
    return result;
  }
};

// Pumps until done() holds (the worker's messages arrive from its thread).
bool PumpUntil(const std::function<bool()>& done) {
  // Gives up after 4000 rounds of 2 ms, at least 8 seconds; the final done() then returns the
  // state as it really is.
  for (int i = 0; i < 4000 && !done(); ++i) {
    uitest::Pump();
    usleep(2000);
  }
  return done();
}

TEST(UpgradeDialog, CompletedUpgradeShowsItsTextsThenTheBoxAndCloses) {
  CUpgradeBench bench;
  bench.ServeSigned(MakeZip({{"confdesk", "new terminal", S_IFREG | 0755}}));
  std::vector<StdDialogRequest> boxes;
  // The handler answers boxes in code, so none waits for a user. It is declared before the dialog
  // and therefore outlives it.
  CScopedStdDialogHandler handler([&](const StdDialogRequest& r, StdDialogAnswer& a) {
    boxes.push_back(r);
    a.result = IDOK;
  });
  CWatchedDlg dialog(bench.Options());
  // DoModal runs the message loop itself, so this test needs no PumpUntil.
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);  // closed by its own WM_CLOSE after the box
  EXPECT_EQ(dialog.Result(), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, kTextCompleted);
  EXPECT_EQ(boxes[0].caption, kTextNotice);
  EXPECT_EQ(boxes[0].type & MB_ICONMASK, MB_ICONINFORMATION);
  // Completion never appears as a status text: the last one recorded is that of the download, and
  // the box alone tells the rest.
  EXPECT_EQ(dialog.texts, (std::vector<std::string>{kTextDownloadStart, kTextDownloadOk}));
  EXPECT_EQ(ReadFile(bench.folder.Path("confdesk")), "new terminal");
}

TEST(UpgradeDialog, TemplateIsTopmostWithCentredStatusAndBar) {
  RegisterUpgradeDialogTemplate();
  // Reads the registered template as data; no window is created.
  const DialogTemplate* t = FindDialogTemplate(IDD_UPGRADE);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->caption, "终端升级");
  EXPECT_TRUE(t->exStyle & WS_EX_TOPMOST);
  // An assertion, because the items are indexed below.
  ASSERT_EQ(t->items.size(), 3u);
  EXPECT_EQ(t->items[0].id, IDC_UPGRADE_STATUS);
  EXPECT_TRUE(t->items[0].style & SS_CENTER);
  EXPECT_STREQ(t->items[1].className, "msctls_progress32");
  EXPECT_EQ(t->items[1].id, IDC_UPGRADE_PROGRESS);
  EXPECT_STREQ(t->items[2].className, "Button");
  EXPECT_EQ(t->items[2].id, IDC_UPGRADE_CLOSE);
  EXPECT_FALSE(t->items[2].style & WS_VISIBLE) << "shown only after a failure";
}

TEST(UpgradeDialog, FailureTextStaysUntilTheUserClosesItWithItsButton) {
  CUpgradeBench bench;  // nothing served: 404
  CScopedStdDialogHandler handler([](const StdDialogRequest&, StdDialogAnswer& a) {
    ADD_FAILURE() << "no box after a failed download";
    a.result = IDOK;
  });
  CWatchedDlg dialog(bench.Options());
  // Create returns while the upgrade runs, unlike DoModal, so the test can look at the controls
  // between pumps.
  ASSERT_TRUE(dialog.Create(IDD_UPGRADE));
  CWnd* close = dialog.GetDlgItem(IDC_UPGRADE_CLOSE);
  ASSERT_NE(close, nullptr);
  EXPECT_FALSE(close->GetStyle() & WS_VISIBLE) << "no button while the upgrade runs";
  // Only the start is compared, since the archive's name and the reason follow it.
  ASSERT_TRUE(PumpUntil([&] { return !dialog.texts.empty() && dialog.texts.back().rfind(kTextDownloadFailed, 0) == 0; }));
  // Polled on its own, so the test does not depend on whether the text or the button changes
  // first.
  ASSERT_TRUE(PumpUntil([&] { return (close->GetStyle() & WS_VISIBLE) != 0; }));
  EXPECT_TRUE(::IsWindow(dialog.m_hWnd));
  // What failed and why, in one line: the archive and the server's answer, in the user's words.
  const std::string status(GetDlgItemText(&dialog, IDC_UPGRADE_STATUS));
  EXPECT_EQ(status.rfind(kTextDownloadFailed, 0), 0u) << status;
  EXPECT_NE(status.find("confdesk.zip"), std::string::npos) << status;
  EXPECT_NE(status.find("服务器上没有这个文件"), std::string::npos) << status;
  EXPECT_EQ(status.find('\n'), std::string::npos) << status;
  EXPECT_EQ(close->GetWindowText().str(), "关闭");
  // The wait below takes a cleared WS_VISIBLE for closed; a dialog that was never shown would pass
  // it at once.
  dialog.ShowWindow(SW_SHOW);
  // Posted, not sent: the click goes through the message queue and is handled while pumping.
  dialog.PostMessage(WM_COMMAND, MAKEWPARAM(IDC_UPGRADE_CLOSE, BN_CLICKED), 0);
  ASSERT_TRUE(PumpUntil([&] { return !::IsWindow(dialog.m_hWnd) || !(dialog.GetStyle() & WS_VISIBLE); }));
  EXPECT_EQ(dialog.Result(), 1);
  // Closing may only hide a dialog made with Create, so a window that is left is destroyed before
  // the object goes.
  if (::IsWindow(dialog.m_hWnd)) dialog.DestroyWindow();
}

// An archive that does not unpack: the box says so and why in the user's words (the archive's
// own text goes to the log), and that the program folder is as it was.
TEST(UpgradeDialog, UnpackErrorShowsItsReasonInABox) {
  CUpgradeBench bench;
  // The signature is valid for these bytes, so the download and its check pass and the failure
  // comes from unpacking.
  bench.ServeSigned("<html>not an archive</html>");
  std::vector<std::string> boxes;
  CScopedStdDialogHandler handler([&](const StdDialogRequest& r, StdDialogAnswer& a) {
    boxes.push_back(r.text);
    a.result = IDOK;
  });
  CWatchedDlg dialog(bench.Options());
  ASSERT_TRUE(dialog.Create(IDD_UPGRADE));
  ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }));
  EXPECT_EQ(boxes[0].rfind(kTextUnpackError, 0), 0u) << boxes[0];
  EXPECT_NE(boxes[0].find("已损坏"), std::string::npos) << boxes[0];
  EXPECT_NE(boxes[0].find("没有改动"), std::string::npos) << boxes[0];
  EXPECT_EQ(boxes[0].find("zip"), std::string::npos) << "the archive's own words stay in the log: " << boxes[0];
  EXPECT_EQ(std::string(GetDlgItemText(&dialog, IDC_UPGRADE_STATUS)), kTextUnpackError);
  EXPECT_EQ(boxes.size(), 1u);  // no "升级完成"
  dialog.SendMessage(WM_CLOSE);
  dialog.DestroyWindow();
}

TEST(UpgradeDialog, ClosingDuringADownloadCancelsAndJoinsTheWorker) {
  CUpgradeBench bench;
  // The megabyte, slowed piece by piece, keeps the download running long after the start text is
  // seen.
  bench.ServeSigned(std::string(1 << 20, 'z'));
  fakefs::HttpFault fault;
  fault.slowChunkMs = 100;
  bench.server.SetHttpFault("/Upgrade/confdesk.zip", fault);
  CWatchedDlg dialog(bench.Options());
  ASSERT_TRUE(dialog.Create(IDD_UPGRADE));
  ASSERT_TRUE(PumpUntil([&] { return !dialog.texts.empty() && dialog.texts.back() == kTextDownloadStart; }));
  // SendMessage returns only when the message is handled, so the worker's end can be checked next
  // without pumping.
  dialog.SendMessage(WM_CLOSE);  // cancels and joins
  EXPECT_FALSE(dialog.IsRunning());
  // A cancelled upgrade gives the same result as a failed one; 0 is what the completed upgrade
  // returned.
  EXPECT_EQ(dialog.Result(), 1);
  dialog.DestroyWindow();
}

}  // namespace
