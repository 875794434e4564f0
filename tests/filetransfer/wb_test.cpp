// Whiteboard pages: upload over the framed port (compressed unless the first page is a JPEG) and
// download over HTTP from the fake, with the fake's faults.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "filerelay.h"
#include "framed_peer.h"
#include "gzip_file.h"
#include "transfer_fixture.h"
#include "wb_folder.h"

namespace {

const char* kHost = "127.0.0.1";
constexpr int kConf = 7;

class WBTest : public TransferTest {
 protected:
  std::string HttpHost() const { return "127.0.0.1:" + std::to_string(m_server.HttpPort()); }
  // The folder name appears twice, as directory and as page prefix: PagePath("F", 1) gives
  // "/WBShare/7/F/F1".
  std::string PagePath(const std::string& folder, unsigned i) const {
    return "/WBShare/" + std::to_string(kConf) + "/" + folder + "/" + folder + std::to_string(i);
  }

  // Uploads the pages; the handle stays running until StopSendWB.
  int Upload(const std::vector<std::string>& pages, uint8_t* compressed, uint32_t* handle) {
    // These are borrowed pointers into the strings of pages, which stay alive in the caller for
    // the whole call.
    std::vector<const char*> names;
    for (const auto& p : pages) names.push_back(p.c_str());
    return ZQFTP_StartSendWBFile(kHost, m_server.Port(), kConf, 3, names.data(), static_cast<uint16_t>(names.size()),
                                 *compressed, *handle);
  }

  // Downloads into the files; the final state (the transfer stopped afterwards).
  int Download(const std::vector<std::string>& files, const std::string& folder, uint8_t compressed,
               int* page = nullptr, int* pagePercent = nullptr, int* total = nullptr) {
    std::vector<const char*> names;
    for (const auto& f : files) names.push_back(f.c_str());
    uint32_t handle = 0;
    // A refused start returns 0, the same value WaitState gives on a timeout. The tests that
    // expect 0 therefore also check the request log to show that nothing was sent.
    if (!ZQFTP_StartRecvWBFile(HttpHost().c_str(), m_server.Port(), kConf, 3, compressed, names.data(),
                               static_cast<uint16_t>(names.size()), folder.c_str(), handle))
      return 0;
    // The progress values start at -1, so a caller that compares them with 0 or more sees whether
    // the library filled them in.
    int p = -1, pp = -1, t = -1;
    const int state = WaitState([&] { return ZQFTP_GetWBFileRecvProgress(handle, p, pp, t); });
    // The stop comes after the final state has been read, since a stopped handle reports -1
    // whatever its transfer achieved.
    ZQFTP_StopRecvWBFile(handle);
    if (page) *page = p;
    if (pagePercent) *pagePercent = pp;
    if (total) *total = t;
    return state;
  }

  // The compressed copies made for an upload land in the scratch folder, so counting them there
  // shows when they appear and when they are removed.
  std::vector<std::string> ZipCopies() const {
    std::vector<std::string> zips;
    for (const auto& name : Listing())
      if (name.size() > 4 && name.substr(name.size() - 4) == ".zip") zips.push_back(name);
    return zips;
  }
};

// The extension of page 0 alone sets the flag for the whole upload. "a.JPG" gives 0 in spite of
// its capitals and of the bmp behind it, while "c.bmp" gives 1 although a jpg follows.
TEST_F(WBTest, FirstPageDecidesCompressionAndCopiesGoAtStop) {
  const std::string jpegFirst[] = {WriteFile("a.JPG", RandomBytes(5000, 20)), WriteFile("b.bmp", RandomBytes(6000, 21))};
  const std::string bmpFirst[] = {WriteFile("c.bmp", std::string(50000, 'c')), WriteFile("d.jpg", RandomBytes(7000, 22))};
  const struct {
    const char* name;
    const std::string* pages;
    uint8_t compressed;
  } cases[] = {{"a.JPG, b.bmp", jpegFirst, 0}, {"c.bmp, d.jpg", bmpFirst, 1}};
  // Counts uploads over both cases, because one server runs for the whole test and its number of
  // closed connections keeps growing.
  size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 9 is neither of the two valid results, so the comparison after the call proves that the
    // start wrote the flag.
    uint8_t compressed = 9;
    uint32_t handle = 0;
    ASSERT_EQ(Upload({c.pages[0], c.pages[1]}, &compressed, &handle), 1);
    EXPECT_EQ(compressed, c.compressed);
    int page = -1, pagePercent = -1, total = -1;
    EXPECT_EQ(WaitState([&] { return ZQFTP_GetWBFileSendProgress(handle, page, pagePercent, total); }), 1);
    // The page index counts from zero and stays on the last page at the end, so two pages finish
    // at 1.
    EXPECT_EQ(page, 1);
    EXPECT_EQ(pagePercent, 100);
    EXPECT_EQ(total, 100);
    // The transfer is done but not yet stopped, so both compressed copies must still be there;
    // only the stop takes them away.
    EXPECT_EQ(ZipCopies().size(), c.compressed ? 2u : 0u);
    std::string folder;
    // The return value is the length of the folder name, 5 for "WB100".
    EXPECT_EQ(ZQFTP_GetWBFileSrvPath(handle, folder), 5);
    EXPECT_EQ(folder, "WB100");
    ZQFTP_StopSendWBFile(handle);
    EXPECT_TRUE(ZipCopies().empty());
    // Wait for the server's side to close before reading its record, otherwise back() could return
    // an upload that is not complete or belongs to the case before.
    ASSERT_TRUE(m_server.WaitWbClosed(++n));
    const fakefs::WbUpload up = m_server.WbUploads().back();
    EXPECT_EQ(up.conferenceId, static_cast<uint32_t>(kConf));
    EXPECT_EQ(up.pageCount, 2);
    EXPECT_EQ(up.documentType, 3);
    ASSERT_EQ(up.pages.size(), 2u);
    if (!c.compressed) {
      EXPECT_EQ(up.pages[0], ReadFile(c.pages[0]));
      EXPECT_EQ(up.pages[1], ReadFile(c.pages[1]));
    } else {
      // 1f 8b are the two bytes that open a gzip stream. The 50000 equal bytes of c.bmp shrink far
      // below 1000, so the size check shows real compression and not just a wrapped copy.
      EXPECT_EQ(up.pages[0].substr(0, 2), "\x1f\x8b");
      EXPECT_LT(up.pages[0].size(), 1000u);
    }
  }
}

TEST_F(WBTest, UploadThenDownloadGivesIdenticalPages) {
  for (uint8_t compressedCase = 0; compressedCase < 2; ++compressedCase) {
    SCOPED_TRACE(compressedCase ? "compressed" : "as they are");
    const std::string folder = compressedCase ? "WBzip" : "WBraw";
    m_server.SetWbFolder(folder);
    const char* ext = compressedCase ? ".bmp" : ".jpg";
    // The three pages cover data that does not compress, data that compresses very well, and an
    // empty page, which must still arrive as an existing empty file.
    const std::vector<std::string> pages = {WriteFile(folder + "0" + ext, RandomBytes(100000, 30)),
                                            WriteFile(folder + "1" + ext, std::string(200000, 'w')),
                                            WriteFile(folder + "2" + ext, "")};
    uint8_t compressed = 9;
    uint32_t handle = 0;
    ASSERT_EQ(Upload(pages, &compressed, &handle), 1);
    EXPECT_EQ(compressed, compressedCase);
    int p, pp, t;
    ASSERT_EQ(WaitState([&] { return ZQFTP_GetWBFileSendProgress(handle, p, pp, t); }), 1);
    std::string serverFolder;
    ZQFTP_GetWBFileSrvPath(handle, serverFolder);
    ZQFTP_StopSendWBFile(handle);
    // The server has closed one upload after the first round and two after the second.
    ASSERT_TRUE(m_server.WaitWbClosed(compressedCase + 1u));

    // The first local page exists already: it is replaced on success.
    const std::vector<std::string> local = {WriteFile("got0", "old"), Path("got1"), Path("got2")};
    int page = -1, pagePercent = -1, total = -1;
    EXPECT_EQ(Download(local, serverFolder, compressed, &page, &pagePercent, &total), 1);
    EXPECT_EQ(page, 2);
    EXPECT_EQ(pagePercent, 100);
    EXPECT_EQ(total, 100);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadFile(local[i]), ReadFile(pages[i])) << i;
    // Downloads are written under a temporary name containing ".part"; none may be left once the
    // transfer has succeeded.
    for (const auto& name : Listing()) EXPECT_EQ(name.find(".part"), std::string::npos) << name;
    EXPECT_TRUE(ZipCopies().empty());
    // Both rounds use the same page contents, so files left from the first round could make a
    // broken second download look right.
    for (int i = 0; i < 3; ++i) std::filesystem::remove(local[i]);
  }
}

TEST_F(WBTest, HttpFaultsFailTheDownload) {
  m_server.AddWbPage(kConf, "F", 0, "page zero");
  m_server.AddWbPage(kConf, "F", 1, "page one");
  m_server.AddWbPage(kConf, "F", 2, "page two");
  // Lowers the limit so that the 200000 byte body of the oversized case exceeds it, while the real
  // pages of a few bytes stay far below.
  FileRelay_Settings().wbPageCap = 100000;
  const std::string redirectOther = "http://localhost:" + std::to_string(m_server.HttpPort()) + PagePath("F", 2);
  const std::string redirectSame = "http://" + HttpHost() + PagePath("F", 2);
  const struct {
    const char* name;
    fakefs::HttpFault fault;
    int state;
  } cases[] = {
      {"403", {403, ""}, -1},
      {"500", {500, ""}, -1},
      {"redirect to another host", {302, redirectOther}, -1},
      {"redirect loop", {302, "http://" + HttpHost() + PagePath("F", 1)}, -1},
      {"wrong content length", {200, "", false, 0, 100}, -1},
      {"oversized body", {200, "", false, 0, 0, 200000}, -1},
      {"redirect on the same host", {301, redirectSame}, 1},
      {"slow body", {200, "", false, 1}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fault sits on page 1 only, so in each case page 0 arrives first and the failure strikes
    // in the middle of the transfer.
    m_server.SetHttpFault(PagePath("F", 1), c.fault);
    const std::vector<std::string> local = {Path("p0"), Path("p1")};
    EXPECT_EQ(Download(local, "F", 0), c.state);
    EXPECT_EQ(ReadFile(local[0]), "page zero");  // the page fetched before the fault stays
    if (c.state == -1) {
      EXPECT_FALSE(std::filesystem::exists(local[1]));
    } else {
      EXPECT_EQ(ReadFile(local[1]), c.fault.status == 301 ? "page two" : "page one");
    }
    // Success leaves both pages and failure only the first, so one more entry would be a leftover
    // temporary file.
    EXPECT_EQ(Listing().size(), c.state == 1 ? 2u : 1u);  // no temporary file left
    // Each case must start with an empty folder, or a page from the case before would upset the
    // existence and count checks.
    std::filesystem::remove(local[0]);
    std::filesystem::remove(local[1]);
  }
  // The redirect target was requested once: for the same-host case, not for the other host.
  const auto log = m_server.RequestLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), "GET /WBShare/7/F/F2"), 1);
}

TEST_F(WBTest, MissingPageTwoFailsAndKeepsPageOne) {
  // Only page 0 is given to the server, so the request for the page with index 1 finds nothing.
  m_server.AddWbPage(kConf, "M", 0, "first");
  const std::vector<std::string> local = {Path("m0"), Path("m1")};
  int page = -1, pagePercent = -1, total = -1;
  EXPECT_EQ(Download(local, "M", 0, &page, &pagePercent, &total), -1);
  EXPECT_EQ(page, 1);   // the page that failed
  EXPECT_EQ(total, 50);  // one of two pages arrived
  EXPECT_EQ(ReadFile(local[0]), "first");
  EXPECT_FALSE(std::filesystem::exists(local[1]));
}

// Pages are flushed and renamed while later pages arrive; the whiteboard redraws a page as soon as
// the index moves past it, so every page before the index must already be complete on disk.
TEST_F(WBTest, PageIndexMovesPastAPageOnlyOnceItIsInPlace) {
  constexpr unsigned kPages = 16;
  std::vector<std::string> contents, local;
  std::vector<const char*> names;
  for (unsigned i = 0; i < kPages; ++i) {
    // Sizes run from 40000 to 55000 bytes and each page has its own seed, so swapped or cut pages
    // show up in the comparison.
    contents.push_back(RandomBytes(40000 + 1000 * i, 100 + i));
    m_server.AddWbPage(kConf, "P", i, contents.back());
    local.push_back(Path("pp" + std::to_string(i)));
  }
  // The pointers are collected only after local is full: a push_back that reallocates moves the
  // strings, and pointers to short ones would dangle.
  for (const auto& f : local) names.push_back(f.c_str());
  uint32_t handle = 0;
  ASSERT_TRUE(ZQFTP_StartRecvWBFile(HttpHost().c_str(), m_server.Port(), kConf, 3, 0, names.data(), kPages, "P",
                                    handle));
  int state = 0, page = 0, pagePercent = 0, total = 0, lastPage = 0, lastTotal = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The loop polls without sleeping on purpose, to catch the short moment between the index moving
  // on and the file being in place. The deadline keeps a stuck transfer from hanging the test.
  while (state == 0 && std::chrono::steady_clock::now() < deadline) {
    state = ZQFTP_GetWBFileRecvProgress(handle, page, pagePercent, total);
    ASSERT_GE(page, lastPage);
    ASSERT_GE(total, lastTotal);
    // Checks just the pages passed since the last poll. If the index goes from 3 to 5, pages 3 and
    // 4 must be complete, while page 5 may still be arriving.
    for (int i = lastPage; i < page; ++i) ASSERT_TRUE(ReadFile(local[i]) == contents[i]) << "page " << i << " incomplete";
    lastPage = page;
    lastTotal = total;
  }
  ZQFTP_StopRecvWBFile(handle);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(page, static_cast<int>(kPages) - 1);
  EXPECT_EQ(total, 100);
  // The index ends at 15, so the loop above never reaches the last page; this pass covers it and
  // checks the others again.
  for (unsigned i = 0; i < kPages; ++i) EXPECT_TRUE(ReadFile(local[i]) == contents[i]) << "page " << i << " differs";
  EXPECT_EQ(Listing().size(), static_cast<size_t>(kPages));  // no temporary file left
}

TEST_F(WBTest, HostileFoldersAreRefusedBeforeAnyRequest) {
  // The names cover path separators of both kinds, dot names, percent signs and a control byte.
  // The escape in "a\x01z" ends before z, which is no hex digit, so the string holds byte 1
  // between two letters.
  const char* hostile[] = {"../x", "a/b", "a\\b", "%2e%2e", "..", ".", "", ".hidden", "a\x01z", "a%b"};
  const std::vector<std::string> local = {Path("h0")};
  for (const char* folder : hostile) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(Download(local, folder, 0), 0);
  }
  // Shows that the zeros above were refusals at the start and not timeouts, since no request
  // reached the server.
  EXPECT_TRUE(m_server.RequestLog().empty());
  // From the upload's side: a folder the server names like that fails the start.
  const std::string page = WriteFile("x.jpg", "x");
  for (const char* folder : {"../x", "a/b", "%2e%2e"}) {
    SCOPED_TRACE(folder);
    m_server.SetWbFolder(folder);
    uint8_t compressed = 0;
    uint32_t handle = 0;
    EXPECT_EQ(Upload({page}, &compressed, &handle), 0);
  }
  // Anything else is allowed and goes out percent-encoded byte for byte.
  EXPECT_EQ(WbPageUrl("h", 1, "a?b c", 2), "http://h/WBShare/1/a%3Fb%20c/a%3Fb%20c2");
  m_server.AddWbPage(kConf, "a?b", 0, "odd");
  EXPECT_EQ(Download(local, "a?b", 0), 1);
  EXPECT_EQ(ReadFile(local[0]), "odd");
  for (const auto& line : m_server.RequestLog())
    if (line.rfind("GET", 0) == 0) {
      EXPECT_EQ(line.rfind("GET /WBShare/7/", 0), 0u) << line;
    }
}

TEST_F(WBTest, StopDuringAStalledBodyEndsTheDownloadAtOnce) {
  FileRelay_Settings().httpLowSpeedSeconds = 600;  // only the stop can end it
  m_server.AddWbPage(kConf, "S", 0, RandomBytes(100000, 40));
  fakefs::HttpFault stall;
  stall.stallBody = true;
  m_server.SetHttpFault(PagePath("S", 0), stall);
  const std::string target = Path("s0");
  const char* names[] = {target.c_str()};
  uint32_t handle = 0;
  // The start succeeds because it does not wait for the body; the stall shows only in the
  // progress.
  ASSERT_EQ(ZQFTP_StartRecvWBFile(HttpHost().c_str(), m_server.Port(), kConf, 3, 0, names, 1, "S", handle), 1);
  int page = 0, pagePercent = 0, total = 0;
  // The first half may arrive in several pieces: wait until all of it is in.
  for (int i = 0; i < 5000 && pagePercent < 50; ++i) {
    ZQFTP_GetWBFileRecvProgress(handle, page, pagePercent, total);
    usleep(1000);
  }
  EXPECT_EQ(pagePercent, 50);  // half the body arrived, then silence
  const auto start = std::chrono::steady_clock::now();
  ZQFTP_StopRecvWBFile(handle);
  RecordProperty("stop_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now() - start)
                                                 .count()));
  // A stopped handle is no longer known and reports -1.
  EXPECT_EQ(ZQFTP_GetWBFileRecvProgress(handle, page, pagePercent, total), -1);
  // The stop must have ended the worker thread before it returned, as nothing here waits for it.
  // The empty folder below shows that the half page was removed too.
  EXPECT_EQ(ThreadCount(), 0);
  EXPECT_TRUE(Listing().empty());
}

TEST_F(WBTest, UnreachableServerAndBadAddressesFail) {
  const std::vector<std::string> local = {Path("u0")};
  const std::string unreachable = "127.0.0.1:" + std::to_string(testkit::UnusedLoopbackPort());
  const char* names[] = {local[0].c_str()};
  uint32_t handle = 0;
  // An address that is well formed but has no listener still starts; the failed connection is
  // reported later as state -1.
  ASSERT_EQ(ZQFTP_StartRecvWBFile(unreachable.c_str(), 1, kConf, 3, 0, names, 1, "U", handle), 1);
  int p, pp, t;
  EXPECT_EQ(WaitState([&] { return ZQFTP_GetWBFileRecvProgress(handle, p, pp, t); }), -1);
  ZQFTP_StopRecvWBFile(handle);
  // Text that is not a plain host with an optional port is refused by the start itself: a path, a
  // user name, a port above 65535, a space.
  for (const char* host : {"127.0.0.1/evil", "user@127.0.0.1", "127.0.0.1:99999", "", "a b"})
    EXPECT_EQ(ZQFTP_StartRecvWBFile(host, 1, kConf, 3, 0, names, 1, "U", handle), 0) << host;
  EXPECT_TRUE(Listing().empty());
}

TEST_F(WBTest, CompressionFailureFailsTheStartWithItsText) {
  // The .bmp extension selects compression, which has to open the source. The missing file
  // therefore fails the start before a connection is made, as the empty request log confirms.
  const std::string missing = Path("gone.bmp");
  uint8_t compressed = 0;
  uint32_t handle = 0;
  EXPECT_EQ(Upload({missing}, &compressed, &handle), 0);
  std::string error;
  ZQFTP_GetLastError(error);
  EXPECT_EQ(error, "unable to open source file " + missing);
  EXPECT_TRUE(m_server.RequestLog().empty());
}

}  // namespace
