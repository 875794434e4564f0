// The whiteboard frame's documents: pictures and .wbf files opened as the shown page, documents
// printed through a scripted virtual printer, documents of the shared list opened for download,
// arrived pictures repainted, and the shown page saved.
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sys/stat.h>

#include "draw_obj.h"
#include "local_file_notices.h"
#include "process_temp_folder.h"
#include "small_disk.h"
#include "ui_std_dialogs.h"
#include "scratch_folder.h"
#include "wb_frame_fixture.h"
#include "wb_document.h"

namespace wbframe {
namespace {

// A printer that does what the test says: whether Print starts, the job's state, its pages.
class CScriptedPrinter : public IWBPrinter {
 public:
  // The script is shared by pointer between a test and the printer that the frame owns, so a test
  // can change the job's state while the frame is polling it. In these tests state 1 keeps the job
  // running, 3 ends it with its pages and 4 ends it as failed.
  struct Script {
    BOOL accept = TRUE;
    DWORD state = 1;
    std::vector<std::string> pages;
    // A value set here need not match the pages vector, which lets a test report 0 or 256 pages
    // without making a file.
    int count = -1;  // -1: the number of pages
    std::vector<std::string> printed;
    int polls = 0;
  };
  // The script is not owned and must outlive the printer. The fixture holds it as a member, while
  // the boards that own the printers are locals of the test bodies and go first.
  explicit CScriptedPrinter(Script* script) : m_s(script) {}
  // The path is recorded before the answer is given, so a refused document shows up in printed as
  // well.
  BOOL Print(HWND, const char* path) override {
    m_s->printed.push_back(path);
    return m_s->accept;
  }
  // The counter lets a test see whether the frame still polls after a job has ended.
  DWORD IsBusy() override {
    ++m_s->polls;
    return m_s->state;
  }
  int GetPageCount() override { return m_s->count >= 0 ? m_s->count : static_cast<int>(m_s->pages.size()); }
  // Copies at most capacity names and returns how many were written. The limit is the pages
  // vector, not count, so an overridden count never makes it read past the vector.
  int GetPageFiles(std::string* names, int capacity) override {
    int n = 0;
    for (; n < capacity && n < static_cast<int>(m_s->pages.size()); ++n) names[n] = m_s->pages[static_cast<size_t>(n)];
    return n;
  }

 private:
  Script* m_s;
};

// A scratch folder removed at the end of the test, with pictures and files made in it.
struct Scratch : CScratchFolder {
  Scratch() : CScratchFolder("wbdocs") {}
  // The format is passed on its own and does not come from the name, so a test can use an
  // extension such as ".JPG" freely. The check is an EXPECT because an ASSERT cannot be used in a
  // function that returns a value.
  std::string Picture(const std::string& name, int w, int h, QRgb colour, const char* format) const {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    EXPECT_TRUE(image.save(QString::fromStdString(Path(name)), format));
    return Path(name);
  }
  // The stream is a temporary and closes at the end of the statement, so the file is complete when
  // its path is returned. An existing file of the same name is overwritten.
  std::string Bytes(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
    return Path(name);
  }
};

// A .wbf of two picture-less sub-pages holding `lines` lines each.
std::string WriteLinesWbf(const std::string& path, int lines) {
  CWBDocument doc;
  doc.CreateEmptyPages(2, 0);
  for (int sub = 0; sub < 2; ++sub)
    for (int i = 0; i < lines; ++i) {
      // Ids run on across the sub-pages and stay unique in the document: with 1500 lines, sub-page
      // 0 takes 4096 to 5595 and sub-page 1 takes 5596 to 7095.
      auto line = CreateDrawObj(WBOBJ_LINE, static_cast<DWORD>(0x1000 + sub * lines + i));
      const WBPoint points[] = {{i, sub}, {i + 40, sub + 30}};
      line->SetPoints(points, 2);
      line->SetColor(0x0000FF);
      doc.AddObject(sub, std::move(line));
    }
  EXPECT_TRUE(doc.Save(path.c_str()));
  return path;
}

// Holds what the frame's surroundings answer and record: the printer's script, the notices, the
// message boxes and the dialog requests. A test sets chosen and the script first, then sends a
// command to a board and compares the records.
class DocumentsTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    // The notice handler is static, so it serves all boards of a test. It also checks that each
    // notice is asked for with a display time of 5000 ms.
    CWBFrame::SetNotice([this](const std::string& text, UINT ms) {
      notices.push_back(text);
      EXPECT_EQ(ms, 5000u);
    });
  }
  void TearDown() override {
    // The handler captures this fixture, so it has to be gone before the fixture is destroyed.
    CWBFrame::SetNotice(nullptr);
    FrameTest::TearDown();
  }
  // A board holding its own page "WB 0", with the scripted printer and no records sent yet.
  std::unique_ptr<Board> MakeBoard() {
    auto b = std::make_unique<Board>();
    b->frame->SetPrinter(std::make_unique<CScriptedPrinter>(&printer));
    b->frame->EnableDrawing(TRUE);
    // Cleared as the last step, so that whatever creating the frame and enabling drawing sent is
    // not counted by the test.
    b->sent.clear();
    return b;
  }
  // Every standard dialog: the file dialogs choose `chosen`, message boxes are counted.
  CScopedStdDialogHandler Answer() {
    // The handler works as long as the returned object lives, so a test has to keep it in a local.
    // It reads chosen when a dialog comes up, not when Answer is called, so one handler serves
    // several files in turn. An empty chosen acts as Cancel.
    return CScopedStdDialogHandler([this](const StdDialogRequest& r, StdDialogAnswer& a) {
      requests.push_back(r);
      if (r.kind == StdDialogKind::MessageBox) {
        boxes.push_back(r.text);
        a.result = IDOK;
      } else if (r.kind == StdDialogKind::FileOpen || r.kind == StdDialogKind::FileSave) {
        a.path = chosen;
        a.result = chosen.empty() ? IDCANCEL : IDOK;
      }
    });
  }
  // Answers the next listing question with OK, whenever it comes (a timer's handler may ask it).
  void AnswerQuestion() {
    // The command that asks the question blocks in its dialog, so this has to be called before the
    // command. A zero-interval timer then looks for an active dialog on each pass of the event
    // loop. Calling it again replaces a timer that found no question.
    m_answerer = std::make_unique<QTimer>();
    QTimer* timer = m_answerer.get();
    QObject::connect(timer, &QTimer::timeout, [timer] {
      // With no active window, or one that is not a dialog, the cast gives null and the timer
      // tries again on the next pass.
      if (auto* box = dynamic_cast<CDialog*>(CWnd::GetActiveWindow())) {
        // Stopped before the dialog is closed, so that one call answers one question and a later
        // dialog is left alone.
        timer->stop();
        box->EndDialog(IDOK);
      }
    });
    timer->start(0);
  }
  // Kept in the fixture because the question is asked after AnswerQuestion has returned.
  std::unique_ptr<QTimer> m_answerer;

  // The printers hold the address of this member. Assigning a new value to it is fine, but it must
  // not be moved elsewhere while a board lives.
  CScriptedPrinter::Script printer;
  std::vector<std::string> notices;
  std::vector<std::string> boxes;
  std::vector<StdDialogRequest> requests;
  std::string chosen;
};

TEST_F(DocumentsTest, AJpegBecomesOneSubPageAtItsSizeReplacingTheShownPage) {
  Scratch dir;
  // The upper-case extension checks that the file is still taken as a picture. The non-ASCII name
  // has to come back as the page's title, without the extension.
  chosen = dir.Picture("讲义.JPG", 320, 240, qRgb(200, 30, 30), "JPG");
  auto a = MakeBoard();
  const DWORD old = a->Shown()->GetPageId();
  auto answer = Answer();
  AnswerQuestion();
  a->Command(ID_WB_OPEN);
  // The order matters to the other members: the old page is closed (3), the new one announced (2)
  // and then activated (4).
  ASSERT_EQ(a->Kinds(), (std::vector<int>{3, 2, 4}));
  EXPECT_EQ(Parse(a->sent[0]).pageId, old);
  const WBPageRecord page = Parse(a->sent[1]);
  EXPECT_EQ(page.newPage.subPageCount, 1);
  EXPECT_EQ(page.newPage.pictureCount, 1);
  EXPECT_EQ(page.newPage.size, (WBSize{320, 240}));
  EXPECT_EQ(page.newPage.listing, 0) << "the question was answered OK";
  EXPECT_EQ(page.newPage.title, "讲义");
  EXPECT_EQ(a->Pages().GetPageCount(), 1);
  EXPECT_EQ(a->Shown()->GetPageId(), page.newPage.pageId);
  ASSERT_EQ(a->transfers.size(), 1u);
  EXPECT_EQ(a->transfers[0].what, "send");
  // No share folder marks this as the upload of a shown page, in contrast to the uploads
  // PrintDocument makes for the shared list.
  EXPECT_EQ(a->transfers[0].shareFolder, kNoShareFolder);
  EXPECT_EQ(a->transfers[0].paths, std::vector<std::string>{chosen});
  EXPECT_TRUE(notices.empty());
  EXPECT_TRUE(printer.printed.empty());
}

// A picture page whose upload cannot start is not announced (the others could never fetch its
// pictures): the replaced page's close goes out, nothing else; the new page stays shown here.
TEST_F(DocumentsTest, APicturePageWhoseUploadCannotStartIsShownHereButNotAnnounced) {
  Scratch dir;
  chosen = dir.Picture("讲义.JPG", 320, 240, qRgb(200, 30, 30), "JPG");
  auto a = MakeBoard();
  a->refuseUploads = true;
  const DWORD old = a->Shown()->GetPageId();
  LogCapture log;
  auto answer = Answer();
  AnswerQuestion();
  a->Command(ID_WB_OPEN);
  EXPECT_TRUE(notices.empty()) << notices.front();
  ASSERT_EQ(a->Kinds(), std::vector<int>{3}) << "no new-page or activate record";
  EXPECT_EQ(Parse(a->sent[0]).pageId, old);
  // The board records the attempt even though it refuses it, which gives the test the id of the
  // page that was to be uploaded.
  ASSERT_EQ(a->transfers.size(), 1u);
  EXPECT_EQ(a->transfers[0].what, "send");
  ASSERT_NE(a->Shown(), nullptr);
  EXPECT_EQ(a->Shown()->GetPageId(), a->transfers[0].pageId);
  EXPECT_EQ(a->Shown()->GetBackgroundCount(), 1);
  EXPECT_EQ(a->frame->GetTabCtrl().GetItemCount(), 1);
  EXPECT_GE(log.Lines(), 1u);
  // The next page that can upload is announced as usual.
  a->refuseUploads = false;
  // The page replaced this time is the one that was never announced, and a close record is still
  // expected ahead of the new page.
  a->sent.clear();
  AnswerQuestion();
  a->Command(ID_WB_OPEN);
  EXPECT_EQ(a->Kinds(), (std::vector<int>{3, 2, 4}));
}

TEST_F(DocumentsTest, AWbfIsAnnouncedThenSharedInRecordsBelowTheLimitAndAFollowerEndsEqual) {
  Scratch dir;
  // Two sub-pages of 1500 lines make 3000 objects, enough that they have to be split over several
  // records.
  chosen = WriteLinesWbf(dir.Path("board.wbf"), 1500);
  auto a = MakeBoard();
  auto answer = Answer();
  // No AnswerQuestion is armed here: a .wbf without pictures has to open without the listing
  // question.
  a->Command(ID_WB_OPEN);
  const std::vector<int> kinds = a->Kinds();
  // Three records for the change of page and at least two with objects, which shows that the
  // objects were really split.
  ASSERT_GE(kinds.size(), 5u);
  EXPECT_EQ(std::vector<int>(kinds.begin(), kinds.begin() + 3), (std::vector<int>{3, 2, 4}));
  for (size_t i = 3; i < kinds.size(); ++i) EXPECT_EQ(kinds[i], 1) << "record " << i;
  for (const std::string& r : a->sent) EXPECT_LT(r.size(), 0x6000u);

  Board b(950);
  // Starts at 1 because record 0 closes a page the follower never had. Receive has to consume each
  // record to its last byte.
  for (size_t i = 1; i < a->sent.size(); ++i) EXPECT_EQ(b.Receive(a->sent[i]), a->sent[i].size());
  ASSERT_NE(b.Shown(), nullptr);
  CWBDocument file;
  ASSERT_TRUE(file.Load(chosen.c_str()));
  // Follower and sender are both compared with the file loaded afresh, so an error that both share
  // is found too.
  EXPECT_EQ(b.Shown()->GetDocument().SaveToBytes(), file.SaveToBytes());
  EXPECT_EQ(a->Shown()->GetDocument().SaveToBytes(), file.SaveToBytes());
}

TEST_F(DocumentsTest, AFileThatCannotBeReadLeavesTheShownPageAndSendsNothing) {
  Scratch dir;
  // Three ways to fail: a wrong signature, a JPEG start marker with no image behind it, and a file
  // that does not exist. The space after \xD8 ends the hex escape; a "c" directly behind it would
  // be read as another hex digit.
  const std::string files[] = {dir.Bytes("bad.wbf", "NOTAWBF-FILE-AT-ALL"), dir.Bytes("broken.jpg", "\xFF\xD8 cut"),
                               dir.Path("missing.gif")};
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    notices.clear();
    chosen = file;
    auto a = MakeBoard();
    const DWORD shown = a->Shown()->GetPageId();
    LogCapture log;
    auto answer = Answer();
    a->Command(ID_WB_OPEN);
    EXPECT_TRUE(a->sent.empty());
    EXPECT_EQ(a->Shown()->GetPageId(), shown);
    EXPECT_EQ(a->frame->GetTabCtrl().GetItemCount(), 1);
    EXPECT_EQ(notices, std::vector<std::string>{"打开文件失败"});
    EXPECT_GE(log.Lines(), 1u);
  }
}

// A .wbf of `subPages` sub-pages without objects, the first `pictures` of them with a picture of
// `pictureBytes` bytes.
std::string CraftedWbf(const Scratch& dir, const std::string& name, uint32_t subPages, uint32_t pictures,
                       uint32_t pictureBytes = 1) {
  // Written by hand because the sizes wanted here are ones a saved document would not have. The
  // layout is the 5-byte signature, the sub-page count, a 2-byte object list per sub-page, then a
  // 4-byte picture size and the picture's bytes for each sub-page.
  std::string bytes = "WBDOC";
  const auto u32 = [&](uint32_t v) {
    // Lowest byte first: 256 becomes 00 01 00 00.
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(v >> (8 * i));
  };
  u32(subPages);
  // The count is widened before the append. For 5,000,000 sub-pages the lists take 10 MB and the
  // picture sizes below another 20 MB, the 30 MB named in the test.
  bytes.append(2 * static_cast<size_t>(subPages), '\0');  // empty object lists
  for (uint32_t i = 0; i < subPages; ++i) {
    u32(i < pictures ? pictureBytes : 0);
    if (i < pictures) bytes.append(pictureBytes, 'x');
  }
  return dir.Bytes(name, bytes);
}

// Leaves out the ".lock" entry, so an empty temp folder counts as 0. The error_code overloads keep
// a folder that cannot be read from throwing; the count then ends where the error came.
size_t FilesIn(const std::string& folder) {
  size_t n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    n += it->path().filename() != ".lock";
  return n;
}

// A page is shared with its sub-page count and indexes in one byte: a .wbf of more sub-pages is
// refused at its count, before a sub-page, an object or a picture file of it is made, however many
// it claims; one of 255 sub-pages opens with a file for each picture it holds.
TEST_F(DocumentsTest, AWbfOfMoreSubPagesThanAPageCarriesIsRefusedAtItsCount) {
  Scratch dir;
  Scratch tempRoot;
  CProcessTempFolder temp;
  // The temp folder lies in a root of its own, so the file counts below see just what this test
  // made.
  ASSERT_TRUE(temp.Claim(tempRoot.Path("Temp")));
  struct Case {
    const char* name;
    uint32_t subPages, pictures;
    bool opens;
  };
  // 256 is the first count that does not fit in one byte and 255 the last that does. The case that
  // opens stands last, so its picture files cannot turn up in the count of a refused one.
  const Case cases[] = {{"20,000 one-byte pictures (140 KB)", 20000, 20000, false},
                        {"5,000,000 empty sub-pages (30 MB)", 5000000, 0, false},
                        {"256 sub-pages", 256, 0, false},
                        {"255 one-byte pictures", 255, 255, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notices.clear();
    chosen = CraftedWbf(dir, "crafted.wbf", c.subPages, c.pictures);
    auto a = MakeBoard();
    const DWORD shown = a->Shown()->GetPageId();
    LogCapture log;
    auto answer = Answer();
    AnswerQuestion();
    const auto started = std::chrono::steady_clock::now();
    a->Command(ID_WB_OPEN);
    // The time is printed for the reader and not checked, so a slow machine does not fail the
    // test.
    std::cerr << c.name << ": " << std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - started).count()
              << " ms\n";
    if (c.opens) {
      ASSERT_NE(a->Shown()->GetPageId(), shown);
      EXPECT_EQ(a->Shown()->GetSubPageCount(), 255);
      EXPECT_EQ(FilesIn(temp.Path()), c.pictures);
    } else {
      EXPECT_EQ(a->Shown()->GetPageId(), shown);
      EXPECT_TRUE(a->sent.empty());
      EXPECT_EQ(notices, std::vector<std::string>{"打开文件失败"});
      EXPECT_EQ(FilesIn(temp.Path()), 0u) << "files of a refused file";
      // Offset 5 is where the count starts, right behind "WBDOC": the file was refused there and
      // not further in.
      EXPECT_NE(log.Text().find("sub-page count too large at offset 5"), std::string::npos) << log.Text();
    }
    std::filesystem::remove(chosen);
  }
}

// A .wbf whose pictures a full disk cannot take: the page opens with what the file holds, the
// picture that did not fit leaves no part of itself in the temp folder, the ones after it are not
// tried, and one notice names the folder and the reason.
TEST_F(DocumentsTest, AWbfWhosePicturesAFullDiskCannotTakeOpensAndTellsWhyOnce) {
  std::string why;
  if (!CSmallDisk::Available(&why)) GTEST_SKIP() << why;
  Scratch dir;
  // Locals are destroyed in reverse order: the temp folder goes first, then the disk, then the
  // folder that holds its mount point.
  CSmallDisk disk;
  ASSERT_TRUE(disk.Mount(dir.Path("disk"), 64 * 1024, &why)) << why;
  CProcessTempFolder temp;
  // Claimed before the disk is filled, so that what the folder itself needs does not come out of
  // the room left for the pictures.
  ASSERT_TRUE(temp.Claim(disk.Folder() + "/Temp"));
  ASSERT_TRUE(disk.Fill(8192, &why)) << why;  // room for the first picture (two pages), not the second
  // The file lies beside the mount point and takes no space on the small disk. Its first picture
  // of 5000 bytes needs two 4096-byte pages, the whole 8192 left, so the second finds nothing.
  chosen = CraftedWbf(dir, "pictures.wbf", 3, 3, 5000);
  auto a = MakeBoard();
  auto answer = Answer();
  AnswerQuestion();
  a->Command(ID_WB_OPEN);
  ASSERT_NE(a->Shown(), nullptr);
  EXPECT_EQ(a->Shown()->GetSubPageCount(), 3);
  std::string folder = temp.Path();
  // Takes off the path's trailing separator, as the notice names the folder without it.
  folder.pop_back();
  EXPECT_EQ(notices, std::vector<std::string>{PictureNotWrittenText(folder, ENOSPC)});
  EXPECT_EQ(FilesIn(temp.Path()), 1u) << "a part of a picture is left";
  std::string pictures[3];
  // The list keeps one entry per sub-page, with an empty name where the picture was not written,
  // so the index still matches the sub-page.
  ASSERT_EQ(a->Shown()->GetBackgroundFiles(pictures, 3), 3);
  EXPECT_EQ(std::filesystem::file_size(pictures[0]), 5000u);
  EXPECT_TRUE(pictures[1].empty() && pictures[2].empty());
}

TEST_F(DocumentsTest, ADocumentPrintsUnderTimer100AndItsPagesReplaceTheShownPage) {
  Scratch dir;
  for (int i = 0; i < 5; ++i)
    printer.pages.push_back(dir.Picture("doc" + std::to_string(i + 1) + ".jpg", 400, 560, qRgb(10 * i, 90, 90), "JPG"));
  // The content does not matter: the scripted printer never opens the file and hands out the
  // pictures made above.
  chosen = dir.Bytes("report.pdf", "%PDF-1.4");
  auto a = MakeBoard();
  const DWORD old = a->Shown()->GetPageId();
  auto answer = Answer();
  a->Command(ID_WB_OPEN);
  EXPECT_EQ(printer.printed, std::vector<std::string>{chosen});
  // The command just starts the job. The shown page is replaced later, from the poll timer, so
  // nothing may have been sent yet.
  EXPECT_TRUE(a->frame->IsPrinting());
  EXPECT_TRUE(a->sent.empty());

  // A second document while the first prints is refused.
  chosen = dir.Bytes("other.doc", "x");
  a->Command(ID_WB_OPEN);
  EXPECT_EQ(printer.printed.size(), 1u);
  EXPECT_EQ(notices, std::vector<std::string>{"系统正忙,请稍后再试!"});

  uitest::Advance(kWBPrintPollMs);
  EXPECT_GE(printer.polls, 1);
  EXPECT_TRUE(a->sent.empty()) << "still printing";
  printer.state = 3;
  // The listing question comes up inside the next Advance, when the timer's handler sees state 3,
  // so the answer must be armed before it.
  AnswerQuestion();
  uitest::Advance(kWBPrintPollMs);
  ASSERT_EQ(a->Kinds(), (std::vector<int>{3, 2, 4}));
  EXPECT_EQ(Parse(a->sent[0]).pageId, old);
  const WBPageRecord page = Parse(a->sent[1]);
  EXPECT_EQ(page.newPage.subPageCount, 5);
  EXPECT_EQ(page.newPage.pictureCount, 5);
  EXPECT_EQ(page.newPage.size, (WBSize{400, 560}));
  // The title comes from the first printed picture, not from report.pdf.
  EXPECT_EQ(page.newPage.title, "doc1");
  EXPECT_FALSE(a->frame->IsPrinting());
  ASSERT_EQ(a->transfers.size(), 1u);
  EXPECT_EQ(a->transfers[0].pageId, page.newPage.pageId) << "a shown page, not a list upload";
  // Several more intervals without a poll show that the timer was stopped.
  const int polls = printer.polls;
  uitest::Advance(kWBPrintPollMs * 4);
  EXPECT_EQ(printer.polls, polls) << "the timer ended with the job";
}

TEST_F(DocumentsTest, JobsThatFailEndPrintingWithTheBoxOrTheNotice) {
  struct Case {
    const char* name;
    BOOL accept;
    DWORD state;
    int count;
    std::vector<std::string> boxes;
    std::vector<std::string> notices;
  };
  // A refused job gives a notice at once, while one that fails later gives a message box. A
  // finished job needs 1 to 255 pages, so 0 and 256 are the nearest counts that fail.
  const Case cases[] = {
      {"refused", FALSE, 1, -1, {}, {"不支持的文件类型"}},
      {"state 4", TRUE, 4, -1, {"Print document failed!\n"}, {}},
      {"state 3 without pages", TRUE, 3, 0, {"Print document failed!\n"}, {}},
      {"state 3 with too many pages", TRUE, 3, 256, {"Print document failed!\n"}, {}},
  };
  Scratch dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets the script in place. The board of the previous case, whose printer pointed to it, is
    // already gone.
    printer = {};
    printer.accept = c.accept;
    printer.count = c.count;
    boxes.clear();
    notices.clear();
    chosen = dir.Bytes("slides.ppt", "x");
    auto a = MakeBoard();
    const DWORD shown = a->Shown()->GetPageId();
    auto answer = Answer();
    a->Command(ID_WB_OPEN);
    // Set after the command, so the job has started normally before the poll sees its end. For the
    // refused case there is no job left to poll.
    printer.state = c.state;
    uitest::Advance(kWBPrintPollMs);
    EXPECT_EQ(boxes, c.boxes);
    EXPECT_EQ(notices, c.notices);
    EXPECT_FALSE(a->frame->IsPrinting());
    EXPECT_TRUE(a->sent.empty());
    EXPECT_EQ(a->Shown()->GetPageId(), shown);
    // The next document is printed again.
    printer.accept = TRUE;
    // State 1 keeps the second job running, which makes IsPrinting a sign that the failed one no
    // longer blocks the frame.
    printer.state = 1;
    a->Command(ID_WB_OPEN);
    EXPECT_TRUE(a->frame->IsPrinting());
  }
}

TEST_F(DocumentsTest, PrintDocumentUploadsPicturesAtOnceAndPrintedPagesUnderTimer101) {
  Scratch dir;
  auto a = MakeBoard();
  auto answer = Answer();

  chosen = dir.Picture("map.bmp", 64, 48, qRgb(0, 0, 255), "BMP");
  EXPECT_TRUE(a->frame->PrintDocument(7));
  ASSERT_EQ(a->transfers.size(), 1u);
  EXPECT_EQ(a->transfers[0].pageId, 0u) << "dialog id 0";
  EXPECT_EQ(a->transfers[0].shareFolder, 7u);
  EXPECT_EQ(a->transfers[0].listing, 0);
  // An upload to the list keeps the extension in its title, unlike a page opened for showing.
  EXPECT_EQ(a->transfers[0].title, std::filesystem::path(chosen).filename().string());
  EXPECT_EQ(a->transfers[0].size, (WBSize{64, 48}));
  EXPECT_TRUE(printer.printed.empty());

  chosen = dir.Bytes("unreadable.jpg", "not a picture");
  // TRUE here does not mean that something was uploaded: the unreadable picture gives TRUE as
  // well.
  EXPECT_TRUE(a->frame->PrintDocument(7));
  EXPECT_EQ(a->transfers.size(), 1u) << "a picture whose size cannot be read uploads nothing";

  for (int i = 0; i < 3; ++i)
    printer.pages.push_back(dir.Picture("p" + std::to_string(i) + ".jpg", 300, 420, qRgb(40, 40, 40 * i), "JPG"));
  chosen = dir.Bytes("plan.xls", "x");
  EXPECT_TRUE(a->frame->PrintDocument(9));
  EXPECT_EQ(printer.printed, std::vector<std::string>{chosen});
  EXPECT_TRUE(a->frame->IsPrinting());
  printer.state = 3;
  // No AnswerQuestion is armed: an upload to the list ends without the listing question.
  uitest::Advance(kWBPrintPollMs);
  EXPECT_FALSE(a->frame->IsPrinting());
  ASSERT_EQ(a->transfers.size(), 2u);
  EXPECT_EQ(a->transfers[1].pageId, 0u);
  EXPECT_EQ(a->transfers[1].shareFolder, 9u);
  EXPECT_EQ(a->transfers[1].title, "plan.xls");
  EXPECT_EQ(a->transfers[1].size, (WBSize{300, 420}));
  // The printed pictures go up in the printer's order, which is the order of the document's pages.
  EXPECT_EQ(a->transfers[1].paths, printer.pages);
  EXPECT_TRUE(a->sent.empty()) << "the shown page stays";

  a->frame->EnableDrawing(FALSE);
  EXPECT_FALSE(a->frame->PrintDocument(9));
}

TEST_F(DocumentsTest, OpenMcuFileMakesADownloadPageOrShowsTheOpenOneAgain) {
  auto a = MakeBoard();
  const DWORD old = a->Shown()->GetPageId();
  // The picture count must lie in 1 to 255; 0 and 256 are refused before the shown page is closed
  // or a download starts.
  EXPECT_FALSE(a->frame->OpenMcuFile(21, 1, 0, WBSize{800, 600}, "空", "", "wb/1"));
  EXPECT_FALSE(a->frame->OpenMcuFile(21, 1, 256, WBSize{800, 600}, "大", "", "wb/1"));
  EXPECT_TRUE(a->sent.empty());
  EXPECT_TRUE(a->transfers.empty());

  LogCapture log;
  ASSERT_TRUE(a->frame->OpenMcuFile(21, 1, 3, WBSize{800, 600}, "方案", "10.0.0.9|127.0.0.1|10.0.0.8|", "wb/21"));
  ASSERT_EQ(a->Kinds(), (std::vector<int>{3, 2, 4}));
  EXPECT_EQ(Parse(a->sent[0]).pageId, old);
  const WBPageRecord page = Parse(a->sent[1]);
  EXPECT_NE(page.newPage.pageId, old);
  EXPECT_EQ(page.newPage.listing, 0);
  EXPECT_EQ(page.newPage.compressed, 1);
  EXPECT_EQ(page.newPage.subPageCount, 3);
  EXPECT_EQ(page.newPage.pictureCount, 3);
  EXPECT_EQ(page.newPage.serverList, "10.0.0.9|127.0.0.1|10.0.0.8|");
  EXPECT_EQ(page.newPage.serverFolder, "wb/21");
  ASSERT_EQ(a->transfers.size(), 1u);
  EXPECT_EQ(a->transfers[0].what, "receive");
  // The own server stands second in the list, so taking simply the first entry would fail here.
  EXPECT_EQ(a->transfers[0].server, "127.0.0.1") << "the own conference server out of the list";
  EXPECT_EQ(a->transfers[0].pageId, page.newPage.pageId);
  EXPECT_EQ(a->transfers[0].compressed, 1);
  EXPECT_EQ(a->transfers[0].folder, "wb/21");
  EXPECT_EQ(a->transfers[0].files, 3u);
  EXPECT_GE(log.Lines(), 1u);

  // Another page in front, then the same entry again: shown and announced with record 4 only.
  a->Receive(NewPage(0x7000, 100, 100, 1, 0));
  a->Receive(BuildActivatePageRecord(0x7000));
  a->sent.clear();
  // The server list is empty this time, yet the entry is recognised as open, and the unchanged
  // transfer count below shows that nothing is fetched twice.
  EXPECT_TRUE(a->frame->OpenMcuFile(21, 1, 3, WBSize{800, 600}, "方案", "", "wb/21"));
  ASSERT_EQ(a->Kinds(), std::vector<int>{4});
  EXPECT_EQ(Parse(a->sent[0]).pageId, page.newPage.pageId);
  EXPECT_EQ(a->Shown()->GetPageId(), page.newPage.pageId);
  EXPECT_EQ(a->transfers.size(), 1u);

  // Without drawing permission the open entry is left as it is.
  a->Receive(BuildActivatePageRecord(0x7000));
  a->frame->EnableDrawing(FALSE);
  a->sent.clear();
  // Still TRUE, since the entry is open, although without the permission no page is brought to the
  // front.
  EXPECT_TRUE(a->frame->OpenMcuFile(21, 1, 3, WBSize{800, 600}, "方案", "", "wb/21"));
  EXPECT_TRUE(a->sent.empty());
  EXPECT_EQ(a->Shown()->GetPageId(), 0x7000u);
}

TEST_F(DocumentsTest, WithoutAServerListThePicturesComeFromTheConferenceServer) {
  auto a = MakeBoard();
  ASSERT_TRUE(a->frame->OpenMcuFile(5, 0, 2, WBSize{640, 480}, "t", "", "wb/5"));
  ASSERT_EQ(a->transfers.size(), 1u);
  EXPECT_EQ(a->transfers[0].server, "127.0.0.1");
}

TEST_F(DocumentsTest, AnArrivedPictureRepaintsOnlyForTheShownOrLastSubPage) {
  auto a = MakeBoard();
  ASSERT_TRUE(a->frame->OpenMcuFile(31, 0, 5, WBSize{200, 150}, "五页", "", "wb/31"));
  CWBView* view = a->Shown();
  ASSERT_NE(view, nullptr);
  std::vector<std::string> files(5);
  // The file names are known before any picture has arrived, which lets the test play the download
  // by writing to them.
  ASSERT_EQ(view->GetBackgroundFiles(files.data(), 5), 5);
  // Writes the picture of sub-page 0, the one shown. The view is not told, so a new colour appears
  // only after something has it repainted.
  const auto write = [&](QRgb colour) {
    QImage image(200, 150, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString(files[0]), "PNG"));
  };
  // Pump carries out a pending repaint first. Without one the backing store keeps the old colour,
  // which is how the test tells the two apart. The mask drops the alpha byte.
  const auto shownColour = [&] {
    uitest::Pump();
    return GetBackingStore(view).pixel(20, 20) & 0xFFFFFFu;
  };
  write(qRgb(200, 0, 0));
  view->Invalidate(FALSE);
  EXPECT_EQ(shownColour(), qRgb(200, 0, 0) & 0xFFFFFFu);
  write(qRgb(0, 0, 200));
  // Indexes start at 0, so 2 is the third sub-page and 4, used below, the last of the five.
  a->frame->OnPageDownloaded(view->GetPageId(), 2);
  EXPECT_EQ(shownColour(), qRgb(200, 0, 0) & 0xFFFFFFu) << "sub-page 2 of 5 is neither shown nor last";
  a->frame->OnPageDownloaded(0x1234, 4);
  EXPECT_EQ(shownColour(), qRgb(200, 0, 0) & 0xFFFFFFu) << "another page";
  a->frame->OnPageDownloaded(view->GetPageId(), 4);
  EXPECT_EQ(shownColour(), qRgb(0, 0, 200) & 0xFFFFFFu) << "the last picture repaints with the new file";
}

TEST_F(DocumentsTest, SaveProposesASafeNameAndRoundTripsThePage) {
  Scratch dir;
  auto a = MakeBoard();
  a->Receive(NewPage(0x4400, 300, 200, 2, 0, "", "../../x"));
  for (int i = 0; i < 3; ++i) {
    auto line = CreateDrawObj(WBOBJ_LINE, static_cast<DWORD>(0x90 + i));
    const WBPoint points[] = {{i, i}, {50 + i, 60}};
    line->SetPoints(points, 2);
    a->Shown()->GetDocument().AddObject(i % 2, std::move(line));
  }
  a->frame->EnableDrawing(FALSE);  // saving stays possible
  auto answer = Answer();
  chosen = dir.Path("saved.wbf");
  a->Command(ID_WB_SAVE);
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().kind, StdDialogKind::FileSave);
  // The title "../../x" must not lead out of the chosen folder: the proposed name has no slash
  // left and does not start with a dot.
  EXPECT_EQ(requests.back().fileName, "_.._x.wbf");
  EXPECT_EQ(requests.back().filter, "WB Files (*.wbf)|*.wbf||");
  EXPECT_EQ(requests.back().defaultExt, "wbf");
  EXPECT_TRUE(notices.empty());
  CWBDocument saved;
  ASSERT_TRUE(saved.Load(chosen.c_str()));
  EXPECT_EQ(saved.SaveToBytes(), a->Shown()->GetDocument().SaveToBytes());

  // Opened again, the file is the same page.
  a->frame->EnableDrawing(TRUE);
  // Taken before opening, because the command replaces the page that Shown returns.
  const std::string before = a->Shown()->GetDocument().SaveToBytes();
  // The open dialog gets the same path as the save dialog, as chosen is unchanged.
  a->Command(ID_WB_OPEN);
  // The title is now that of the file; the old one is not part of what was saved.
  EXPECT_EQ(a->Shown()->GetTitle(), "saved");
  EXPECT_EQ(a->Shown()->GetDocument().SaveToBytes(), before);

  // A path under a regular file cannot be written, for root too.
  const std::string plain = dir.Bytes("plain", "x");
  chosen = plain + "/inside.wbf";
  LogCapture log;
  a->Command(ID_WB_SAVE);
  EXPECT_EQ(notices, std::vector<std::string>{"保存失败"});
  EXPECT_GE(log.Lines(), 1u);
}

}  // namespace
}  // namespace wbframe
