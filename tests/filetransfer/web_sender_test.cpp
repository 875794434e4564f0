// Web page upload: the page, its parts folder, the names on the wire and the server's answer.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "filerelay.h"
#include "text_cp936.h"
#include "transfer_fixture.h"

namespace {

const char* kHost = "127.0.0.1";
using WebSendTest = TransferTest;
using fakefs::SendFault;

// Starts, waits for the end, stops, and waits for the server to see the connection end.
int SendWeb(fakefs::CFakeFileServer& server, const std::string& page, uint32_t* handleOut = nullptr) {
  uint32_t handle = 0;
  // 0 stands for a refused start here, and for a timeout when it comes from WaitState below.
  if (!ZQFTP_StartSendWebFile(kHost, server.Port(), 9, page.c_str(), handle)) return 0;
  if (handleOut) *handleOut = handle;
  int percent = 0;
  const int state = TransferTest::WaitState([&] { return ZQFTP_GetWebFileSendProgress(handle, percent); });
  if (state == 1) {
    EXPECT_EQ(percent, 100);
  }
  // This ends the local side only. A test that reads the server's record afterwards calls
  // WaitWebClosed first, as NamesOnTheWire does.
  ZQFTP_StopSendWebFile(handle);
  return state;
}

TEST_F(WebSendTest, PageAndRegularPartsArriveAndTheAnswerIsConverted) {
  const std::string page = WriteFile("page.htm", "<html>page</html>");
  WriteFile("page.files/a.css", "body{}");
  WriteFile("page.files/b.png", RandomBytes(70000, 12));
  // The subfolder, the symbolic link and the pipe must all be skipped, which leaves exactly two
  // parts to send: only regular files directly inside the parts folder count.
  WriteFile("page.files/sub/inner.txt", "not sent");
  std::filesystem::create_symlink(page, Path("page.files/link.htm"));
  ASSERT_EQ(mkfifo(Path("page.files/pipe").c_str(), 0600), 0);  // would block a reader for ever
  // The server answers in CP936 and the library hands the text out as UTF-8, so the checks below
  // compare with plain literals.
  m_server.SetWebAck(ToCp936("http://srv/网页/page.htm"), ToCp936("D:\\web\\网页"));

  uint32_t handle = 0;
  ASSERT_EQ(ZQFTP_StartSendWebFile(kHost, m_server.Port(), 9, page.c_str(), handle), 1);
  std::string url, path;
  // The address can be read straight after the start, with no polling, so the start itself must
  // have waited for the server's answer.
  const int urlLength = ZQFTP_GetWebFileUrl(handle, url);
  EXPECT_EQ(urlLength, static_cast<int>(url.size()));
  EXPECT_EQ(url, "http://srv/网页/page.htm");
  EXPECT_GT(ZQFTP_GetWebFileSrvPath(handle, path), 0);
  EXPECT_EQ(path, "D:\\web\\网页");
  int percent = 0;
  EXPECT_EQ(WaitState([&] { return ZQFTP_GetWebFileSendProgress(handle, percent); }), 1);
  ZQFTP_StopSendWebFile(handle);
  // After the stop the handle is gone and there is no address to return.
  EXPECT_EQ(ZQFTP_GetWebFileUrl(handle, url), 0);
  ASSERT_TRUE(m_server.WaitWebClosed(1));
  const fakefs::WebUpload up = m_server.WebUploads().at(0);
  EXPECT_EQ(up.conferenceId, 9u);
  EXPECT_EQ(up.extension, "htm");
  EXPECT_EQ(up.folderName, "page.files");
  // The announced size is the byte count of the page: 6 for the opening tag, 4 for the text and 7
  // for the closing tag make 17.
  EXPECT_EQ(up.pageSize, 17u);
  EXPECT_EQ(up.page, "<html>page</html>");
  ASSERT_EQ(up.extras.size(), 2u);
  EXPECT_EQ(up.extras[0].first, "a.css");
  EXPECT_EQ(up.extras[0].second, "body{}");
  EXPECT_EQ(up.extras[1].first, "b.png");
  EXPECT_EQ(up.extras[1].second, ReadFile(Path("page.files/b.png")));
  // The sizes are announced separately from the data and must match the parts in the same order, 6
  // bytes for a.css and 70000 for b.png.
  EXPECT_EQ(up.extraSizes, (std::vector<uint32_t>{6, 70000}));
}

TEST_F(WebSendTest, NamesOnTheWire) {
  // The extension goes out without its dot, and "htm" replaces one that is absent or has 12
  // characters, while one of 9 is kept. The folder is the name without its extension plus
  // ".files", converted to CP936.
  const struct {
    const char* file;
    std::string extension;
    std::string folder;
  } cases[] = {
      {"plain.htm", "htm", "plain.files"},
      {"noext", "htm", "noext.files"},
      {"long.abcdefghijkl", "htm", "long.files"},  // 12 characters
      {"nine.abcdefghi", "abcdefghi", "nine.files"},
      {"文档.html", "html", ToCp936("文档.files")},
  };
  size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string page = WriteFile(c.file, "x");
    EXPECT_EQ(SendWeb(m_server, page), 1);
    ASSERT_TRUE(m_server.WaitWebClosed(++n));
    const fakefs::WebUpload up = m_server.WebUploads().back();
    EXPECT_EQ(up.extension, c.extension);
    EXPECT_EQ(up.folderName, c.folder);
    EXPECT_TRUE(up.extras.empty());  // no parts folder: the head and the data only
    EXPECT_EQ(up.page, "x");
  }
}

TEST_F(WebSendTest, HandlesCountFromZeroAndRefusedStartsLeaveNothing) {
  const std::string page = WriteFile("p.htm", "x");
  // Two equal start values could not pass the check for consecutive handles unless the library
  // wrote at least one of them.
  uint32_t first = 99, second = 99;
  EXPECT_EQ(SendWeb(m_server, page, &first), 1);
  EXPECT_EQ(SendWeb(m_server, page, &second), 1);
  EXPECT_EQ(second, first + 1);

  // Each answer is bad in its own way. The explicit length 11 keeps the NUL and the y behind it in
  // the string, and 0x7F cannot follow the lead byte 0x81 in CP936.
  const struct {
    const char* name;
    std::string url;
    SendFault fault;
  } refused[] = {
      {"wrong ack length", "http://x/", SendFault::WrongAckLength},
      {"bad status", "http://x/", SendFault::BadStatus},
      {"control byte in the URL", "http://x/\r\nHost: evil", SendFault::None},
      {"NUL in the URL", std::string("http://x/\0y", 11), SendFault::None},
      {"not CP936", "http://x/\x81\x7F", SendFault::None},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    m_server.SetSendFault(c.fault);
    m_server.SetWebAck(c.url, "/srv");
    uint32_t handle = 0;
    EXPECT_EQ(ZQFTP_StartSendWebFile(kHost, m_server.Port(), 9, page.c_str(), handle), 0);
    std::string error;
    EXPECT_GT(ZQFTP_GetLastError(error), 0);
  }
  // A refused start took no handle: the next one continues the count.
  m_server.SetSendFault(SendFault::None);
  m_server.SetWebAck("http://x/", "/srv");
  uint32_t third = 0;
  EXPECT_EQ(SendWeb(m_server, page, &third), 1);
  EXPECT_EQ(third, second + 1);
  // A page name CP936 cannot hold fails before anything is sent.
  const std::string emoji = WriteFile("\xF0\x9F\x98\x80.htm", "x");
  // The log already holds the earlier uploads, so the check compares its length before and after
  // instead of expecting it empty.
  const size_t logged = m_server.RequestLog().size();
  uint32_t handle = 0;
  EXPECT_EQ(ZQFTP_StartSendWebFile(kHost, m_server.Port(), 9, emoji.c_str(), handle), 0);
  EXPECT_EQ(m_server.RequestLog().size(), logged);
}

TEST_F(WebSendTest, FilesThatShrinkOrVanishAfterTheStartFailTheUpload) {
  const struct {
    const char* name;
    bool truncatePage;
  } cases[] = {{"page ends before its size", true}, {"part vanished", false}};
  size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The page is far larger than the socket buffers, so the sender blocks while the server holds.
    const std::string page = WriteFile("big.htm", RandomBytes(16 << 20, 13));
    WriteFile("big.files/part.css", "part");
    // The hold must be in place before the start; otherwise the sender could finish with the files
    // before they are changed.
    m_server.SetUploadHold(true);
    uint32_t handle = 0;
    ASSERT_EQ(ZQFTP_StartSendWebFile(kHost, m_server.Port(), 9, page.c_str(), handle), 1);
    if (c.truncatePage) {
      // Cuts the page from 16 MiB to 1 MiB after its size has been announced, so the sender
      // reaches the end of the file too early.
      ASSERT_EQ(truncate(page.c_str(), 1 << 20), 0);
    } else {
      // The part was there when the start listed the folder, but the sender is still held up in
      // the page and has yet to read it.
      std::filesystem::remove(Path("big.files/part.css"));
    }
    // Only now may the sender go on and meet the changed files.
    m_server.SetUploadHold(false);
    int percent = 0;
    EXPECT_EQ(WaitState([&] { return ZQFTP_GetWebFileSendProgress(handle, percent); }), -1);
    ZQFTP_StopSendWebFile(handle);
    ASSERT_TRUE(m_server.WaitWebClosed(++n));
  }
}

}  // namespace

namespace {

TEST_F(WebSendTest, StopEndsASenderBlockedOnAFullConnection) {
  const std::string page = WriteFile("big.htm", RandomBytes(16 << 20, 14));
  m_server.SetUploadHold(true);  // the server reads nothing: the sender blocks once the buffers fill
  uint32_t handle = 0;
  ASSERT_EQ(ZQFTP_StartSendWebFile(kHost, m_server.Port(), 9, page.c_str(), handle), 1);
  int percent = 0;
  int last = -1;
  // Wait until the progress stops moving (the sender is blocked in its send).
  for (int i = 0; i < 200; ++i) {
    ZQFTP_GetWebFileSendProgress(handle, percent);
    // Two equal readings 20 ms apart count as blocked. The test for more than 0 keeps a sender
    // that has not begun from looking stalled; the loop gives up after about 4 seconds.
    if (percent == last && percent > 0) break;
    last = percent;
    usleep(20000);
  }
  EXPECT_LT(percent, 100);
  // The one thread is the sender, still alive inside its send.
  EXPECT_EQ(ThreadCount(), 1);
  ZQFTP_StopSendWebFile(handle);
  // Checked straight after the stop, so the stop must wake the blocked thread and wait for its
  // end.
  EXPECT_EQ(ThreadCount(), 0);
  EXPECT_EQ(ZQFTP_GetWebFileSendProgress(handle, percent), -1);
  // The server has to read again to notice that the connection has ended.
  m_server.SetUploadHold(false);
  EXPECT_TRUE(m_server.WaitWebClosed(1));
}

}  // namespace
