// A sender restarted mid-stream (new capture processer: sequence numbers and FEC groups from the
// start) at 10 % loss, through audio_path_sim: the receiver plays the new stream within one FEC
// group of the old one ending, and without FEC within a few packets.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "scratch_folder.h"

namespace {

std::string RunPathSim(const std::string& args) {
  CScratchFolder dir{"path_restart"};
  if (dir.Dir().empty()) return {};
  const std::string out = dir.Path("out.wav");
  const std::string cmd = std::string(AUDIO_PATH_SIM) + " " + SPEECH_FIXTURE + " " + out + " " + args + " 2>/dev/null";
  std::string text;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) text += buf;
    pclose(p);
  }
  return text;
}

// The sim's restart line: the silence between the two streams and one FEC group's time, in ms;
// false when the line is missing or says the new stream was never played.
bool ReadRestartLine(const std::string& text, int& silentMs, int& groupMs) {
  const size_t at = text.find("sender restart at 4 s: ");
  return at != std::string::npos &&
         std::sscanf(text.c_str() + at,
                     "sender restart at 4 s: %d ms without audio between the two streams (one FEC group: %d ms)",
                     &silentMs, &groupMs) == 2;
}

}  // namespace

TEST(AudioPathSim, SenderRestartResumesWithinOneFecGroup) {
  for (int type : {1, 3}) {
    for (int seed : {1, 2, 3}) {
      const std::string args = "--fec " + std::to_string(type) + " --loss 0.1 --jitter-ms 20 --seconds 8 --restart-at 4 --seed " +
                               std::to_string(seed);
      const std::string text = RunPathSim(args);
      int silentMs = -1, groupMs = -1;
      ASSERT_TRUE(ReadRestartLine(text, silentMs, groupMs)) << args << "\n" << text;
      EXPECT_GE(silentMs, 0) << args;
      EXPECT_LE(silentMs, groupMs) << args << "\n" << text;
      double residual = 100;
      const size_t r = text.find("residual loss: ");
      ASSERT_NE(r, std::string::npos) << text;
      std::sscanf(text.c_str() + r, "residual loss: %lf", &residual);
      EXPECT_LT(residual, 2.0) << args << "\n" << text;
    }
  }
}

TEST(AudioPathSim, SenderRestartWithoutFecResumesWithinAFewPackets) {
  for (int seed : {1, 2, 3}) {
    const std::string args = "--fec 0 --loss 0.1 --jitter-ms 20 --seconds 8 --restart-at 4 --seed " + std::to_string(seed);
    const std::string text = RunPathSim(args);
    int silentMs = -1, groupMs = -1;
    ASSERT_TRUE(ReadRestartLine(text, silentMs, groupMs)) << "the new stream must be played\n" << args << "\n" << text;
    EXPECT_GE(silentMs, 0) << args;
    EXPECT_LE(silentMs, 200) << "ten 20 ms packets at most\n" << args << "\n" << text;
  }
}
