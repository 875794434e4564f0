/*
 * Runs the recording and speaker lines against a fake card to check how they turn an element's raw
 * range into the 0..65535 scale and back. Each test fills a CFakeMixer with elements and hands the
 * line a function that creates a backend on it, so a write through the line can be checked in the
 * fake's raw values and a change in the fake can be read through the line. Elements have to be
 * added before the line is opened, because opening picks the element or source to work on. The
 * last test runs without a fake and accepts either outcome.
 */
#include <gtest/gtest.h>

#include "volume_lines.h"

namespace {
// Describes one recording element, and the lower end of its range keeps its default. Without a
// capture switch the element cannot show by itself whether it is the one recording.
CFakeMixer::Element CaptureElement(const char* name, long max, long raw, bool hasSwitch, int on) {
  CFakeMixer::Element e;
  e.info.name = name;
  e.info.hasCaptureVolume = true;
  e.info.captureMax = max;
  e.info.hasCaptureSwitch = hasSwitch;
  e.captureRaw = raw;
  e.captureSwitch = on;
  return e;
}
}  // namespace

TEST(MixerLines, SmallRaisesEventuallyMoveACoarseControl) {
  CFakeMixer mixer;
  mixer.Add(CaptureElement("Capture", 31, 10, false, 0));
  CVolumeIn line([&] { return mixer.CreateBackend(); }, nullptr);
  ASSERT_EQ(line.Open(0), 1);
  EXPECT_EQ(line.GetMaximum(), 65535);
  // The steps count both ends of the raw range: 31 - 0 + 1 = 32.
  EXPECT_EQ(line.GetSteps(), 32);
  const int start = line.GetCurrentVolume();
  EXPECT_EQ(start, 21140);  // 10 of 0..31
  int raises = 0;
  // One raw step is 65535 / 31, about 2114, and each raise adds only 192. If the line read the
  // element back after every raise it would return to 21140 and never move, so it has to remember
  // the value it was given. A dozen raises cover a whole step; the limit of 50 only ends the loop
  // if the element is stuck.
  while (mixer.Raw("Capture", MixerDirection::Capture) == 10 && raises < 50) {
    const int v = line.GetCurrentVolume();
    line.SetCurrentVolume(uint32_t(v + 192));
    EXPECT_EQ(line.GetCurrentVolume(), v + 192);  // our own value reads back
    ++raises;
  }
  EXPECT_EQ(mixer.Raw("Capture", MixerDirection::Capture), 11);
  EXPECT_GT(raises, 1);
  // A change made outside is read from the element again.
  mixer.SetRaw("Capture", MixerDirection::Capture, 31);
  EXPECT_EQ(line.GetCurrentVolume(), 65535);
  line.SetCurrentVolume(70000);  // above the maximum: ignored
  EXPECT_EQ(mixer.Raw("Capture", MixerDirection::Capture), 31);
}

TEST(MixerLines, SelectedSourceFollowsTheCaptureSwitch) {
  CFakeMixer mixer;
  mixer.Add(CaptureElement("Line", 100, 50, true, 0));
  mixer.Add(CaptureElement("Mic", 100, 20, true, 1));
  CVolumeIn line([&] { return mixer.CreateBackend(); }, nullptr);
  ASSERT_EQ(line.Open(0), 1);
  // Sources are numbered in the order they were added, so "Line" is 0 and "Mic", whose switch is
  // on, is 1.
  EXPECT_EQ(line.GetSelectedSource(), 1);
  // Starts at a value that is neither a source number nor -1, which stands for no source, so a
  // callback that never ran is noticed.
  int notified = -2;
  line.SetSourceCallback([&](int s) { notified = s; });
  CFakeMixer::Element dummy;
  (void)dummy;
  // Selecting "Line" elsewhere: the control-change notice makes it the selected source.
  auto backend = mixer.CreateBackend();
  backend->Open(0);
  backend->SetSwitch("Mic", MixerDirection::Capture, 0);
  backend->SetSwitch("Line", MixerDirection::Capture, 1);
  // The notice is given by hand. The line then reads the switches again, finds source 0 and moves
  // its volume to that element, so the next read gives the 50 of "Line" and not the 20 of "Mic".
  line.OnControlChange(CVolumeIn::kSelectorControl);
  EXPECT_EQ(notified, 0);
  EXPECT_EQ(line.GetCurrentVolume(), 32768);  // 50 of 0..100 on the 0..65535 scale
}

TEST(MixerLines, NoCardMeansClosedLines) {
  CFakeMixer mixer;
  // With the card absent, opening reports 0 and the lines stay usable as objects: a volume reads
  // as -1 and the mute state as 0.
  mixer.present = false;
  CVolumeControl control([&] { return mixer.CreateBackend(); });
  EXPECT_EQ(control.SetCaptureDevice(0), 0);
  EXPECT_EQ(control.In().GetCurrentVolume(), -1);
  EXPECT_EQ(control.SetPlayDevice(0), 0);
  EXPECT_EQ(control.Out().GetMute(), 0);
}

TEST(MixerLines, SpeakersLineVolumeAndMute) {
  CFakeMixer mixer;
  CFakeMixer::Element pcm, master;
  pcm.info.name = "PCM";
  pcm.info.hasPlaybackVolume = true;
  pcm.info.playbackMax = 255;
  master.info.name = "Master";
  master.info.hasPlaybackVolume = true;
  master.info.hasPlaybackSwitch = true;
  master.info.playbackMax = 63;
  master.playbackRaw = 63;
  mixer.Add(pcm);
  mixer.Add(master);
  CVolumeControl control([&] { return mixer.CreateBackend(); });
  ASSERT_EQ(control.SetPlayDevice(0), 1);
  // "PCM" was added first, so the choice goes by name and not by position.
  EXPECT_EQ(control.Out().ElementName(), "Master");
  EXPECT_EQ(control.Out().GetCurrentVolume(), 65535);
  EXPECT_EQ(control.Out().GetMute(), 0);
  EXPECT_EQ(control.Out().SetMute(1), 1);
  EXPECT_EQ(control.Out().GetMute(), 1);
  control.Out().SetCurrentVolume(0);
  EXPECT_EQ(mixer.Raw("Master", MixerDirection::Playback), 0);
}

TEST(MixerLines, AlsaOnAMachineWithoutACardFailsCleanly) {
  // Either there is a card (and the line opens) or there is none (and it reports so): no crash.
  CVolumeIn line(nullptr, nullptr);
  const int opened = line.Open(uint32_t(-1));
  if (!opened) {
    // Only the closed case has a fixed result, since an opened line reports whatever the machine's
    // card is set to.
    EXPECT_EQ(line.GetCurrentVolume(), -1);
  }
}
