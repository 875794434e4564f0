// The whiteboard frame on the real virtual printer's direct route: a PDF made here becomes a page
// of five sub-pages.
#include <QTimer>
#include <chrono>
#include <thread>

#include "pdf_fixture.h"
#include "scoped_env.h"
#include "scratch_folder.h"
#include "ui_std_dialogs.h"
#include "virtual_printer.h"
#include "wb_frame_fixture.h"

namespace wbframe {
namespace {

// Runs the frame against the real virtual printer. The base SetUp leaves a stub as the frame's own
// printer initialisation, so the printer is started here directly, in direct mode and with a
// temporary folder under `home`.
class RealPrinterTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    VPrinterSettings settings;
    settings.direct = true;
    // 150 seconds, well over the 60 the test waits, so a slow job fails at the test's own deadline
    // first.
    settings.jobTimeoutMs = 150000;
    GetVirtualPrinter().SetSettings(settings);
    ASSERT_TRUE(VPrinter_Init(kVPrinterAccessString, home.Path("Temp").c_str()));
  }
  void TearDown() override {
    // Ends a job that a failed test may have left running before the base class resets the frame's
    // initialiser.
    GetVirtualPrinter().StopJob();
    FrameTest::TearDown();
  }
  // Opens `path` on the board (the file dialog chooses it, the listing question is answered OK)
  // and drives the frame's timers until its job has ended.
  void OpenAndPrint(Board& board, const std::string& path, std::chrono::seconds limit) {
    CScopedStdDialogHandler choose([&](const StdDialogRequest& r, StdDialogAnswer& a) {
      a.path = path;
      a.result = r.kind == StdDialogKind::FileOpen ? IDOK : IDCANCEL;
    });
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
      // The listing question runs its own message loop inside the command below, so only a timer
      // can answer it. Firing at every turn of the loop, it closes whichever dialog is active and
      // does nothing when there is none.
      if (auto* box = dynamic_cast<CDialog*>(CWnd::GetActiveWindow())) box->EndDialog(IDOK);
    });
    answer.start(0);
    board.Command(ID_WB_OPEN);
    ASSERT_TRUE(board.frame->IsPrinting());
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (board.frame->IsPrinting() && std::chrono::steady_clock::now() < deadline) {
      // The job needs real time to run, while the frame's poll timer follows the test's clock;
      // each round therefore sleeps briefly and then advances that clock by one poll interval.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      uitest::Advance(kWBPrintPollMs);
    }
    EXPECT_FALSE(board.frame->IsPrinting()) << "the job did not end in time";
  }

  // Declared before `env`, which takes its path from it; members are initialised in this order.
  CScratchFolder runtime{"session-test"};
  sessiontest::ScopedEnv env{"XDG_RUNTIME_DIR", runtime.Dir()};
  CScratchFolder home{"session-test"};
};

TEST_F(RealPrinterTest, AFivePagePdfBecomesAPageOfFiveSubPages) {
  const std::string pdf = home.Path("季度报告.pdf");
  ASSERT_TRUE(pdftest::WriteColourPdf(pdf, 5));
  Board a;
  a.frame->EnableDrawing(TRUE);
  const DWORD old = a.Shown()->GetPageId();
  a.sent.clear();
  OpenAndPrint(a, pdf, std::chrono::seconds(60));
  // The page from the first grant is closed, then the printed page is announced and activated.
  ASSERT_EQ(a.Kinds(), (std::vector<int>{3, 2, 4}));
  EXPECT_EQ(Parse(a.sent[0]).pageId, old);
  const WBPageRecord page = Parse(a.sent[1]);
  EXPECT_EQ(page.newPage.subPageCount, 5);
  EXPECT_EQ(page.newPage.pictureCount, 5);
  EXPECT_EQ(page.newPage.title, "季度报告1");
  CWBView* view = a.Shown();
  ASSERT_NE(view, nullptr);
  std::vector<std::string> files(5);
  ASSERT_EQ(view->GetBackgroundFiles(files.data(), 5), 5);
  for (int n = 1; n <= 5; ++n) {
    const QImage picture = pdftest::LoadPicture(files[static_cast<size_t>(n - 1)]);
    ASSERT_FALSE(picture.isNull());
    // Page n was drawn in its own colour, so this catches swapped or repeated pages, which the
    // count of five would miss.
    EXPECT_TRUE(pdftest::CloseColours(pdftest::MiddleColour(picture), pdftest::PageColour(n))) << "page " << n;
  }
}

}  // namespace
}  // namespace wbframe
