// File offers: the question, its answer and time-out, the download into the receive folder under
// a reserved safe name, Cancel, every way a receive ends unfinished, a full disk, and the offer
// message's decoder.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "auto_dialog.h"
#include "file_receiving_dlg.h"
#include "filerelay.h"
#include "log_writer.h"
#include "paths.h"
#include "recv_target.h"
#include "server_messages.h"
#include "small_disk.h"
#include "transfer_fixture.h"

using namespace transfertest;
namespace fs = std::filesystem;

namespace {

CWinApp g_app("confdesk");

class FileOfferTest : public TransferFixture {
 protected:
  // The offer as it comes from the conference server, decoded and handed to the dialog as the
  // share manager does; nullptr when nothing is shown.
  CFileReceivingDlg* OfferFromServer(uint32_t sender, uint32_t fileId, const std::string& name) {
    EXPECT_TRUE(s_mcu->OfferFile(g_LoginInfo.ownUserId, sender, fileId, name));
    for (int i = 0; i < 100; ++i) {
      CDataBuffer* b = g_CommandManager.GetFull(5000);
      if (!b) break;
      ServerMessage m;
      const DecodeStatus status = DecodeServerMessage(b->GetData(), b->GetLength(), m);
      g_CommandManager.PutFree(b);
      if (status != DecodeStatus::Accepted || m.code != CMD_FILE_OFFER) continue;
      const auto& offer = std::get<FileOfferMsg>(m.body);
      return CFileReceivingDlg::Offer(g_LoginInfo.serverAddress.c_str(), g_Settings.FileServerPort, offer.fileName,
                                      offer.fileId, offer.senderId);
    }
    ADD_FAILURE() << "no offer arrived";
    return nullptr;
  }
  static CAutoDialog* Question(CFileReceivingDlg* dlg) {
    return dynamic_cast<CAutoDialog*>(CWnd::FromHandle(dlg->m_hQuestion));
  }
  // Offers the file and answers OK: the dialog, receiving (nullptr when nothing was offered).
  CFileReceivingDlg* Accept(uint32_t fileId, const std::string& name) {
    CFileReceivingDlg* dlg = OfferFromServer(kSenderId, fileId, name);
    if (!dlg) return nullptr;
    Question(dlg)->SendMessage(WM_COMMAND, IDOK);
    uitest::Pump();
    return dlg;
  }
  // Offers the file, answers OK and waits until the dialog is gone: the one notice it left.
  Notice AcceptedOfferNotice(uint32_t fileId, const std::string& name) {
    CFileReceivingDlg* dlg = OfferFromServer(kSenderId, fileId, name);
    if (!dlg) return {};
    const HWND hwnd = dlg->GetSafeHwnd();
    Question(dlg)->SendMessage(WM_COMMAND, IDOK);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));
    EXPECT_EQ(m_watcher.notices.size(), 1u);
    return m_watcher.notices.empty() ? Notice{} : m_watcher.notices[0];
  }
  std::string RecvFolder() const { return m_home.Path("RecvFile"); }
  // The names in a folder, sorted (the partial download's hidden file included).
  static std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(FileOfferTest, AnUnknownSenderShowsNothing) {
  EXPECT_EQ(OfferFromServer(99, m_files.AddFile("x"), "a.txt"), nullptr);
  uitest::Pump();
  EXPECT_EQ(dynamic_cast<CAutoDialog*>(CWnd::GetActiveWindow()), nullptr);
  EXPECT_FALSE(fs::exists(RecvFolder())) << "nothing is reserved for an offer nobody was asked about";
}

// OK fetches the file intact under the cleaned name; an existing file of that name is untouched.
TEST_F(FileOfferTest, AcceptedOfferArrivesIntactBesideAnExistingFileOfThatName) {
  std::string content(100000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + 3);
  const uint32_t id = m_files.AddFile(content);
  const std::string cleaned = SafeFileName("../../报告&.txt");
  ASSERT_EQ(cleaned.find('/'), std::string::npos);
  ASSERT_EQ(mkdir(RecvFolder().c_str(), 0700), 0);
  WriteFile(RecvFolder() + "/" + cleaned, "earlier");

  CFileReceivingDlg* dlg = OfferFromServer(kSenderId, id, "../../报告&.txt");
  ASSERT_NE(dlg, nullptr);
  CAutoDialog* question = Question(dlg);
  ASSERT_NE(question, nullptr);
  EXPECT_STREQ(question->m_strText, ("用户张三向你发送了文件" + cleaned + ",是否接收?").c_str());
  EXPECT_TRUE(question->m_textStatic.GetStyle() & SS_NOPREFIX) << "the names are shown as plain text";
  EXPECT_FALSE(dlg->IsWindowVisible()) << "the progress appears only after the answer";
  const HWND hwnd = dlg->GetSafeHwnd();

  question->SendMessage(WM_COMMAND, IDOK);
  uitest::Pump();
  ASSERT_TRUE(IsWindow(hwnd));
  EXPECT_TRUE(dlg->IsWindowVisible());
  EXPECT_STREQ(dlg->GetStatusText(), "正在接收文件...");
  EXPECT_EQ(CWnd::FromHandle(hwnd)->GetParent(), &m_main) << "owned by the main window, so shown above it";
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));

  const std::string target = RecvFolder() + "/" + fs::path(cleaned).stem().string() + " (1)" +
                             fs::path(cleaned).extension().string();
  EXPECT_EQ(ReadFile(target), content);
  EXPECT_EQ(ReadFile(RecvFolder() + "/" + cleaned), "earlier");
  EXPECT_TRUE(m_watcher.notices.empty());
  const auto log = m_files.RequestLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "RECVFILE conf=1 id=" + std::to_string(id)), log.end());
}

// A receive folder where no file can be made (a file stands where its parent should be): the user
// is told the file, the folder and why in the user's words, in a notice that stays until it is
// closed; the server is not asked for the file.
TEST_F(FileOfferTest, AReceiveFolderThatCannotTakeTheFileIsToldAsSuch) {
  WriteFile(m_home.Path("blocked"), "a file where the receive folder's parent should be");
  const std::string folder = m_home.Path("blocked") + "/RecvFile";
  g_Settings.RecvFilePath = folder + "/";
  const Notice notice = AcceptedOfferNotice(m_files.AddFile("x"), "a.txt");
  EXPECT_EQ(notice.text.rfind("接收文件a.txt失败!", 0), 0u) << notice.text;
  EXPECT_NE(notice.text.find("\n" + folder + "\n"), std::string::npos) << notice.text;
  EXPECT_NE(notice.text.find("路径中有一部分不是文件夹"), std::string::npos) << notice.text;
  EXPECT_EQ(notice.text.find("连接服务器失败"), std::string::npos) << notice.text;
  EXPECT_EQ(notice.timeout, kNoTimeout);
  EXPECT_TRUE(m_files.RequestLog().empty());
}

// An offered name too long for the folder is cut but keeps its extension, and the received file
// gets the mode any file made there gets (the process's umask), not the download's private one.
TEST_F(FileOfferTest, ALongNameKeepsItsExtensionAndTheFileTheFoldersMode) {
  const mode_t masks[] = {022, 002, 077};
  for (size_t i = 0; i < std::size(masks); ++i) {
    SCOPED_TRACE(masks[i]);
    const char letter = static_cast<char>('A' + i);
    const uint32_t id = m_files.AddFile("content " + std::to_string(i));
    const mode_t old = umask(masks[i]);
    CFileReceivingDlg* dlg = OfferFromServer(kSenderId, id, std::string(296, letter) + ".txt");
    ASSERT_NE(dlg, nullptr);
    const HWND hwnd = dlg->GetSafeHwnd();
    Question(dlg)->SendMessage(WM_COMMAND, IDOK);
    const bool done = PumpUntil([&] { return !IsWindow(hwnd); });
    umask(old);
    ASSERT_TRUE(done);
    const std::string landed = RecvFolder() + "/" + std::string(196, letter) + ".txt";
    EXPECT_EQ(ReadFile(landed), "content " + std::to_string(i));
    struct stat st {};
    ASSERT_EQ(stat(landed.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~masks[i]);
  }
}

TEST_F(FileOfferTest, NoAnswerWithinThirtySecondsRefuses) {
  CFileReceivingDlg* dlg = OfferFromServer(kSenderId, m_files.AddFile("x"), "a.txt");
  ASSERT_NE(dlg, nullptr);
  const HWND hwnd = dlg->GetSafeHwnd(), question = dlg->m_hQuestion;
  uitest::Advance(29999);
  EXPECT_TRUE(IsWindow(question));
  uitest::Advance(1);
  uitest::Pump();
  EXPECT_FALSE(IsWindow(question));
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_TRUE(m_files.RequestLog().empty());
  EXPECT_FALSE(fs::exists(RecvFolder() + "/a.txt"));
}

TEST_F(FileOfferTest, CancelStopsTheLibraryTransferAndDropsTheEmptyReservation) {
  m_files.SetRecvChunk(1000);
  m_files.SetRecvGate(true);
  const uint32_t id = m_files.AddFile(std::string(4000, 'z'));
  CFileReceivingDlg* dlg = Accept(id, "b.bin");
  ASSERT_NE(dlg, nullptr);
  const HWND hwnd = dlg->GetSafeHwnd();
  m_files.ReleaseFrames(2);
  ASSERT_TRUE(PumpUntil([&] { return dlg->GetProgressPos() == 50; })) << dlg->GetProgressPos();
  dlg->SendMessage(WM_COMMAND, IDCANCEL);
  uitest::Pump();
  EXPECT_FALSE(IsWindow(hwnd));
  int percent = 0;
  EXPECT_EQ(ZQFTP_GetFileRecvProgress(id, percent), -1) << "the library no longer holds the transfer";
  m_files.ReleaseFrames(10);  // the gated server notices the closed connection on its next write
  EXPECT_TRUE(m_files.WaitNoConnections());
  EXPECT_FALSE(fs::exists(RecvFolder() + "/b.bin"));
  EXPECT_TRUE(m_watcher.notices.empty());
}

// However a receive ends unfinished (Cancel: the test above), the receive folder is left as it
// was: neither the partial file nor the name reserved for the file stays (which would look like a
// received file, and push the next offer of that name to "b (1).bin"). A file that arrived whole
// stays, also when the window goes before a poll has seen it done.
TEST_F(FileOfferTest, AReceiveThatEndsUnfinishedLeavesTheReceiveFolderAsItWas) {
  ASSERT_EQ(mkdir(RecvFolder().c_str(), 0700), 0);
  WriteFile(RecvFolder() + "/kept.txt", "a file received before");
  const std::vector<std::string> before = Names(RecvFolder());
  // The dialog's owner: the main window, which closes on SIGTERM and after a lost connection.
  uitest::CSpyWnd* owner = nullptr;
  const auto waitGone = [](HWND dlg) { return PumpUntil([&] { return !IsWindow(dlg); }); };
  const struct Case {
    const char* what;
    fakefs::RecvFault fault;
    // How the receive ends, once two of its four pieces have arrived (fault None) or at once.
    std::function<void(CFileReceivingDlg*, HWND)> end;
    std::vector<std::string> after;  // besides the files there before
  } cases[] = {
      {"the main window closes", fakefs::RecvFault::None,
       [&](CFileReceivingDlg*, HWND hwnd) {
         owner->DestroyWindow();
         EXPECT_FALSE(IsWindow(hwnd)) << "the dialog went with its owner";
       },
       {}},
      {"the program ends", fakefs::RecvFault::None,
       [&](CFileReceivingDlg*, HWND hwnd) {
         ReleaseAllReceiveTargets();  // what the exit runs, windows or not
         EXPECT_FALSE(fs::exists(RecvFolder() + "/b.bin")) << "the reserved name outlives the program";
         owner->DestroyWindow();
         EXPECT_FALSE(IsWindow(hwnd));
       },
       {}},
      {"the connection to the file server is lost", fakefs::RecvFault::CloseMidway,
       [&](CFileReceivingDlg*, HWND hwnd) { EXPECT_TRUE(waitGone(hwnd)); }, {}},
      {"the file server refuses the file", fakefs::RecvFault::BadStatus,
       [&](CFileReceivingDlg*, HWND hwnd) { EXPECT_TRUE(waitGone(hwnd)); }, {}},
      {"the main window closes after the file arrived whole", fakefs::RecvFault::SizeZero,
       [&](CFileReceivingDlg* dlg, HWND hwnd) {
         // No poll runs here (the clock stands): the library has put the empty file in place.
         int percent = 0;
         for (int i = 0; i < 5000 && ZQFTP_GetFileRecvProgress(dlg->m_nTransferId, percent) == 0; ++i) usleep(1000);
         ASSERT_EQ(ZQFTP_GetFileRecvProgress(dlg->m_nTransferId, percent), 1);
         owner->DestroyWindow();
         EXPECT_FALSE(IsWindow(hwnd));
       },
       {"b.bin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uitest::CSpyWnd main;
    ASSERT_TRUE(main.CreateTop(CRect(0, 0, 800, 600), WS_OVERLAPPEDWINDOW | WS_VISIBLE));
    owner = &main;
    AfxGetApp()->m_pMainWnd = &main;
    m_files.SetRecvFault(c.fault);
    m_files.SetRecvChunk(1000);
    m_files.SetRecvGate(c.fault == fakefs::RecvFault::None);
    CFileReceivingDlg* dlg = Accept(m_files.AddFile(std::string(4000, 'z')), "b.bin");
    ASSERT_NE(dlg, nullptr);
    const HWND hwnd = dlg->GetSafeHwnd();
    if (c.fault == fakefs::RecvFault::None) {
      m_files.ReleaseFrames(2);
      ASSERT_TRUE(PumpUntil([&] { return dlg->GetProgressPos() == 50; })) << dlg->GetProgressPos();
    }
    c.end(dlg, hwnd);
    AfxGetApp()->m_pMainWnd = &m_main;
    m_files.SetRecvGate(false);  // the server notices the closed connection on its next write
    EXPECT_TRUE(m_files.WaitNoConnections());
    std::vector<std::string> expected = before;
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(RecvFolder()), expected);
    // Each way starts from the same folder.
    for (const std::string& name : Names(RecvFolder()))
      if (std::find(before.begin(), before.end(), name) == before.end()) fs::remove(RecvFolder() + "/" + name);
  }
}

// A file the disk cannot take: the notice names the file, the receive folder and the reason in
// the user's words, and stays until it is closed; the folder is left as it was.
TEST_F(FileOfferTest, AFileTheDiskCannotTakeIsToldWithItsFolderAndLeavesNothing) {
  std::string why;
  if (!CSmallDisk::Available(&why)) GTEST_SKIP() << why;
  CSmallDisk disk;
  ASSERT_TRUE(disk.Mount(RecvFolder(), 64 * 1024, &why)) << why;
  ASSERT_TRUE(disk.Fill(8192, &why)) << why;
  const std::vector<std::string> before = Names(RecvFolder());
  const Notice notice = AcceptedOfferNotice(m_files.AddFile(std::string(100000, 'f')), "full.bin");
  EXPECT_EQ(notice.text.rfind("接收文件full.bin失败!", 0), 0u) << notice.text;
  EXPECT_NE(notice.text.find("\n" + RecvFolder() + "\n"), std::string::npos) << notice.text;
  EXPECT_NE(notice.text.find("磁盘空间不够"), std::string::npos) << notice.text;
  EXPECT_EQ(notice.timeout, kNoTimeout);
  EXPECT_EQ(Names(RecvFolder()), before);
}

// Names another member sends: each lands inside the receive folder as one component, and a file
// already there under that name is never replaced.
TEST(ReceiveTarget, EveryOfferedNameLandsInsideTheFolderWithoutReplacingAFile) {
  CScratchFolder home{"session-test"};
  const std::string folder = home.Path("Recv") + "/";
  const std::string gbk = "\xB1\xA8\xB8\xE6.txt";  // CP936 bytes the decoder could not read as UTF-8
  const char* const names[] = {"../../x", "/etc/passwd", "C:\\a\\b.txt", "a/b", "..", "", "名单.txt", "a\x01\nb\x7f.txt"};
  std::vector<std::string> offered(std::begin(names), std::end(names));
  offered.push_back(gbk);
  offered.push_back(std::string(300, 'n') + ".txt");
  for (const std::string& name : offered) {
    SCOPED_TRACE(name);
    const std::string first = ReserveReceiveTarget(folder, name);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(fs::path(first).parent_path(), fs::path(home.Path("Recv")));
    const std::string leaf = fs::path(first).filename().string();
    EXPECT_EQ(leaf.find('/'), std::string::npos);
    EXPECT_NE(leaf, "..");
    EXPECT_NE(leaf[0], '.');
    EXPECT_LE(leaf.size(), 255u);
    for (unsigned char c : leaf) EXPECT_GE(c, 0x20) << "no control characters";
    std::ofstream(first) << "kept";
    const std::string second = ReserveReceiveTarget(folder, name);
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second, first);
    EXPECT_EQ(fs::path(second).parent_path(), fs::path(home.Path("Recv")));
    EXPECT_EQ(ReadFile(first), "kept");
  }
}

TEST(ReceiveTarget, NumberedNamesKeepTheExtensionAndASymlinkIsNeverFollowed) {
  CScratchFolder home{"session-test"};
  const std::string folder = home.Path("Recv");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(symlink(home.Path("outside").c_str(), (folder + "/r.txt").c_str()), 0);
  EXPECT_EQ(ReserveReceiveTarget(folder, "r.txt"), folder + "/r (1).txt");
  EXPECT_EQ(ReserveReceiveTarget(folder, "r.txt"), folder + "/r (2).txt");
  EXPECT_FALSE(fs::exists(home.Path("outside")));
}

// A CMD_FILE_OFFER whose length does not match its name length is dropped with its code logged.
TEST(FileOfferMessage, AWrongLengthIsDroppedWithTheCodeLogged) {
  CScratchFolder home{"session-test"};
  const std::string logPath = home.Path("decode.log");
  BYTE bytes[24] = {0x18, 0x08};
  bytes[16] = 5;  // a five-byte name, but only four bytes follow
  ServerMessage m;
  {
    CLogWriter log(LOG_TO_FILE, 3, logPath.c_str(), false);
    EXPECT_EQ(DecodeServerMessage(bytes, sizeof bytes, m, &log), DecodeStatus::Rejected);
  }
  const std::string text = ReadFile(logPath);
  EXPECT_TRUE(text.find("0x818") != std::string::npos || text.find("CMD_FILE_OFFER") != std::string::npos) << text;
}

}  // namespace
