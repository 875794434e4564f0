// Downloads onto a full disk (a small tmpfs): each fails, says that its own file could not be
// written and why, and leaves nothing on the disk; a failure of the server's says nothing of the kind.
#include <cerrno>
#include <filesystem>
#include <functional>

#include "filerelay.h"
#include "gzip_file.h"
#include "small_disk.h"
#include "transfer_fixture.h"

namespace {

const char* kHost = "127.0.0.1";
constexpr int kConf = 9;

class FullDiskTest : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    std::string why;
    if (!CSmallDisk::Available(&why)) GTEST_SKIP() << why;
    ASSERT_TRUE(m_disk.Mount(Path("disk"), 64 * 1024, &why)) << why;
    ASSERT_TRUE(m_disk.Fill(8192, &why)) << why;
  }
  std::string HttpHost() const { return "127.0.0.1:" + std::to_string(m_server.HttpPort()); }
  // What the download left on the disk besides the disk's own filler.
  std::vector<std::string> OnTheDisk() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(m_disk.Folder()))
      if (e.path().filename() != ".filler") names.push_back(e.path().filename().string());
    return names;
  }

  CSmallDisk m_disk;
};

struct Outcome {
  int state = 0;
  int error = 0;
};

TEST_F(FullDiskTest, ADownloadTheDiskCannotTakeSaysSoAndLeavesNothing) {
  // 100 KB of zeros: too large as they are, a few hundred bytes compressed, so the compressed
  // page arrives and its unpacking finds the disk full.
  const std::string page(100000, '\0');
  const std::string plain = WriteFile("page.bmp", page);
  CGzipCompressor(plain.c_str()).Convert(Path("page.gz").c_str());
  m_server.AddWbPage(kConf, "Z", 0, ReadFile(Path("page.gz")));
  m_server.AddWbPage(kConf, "R", 0, page);
  const uint32_t fileId = m_server.AddFile(page);
  const std::string target = m_disk.Folder() + "/got.bin";
  const auto receiveFile = [&] {
    Outcome o;
    if (ZQFTP_StartRecvFile(kHost, m_server.Port(), kConf, fileId, target.c_str()) != 1) return o;
    int percent = 0;
    o.state = WaitState([&] { return ZQFTP_GetFileRecvProgress(fileId, percent); });
    o.error = ZQFTP_GetFileRecvError(fileId);
    ZQFTP_StopRecvFile(fileId);
    return o;
  };
  const auto receivePage = [&](const char* folder, uint8_t compressed) {
    Outcome o;
    const char* names[] = {target.c_str()};
    uint32_t handle = 0;
    if (!ZQFTP_StartRecvWBFile(HttpHost().c_str(), m_server.Port(), kConf, 3, compressed, names, 1, folder, handle))
      return o;
    int p, pp, t;
    o.state = WaitState([&] { return ZQFTP_GetWBFileRecvProgress(handle, p, pp, t); });
    o.error = ZQFTP_GetWBFileRecvError(handle);
    ZQFTP_StopRecvWBFile(handle);
    return o;
  };
  const struct {
    const char* what;
    std::function<Outcome()> run;
    int error;
  } cases[] = {
      {"a file", receiveFile, ENOSPC},
      {"a whiteboard picture", [&] { return receivePage("R", 0); }, ENOSPC},
      {"a compressed whiteboard picture", [&] { return receivePage("Z", 1); }, ENOSPC},
      {"a picture the server does not have", [&] { return receivePage("Missing", 0); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = c.run();
    EXPECT_EQ(o.state, -1);
    EXPECT_EQ(o.error, c.error) << std::strerror(o.error);
    EXPECT_TRUE(OnTheDisk().empty()) << OnTheDisk().front();
  }
}

}  // namespace
