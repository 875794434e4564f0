// The share manager: a document converted by the real docpress, uploaded to the fake file server
// and listed; one share at a time; a missing, failing, hanging or stopped converter lists nothing;
// no result block is left behind in any case.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

#include "command_codes.h"
#include "docshare_fixture.h"
#include "docshare_resources.h"
#include "ppt_file_sending_dlg.h"
#include "share_memory.h"
#include "text_cp936.h"
#include "ui_test_support.h"
#include "wire_text.h"

using namespace docsharetest;
namespace fs = std::filesystem;

namespace {

CWinApp g_app("confdesk");

// Every file in the block folder (the test's own).
std::vector<std::string> BlockFiles() {
  std::vector<std::string> out;
  const std::string folder = CShareMemory::GetBlockFolder();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    out.push_back(e.path().filename().string());
  return out;
}

class DocShareManagerTest : public DocShareFixture {
 protected:
  void SetUp() override {
    DocShareFixture::SetUp();
    m_manager.SetNotices(&m_notices);
    m_manager.SetConverter(DOCPRESS_PATH);
    m_manager.SetConvertTimeoutMs(20000);
    setenv("CONFDESK_HOME", m_home.Path("home").c_str(), 1);
    // Result blocks go to a private folder of this test (other programs use the user's own).
    const std::string run = m_home.Path("run");
    ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
    const char* old = getenv("XDG_RUNTIME_DIR");
    m_oldRuntime = old ? old : "";
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("CONFDESK_HOME");
    if (m_oldRuntime.empty()) unsetenv("XDG_RUNTIME_DIR");
    else setenv("XDG_RUNTIME_DIR", m_oldRuntime.c_str(), 1);
    DocShareFixture::TearDown();
  }
  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = m_home.Path(name);
    transfertest::WriteFile(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0700);
    return path;
  }
  std::string m_oldRuntime;
  bool WaitUploadEnd() {
    return PumpUntil([&] { return m_manager.m_pUploadDlg == nullptr && !m_manager.IsConverting(); }, 30000);
  }
};

TEST_F(DocShareManagerTest, ExtensionIsLowerCaseLettersAndDigitsAtMostNine) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b/Report.TXT", ".txt"},       {"/a/x.tar.GZ", ".gz"},   {"/a/noext", "."},
      {"/a.d/noext", "."},               {"/a/b.m-p;3", ".mp3"},   {"/a/b.ABCDEFGHIJKL", ".abcdefghi"},
      {"/a/b.\"$(rm)\"", ".rm"},
  };
  for (const auto& [path, ext] : cases) EXPECT_EQ(DocumentExtension(path), ext) << path;
}

// A .txt whose folder and name hold spaces, quotes and a leading '-' is converted, uploaded and
// listed: list 0, a document, kind 1, the name less its extension, the server path and the URL.
TEST_F(DocShareManagerTest, AGoodShareIsConvertedUploadedAndListed) {
  const std::string folder = m_home.Path("my \"docs\" $(x)");
  fs::create_directories(folder);
  const std::string path = folder + "/-it's 报告.TXT";
  transfertest::WriteFile(path, "第一行\nline <two> & more\n");
  m_files.SetWebAck("http://127.0.0.1/share/7/page.htm", "/share/7/page");

  ASSERT_TRUE(m_manager.ShareDocumentFile(10, path));
  ASSERT_NE(m_manager.m_pUploadDlg, nullptr);
  EXPECT_EQ(m_manager.m_strExt, ".txt");
  EXPECT_EQ(m_manager.m_strDocName, "-it's 报告");
  EXPECT_EQ(m_manager.m_strPagePath, m_home.Path("home") + "/Temp/Files.htm");
  ASSERT_TRUE(WaitUploadEnd());
  EXPECT_EQ(m_manager.GetLastOutcome(), DocConvertOutcome::Converted);

  // The terminal is done once it has sent the page; the server's thread may still be reading it.
  ASSERT_TRUE(m_files.WaitWebClosed(1, 30000));
  const auto uploads = m_files.WebUploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_NE(uploads[0].page.find("line &lt;two&gt; &amp; more"), std::string::npos) << uploads[0].page;
  const auto sent = Sent({CMD_SHARE_CREATE});
  ASSERT_EQ(sent.size(), 1u);
  const auto& m = sent[0];
  EXPECT_EQ(m[2], 0);
  EXPECT_EQ(m[3], kShareNodeDocument);
  EXPECT_EQ(fakemcu::GetU32(m, 4), 10u);
  EXPECT_EQ(m[8], kShareKindStored);
  std::string name;
  ASSERT_TRUE(Utf8ToCp936("-it's 报告", name));
  const std::string path2 = "/share/7/page", url = "http://127.0.0.1/share/7/page.htm";
  ASSERT_EQ(m[16], name.size() + 1);
  ASSERT_EQ(fakemcu::GetU16(m, 18), path2.size() + 1);
  ASSERT_EQ(fakemcu::GetU16(m, 20), url.size() + 1);
  const std::string strings(m.begin() + 24, m.end());
  EXPECT_EQ(strings, name + '\0' + path2 + '\0' + url + '\0') << "name, server path, URL";
  EXPECT_EQ(BlockFiles(), std::vector<std::string>{});
  EXPECT_TRUE(m_watcher.notices.empty());
}

TEST_F(DocShareManagerTest, ASecondShareWhileOneRunsIsRefused) {
  m_manager.SetConverter(Script("slow", "exec sleep 30"));
  const std::string path = m_home.Path("a.txt");
  transfertest::WriteFile(path, "a");
  ASSERT_TRUE(m_manager.ShareDocumentFile(10, path));
  EXPECT_FALSE(m_manager.ShareDocumentFile(10, path));
  EXPECT_FALSE(m_manager.ShareNewDocument(10));
  EXPECT_EQ(m_notices.texts, (std::vector<std::string>(2, "对不起,正在进行的文档传输还没有完成!")));
  m_manager.StopUpload();
}

// A converter that is missing, fails, reports nothing or hangs past the time-out: "转换文档 %s 失败!",
// nothing listed, no block left.
TEST_F(DocShareManagerTest, AFailedConversionListsNothing) {
  const std::string path = m_home.Path("doc.txt");
  transfertest::WriteFile(path, "x");
  struct Case {
    const char* what;
    std::string converter;
    DocConvertOutcome outcome;
  };
  const Case cases[] = {
      {"missing", m_home.Path("no-such-docpress"), DocConvertOutcome::NotStarted},
      {"fails", Script("fails", "exit 1"), DocConvertOutcome::Failed},
      {"says nothing", Script("quiet", "exit 0"), DocConvertOutcome::Failed},
      {"hangs", Script("hangs", "exec sleep 30"), DocConvertOutcome::TimedOut},
      {"unsupported", DOCPRESS_PATH, DocConvertOutcome::Failed},
  };
  for (const Case& c : cases) {
    m_watcher.notices.clear();
    m_manager.SetConverter(c.converter);
    m_manager.SetConvertTimeoutMs(c.outcome == DocConvertOutcome::TimedOut ? 300 : 20000);
    const std::string source = std::string(c.what) == "unsupported" ? m_home.Path("doc.xyz") : path;
    transfertest::WriteFile(source, "x");
    ASSERT_TRUE(m_manager.ShareDocumentFile(10, source)) << c.what;
    ASSERT_TRUE(WaitUploadEnd()) << c.what;
    EXPECT_EQ(m_manager.GetLastOutcome(), c.outcome) << c.what;
    ASSERT_TRUE(PumpUntil([&] { return !m_watcher.notices.empty(); })) << c.what;
    EXPECT_EQ(m_watcher.notices[0].text, "转换文档 doc 失败!") << c.what;
    EXPECT_EQ(BlockFiles(), std::vector<std::string>{}) << c.what;
  }
  EXPECT_TRUE(Sent({CMD_SHARE_CREATE}).empty());
  EXPECT_TRUE(m_files.WebUploads().empty());
}

// Losing data control stops the share: the dialog closes and docpress (with its group) is killed.
TEST_F(DocShareManagerTest, StopUploadKillsTheRunningConverter) {
  const std::string pidFile = m_home.Path("pid");
  m_manager.SetConverter(Script("hang", "echo $$ > '" + pidFile + "'\nexec sleep 30"));
  const std::string path = m_home.Path("a.txt");
  transfertest::WriteFile(path, "a");
  ASSERT_TRUE(m_manager.ShareDocumentFile(10, path));
  const HWND dialog = m_manager.m_hUploadWnd;
  ASSERT_TRUE(PumpUntil([&] { return !transfertest::ReadFile(pidFile).empty(); }));
  const pid_t pid = std::stoi(transfertest::ReadFile(pidFile));
  ASSERT_EQ(::kill(pid, 0), 0);

  // The dispatcher's data-control loss calls the manager's StopUpload.
  m_manager.StopUpload();
  EXPECT_FALSE(m_manager.IsConverting());
  EXPECT_EQ(m_manager.GetLastOutcome(), DocConvertOutcome::Stopped);
  EXPECT_EQ(m_manager.m_pUploadDlg, nullptr);
  EXPECT_FALSE(::IsWindow(dialog));
  EXPECT_NE(::kill(pid, 0), 0) << "docpress is gone";
  EXPECT_EQ(BlockFiles(), std::vector<std::string>{});
  uitest::Pump();
  EXPECT_TRUE(m_watcher.notices.empty());
}

// Cancel in the dialog while docpress runs ends the conversion too; a new share can start.
TEST_F(DocShareManagerTest, CancelWhileConvertingEndsTheConverterAndFreesTheManager) {
  m_manager.SetConverter(Script("hang", "exec sleep 30"));
  const std::string path = m_home.Path("a.txt");
  transfertest::WriteFile(path, "a");
  ASSERT_TRUE(m_manager.ShareDocumentFile(10, path));
  m_manager.m_pUploadDlg->SendMessage(WM_COMMAND, IDCANCEL);
  uitest::Pump();
  EXPECT_EQ(m_manager.m_pUploadDlg, nullptr);
  EXPECT_FALSE(m_manager.IsConverting());
  m_manager.SetConverter(DOCPRESS_PATH);
  ASSERT_TRUE(m_manager.ShareDocumentFile(10, path));
  ASSERT_TRUE(WaitUploadEnd());
  EXPECT_EQ(Sent({CMD_SHARE_CREATE}).size(), 1u);
}

// "新建文档" on a web folder: the chooser's file is shared.
TEST_F(DocShareManagerTest, TheTreesNewDocumentSharesTheChosenFile) {
  const std::string path = m_home.Path("notes.txt");
  transfertest::WriteFile(path, "n");
  std::string filter;
  CScopedStdDialogHandler choose([&](const StdDialogRequest& r, StdDialogAnswer& a) {
    filter = r.filter;
    a.result = IDOK;
    a.path = path;
  });
  Created(ItemRecord(10, 0, 1, 0xFFFFFFFF, 1, "web"));
  m_tree.OnListComplete();
  m_tree.EnableEdit(TRUE);
  CRect r;
  ASSERT_TRUE(m_tree.GetItemRect(Node(10), &r, TRUE));
  static UINT choice = ID_SHARE_NEW_DOCUMENT;
  SetPopupMenuDriverForTest([](HMENU menu) {
    int visible = 0;  // separators do not count
    for (const MenuItemData& item : menu->items) {
      if (item.id == choice) return visible;
      if (!(item.flags & MF_SEPARATOR)) ++visible;
    }
    return -1;
  });
  m_tree.ShowContextMenu(r.CenterPoint());
  SetPopupMenuDriverForTest(nullptr);
  uitest::Pump();
  ASSERT_NE(m_manager.m_pUploadDlg, nullptr);
  EXPECT_EQ(m_manager.m_pUploadDlg->m_strDocumentName, "notes");
  EXPECT_EQ(m_manager.m_pUploadDlg->m_nFolderId, 10u);
  EXPECT_NE(filter.find("*.doc;*.ppt;*.xls;*.txt"), std::string::npos);
  ASSERT_TRUE(WaitUploadEnd());
  EXPECT_EQ(Sent({CMD_SHARE_CREATE}).size(), 1u);
}

}  // namespace
