// The whiteboard's transfer list: uploads announced to the server's whiteboard list, downloads
// reporting each picture of a page, Stop by id and CloseAll.
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "local_file_notices.h"
#include "log_writer.h"
#include "message_box.h"
#include "small_disk.h"
#include "transfer_dialog.h"
#include "transfer_fixture.h"
#include "wb_file_dlg_list.h"

using namespace transfertest;

namespace {

CWinApp g_app("confdesk");

constexpr uint32_t kPageId = 0x12345678;
const std::string kFolder = "WB100";
constexpr size_t kLargePicture = 8u << 20;

// A picture that starts like a JPEG, so the library uploads it as it is.
std::string Picture(size_t size, char fill) {
  std::string p(size, fill);
  p[0] = '\xFF';
  p[1] = '\xD8';
  p[2] = '\xFF';
  return p;
}

class WbTransferTest : public TransferFixture {
 protected:
  void SetUp() override {
    TransferFixture::SetUp();
    m_files.SetWbFolder(kFolder);
    m_list.SetPageDownloaded([this](uint32_t page, uint32_t index) {
      EXPECT_EQ(page, kPageId);
      m_arrived.push_back(index);
    });
  }
  void TearDown() override {
    m_list.CloseAll();
    TransferFixture::TearDown();
  }
  // Pictures of `size` bytes; large ones outgrow the socket buffers, so an upload the server does
  // not read stays running.
  std::vector<std::string> PageFiles(int count, size_t size = 3000) {
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
      files.push_back(m_home.Path("page" + std::to_string(i) + ".jpg"));
      WriteFile(files.back(), Picture(size + 100 * i, static_cast<char>('a' + i)));
    }
    return files;
  }
  // Three pictures on the web side, each sent in 1 KiB pieces 60 ms apart.
  std::vector<std::string> ServeThreePictures() {
    std::vector<std::string> local;
    for (unsigned i = 0; i < 3; ++i) {
      m_files.AddWbPage(kConference, kFolder, i, Picture(4096, static_cast<char>('p' + i)));
      fakefs::HttpFault slow;
      slow.slowChunkMs = 60;
      m_files.SetHttpFault("/WBShare/1/" + kFolder + "/" + kFolder + std::to_string(i), slow);
      local.push_back(m_home.Path("got" + std::to_string(i)));
    }
    return local;
  }

  CWBFileDlgList m_list;
  std::vector<uint32_t> m_arrived;
};

struct UploadCase {
  const char* name;
  uint8_t flag;
  bool fail;
  bool announced;
};

// Success with listing flag 0 announces the document (bytes checked at the server); flag 1 or a
// failure announces nothing; the dialog leaves the list in every case.
TEST_F(WbTransferTest, UploadAnnouncesOnlyASuccessWithListingFlagZero) {
  const UploadCase cases[] = {{"flag 0", 0, false, true}, {"flag 1", 1, false, false}, {"failed", 0, true, false}};
  for (const UploadCase& c : cases) {
    SCOPED_TRACE(c.name);
    s_mcu->ClearRequests();
    m_watcher.notices.clear();
    // A failure: a second file server that goes away in the middle of the upload.
    std::unique_ptr<fakefs::CFakeFileServer> broken;
    if (c.fail) {
      broken = std::make_unique<fakefs::CFakeFileServer>();
      ASSERT_TRUE(broken->Start());
      broken->SetWbFolder(kFolder);
      broken->SetUploadHold(true);
      g_Settings.FileServerPort = broken->Port();
    }
    uint8_t compressed = 9;
    std::string folder;
    ASSERT_TRUE(m_list.StartSending(kPageId, 0x44, c.flag, "季度报告", 1024, 768,
                                    PageFiles(3, c.fail ? kLargePicture : 3000), compressed, folder));
    EXPECT_EQ(compressed, 0);
    EXPECT_EQ(folder, kFolder);
    EXPECT_EQ(m_list.SendingCount(), 1u);
    if (c.fail) broken->Stop();
    ASSERT_TRUE(PumpUntil([&] { return m_list.SendingCount() == 0; }));
    const auto creates = ShareCreates();
    if (c.announced) {
      ASSERT_EQ(creates.size(), 1u);
      const testkit::Bytes& p = creates[0];
      const std::string title = "\xBC\xBE\xB6\xC8\xB1\xA8\xB8\xE6";  // "季度报告" in CP936
      ASSERT_EQ(p.size(), 24 + title.size() + 1 + kFolder.size() + 1);
      EXPECT_EQ(p[2], 1);  // the whiteboard list
      EXPECT_EQ(p[3], 2);  // a document
      EXPECT_EQ(fakemcu::GetU32(p, 4), 0x44u);
      EXPECT_EQ(p[8], 0);  // compressed flag
      EXPECT_EQ(fakemcu::GetU16(p, 10), 3);
      EXPECT_EQ(fakemcu::GetU16(p, 12), 1024);
      EXPECT_EQ(fakemcu::GetU16(p, 14), 768);
      EXPECT_EQ(p[16], title.size() + 1);
      EXPECT_EQ(fakemcu::GetU16(p, 18), kFolder.size() + 1);
      EXPECT_EQ(fakemcu::GetU16(p, 20), 0);
      EXPECT_EQ(std::string(p.begin() + 24, p.begin() + 24 + title.size()), title);
      EXPECT_EQ(std::string(p.begin() + 25 + title.size(), p.end() - 1), kFolder);
      // The sender may finish before the file server has stored the last page it read.
      ASSERT_FALSE(m_files.WbUploads().empty());
      EXPECT_TRUE(m_files.WaitWbClosed(m_files.WbUploads().size()));
      const auto uploads = m_files.WbUploads();
      EXPECT_EQ(uploads.back().pages.size(), 3u);
    } else {
      EXPECT_TRUE(creates.empty());
    }
    if (c.fail) {
      ASSERT_EQ(m_watcher.notices.size(), 1u);
      EXPECT_EQ(m_watcher.notices[0].text, "上传白板文档失败!");
      EXPECT_EQ(m_watcher.notices[0].timeout, 5000u);
      g_Settings.FileServerPort = m_files.Port();
    } else {
      EXPECT_TRUE(m_watcher.notices.empty());
    }
  }
}

// A title the server's item record cannot carry (one-byte lengths) is not announced; the log says so.
TEST_F(WbTransferTest, AnOversizedTitleIsNotAnnouncedWithALogLine) {
  const std::string logPath = m_home.Path("list.log");
  CLogWriter log(LOG_TO_FILE, 3, logPath.c_str(), false);
  m_list.SetLog(&log);
  uint8_t compressed = 0;
  std::string folder;
  ASSERT_TRUE(m_list.StartSending(kPageId, 0xFFFFFFFF, 0, std::string(255, 't'), 800, 600, PageFiles(1), compressed,
                                  folder));
  ASSERT_TRUE(PumpUntil([&] { return m_list.SendingCount() == 0; }));
  EXPECT_TRUE(ShareCreates().empty());
  m_list.SetLog(nullptr);
  EXPECT_NE(ReadFile(logPath).find("is not announced"), std::string::npos);
}

// Each picture is reported, and the bar shows the share of pictures in place, while the next one
// is still on its way: the server holds each later picture's body until the test has seen that.
TEST_F(WbTransferTest, DownloadOfThreePicturesReportsEachAndTheBarShowsTheTotal) {
  std::vector<std::string> local;
  for (unsigned i = 0; i < 3; ++i) {
    m_files.AddWbPage(kConference, kFolder, i, Picture(4096, static_cast<char>('p' + i)));
    if (i > 0) {
      fakefs::HttpFault held;
      held.gated = true;
      m_files.SetHttpFault("/WBShare/1/" + kFolder + "/" + kFolder + std::to_string(i), held);
    }
    local.push_back(m_home.Path("got" + std::to_string(i)));
  }
  ASSERT_TRUE(m_list.StartReceiving("127.0.0.1", kPageId, 3, 0, local, kFolder.c_str()));
  ASSERT_EQ(m_list.ReceivingCount(), 1u);
  CWnd* shown = CWnd::GetActiveWindow();
  auto* dlg = dynamic_cast<CTransferDialog*>(shown);
  ASSERT_NE(dlg, nullptr);
  EXPECT_TRUE(dlg->IsWindowVisible());
  EXPECT_FALSE(dlg->GetDlgItem(IDCANCEL)->IsWindowVisible()) << "the download has no Cancel";
  const HWND hwnd = dlg->GetSafeHwnd();
  std::vector<int> bar;  // every position seen, which never goes back
  const auto sample = [&] {
    if (IsWindow(hwnd)) bar.push_back(dlg->GetProgressPos());
    return IsWindow(hwnd);
  };
  const struct {
    int bar;
    std::vector<uint32_t> arrived;
  } steps[] = {{33, {0}}, {66, {0, 1}}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.bar);
    ASSERT_TRUE(PumpUntil([&] { return !sample() || (bar.back() == step.bar && m_arrived == step.arrived); }));
    ASSERT_TRUE(IsWindow(hwnd)) << "the download ended while a picture was held";
    m_files.ReleaseFrames(1);
  }
  ASSERT_TRUE(PumpUntil([&] {
    sample();
    return m_list.ReceivingCount() == 0;
  }));
  EXPECT_EQ(m_arrived, (std::vector<uint32_t>{0, 1, 2}));
  for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(ReadFile(local[i]), Picture(4096, static_cast<char>('p' + i)));
  EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end()));
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_TRUE(m_watcher.notices.empty());
}

// Pictures that all arrive between two polls are still reported one by one, in order.
TEST_F(WbTransferTest, PicturesArrivingBetweenTwoPollsAreEachReported) {
  std::vector<std::string> local;
  for (unsigned i = 0; i < 3; ++i) {
    m_files.AddWbPage(kConference, kFolder, i, Picture(512, static_cast<char>('a' + i)));
    local.push_back(m_home.Path("quick" + std::to_string(i)));
  }
  ASSERT_TRUE(m_list.StartReceiving("127.0.0.1", kPageId, 3, 0, local, kFolder.c_str()));
  // No events are handled (so no poll runs) until the last picture is on disk.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ReadFile(local[2]) != Picture(512, 'c') && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(ReadFile(local[2]), Picture(512, 'c'));
  ASSERT_TRUE(PumpUntil([&] { return m_list.ReceivingCount() == 0; }));
  EXPECT_EQ(m_arrived, (std::vector<uint32_t>{0, 1, 2}));
}

TEST_F(WbTransferTest, AFailedDownloadShowsItsTextAndLeavesTheList) {
  const auto local = ServeThreePictures();
  fakefs::HttpFault missing;
  missing.status = 404;
  m_files.SetHttpFault("/WBShare/1/" + kFolder + "/" + kFolder + "1", missing);
  ASSERT_TRUE(m_list.StartReceiving("127.0.0.1", kPageId, 3, 0, local, kFolder.c_str()));
  ASSERT_TRUE(PumpUntil([&] { return m_list.ReceivingCount() == 0; }));
  ASSERT_EQ(m_watcher.notices.size(), 1u);
  EXPECT_EQ(m_watcher.notices[0].text, "下载白板文档失败!");
  EXPECT_EQ(m_watcher.notices[0].timeout, 5000u);
  EXPECT_EQ(std::find(m_arrived.begin(), m_arrived.end(), 2u), m_arrived.end()) << "no end report for a failure";
}

// Pictures a full disk cannot take: the first document that fails says so, with the folder and
// the reason; the next ones of that run end without a notice, until a picture has arrived again,
// after which a failure is told anew. Nothing is left of a picture that did not fit.
TEST_F(WbTransferTest, PicturesAFullDiskCannotTakeAreToldOnceForARunOfFailures) {
  std::string why;
  if (!CSmallDisk::Available(&why)) GTEST_SKIP() << why;
  CSmallDisk disk;
  ASSERT_TRUE(disk.Mount(m_home.Path("Temp"), 64 * 1024, &why)) << why;
  ASSERT_TRUE(disk.Fill(4096, &why)) << why;
  const std::string picture = Picture(20000, 'w');
  m_files.AddWbPage(kConference, kFolder, 0, picture);
  std::vector<std::pair<uint32_t, uint32_t>> arrived;
  m_list.SetPageDownloaded([&](uint32_t page, uint32_t index) { arrived.emplace_back(page, index); });
  const auto download = [&](uint32_t page, const char* name) {
    const std::vector<std::string> local = {disk.Folder() + "/" + name};
    EXPECT_TRUE(m_list.StartReceiving("127.0.0.1", page, 3, 0, local, kFolder.c_str()));
  };
  download(kPageId, "a0");
  download(kPageId + 1, "b0");  // waits for the first, and fails the same way
  ASSERT_TRUE(PumpUntil([&] { return m_list.ReceivingCount() == 0 && m_list.WaitingCount() == 0; }));
  const std::string told = PictureNotWrittenText(disk.Folder(), ENOSPC);
  ASSERT_EQ(m_watcher.notices.size(), 1u);
  EXPECT_EQ(m_watcher.notices[0].text, told);
  EXPECT_NE(told.find("\n" + disk.Folder() + "\n"), std::string::npos) << told;
  EXPECT_NE(told.find("磁盘空间不够"), std::string::npos) << told;

  disk.Free();
  download(kPageId + 2, "c0");
  ASSERT_TRUE(PumpUntil([&] { return m_list.ReceivingCount() == 0; }));
  EXPECT_EQ(arrived, (std::vector<std::pair<uint32_t, uint32_t>>{{kPageId + 2, 0}}));
  EXPECT_EQ(ReadFile(disk.Folder() + "/c0"), picture);
  EXPECT_EQ(m_watcher.notices.size(), 1u);

  ASSERT_TRUE(disk.Fill(4096, &why)) << why;
  download(kPageId + 3, "d0");
  ASSERT_TRUE(PumpUntil([&] { return m_list.ReceivingCount() == 0; }));
  ASSERT_EQ(m_watcher.notices.size(), 2u) << "a failure after a picture arrived is news";
  EXPECT_EQ(m_watcher.notices[1].text, told);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(disk.Folder())) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".filler", "c0"}));
}

// However many pages announce pictures, one download (one dialog, one connection) runs; the others
// wait in order, and one stopped while it waits never starts.
TEST_F(WbTransferTest, DownloadsRunOneAtATimeInTheOrderTheyCame) {
  for (unsigned i = 0; i < 3; ++i) m_files.AddWbPage(kConference, kFolder, i, Picture(700, static_cast<char>('k' + i)));
  std::vector<std::pair<uint32_t, uint32_t>> arrived;
  m_list.SetPageDownloaded([&](uint32_t page, uint32_t index) { arrived.emplace_back(page, index); });
  std::vector<std::vector<std::string>> local(3);
  for (uint32_t page = 0; page < 3; ++page) {
    for (unsigned i = 0; i < 3; ++i) local[page].push_back(m_home.Path("p" + std::to_string(page) + "_" + std::to_string(i)));
    ASSERT_TRUE(m_list.StartReceiving("127.0.0.1", kPageId + page, 3, 0, local[page], kFolder.c_str()));
  }
  EXPECT_EQ(m_list.ReceivingCount(), 1u);
  EXPECT_EQ(m_list.WaitingCount(), 2u);
  m_list.StopReceiving(kPageId + 1);
  EXPECT_EQ(m_list.WaitingCount(), 1u);
  ASSERT_TRUE(PumpUntil([&] { return m_list.ReceivingCount() == 0 && m_list.WaitingCount() == 0; }));
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {kPageId, 0}, {kPageId, 1}, {kPageId, 2}, {kPageId + 2, 0}, {kPageId + 2, 1}, {kPageId + 2, 2}};
  EXPECT_EQ(arrived, expected);
  for (unsigned i = 0; i < 3; ++i) {
    EXPECT_EQ(ReadFile(local[2][i]), Picture(700, static_cast<char>('k' + i)));
    EXPECT_FALSE(std::filesystem::exists(local[1][i])) << "the stopped page's pictures were fetched";
  }
  EXPECT_TRUE(m_watcher.notices.empty());
}

// A list torn down while a failed download's notice is still up: the dialog, which goes with its
// window later, reports nothing to the list that is gone.
TEST_F(WbTransferTest, AListGoneWhileAFailedDownloadShowsItsNoticeHearsNothingMore) {
  const auto local = ServeThreePictures();
  fakefs::HttpFault missing;
  missing.status = 404;
  m_files.SetHttpFault("/WBShare/1/" + kFolder + "/" + kFolder + "0", missing);
  auto list = std::make_unique<CWBFileDlgList>();
  ASSERT_TRUE(list->StartReceiving("127.0.0.1", kPageId, 3, 0, local, kFolder.c_str()));
  ASSERT_TRUE(list->StartReceiving("127.0.0.1", kPageId + 1, 3, 0, local, kFolder.c_str()));  // waits
  // Runs before the watcher answers the notice (every pass of the loop, where the watcher waits a
  // millisecond).
  QTimer teardown;
  teardown.setInterval(0);
  bool gone = false;
  QObject::connect(&teardown, &QTimer::timeout, [&] {
    if (!gone && dynamic_cast<CMessageBox*>(CWnd::GetActiveWindow())) {
      list.reset();
      gone = true;
    }
  });
  teardown.start();
  ASSERT_TRUE(PumpUntil([&] { return gone && m_watcher.notices.size() == 1; }));
  uitest::Advance(1000);
  teardown.stop();
  EXPECT_EQ(m_watcher.notices[0].text, "下载白板文档失败!");
  EXPECT_TRUE(m_files.WaitNoConnections()) << "the waiting download never started";
}

TEST_F(WbTransferTest, StopAndCloseAllStopEachTransferBeforeItsWindowGoes) {
  m_files.SetUploadHold(true);
  const auto local = ServeThreePictures();
  fakefs::HttpFault slow;
  slow.slowChunkMs = 300;  // the first picture trickles in while the list closes
  m_files.SetHttpFault("/WBShare/1/" + kFolder + "/" + kFolder + "0", slow);
  uint8_t compressed = 0;
  std::string folder;
  ASSERT_TRUE(m_list.StartSending(kPageId, 1, 0, "白板", 640, 480, PageFiles(2, kLargePicture), compressed, folder));
  ASSERT_TRUE(m_list.StartReceiving("127.0.0.1", kPageId + 1, 3, 0, local, kFolder.c_str()));
  ASSERT_TRUE(PumpUntil([&] { return m_files.OpenConnections() >= 2; }));
  m_list.StopSending(0xDEAD);
  m_list.StopReceiving(0xDEAD);
  EXPECT_EQ(m_list.SendingCount(), 1u) << "an unknown id changes nothing";
  EXPECT_EQ(m_list.ReceivingCount(), 1u);
  m_list.CloseAll();
  EXPECT_EQ(m_list.SendingCount(), 0u);
  EXPECT_EQ(m_list.ReceivingCount(), 0u);
  m_files.SetUploadHold(false);  // the held server reads again and finds the upload's connection closed
  EXPECT_TRUE(m_files.WaitWbClosed(1)) << "the upload's connection ended";
  EXPECT_TRUE(m_files.WaitNoConnections()) << "both connections ended";
  uitest::Advance(1000);
  EXPECT_TRUE(m_arrived.empty());
  EXPECT_TRUE(m_watcher.notices.empty());
  EXPECT_TRUE(ShareCreates().empty());
}

}  // namespace
