// File upload and download through the ZQFTP_ functions against the fake file server.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "filerelay.h"
#include "framed_peer.h"
#include "ftp_protocol.h"
#include "paths.h"
#include "transfer_fixture.h"

namespace {

using fakefs::RecvFault;
using fakefs::SendFault;

// Exercises uploads and downloads against a fake server in the same process that can hold back
// frames or misbehave on request. A transfer is started, polled until its state leaves 0 (1 for
// done, -1 for failed) and then stopped, which removes its entry so that later polls give -1. An
// upload reports a refusal from its start call, whereas a download starts with success and reports
// connection trouble through polling. Further tests cover many transfers at once, shutdown, the
// library's exported symbols and the byte layout of the messages.
const char* kHost = "127.0.0.1";
constexpr int kConf = 42;

using FileTransferTest = TransferTest;

TEST_F(FileTransferTest, UploadGoesOutInTwoFullFramesAndArrivesIdentical) {
  const std::string bytes = RandomBytes(65536, 1);
  const std::string file = WriteFile("up.bin", bytes);
  uint32_t handle = 0;
  ASSERT_EQ(ZQFTP_StartSendFile(kHost, m_server.Port(), kConf, file.c_str(), handle), 1);
  // A value outside 0 to 100 shows that the poll really wrote the percentage.
  int percent = -5;
  EXPECT_EQ(WaitState([&] { return ZQFTP_GetFileSendProgress(handle, percent); }), 1);
  EXPECT_EQ(percent, 100);
  // The stored copy is read only after the server has the whole upload, since the client's own
  // state speaks for the client's side.
  ASSERT_TRUE(m_server.WaitComplete(handle));
  const auto stored = m_server.Stored(handle);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->conferenceId, static_cast<uint32_t>(kConf));
  EXPECT_EQ(stored->announced, 65536u);
  EXPECT_EQ(stored->data, bytes);
  // The 65536 bytes split into two halves of 32768, and each frame carries two bytes more, which
  // gives 32770.
  EXPECT_EQ(stored->frames, (std::vector<size_t>{32770, 32770}));
  ZQFTP_StopSendFile(handle);
  EXPECT_EQ(ZQFTP_GetFileSendProgress(handle, percent), -1);
}

TEST_F(FileTransferTest, DownloadReportsEachFrameAndWritesTheFile) {
  const std::string bytes = RandomBytes(100000, 2);
  const uint32_t id = m_server.AddFile(bytes);
  m_server.SetRecvChunk(32768);
  // With the gate shut the server sends a data frame only when released, so each step of the
  // percentage can be seen.
  m_server.SetRecvGate(true);
  const std::string target = Path("down.bin");
  ASSERT_EQ(ZQFTP_StartRecvFile(kHost, m_server.Port(), kConf, id, target.c_str()), 1);
  std::vector<int> seen;
  int percent = 0;
  for (int frame = 0; frame < 4; ++frame) {
    m_server.ReleaseFrames(1);
    const int before = seen.empty() ? 0 : seen.back();
    int state = 0;
    for (int i = 0; i < 5000; ++i) {
      state = ZQFTP_GetFileRecvProgress(id, percent);
      // Waits for the figure to move past the last one seen, or for the transfer to end; the bound
      // of 5000 rounds keeps a hang from blocking the run.
      if (percent != before || state != 0) break;
      usleep(1000);
    }
    seen.push_back(percent);
    if (frame < 3) {
      EXPECT_EQ(state, 0);
      EXPECT_FALSE(std::filesystem::exists(target));  // nothing at the target until complete
    }
  }
  // Percentages are cut, not rounded: 32768 of 100000 bytes is 32, 65536 is 65, 98304 is 98, and
  // the last 1696 bytes make 100.
  EXPECT_EQ(seen, (std::vector<int>{32, 65, 98, 100}));
  // The percentage can reach 100 before the state turns to 1, so the end is awaited separately
  // before the file is read.
  EXPECT_EQ(WaitState([&] { return ZQFTP_GetFileRecvProgress(id, percent); }), 1);
  EXPECT_EQ(ReadFile(target), bytes);
  ZQFTP_StopRecvFile(id);
  EXPECT_EQ(Listing(), std::vector<std::string>{"down.bin"});
  EXPECT_EQ(m_server.RequestLog().back(), "RECVFILE conf=42 id=" + std::to_string(id));
}

struct RecvFaultCase {
  const char* name;
  RecvFault fault;
  // The end state expected of the download: 1 for done, -1 for failed.
  int state;
};

TEST_F(FileTransferTest, DownloadFaultsFailAndLeaveNoFile) {
  FileRelay_Settings().inactivitySeconds = 1;
  FileRelay_Settings().stream.msPerSecond = 100;  // the stall ends after 100 ms of silence
  const RecvFaultCase cases[] = {
      {"bad status", RecvFault::BadStatus, -1},     {"wrong ack length", RecvFault::WrongAckLength, -1},
      {"2-byte frame", RecvFault::TwoByteFrame, -1}, {"more than announced", RecvFault::MoreThanAnnounced, -1},
      {"stall", RecvFault::Stall, -1},               {"close mid-way", RecvFault::CloseMidway, -1},
      {"size 0", RecvFault::SizeZero, 1},
  };
  const uint32_t id = m_server.AddFile(RandomBytes(70000, 3));
  m_server.SetRecvChunk(32768);
  const std::string existing = WriteFile("existing.bin", "keep me");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_server.SetRecvFault(c.fault);
    const std::string target = Path("fault.bin");
    // Starts each case without the target, so that a file found afterwards comes from this
    // download.
    std::filesystem::remove(target);
    ASSERT_EQ(ZQFTP_StartRecvFile(kHost, m_server.Port(), kConf, id, target.c_str()), 1);
    int percent = 0;
    EXPECT_EQ(WaitState([&] { return ZQFTP_GetFileRecvProgress(id, percent); }), c.state);
    // Frees the id, which the second download below uses again; a start with an id still in the
    // list is refused.
    ZQFTP_StopRecvFile(id);
    if (c.state == 1) {
      // An announced size of 0 is a valid empty file, so the download succeeds and creates it.
      EXPECT_TRUE(std::filesystem::exists(target));
      EXPECT_EQ(std::filesystem::file_size(target), 0u);
    } else {
      EXPECT_FALSE(std::filesystem::exists(target));
    }
    // An existing target stays as it was when the download fails.
    ASSERT_EQ(ZQFTP_StartRecvFile(kHost, m_server.Port(), kConf, id, existing.c_str()), 1);
    const int state = WaitState([&] { return ZQFTP_GetFileRecvProgress(id, percent); });
    ZQFTP_StopRecvFile(id);
    // The size 0 case succeeds and may replace the existing file, so its content is compared only
    // after a failure.
    if (state == -1) {
      EXPECT_EQ(ReadFile(existing), "keep me");
    }
    // Restores the content for the next case, since a successful download has replaced it.
    WriteFile("existing.bin", "keep me");
    std::vector<std::string> names = Listing();
    // The size 0 case rightly leaves this file, so it is taken out before looking for leftovers.
    std::erase(names, "fault.bin");
    EXPECT_EQ(names, std::vector<std::string>{"existing.bin"});  // no temporary file left
  }
}

TEST_F(FileTransferTest, RefusedUploadStartsLeaveNoEntry) {
  FileRelay_Settings().stream.msPerSecond = 20;  // the missing answer ends after 200 ms
  const std::string file = WriteFile("up.bin", RandomBytes(1000, 4));
  const struct {
    const char* name;
    SendFault fault;
  } cases[] = {{"bad status", SendFault::BadStatus},
               {"wrong ack length", SendFault::WrongAckLength},
               {"no answer", SendFault::NoAnswer}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_server.SetSendFault(c.fault);
    // 77 is a marker: a refused start must leave the caller's handle as it was.
    uint32_t handle = 77;
    EXPECT_EQ(ZQFTP_StartSendFile(kHost, m_server.Port(), kConf, file.c_str(), handle), 0);
    EXPECT_EQ(handle, 77u);
    std::string error;
    EXPECT_GT(ZQFTP_GetLastError(error), 0);
  }
  // With the fault cleared, the refusals below come from the file or the port and not from the
  // server's answers.
  m_server.SetSendFault(SendFault::None);
  uint32_t handle = 0;
  // An empty file can't be uploaded, although a download of size 0 succeeds.
  const std::string empty = WriteFile("empty.bin", "");
  EXPECT_EQ(ZQFTP_StartSendFile(kHost, m_server.Port(), kConf, empty.c_str(), handle), 0);
  std::string error;
  ZQFTP_GetLastError(error);
  EXPECT_NE(error.find("empty"), std::string::npos) << error;
  EXPECT_EQ(ZQFTP_StartSendFile(kHost, m_server.Port(), kConf, Path("missing").c_str(), handle), 0);
  EXPECT_EQ(ZQFTP_StartSendFile(kHost, testkit::UnusedLoopbackPort(), kConf, file.c_str(), handle), 0);
  // None of these reached the point of asking: only the three refused requests are logged.
  EXPECT_EQ(m_server.RequestLog().size(), 3u);
}

TEST_F(FileTransferTest, DownloadWithoutServerFailsAndADuplicateHandleIsRefused) {
  const uint32_t id = m_server.AddFile("abc");
  // The gate keeps the first download unfinished, so its id is still taken when the second start
  // arrives.
  m_server.SetRecvGate(true);
  ASSERT_EQ(ZQFTP_StartRecvFile(kHost, m_server.Port(), kConf, id, Path("a").c_str()), 1);
  EXPECT_EQ(ZQFTP_StartRecvFile(kHost, m_server.Port(), kConf, id, Path("b").c_str()), 0);
  ZQFTP_StopRecvFile(id);
  int percent = 0;
  EXPECT_EQ(ZQFTP_GetFileRecvProgress(id, percent), -1);
  // The start succeeds though nothing listens on the port, because the connection is made after
  // the call returns; the failure shows up as state -1.
  ASSERT_EQ(ZQFTP_StartRecvFile(kHost, testkit::UnusedLoopbackPort(), kConf, 5, Path("c").c_str()), 1);
  EXPECT_EQ(WaitState([&] { return ZQFTP_GetFileRecvProgress(5, percent); }), -1);
  ZQFTP_StopRecvFile(5);
  EXPECT_TRUE(Listing().empty());
}

TEST_F(FileTransferTest, StopDuringAStalledDownloadEndsItAndRemovesThePartialFile) {
  m_server.SetRecvFault(RecvFault::Stall);
  const uint32_t id = m_server.AddFile(RandomBytes(100000, 5));
  const std::string target = WriteFile("target.bin", "old");
  ASSERT_EQ(ZQFTP_StartRecvFile(kHost, m_server.Port(), kConf, id, target.c_str()), 1);
  int percent = 0;
  // Waits for the first data to arrive, so that the stop below meets a transfer with a partial
  // file.
  for (int i = 0; i < 5000 && percent == 0; ++i) {
    ZQFTP_GetFileRecvProgress(id, percent);
    usleep(1000);
  }
  // One frame of 32768 out of 100000 bytes gives 32 percent, after which the server falls silent.
  EXPECT_EQ(percent, 32);
  EXPECT_EQ(ThreadCount(), 1);
  ZQFTP_StopRecvFile(id);  // returns once the thread has ended (60 s of inactivity not awaited)
  EXPECT_EQ(ThreadCount(), 0);
  EXPECT_EQ(ZQFTP_GetFileRecvProgress(id, percent), -1);
  // The target keeps its old content because received data goes elsewhere until the download is
  // complete.
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_EQ(Listing(), std::vector<std::string>{"target.bin"});
}

TEST_F(FileTransferTest, TenUploadsAndTenDownloadsAtOnceDoNotMix) {
  std::vector<std::string> upBytes, downBytes;
  std::vector<uint32_t> upHandles(10), downIds;
  for (int i = 0; i < 10; ++i) {
    // Sizes and seeds all differ, so data landing in the wrong transfer shows up in the
    // comparisons.
    upBytes.push_back(RandomBytes(50000 + 1000 * i, 100 + i));
    downBytes.push_back(RandomBytes(40000 + 1000 * i, 200 + i));
    downIds.push_back(m_server.AddFile(downBytes.back()));
  }
  for (int i = 0; i < 10; ++i) {
    const std::string file = WriteFile("up" + std::to_string(i), upBytes[i]);
    ASSERT_EQ(ZQFTP_StartSendFile(kHost, m_server.Port(), kConf, file.c_str(), upHandles[i]), 1);
    ASSERT_EQ(ZQFTP_StartRecvFile(kHost, m_server.Port(), kConf, downIds[i], Path("down" + std::to_string(i)).c_str()),
              1);
  }
  for (int i = 0; i < 10; ++i) {
    int percent = 0;
    EXPECT_EQ(WaitState([&] { return ZQFTP_GetFileSendProgress(upHandles[i], percent); }), 1);
    EXPECT_EQ(WaitState([&] { return ZQFTP_GetFileRecvProgress(downIds[i], percent); }), 1);
    ASSERT_TRUE(m_server.WaitComplete(upHandles[i]));
    EXPECT_EQ(m_server.Stored(upHandles[i])->data, upBytes[i]);
    EXPECT_EQ(ReadFile(Path("down" + std::to_string(i))), downBytes[i]);
  }
  // No transfer was stopped one by one, so this shows that shutdown also removes finished entries
  // and closes their connections.
  ZQFTP_Shutdown();
  EXPECT_EQ(ThreadCount(), 0);
  int percent = 0;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ZQFTP_GetFileSendProgress(upHandles[i], percent), -1);
  EXPECT_TRUE(m_server.WaitNoConnections());
}

TEST_F(FileTransferTest, ShutdownStopsRunningTransfersAndLeavesNoThread) {
  // No data frame is released, so all three downloads are still waiting when shutdown comes.
  m_server.SetRecvGate(true);
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t id = m_server.AddFile(RandomBytes(1000, 7));
    ASSERT_EQ(ZQFTP_StartRecvFile(kHost, m_server.Port(), kConf, id, Path("d" + std::to_string(i)).c_str()), 1);
  }
  for (int i = 0; i < 2000 && ThreadCount() != 3; ++i) usleep(1000);  // threads name themselves
  EXPECT_EQ(ThreadCount(), 3);
  ZQFTP_Shutdown();
  EXPECT_EQ(ThreadCount(), 0);
  EXPECT_TRUE(Listing().empty());
}

TEST(FileRelayLibrary, ExportsOnlyTheZqftpFamily) {
  std::string dir;
  GetAppDir(dir);
  // RTLD_NOW resolves the library's functions at load, so a missing one fails here. RTLD_LOCAL
  // keeps its symbols out of the global scope.
  void* lib = dlopen((dir + "libfilerelay.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  // The exports are C++ functions, so they are looked up by mangled name: 14 is the length of
  // ZQFTP_Shutdown and the final v means no parameters. Changing a signature changes the name, as
  // the j for an unsigned int in the next line shows.
  EXPECT_NE(dlsym(lib, "_Z14ZQFTP_Shutdownv"), nullptr);
  EXPECT_NE(dlsym(lib, "_Z18ZQFTP_StopRecvFilej"), nullptr);
  EXPECT_EQ(dlsym(lib, "_Z18FileRelay_Settingsv"), nullptr);     // library internals stay hidden
  EXPECT_EQ(dlsym(lib, "_Z16TcpStream_Createi"), nullptr);       // and so does its copy of common
  dlclose(lib);
}

TEST(FtpProtocol, RequestsAreLaidOutFieldByField) {
  uint8_t buffer[64];
  ASSERT_EQ(ftp::BuildSendFileReq(buffer, 0x01020304, 0x0A0B0C0D), 20u);
  // Numbers go out low byte first: 0x01020304 becomes 4, 3, 2, 1 at offset 4. Eight zero bytes
  // follow, and the second value starts at offset 16.
  const uint8_t sendFile[20] = {0x01, 0x80, 0, 0, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A};
  EXPECT_EQ(memcmp(buffer, sendFile, 20), 0);
  ASSERT_EQ(ftp::BuildRecvFileReq(buffer, 7, 0x11223344), 16u);
  const uint8_t recvFile[16] = {0x02, 0x80, 0, 0, 7, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(buffer, recvFile, 16), 0);
  uint32_t value = 0;
  const uint8_t ack[8] = {0x01, 0x90, 0, 0, 0x78, 0x56, 0x34, 0x12};
  EXPECT_TRUE(ftp::ParseFileAck(ack, 8, ftp::FTP_SENDFILE_ACK, &value));
  EXPECT_EQ(value, 0x12345678u);
  // One byte short of a full answer is refused, and so is a complete answer of the other type in
  // the next line.
  EXPECT_FALSE(ftp::ParseFileAck(ack, 7, ftp::FTP_SENDFILE_ACK, &value));
  EXPECT_FALSE(ftp::ParseFileAck(ack, 8, ftp::FTP_RECVFILE_ACK, &value));
}

}  // namespace
