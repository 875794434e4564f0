// Audio through the meeting: two sndlink_peer programs on the meeting's audio port. The sender's
// tone is in the listener's recording only while the chairman has given the sender the floor.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fake_meeting.h"
#include "meeting_client.h"
#include "wav_file.h"
#include "scratch_folder.h"

extern char** environ;

using namespace meetingtest;
using Clock = std::chrono::steady_clock;

namespace {

struct Program {
  pid_t pid = -1;
  Program(const std::vector<std::string>& args, const std::string& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  // SIGTERM, then the exit status (-1 when it did not end normally).
  int Stop() {
    if (pid <= 0) return -1;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~Program() { Stop(); }
};

double LevelDb(const std::vector<int16_t>& s, double from, double to) {
  const size_t a = size_t(from * 16000), b = std::min(s.size(), size_t(to * 16000));
  if (b <= a) return -1000;
  double sum = 0;
  for (size_t i = a; i < b; ++i) sum += double(s[i]) * s[i];
  return 10 * std::log10(sum / double(b - a) + 1.0);
}

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

TEST(MeetingAudio, TheToneIsHeardOnlyWhileTheSenderHoldsTheFloor) {
  CScratchFolder scratch{"meeting_audio"};
  const std::string dir = scratch.Dir();
  fakemcu::Script script;
  std::string error;
  ASSERT_TRUE(fakemcu::LoadScript(MEETING_ROOM_FILE, script, error)) << error;
  fakemeeting::CFakeMeeting meeting(script);
  ASSERT_TRUE(meeting.Start(0, &error)) << error;
  const uint16_t port = meeting.Ports().command;
  auto alice = RoomClient::Join(port, "alice", "alice-pw");
  auto bob = RoomClient::Join(port, "bob", "bob-pw");
  auto carol = RoomClient::Join(port, "carol", "carol-pw");
  ASSERT_TRUE(alice && bob && carol);
  // The login reply's audio ports: A is the relay, B is not zero.
  EXPECT_EQ(fakemcu::GetU16(bob->loginReply, 16), meeting.Ports().audio);
  EXPECT_NE(fakemcu::GetU16(bob->loginReply, 18), 0);

  WavData tone;
  for (int i = 0; i < 16000 * 20; ++i) tone.samples.push_back(int16_t(8000 * std::sin(2 * M_PI * 1000.0 * i / 16000)));
  ASSERT_TRUE(WriteWav(dir + "/tone.wav", tone));
  const std::string audio = std::to_string(meeting.Ports().audio);
  auto greeted = [&](uint32_t id) {
    for (const std::string& d : meeting.Audio().Received())
      if (d.size() >= 13 && d[0] == 1 && fakemcu::GetU32(Bytes(d.begin(), d.end()), 5) == id) return true;
    return false;
  };
  auto awaitGreeting = [&](uint32_t id) {
    for (int i = 0; i < 4000 && !greeted(id); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return greeted(id);
  };
  Program sender({SNDLINK_PEER, "--port", audio, "--conference", "1001", "--user", std::to_string(bob->id), "--send",
                  "--in", dir + "/tone.wav", "--out", dir + "/bob.wav"},
                 dir + "/bob.log");
  // The sender is on the relay before the listener starts: on a loaded machine its start may take
  // seconds, which would leave the floor's time without sound to judge.
  ASSERT_TRUE(awaitGreeting(bob->id)) << "the sender never reached the relay";
  Program listener({SNDLINK_PEER, "--port", audio, "--conference", "1001", "--user", std::to_string(carol->id), "--out",
                    dir + "/carol.wav"},
                   dir + "/carol.log");
  // The listener's recording starts when its channel does, which greets the relay at once: its
  // first keep-alive is the recording's time 0 (however long the program took to start).
  ASSERT_TRUE(awaitGreeting(carol->id)) << "the listener never reached the relay";
  const auto start = Clock::now();
  auto at = [&](double s) { std::this_thread::sleep_until(start + std::chrono::milliseconds(int(s * 1000))); };
  at(1.0);
  const double granted = Seconds(start, Clock::now());
  ASSERT_TRUE(alice->Send(IdRequest(0x808, bob->id, 1)));
  at(3.6);
  const double revoked = Seconds(start, Clock::now());
  ASSERT_TRUE(alice->Send(IdRequest(0x808, bob->id, 0)));
  at(6.2);
  EXPECT_EQ(listener.Stop(), 0);
  EXPECT_EQ(sender.Stop(), 0);
  if (const char* keep = std::getenv("MEETING_AUDIO_KEEP")) std::system(("cp -r '" + dir + "' " + keep).c_str());

  WavData heard;
  ASSERT_TRUE(ReadWav(dir + "/carol.wav", heard, &error)) << error;
  const double input = LevelDb(tone.samples, 0, 1);
  // 200 ms windows: before the grant, from 2 s after it to the take-back, from 2 s after that.
  std::vector<double> before, during, after;
  for (double t = 0; t + 0.2 <= granted - 0.1; t += 0.2) before.push_back(LevelDb(heard.samples, t, t + 0.2));
  for (double t = granted + 2; t + 0.2 <= revoked; t += 0.2) during.push_back(LevelDb(heard.samples, t, t + 0.2));
  for (double t = revoked + 2; t + 0.2 <= 6.0; t += 0.2) after.push_back(LevelDb(heard.samples, t, t + 0.2));
  ASSERT_FALSE(before.empty() || during.empty() || after.empty());
  double loudestSilence = -1000;
  for (double l : before) loudestSilence = std::max(loudestSilence, l);
  for (double l : after) loudestSilence = std::max(loudestSilence, l);
  for (double l : during) {
    EXPECT_GT(l, input - 20) << "the tone is missing while bob holds the floor";
    EXPECT_GT(l, loudestSilence + 20) << "no 20 dB between the tone and the silence";
  }
  EXPECT_LT(loudestSilence, input - 20) << "the tone was heard without the floor";
  std::system(("rm -rf '" + dir + "'").c_str());
}
