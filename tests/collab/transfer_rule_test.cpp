// The polling rule the four transfer dialogs share, and the converted-document upload's wait for
// its conversion result.
#include <memory>

#include "file_receiving_dlg.h"
#include "filerelay.h"
#include "ppt_file_sending_dlg.h"
#include "text_cp936.h"
#include "transfer_fixture.h"
#include "wb_file_receiving_dlg.h"
#include "wb_file_sending_dlg.h"

using namespace transfertest;

namespace {

CWinApp g_app("confdesk");
// Larger than the socket buffers: an upload the server does not read stays running.
constexpr size_t kLarge = 8u << 20;

// Records what the whiteboard dialogs report, and the bar at the moment of the report.
struct Reports : IWBTransferReport {
  std::vector<std::pair<std::string, int>> ends;
  std::vector<int> barAtEnd;
  void OnSendingDone(CDlgWBFileSending* dlg, int ok) override {
    ends.emplace_back("send", ok);
    barAtEnd.push_back(dlg->GetProgressPos());
  }
  void OnReceivingDone(CDlgWbFileReceiving* dlg, int ok) override {
    ends.emplace_back("recv", ok);
    barAtEnd.push_back(dlg->GetProgressPos());
  }
  void OnPageDownloaded(uint32_t, uint32_t) override {}
  void OnDialogGone(void*) override {}
};

// The file offer's dialog with the bar it had when the transfer ended.
class ProbeFileDlg : public CFileReceivingDlg {
 public:
  int* barAtEnd;
  explicit ProbeFileDlg(int* bar) : barAtEnd(bar) {}
  void ReportEnd(BOOL ok) override {
    *barAtEnd = GetProgressPos();
    CFileReceivingDlg::ReportEnd(ok);
  }
};

class TransferRuleTest : public TransferFixture {
 protected:
  // Starts the dialog's transfer: a hidden offer dialog, accepted at once.
  CFileReceivingDlg* StartFileReceive(uint32_t fileId, int* bar, const std::string& server = "127.0.0.1") {
    auto* dlg = new ProbeFileDlg(bar);
    EXPECT_TRUE(dlg->Create());
    dlg->m_strServer = server;
    dlg->m_nPort = g_Settings.FileServerPort;
    dlg->m_strFileName = "报告.txt";
    dlg->m_nTransferId = fileId;
    if (!dlg->StartReceive()) {
      dlg->DestroyWindow();
      return nullptr;
    }
    return dlg;
  }
  std::vector<std::string> Pictures(int n, size_t size = 2000) {
    std::vector<std::string> files;
    for (int i = 0; i < n; ++i) {
      files.push_back(m_home.Path("p" + std::to_string(i) + ".jpg"));
      WriteFile(files.back(), "\xFF\xD8\xFF" + std::string(size, 'q'));
    }
    return files;
  }
  std::string WebPage(size_t size = 3000) {
    const std::string page = m_home.Path("文档.htm");
    WriteFile(page, "<html>" + std::string(size, 'w') + "</html>");
    return page;
  }
  Reports m_reports;
};

// State 0 moves the bar; state 1 closes without moving it again and with no notice.
TEST_F(TransferRuleTest, DoneClosesWithoutMovingTheBarAgain) {
  m_files.SetRecvChunk(1000);
  m_files.SetRecvGate(true);
  const uint32_t id = m_files.AddFile(std::string(4000, 'd'));
  int barAtEnd = -1;
  CFileReceivingDlg* dlg = StartFileReceive(id, &barAtEnd);
  ASSERT_NE(dlg, nullptr);
  const HWND hwnd = dlg->GetSafeHwnd();
  m_files.ReleaseFrames(2);
  ASSERT_TRUE(PumpUntil([&] { return dlg->GetProgressPos() == 50; }));
  m_files.ReleaseFrames(2);
  int percent = 0;
  // Wait for the library to finish before the next poll, so that one poll sees state 1.
  for (int i = 0; i < 5000 && ZQFTP_GetFileRecvProgress(id, percent) == 0; ++i) usleep(1000);
  ASSERT_EQ(ZQFTP_GetFileRecvProgress(id, percent), 1);
  uitest::Advance(kTransferPollMs);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(barAtEnd, 50);
  EXPECT_TRUE(m_watcher.notices.empty());
  EXPECT_EQ(ZQFTP_GetFileRecvProgress(id, percent), -1) << "stopped and forgotten";
}

struct RuleCase {
  const char* name;
  // Starts the dialog against a failing server; false when the start itself failed.
  std::function<bool(TransferRuleTest*)> start;
  std::string notice;
};

// Any other state stops the transfer, shows the dialog's failure text for 5 s and closes it; a
// failed start shows "连接服务器失败!" (a receive folder that cannot take an offered file is told as
// such: file_offer_test).
TEST_F(TransferRuleTest, FailuresShowTheDialogsTextForFiveSeconds) {
  std::vector<HWND> made;
  int bar = 0;
  auto track = [&](CWnd* w) { made.push_back(w->GetSafeHwnd()); };
  const std::vector<std::pair<const char*, std::function<bool()>>> starts = {
      {"file offer: broken download", [&] {
         m_files.SetRecvFault(fakefs::RecvFault::CloseMidway);
         CFileReceivingDlg* d = StartFileReceive(m_files.AddFile(std::string(70000, 'x')), &bar);
         if (d) track(d);
         return d != nullptr;
       }},
      {"whiteboard download: missing page", [&] {
         auto* d = new CDlgWbFileReceiving(&m_reports);
         d->Create();
         track(d);
         const bool ok = d->StartReceive("127.0.0.1", 5, 3, 0, {m_home.Path("r0")}, "NOPE");
         if (!ok) d->DestroyWindow();
         return ok;
       }},
      {"whiteboard download: bad address", [&] {
         auto* d = new CDlgWbFileReceiving(&m_reports);
         d->Create();
         const bool ok = d->StartReceive("a b", 5, 3, 0, {m_home.Path("r0")}, "NOPE");
         if (!ok) d->DestroyWindow();
         return ok;
       }},
      {"whiteboard upload: refused slot", [&] {
         m_files.SetSendFault(fakefs::SendFault::BadStatus);
         auto* d = new CDlgWBFileSending(&m_reports);
         d->Create();
         const bool ok = d->StartSend(5, 1, 0, "t", 1, 1, Pictures(1));
         if (!ok) d->DestroyWindow();
         return ok;
       }},
      {"converted upload: refused slot", [&] {
         m_files.SetSendFault(fakefs::SendFault::BadStatus);
         auto* d = new CPPTFileSendingDlg("文档.ppt", 3);
         d->Create();
         d->SetTarget("127.0.0.1", g_Settings.FileServerPort, WebPage());
         const bool ok = d->StartUpload();
         if (!ok) d->DestroyWindow();
         return ok;
       }},
  };
  const char* const expected[] = {"接收文件报告.txt失败!", "下载白板文档失败!", "连接服务器失败!",
                                  "连接服务器失败!", "连接服务器失败!"};
  for (size_t i = 0; i < starts.size(); ++i) {
    SCOPED_TRACE(starts[i].first);
    m_watcher.notices.clear();
    made.clear();
    m_files.SetRecvFault(fakefs::RecvFault::None);
    m_files.SetSendFault(fakefs::SendFault::None);
    const bool started = starts[i].second();
    if (started) {
      ASSERT_EQ(made.size(), 1u);
      const HWND hwnd = made[0];
      ASSERT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));
    }
    ASSERT_EQ(m_watcher.notices.size(), 1u);
    EXPECT_EQ(m_watcher.notices[0].text, expected[i]);
    EXPECT_EQ(m_watcher.notices[0].timeout, 5000u);
  }
  EXPECT_TRUE(m_files.WaitNoConnections());
}

// A mid-transfer failure of the two uploads: their file server goes away while they wait.
TEST_F(TransferRuleTest, UploadsThatLoseTheServerShowTheirTexts) {
  auto serverThatHolds = [] {
    auto server = std::make_unique<fakefs::CFakeFileServer>();
    EXPECT_TRUE(server->Start());
    server->SetUploadHold(true);
    return server;
  };
  auto first = serverThatHolds();
  g_Settings.FileServerPort = first->Port();
  auto* wb = new CDlgWBFileSending(&m_reports);
  ASSERT_TRUE(wb->Create());
  ASSERT_TRUE(wb->StartSend(5, 1, 0, "t", 1, 1, Pictures(2, kLarge)));
  const HWND a = wb->GetSafeHwnd();
  first->Stop();
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(a); }));
  ASSERT_EQ(m_watcher.notices.size(), 1u);
  EXPECT_EQ(m_watcher.notices[0].text, "上传白板文档失败!");
  EXPECT_EQ(m_reports.ends, (std::vector<std::pair<std::string, int>>{{"send", 0}}));

  auto second = serverThatHolds();
  auto* web = new CPPTFileSendingDlg("文档.ppt", 3);
  ASSERT_TRUE(web->Create());
  web->SetTarget("127.0.0.1", second->Port(), WebPage(kLarge));
  BOOL webOk = -1;
  web->SetDoneCallback([&](CPPTFileSendingDlg*, BOOL ok) { webOk = ok; });
  ASSERT_TRUE(web->StartUpload());
  const HWND b = web->GetSafeHwnd();
  second->Stop();
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(b); }));
  ASSERT_EQ(m_watcher.notices.size(), 2u);
  EXPECT_EQ(m_watcher.notices[1].text, "发送文件文档.ppt失败!");
  EXPECT_EQ(webOk, FALSE);
}

// Result 0 shows "转换文档 %s 失败!" and reports failure; 1 uploads the page, whose URL and server
// path reach the owner; other values do nothing; a result for a dialog that is gone is dropped.
TEST_F(TransferRuleTest, ConversionResultDrivesTheUpload) {
  m_files.SetWebAck(ToCp936("http://127.0.0.1/share/文档.htm"), ToCp936("/share/文档"));
  struct Outcome {
    int calls = 0;
    BOOL ok = -1;
    std::string url, path;
  };
  auto make = [&](Outcome& out) {
    auto* d = new CPPTFileSendingDlg("文档.ppt", 3);
    EXPECT_TRUE(d->Create());
    d->SetTarget("127.0.0.1", g_Settings.FileServerPort, WebPage());
    d->SetDoneCallback([&out](CPPTFileSendingDlg* dlg, BOOL ok) {
      ++out.calls;
      out.ok = ok;
      out.url = dlg->m_strUrl;
      out.path = dlg->m_strServerPath;
    });
    return d;
  };

  Outcome failed;
  CPPTFileSendingDlg* d = make(failed);
  EXPECT_TRUE(d->IsWindowVisible());
  EXPECT_STREQ(d->GetStatusText(), "正在进行文档转换,请等待...");
  HWND hwnd = d->GetSafeHwnd();
  ::PostMessage(hwnd, WM_CONVERT_RESULT, 7, 0);
  uitest::Pump();
  EXPECT_TRUE(IsWindow(hwnd)) << "other values do nothing";
  ::PostMessage(hwnd, WM_CONVERT_RESULT, 0, 0);
  uitest::Pump();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(failed.calls, 1);
  EXPECT_EQ(failed.ok, FALSE);
  ASSERT_EQ(m_watcher.notices.size(), 1u);
  EXPECT_EQ(m_watcher.notices[0].text, "转换文档 文档.ppt 失败!");
  EXPECT_EQ(m_watcher.notices[0].timeout, 5000u);
  // Late: the handle is gone for good; the post is dropped.
  ::PostMessage(hwnd, WM_CONVERT_RESULT, 1, 0);
  uitest::Pump();
  EXPECT_EQ(failed.calls, 1);

  Outcome done;
  d = make(done);
  hwnd = d->GetSafeHwnd();
  ::PostMessage(hwnd, WM_CONVERT_RESULT, 1, 0);
  uitest::Pump();
  EXPECT_STREQ(d->GetStatusText(), "正在上传文件...");
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));
  EXPECT_EQ(done.calls, 1);
  EXPECT_EQ(done.ok, TRUE);
  EXPECT_EQ(done.url, "http://127.0.0.1/share/文档.htm");
  EXPECT_EQ(done.path, "/share/文档");
  EXPECT_EQ(m_watcher.notices.size(), 1u);
  EXPECT_EQ(m_files.WebUploads().size(), 1u);
}

}  // namespace
