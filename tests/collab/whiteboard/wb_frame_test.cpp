// The whiteboard frame: what it sends for each action of the member with data control, what it
// applies of received records (and what it refuses), the drawing gate, the tab strip's
// notifications, sub-pages at the scroll edges, the tools, the style and the virtual printer.
#include <QTimer>

#include "message_box.h"
#include "text_cp936.h"
#include "ui_std_dialogs.h"
#include "wb_bytes.h"
#include "wb_frame_fixture.h"
#include "wb_log.h"

namespace wbframe {
namespace {

// Data control, not the creation of the frame, brings the first page into being. The page is
// announced to the others and then activated, in that order, since a record 4 names a page the
// receiver must already have.
TEST_F(FrameTest, TheFirstGrantMakesPageWB0AndAnnouncesItWithRecords2And4) {
  Board a;
  EXPECT_TRUE(a.sent.empty()) << "nothing before data control";
  a.frame->EnableDrawing(TRUE);
  ASSERT_EQ(a.Kinds(), (std::vector<int>{2, 4}));
  const WBPageRecord rec = Parse(a.sent[0]);
  EXPECT_EQ(rec.newPage.subPageCount, 1);
  EXPECT_EQ(rec.newPage.pictureCount, 0);
  EXPECT_EQ(rec.newPage.listing, 1);
  EXPECT_EQ(rec.newPage.compressed, 0);
  EXPECT_EQ(rec.newPage.title, "WB 0");
  // The title "WB 0" accounts for the 4; the other 20 bytes are what a new-page record takes with
  // no title, server list or folder.
  EXPECT_EQ(a.sent[0].size(), 20u + 4u) << "empty server list and folder";
  EXPECT_EQ(Parse(a.sent[1]).pageId, rec.pageId);
  EXPECT_EQ(a.frame->GetTabCtrl().GetItemCount(), 1);
  ASSERT_NE(a.Shown(), nullptr);
  EXPECT_EQ(a.Shown()->GetPageId(), rec.pageId);
  a.sent.clear();
  a.frame->EnableDrawing(TRUE);
  EXPECT_TRUE(a.sent.empty()) << "an unchanged permission does nothing";
}

// Walks one board through the actions of the member with control and checks that each sends
// exactly its own records, with the board's own state changed to match.
TEST_F(FrameTest, NewZoomSubPageAndTabCloseSendTheirRecords) {
  Board a;
  a.frame->EnableDrawing(TRUE);
  const DWORD first = a.Shown()->GetPageId();
  // A received page beside it; "新建" replaces both with one page of our own.
  a.Receive(NewPage(0x51, 600, 800, 3, 0));
  // Brings our own page back to the front, so the close record expected below names it and not the
  // received one.
  a.Receive(BuildActivatePageRecord(first));
  a.sent.clear();
  a.Command(ID_WB_NEW);
  // Two pages go but only one record 3 is sent, for the page that was shown; then the new page is
  // announced and activated.
  ASSERT_EQ(a.Kinds(), (std::vector<int>{3, 2, 4}));
  EXPECT_EQ(Parse(a.sent[0]).pageId, first);
  // "WB 0" was the first page and the received page used up number 1, although it has a title of
  // its own.
  EXPECT_EQ(Parse(a.sent[1]).newPage.title, "WB 2") << "the downloaded page advanced the counter";
  EXPECT_EQ(a.frame->GetTabCtrl().GetItemCount(), 1);
  EXPECT_EQ(a.Pages().GetPageCount(), 1);

  a.sent.clear();
  a.Choose(a.frame->GetZoomCombo(), 6);  // "150%"
  ASSERT_EQ(a.sent.size(), 1u);
  EXPECT_EQ(a.sent[0], BuildZoomRecord(150, 100));
  EXPECT_EQ(a.Shown()->GetZoomNumerator(), 150);

  // A page of three sub-pages: next sends record 6 and the page combo follows.
  a.Receive(NewPage(0x52, 600, 800, 3, 0));
  a.sent.clear();
  a.Command(ID_WB_NEXT);
  ASSERT_EQ(a.sent.size(), 1u);
  // Sub-pages are counted from 0, so index 1 is the second of the three.
  EXPECT_EQ(a.sent[0], BuildSubPageRecord(0x52, 1));
  EXPECT_EQ(a.frame->GetPageCombo().GetCurSel(), 1);

  a.sent.clear();
  EXPECT_EQ(a.TabNotify(ZQTCN_CLOSE), 0);
  ASSERT_EQ(a.sent.size(), 1u);
  EXPECT_EQ(a.sent[0], BuildClosePageRecord(0x52));
  EXPECT_EQ(a.Pages().FindPage(0x52), nullptr);
}

// A zoom record is applied only if it differs from the current zoom and lies in range. Either way
// its 5 bytes count as consumed, so the records behind it are still reached.
TEST_F(FrameTest, ReceivedZoomEqualOrOutOfRangeChangesNothing) {
  Board b;
  b.Receive(NewPage(0x61, 600, 800, 1, 0));
  EXPECT_EQ(b.Receive(BuildZoomRecord(150, 100)), 5u);
  EXPECT_EQ(b.frame->GetSettings().zoomNumerator, 150);
  EXPECT_EQ(b.frame->GetZoomCombo().GetCurSel(), 6);
  LogCapture log;
  // Set directly, without a notification, so the frame's zoom stays at 150. If the equal record
  // were applied, the combo would jump back to entry 6.
  b.frame->GetZoomCombo().SetCurSel(0);  // the combo shows something else: an equal record leaves it
  EXPECT_EQ(b.Receive(BuildZoomRecord(150, 100)), 5u);
  EXPECT_EQ(b.frame->GetZoomCombo().GetCurSel(), 0);
  EXPECT_EQ(log.Lines(), 0u);
  EXPECT_EQ(b.Receive(BuildZoomRecord(65535, 1)), 5u);
  EXPECT_EQ(b.frame->GetSettings().zoomNumerator, 150);
  EXPECT_EQ(b.Shown()->GetZoomNumerator(), 150);
  EXPECT_EQ(log.Lines(), 1u) << "one log line for the skipped record";
  EXPECT_TRUE(b.sent.empty()) << "received records send nothing back";
}

// A member who receives a new page asks the data control holder which sub-page is shown, unless
// there is no holder or it is the member itself. The last two cases show that the question goes
// out even when the page cannot be made.
TEST_F(FrameTest, NewPageRecordsAskTheHolderOnlyAndABadPageIsSkippedWithALine) {
  struct Case {
    const char* name;
    DWORD holder;
    std::string record;
    bool made;
    bool asked;
  } cases[] = {
      {"holder elsewhere", 7, NewPage(0x71, 600, 800, 1, 0), true, true},
      {"no holder", 0, NewPage(0x72, 600, 800, 1, 0), true, false},
      {"we hold it", 1, NewPage(0x73, 600, 800, 1, 0), true, false},
      {"width 0", 7, NewPage(0x74, 0, 800, 1, 0), false, true},
      {"too short", 7, NewPage(0x75, 600, 800, 1, 0).substr(0, 12), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board b;
    b.relay.holder = c.holder;
    // Created after the board and read before the checks, so it counts only the lines this one
    // record causes.
    LogCapture log;
    b.Receive(c.record);
    const size_t lines = log.Lines();
    EXPECT_EQ(b.Pages().GetPageCount(), c.made ? 1 : 0);
    if (c.asked) {
      ASSERT_EQ(b.relay.relayed.size(), 1u);
      EXPECT_EQ(b.relay.relayed[0].first, c.holder);
      // The query is two bytes, the second of them zero, hence the explicit length.
      EXPECT_EQ(b.relay.relayed[0].second, std::string("\x40\x00", 2));
    } else {
      EXPECT_TRUE(b.relay.relayed.empty());
    }
    // Only this case fixes the number of log lines; the others leave it open.
    if (std::string(c.name) == "width 0") {
      EXPECT_EQ(lines, 1u);
    }
  }
}

TEST_F(FrameTest, TheHolderAnswersTheQueryWithRecord6) {
  Board a;
  a.frame->EnableDrawing(TRUE);
  a.sent.clear();
  a.frame->SendCurrentSubPage();
  ASSERT_EQ(a.sent.size(), 1u);
  EXPECT_EQ(a.sent[0], BuildSubPageRecord(a.Shown()->GetPageId(), 0));
}

// Records arrive back to back without separators, so the frame must take them one after another
// and report where it stopped. The second record here only works once the first has made the page.
TEST_F(FrameTest, TheReceiveLoopAppliesBackToBackRecordsAndStopsAtAnUnknownOrShortOne) {
  Board b;
  const std::string two = NewPage(0x81, 600, 800, 2, 0) + BuildSubPageRecord(0x81, 1);
  // The byte 7 starts no known record: both records before it are applied and only their length is
  // returned.
  EXPECT_EQ(b.Receive(two + "\x07"), two.size());
  EXPECT_EQ(b.Pages().FindPage(0x81)->GetCurSubPage(), 1);
  EXPECT_EQ(b.frame->GetPageCombo().GetCurSel(), 1);
  std::string op = BuildViewOpRecord(0x81, BuildScrollOp({0, 0}, {1, 1}, {1, 1}));
  // One byte is cut from the end, so the record is left whole and nothing is consumed.
  EXPECT_EQ(b.Receive(op.substr(0, op.size() - 1)), 0u) << "a record 1 that promises more than it holds";
  EXPECT_EQ(b.Receive(std::string()), 0u);
}

// Picks the download server from the list in the record, whose entries each end in "|": our own
// conference server if it is listed, otherwise the last entry, and the conference server again if
// the list is empty. A page without pictures starts no transfer.
TEST_F(FrameTest, PicturesAreFetchedFromTheListedServerAndClosingThePageStopsThem) {
  struct Case {
    const char* name;
    std::string servers;
    int pictures;
    const char* server;  // null: no download
  } cases[] = {
      {"own server in the list", "10.1.1.1|127.0.0.1|10.2.2.2|", 2, "127.0.0.1"},
      {"another server: the last", "10.1.1.1|10.2.2.2|", 2, "10.2.2.2"},
      {"empty list: the conference server", "", 1, "127.0.0.1"},
      {"no pictures", "10.1.1.1|", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board b;
    b.Receive(NewPage(0x91, 600, 800, 2, c.pictures, c.servers));
    if (!c.server) {
      EXPECT_TRUE(b.transfers.empty());
      continue;
    }
    ASSERT_EQ(b.transfers.size(), 1u);
    EXPECT_EQ(b.transfers[0].what, "receive");
    EXPECT_EQ(b.transfers[0].server, c.server);
    // The number of files follows the picture count, not the two sub-pages.
    EXPECT_EQ(b.transfers[0].files, static_cast<size_t>(c.pictures));
    b.Receive(BuildClosePageRecord(0x91));
    ASSERT_EQ(b.transfers.size(), 2u);
    EXPECT_EQ(b.transfers[1].what, "stop-receive");
    EXPECT_EQ(b.transfers[1].pageId, 0x91u);
  }
}

// Removing pages through "new" must end their downloads just as a close record does, or files
// would keep arriving for a page that is gone.
TEST_F(FrameTest, ANewPageStopsTheDownloadsOfThePagesItRemoves) {
  Board a;
  a.Receive(NewPage(0x95, 600, 800, 1, 1));
  a.frame->EnableDrawing(TRUE);  // a page exists: no page is made
  EXPECT_EQ(a.Pages().GetPageCount(), 1);
  // Drops the "receive" entry of the page record, so the first entry below comes from the command.
  a.transfers.clear();
  a.Command(ID_WB_NEW);
  ASSERT_FALSE(a.transfers.empty());
  EXPECT_EQ(a.transfers[0].what, "stop-receive");
  EXPECT_EQ(a.transfers[0].pageId, 0x95u);
}

// The permission gates what the local user does, not what arrives from others. Each refused action
// leaves both the settings and the send list as they were, while the same kinds of change received
// as records take effect.
TEST_F(FrameTest, WithoutDrawingPermissionChangesAreRefusedButRecordsApply) {
  Board b;
  b.Receive(NewPage(0xA1, 600, 800, 3, 0));
  b.Receive(NewPage(0xA2, 600, 800, 1, 0));
  // -1 tells the tab strip to keep the tab, and on the next line to keep the selection.
  EXPECT_EQ(b.TabNotify(ZQTCN_CLOSE), -1);
  EXPECT_EQ(b.TabNotify(TCN_SELCHANGING), -1);
  EXPECT_EQ(b.Pages().GetPageCount(), 2);
  b.Command(ID_WB_NEW);
  b.Command(ID_WB_NEXT);
  b.Choose(b.frame->GetZoomCombo(), 6);
  b.Command(32739);  // the line tool
  EXPECT_TRUE(b.sent.empty());
  EXPECT_EQ(b.frame->GetSettings().tool, WBTOOL_SELECT);
  EXPECT_EQ(b.frame->GetSettings().zoomNumerator, 100);
  EXPECT_FALSE(b.frame->GetZoomCombo().IsWindowEnabled());
  EXPECT_FALSE(b.frame->GetPageCombo().IsWindowEnabled());
  // Toolbar buttons are normally updated when the message loop is idle; sending the message makes
  // the update happen now, so the state can be read.
  b.frame->GetToolsBar().SendMessage(WM_IDLEUPDATECMDUI, TRUE);
  EXPECT_FALSE(b.frame->GetToolsBar().GetToolBarCtrl().IsButtonEnabled(32739));
  b.Receive(BuildActivatePageRecord(0xA1));
  b.Receive(BuildSubPageRecord(0xA1, 2));
  EXPECT_EQ(b.Shown()->GetPageId(), 0xA1u);
  EXPECT_EQ(b.Shown()->GetCurSubPage(), 2);
  EXPECT_EQ(b.frame->GetPageCombo().GetCurSel(), 2);
  EXPECT_TRUE(b.sent.empty());
}

// A scroll beyond the end of a sub-page moves on to the next, and beyond its top back to the
// previous one. The page is 3000 high in a 700 high frame, so there is something to scroll.
TEST_F(FrameTest, ScrollingPastAnEdgeTurnsTheSubPage) {
  Board a;
  a.frame->EnableDrawing(TRUE);
  a.Receive(NewPage(0xB1, 600, 3000, 3, 0));
  CWBView* view = a.Shown();
  ASSERT_EQ(view->GetPageId(), 0xB1u);
  ASSERT_GT(view->GetVScrollLimit(), 10);
  a.sent.clear();
  // The call alone does not turn the page: the view must really be at its scroll limit, and here
  // it is still at the top.
  a.frame->OnScrollAtBottom();  // scroll position 0: nothing
  EXPECT_TRUE(a.sent.empty());
  view->ScrollToPosition(CPoint(0, view->GetVScrollLimit()));
  a.frame->OnScrollAtBottom();
  EXPECT_EQ(view->GetCurSubPage(), 1);
  ASSERT_EQ(a.sent.size(), 1u);
  EXPECT_EQ(a.sent[0], BuildSubPageRecord(0xB1, 1));
  // Turning forward lands 10 below the top, and turning back lands 10 above the bottom. The view
  // is then not at the edge that would turn it straight back again.
  EXPECT_EQ(view->GetScrollPosition(), CPoint(0, 10));
  EXPECT_EQ(a.frame->GetPageCombo().GetCurSel(), 1);
  CString text;
  a.frame->GetPageCombo().GetLBText(1, text);
  // The combo shows numbers from 1, so index 1 of three reads "2/3".
  EXPECT_STREQ(text, "2/3");
  a.sent.clear();
  view->ScrollToPosition(CPoint(0, 0));
  a.frame->OnScrollAtTop();
  EXPECT_EQ(view->GetCurSubPage(), 0);
  EXPECT_EQ(a.sent, (std::vector<std::string>{BuildSubPageRecord(0xB1, 0)}));
  EXPECT_EQ(view->GetScrollPosition().y, view->GetVScrollLimit() - 10);
  a.sent.clear();
  view->ScrollToPosition(CPoint(0, 0));
  a.frame->OnScrollAtTop();  // the first sub-page
  // Set on the view itself, which sends nothing, so the list checked at the end stays empty unless
  // one of the two edge calls turned a page.
  view->SetCurSubPage(2);
  view->ScrollToPosition(CPoint(0, view->GetVScrollLimit()));
  a.frame->OnScrollAtBottom();  // the last sub-page
  EXPECT_TRUE(a.sent.empty());
}

// A selection belongs to the select tool. Moving to another tool drops it, but choosing select
// while it is already active must not.
TEST_F(FrameTest, AToolChangeClearsSelectionsUnlessSelectIsChosen) {
  Board a;
  a.frame->EnableDrawing(TRUE);
  CWBView* view = a.Shown();
  auto obj = CreateDrawObj(WBOBJ_RECTFILL, 0x4242);
  obj->SetRect(WBRect{10, 10, 100, 100});
  // Placed straight into the document, so no drawing is needed and nothing depends on the drawing
  // tools. It is a filled shape, and the click at 50,50 falls inside its 10 to 100 square.
  view->GetDocument().AddObject(0, std::move(obj));
  view->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 50));
  view->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(50, 50));
  ASSERT_EQ(view->GetSelection().size(), 1u);
  a.Command(ID_WB_SELECT);  // unchanged
  EXPECT_EQ(view->GetSelection().size(), 1u);
  a.Command(32739);
  EXPECT_EQ(a.frame->GetSettings().tool, WBTOOL_LINE);
  EXPECT_TRUE(view->GetSelection().empty());
  a.Command(ID_WB_SELECT);
  EXPECT_TRUE(view->GetSelection().empty()) << "switching back does not restore it";
}

// The board has no drawing permission here, and the style settings still change, unlike the tool
// and the zoom.
TEST_F(FrameTest, StyleCombosColourAndFontDialogSetTheSettings) {
  Board a;
  a.Choose(a.frame->GetLineWidthCombo(), 4);
  a.Choose(a.frame->GetLineStyleCombo(), 2);
  a.Choose(a.frame->GetFillCombo(), 6);
  a.frame->SendMessage(WM_PICKER_SELCHANGE, 0x00FF00, ID_WB_COLOUR);
  // The combo's index is not the width: entry 4 stands for 6. For the line style and the fill, the
  // index and the value agree in this test.
  EXPECT_EQ(a.frame->GetSettings().penWidth, 6);
  EXPECT_EQ(a.frame->GetSettings().penStyle, 2);
  EXPECT_EQ(a.frame->GetSettings().fillCode, 6);
  EXPECT_EQ(a.frame->GetSettings().color, 0x00FF00u);
  std::string shownFace;
  // Takes the place of the font dialog: it notes the face offered and answers with another font.
  StdDialogHandler old = SetStdDialogHandler([&](const StdDialogRequest& request, StdDialogAnswer& answer) {
    ASSERT_EQ(request.kind, StdDialogKind::Font);
    shownFace = request.font.lfFaceName;
    answer.result = IDOK;
    answer.font.lfHeight = -24;
    answer.font.lfWeight = 700;
    std::strncpy(answer.font.lfFaceName, "黑体", sizeof answer.font.lfFaceName - 1);
  });
  a.Command(ID_WB_FONT);
  SetStdDialogHandler(old);
  EXPECT_EQ(shownFace, "宋体");
  const WBLogFont& f = a.frame->GetSettings().font;
  EXPECT_EQ(f.lfHeight, -24);
  EXPECT_EQ(f.lfWeight, 700);
  // The dialog works with the text as written here, while the settings keep the face name in code
  // page 936, so the frame converts in both directions.
  EXPECT_EQ(std::string(f.lfFaceName), ToCp936("黑体"));
}

// A printer that cannot start must cost the user one message and nothing else: the grant still
// makes and announces the first page.
TEST_F(FrameTest, AFailedVirtualPrinterShowsOneBoxAndDrawingStillWorks) {
  CWBFrame::SetVPrinterInit([](const char*, const char*) { return FALSE; });
  std::vector<std::string> boxes;
  // Installed before the board is made, so a box shown during its creation is caught too. The
  // inner block destroys the board before the old handler returns.
  StdDialogHandler old = SetStdDialogHandler([&](const StdDialogRequest& request, StdDialogAnswer& answer) {
    if (request.kind == StdDialogKind::MessageBox) boxes.push_back(request.text);
    answer.result = IDOK;
  });
  {
    Board a;
    a.frame->EnableDrawing(TRUE);
    EXPECT_EQ(a.Kinds(), (std::vector<int>{2, 4}));
  }
  SetStdDialogHandler(old);
  EXPECT_EQ(boxes, (std::vector<std::string>{"虚拟打印驱动初始化失败"}));
}

// The listing question lets messages through while it waits, so the page it asks about can be
// closed by a received record. AddPage must then give up even though the answer is OK.
TEST_F(FrameTest, APageClosedDuringTheListingQuestionIsNeitherUploadedNorAnnounced) {
  const std::string picture = TestPicture();
  Board a;
  a.frame->EnableDrawing(TRUE);
  const char* paths[] = {picture.c_str()};
  CWBView* view = a.Pages().CreatePage(&a.frame->GetSettings(), 1, paths);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->GetBackgroundCount(), 1);
  // Kept now because the view may no longer exist once the close record has been applied.
  const DWORD id = view->GetPageId();
  a.sent.clear();
  bool asked = false;
  // Runs inside the question's own message loop, the only moment at which the record can arrive
  // between question and answer.
  QTimer::singleShot(0, [&] {
    auto* box = dynamic_cast<CDialog*>(CWnd::GetActiveWindow());
    ASSERT_NE(box, nullptr);
    asked = true;
    a.Receive(BuildClosePageRecord(id));  // arrives while the question waits
    box->EndDialog(IDOK);
  });
  EXPECT_FALSE(a.frame->AddPage(view, TRUE));
  EXPECT_TRUE(asked);
  EXPECT_TRUE(a.sent.empty());
  for (const TransferCall& t : a.transfers) EXPECT_NE(t.what, "send");
}

// The full path of a local picture page: question, upload, then records 2 and 4. The folder and
// the compressed flag in the record are those StartSending gave back, so the upload has to come
// first.
TEST_F(FrameTest, APageWithPicturesIsUploadedThenAnnouncedWithTheServersFolder) {
  const std::string picture = TestPicture();
  Board a;
  a.frame->EnableDrawing(TRUE);
  const char* paths[] = {picture.c_str()};
  CWBView* view = a.Pages().CreatePage(&a.frame->GetSettings(), 1, paths);
  ASSERT_NE(view, nullptr);
  a.sent.clear();
  QTimer::singleShot(0, [&] {
    if (auto* box = dynamic_cast<CDialog*>(CWnd::GetActiveWindow())) box->EndDialog(IDOK);
  });
  EXPECT_TRUE(a.frame->AddPage(view, TRUE));
  ASSERT_EQ(a.Kinds(), (std::vector<int>{2, 4}));
  const WBPageRecord rec = Parse(a.sent[0]);
  // Here 0 means listed; the empty first page, for which nobody is asked, carries 1.
  EXPECT_EQ(rec.newPage.listing, 0) << "OK enters the document into the list";
  EXPECT_EQ(rec.newPage.compressed, 1);
  EXPECT_EQ(rec.newPage.serverFolder, "up/1");
  EXPECT_EQ(rec.newPage.pictureCount, 1);
  ASSERT_FALSE(a.transfers.empty());
  EXPECT_EQ(a.transfers.back().what, "send");
}

// ---- the page manager

TEST_F(FrameTest, PageManagerIdsTitlesAndActivation) {
  Board a;
  CWBViewManView& pages = a.Pages();
  WBToolSettings& s = a.frame->GetSettings();
  const std::string picture = TestPicture();
  const char* paths[] = {picture.c_str()};
  CWBView* p1 = pages.CreatePage(&s, 1, paths);
  CWBView* p2 = pages.CreatePage(&s, 1, paths);
  ASSERT_TRUE(p1 && p2);
  EXPECT_NE(p1->GetPageId(), p2->GetPageId());
  // The title comes from the file name alone, so the same picture opened twice gives equal titles.
  // Only the id tells the pages apart.
  EXPECT_EQ(p1->GetTitle(), p2->GetTitle());
  EXPECT_EQ(p1->GetTitle(), CWBViewManView::TitleFromPath(picture.c_str()));
  // Only the last extension goes, and the dot in the folder name does not count. A name without a
  // folder, as on the next line, comes back whole.
  EXPECT_EQ(CWBViewManView::TitleFromPath("/a/b.c/doc.v2.png"), "doc.v2");
  EXPECT_EQ(CWBViewManView::TitleFromPath("plain.png"), "plain.png");
  pages.RemoveAllPages();
  std::vector<std::string> titles;
  titles.push_back(pages.CreatePage(&s, 1, nullptr)->GetTitle());
  titles.push_back(pages.CreatePage(&s, 1, nullptr)->GetTitle());
  titles.push_back(pages.CreateDownloadPage(&s, 0x99, "下载", WBSize{600, 800}, 1, 0)->GetTitle());
  titles.push_back(pages.CreatePage(&s, 1, nullptr)->GetTitle());
  // Removing all pages does not reset the counter. After the two picture pages come 2 and 3, the
  // downloaded page uses up 4 under its own title, and the next page is 5.
  EXPECT_EQ(titles, (std::vector<std::string>{"WB 2", "WB 3", "下载", "WB 5"})) << "the counter runs on";
  pages.ActivatePage(0x99);
  EXPECT_EQ(pages.GetActiveView()->GetPageId(), 0x99u);
  EXPECT_TRUE(pages.GetActiveView()->IsWindowVisible());
  EXPECT_TRUE(pages.RemovePage(0x99));
  // Removing the shown page brings no neighbour forward, so callers must expect no active view.
  EXPECT_EQ(pages.GetActiveView(), nullptr);
  EXPECT_FALSE(pages.RemovePage(0x99));
}

}  // namespace
}  // namespace wbframe
