// The left panel's mixer lines on fake cards: which element each line takes, ranges, the mute
// switch, the recording-source selector, FindMicrophoneLine's names, and the change notifications
// that reach the class's last object on the UI thread.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_mixer_devices.h"
#include "mixer_volume.h"
#include "ui_test_env.h"

namespace {

using uitest::Pump;

// Playback element with a free range. Giving it no switch makes a line that has a volume but
// cannot be muted.
CFakeMixer::Element Playback(const std::string& name, long min, long max, long raw, bool withSwitch = true) {
  CFakeMixer::Element e;
  e.info.name = name;
  e.info.hasPlaybackVolume = true;
  e.info.playbackMin = min;
  e.info.playbackMax = max;
  e.info.hasPlaybackSwitch = withSwitch;
  e.playbackRaw = raw;
  return e;
}

// Recording source that always has a capture switch. Without a volume its range is set to 0..0, so
// it can be chosen for recording but has no level of its own.
CFakeMixer::Element Capture(const std::string& name, long min, long max, long raw, bool withVolume = true) {
  CFakeMixer::Element e;
  e.info.name = name;
  e.info.hasCaptureVolume = withVolume;
  e.info.captureMin = withVolume ? min : 0;
  e.info.captureMax = withVolume ? max : 0;
  e.info.hasCaptureSwitch = true;
  e.captureRaw = raw;
  return e;
}

// An element that is only a list of names with one of them chosen, the other way a card can offer
// its recording sources.
CFakeMixer::Element InputSourceList(const std::vector<std::string>& items, int selected) {
  CFakeMixer::Element e;
  e.info.name = "Input Source";
  e.info.enumItems = items;
  e.enumSelected = selected;
  return e;
}

// The fake devices are installed for the whole process, so TearDown has to take them out again or
// later tests would still point at a destroyed fixture. Tests that use a card of their own declare
// it before the lines, so the lines are destroyed first.
class TerminalMixer : public ::testing::Test {
 protected:
  void SetUp() override { SetMixerDevices(&devices); }
  void TearDown() override { SetMixerDevices(nullptr); }
  // A usual card: speakers "Master" (min 0) and "PCM", the recording line "Capture", sources
  // "Line" and "Mic" (a range that does not start at 0).
  void UsualCard() {
    card.Add(Playback("Master", 0, 87, 40));
    card.Add(Playback("PCM", 0, 255, 200));
    card.Add(Capture("Capture", 0, 63, 30));
    card.Add(Capture("Line", 0, 31, 5));
    card.Add(Capture("Mic", 10, 74, 42));
    devices.cards = {&card};
  }
  CFakeMixer card;
  CFakeMixerDevices devices;
};

// The callbacks are plain functions with one number of user data. The object's address travels as
// that number and is turned back here, which lets each test tell whose callback was run.
struct Counter {
  std::vector<long> values, mutes;
  static void Record(long value, uintptr_t user) { reinterpret_cast<Counter*>(user)->values.push_back(value); }
  static void RecordMute(long state, uintptr_t user) { reinterpret_cast<Counter*>(user)->mutes.push_back(state); }
  uintptr_t User() { return reinterpret_cast<uintptr_t>(this); }
};

// The line's value, or nothing when the read reports no value.
std::optional<long> ValueOf(CMixerVolume& line) {
  // A marker that no card in these tests uses, so a failed read that still writes to the variable
  // is noticed. The empty result keeps failure apart from -1, which is a real value on some
  // ranges.
  long value = 12345;
  if (!line.GetValue(&value)) {
    EXPECT_EQ(value, 12345) << "a failed read leaves the value alone";
    return std::nullopt;
  }
  return value;
}

TEST_F(TerminalMixer, SpeakersTakeMasterElsePcmWithTheElementsRange) {
  struct Case {
    std::vector<CFakeMixer::Element> elements;
    BOOL available;
    int min, max, value;
  } cases[] = {
      {{Playback("PCM", 0, 255, 200), Playback("Master", 0, 87, 40)}, TRUE, 0, 87, 40},
      {{Playback("PCM", 5, 255, 200)}, TRUE, 5, 255, 200},
      {{Playback("Master", 3, 3, 3)}, FALSE, -1, -1, -1},  // an empty range is no volume control
      {{Playback("Headphone", 0, 10, 1)}, FALSE, -1, -1, -1},
  };
  // The first case lists "PCM" ahead of "Master" and still expects "Master". In the second the
  // range starts at 5, so its steps are 255 - 5 + 1 = 251.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elements.front().info.name);
    CFakeMixer fake;
    for (const auto& e : c.elements) fake.Add(e);
    devices.cards = {&fake};
    CMasterOutputVolume speakers(0);
    EXPECT_EQ(speakers.IsAvailable(), c.available);
    EXPECT_EQ(speakers.GetMin(), c.min);
    EXPECT_EQ(speakers.GetMax(), c.max);
    // Both branches need the same type, hence the explicit optional around the value.
    EXPECT_EQ(ValueOf(speakers), c.available ? std::optional<long>(c.value) : std::nullopt);
    EXPECT_EQ(speakers.GetSteps(), c.available ? c.max - c.min + 1 : -1);
  }
}

TEST_F(TerminalMixer, ValuesOutsideTheRangeChangeNothing) {
  UsualCard();
  // Index 1 is "Mic": only "Line" and "Mic" count as sources, while "Capture" is the recording
  // line itself.
  CVolumeInXXX mic(0, 1);
  ASSERT_TRUE(mic.IsAvailable());
  EXPECT_EQ(mic.GetLineName(), "Microphone");
  EXPECT_EQ(mic.GetMin(), 10);
  for (long outside : {0L, 9L, 75L, -1L, 0xFFFFFFFFL}) mic.SetValue(outside);
  // The count of writes proves more than the raw value would: the values were dropped before they
  // reached the card, not moved to the nearest allowed one.
  EXPECT_EQ(card.SetCount(), 0);
  EXPECT_EQ(card.Raw("Mic", MixerDirection::Capture), 42);
  // Both ends of the range belong to it and must be accepted.
  mic.SetValue(10);
  mic.SetValue(74);
  EXPECT_EQ(card.Raw("Mic", MixerDirection::Capture), 74);
  EXPECT_EQ(ValueOf(mic), 74);
}

// Raw values are signed: a control whose range lies below 0 is set and read, -1 included, and
// its changes reach the callback with their values.
TEST_F(TerminalMixer, ARangeBelowZeroIsSetReadAndReportedWithItsRawValues) {
  CFakeMixer fake;
  fake.Add(Playback("Master", -40, -1, -20));
  fake.Add(Capture("Capture", 0, 63, 30));
  fake.Add(Capture("Mic", -12, 5, 0));
  devices.cards = {&fake};
  CMasterOutputVolume speakers(0);
  ASSERT_TRUE(speakers.IsAvailable());
  EXPECT_EQ(speakers.GetMin(), -40);
  EXPECT_EQ(speakers.GetMax(), -1);
  // -1 - (-40) + 1 = 40, so the formula needs no special case below zero.
  EXPECT_EQ(speakers.GetSteps(), 40);
  EXPECT_EQ(ValueOf(speakers), -20);
  // Starts with both ends of the range and finishes on -7, the value that the two refused writes
  // further down must leave in place.
  for (long v : {-40L, -1L, -7L}) {
    SCOPED_TRACE(v);
    speakers.SetValue(v);
    EXPECT_EQ(fake.Raw("Master", MixerDirection::Playback), v);
    EXPECT_EQ(ValueOf(speakers), v);
  }
  speakers.SetValue(-41);
  speakers.SetValue(0);
  EXPECT_EQ(fake.Raw("Master", MixerDirection::Playback), -7) << "outside the range";
  CVolumeInXXX mic(0, 0);
  ASSERT_TRUE(mic.IsAvailable());
  // On this range -1 is an ordinary level. Code that took it for an error would fail here.
  mic.SetValue(-1);
  EXPECT_EQ(fake.Raw("Mic", MixerDirection::Capture), -1);
  EXPECT_EQ(ValueOf(mic), -1);

  Counter volume, micValues;
  speakers.SetChangeCallbacks(&Counter::Record, nullptr, volume.User());
  mic.SetChangeCallback(&Counter::Record, micValues.User());
  // -1 has to travel through the notification as a value as well, and it reaches the callback only
  // when Pump runs the messages.
  fake.SimulateOutsideChange("Master", MixerDirection::Playback, -1);
  fake.SimulateOutsideChange("Mic", MixerDirection::Capture, -12);
  Pump();
  EXPECT_EQ(volume.values, std::vector<long>{-1});
  EXPECT_EQ(micValues.values, std::vector<long>{-12});
}

TEST_F(TerminalMixer, MuteIsThePlaybackSwitchInverted) {
  UsualCard();
  CMasterOutputVolume speakers(0);
  EXPECT_EQ(speakers.GetMute(), 0);
  EXPECT_EQ(speakers.SetMute(1), 1);
  EXPECT_EQ(card.Switch("Master", MixerDirection::Playback), 0);
  EXPECT_EQ(speakers.GetMute(), 1);
  // Enable and Disable work on the same switch as SetMute, so one can undo the other.
  speakers.Enable();  // the panel's start: sound on
  EXPECT_EQ(card.Switch("Master", MixerDirection::Playback), 1);
  speakers.Disable();
  EXPECT_EQ(speakers.GetMute(), 1);

  // Without a switch the volume still works, but a mute request returns 0 and the state stays 0,
  // so a caller can see that nothing was muted.
  CFakeMixer noSwitch;
  noSwitch.Add(Playback("Master", 0, 87, 40, false));
  devices.cards = {&noSwitch};
  CMasterOutputVolume plain(0);
  EXPECT_TRUE(plain.IsAvailable());
  EXPECT_EQ(plain.GetMute(), 0);
  EXPECT_EQ(plain.SetMute(1), 0);
}

TEST_F(TerminalMixer, ChangesElsewhereReachTheClassesLastObjectOnTheUiThread) {
  UsualCard();
  Counter volume, older;
  CMasterOutputVolume first(0);
  first.SetChangeCallbacks(&Counter::Record, &Counter::RecordMute, older.User());
  // The second object of the class takes over its notifications as soon as it exists, although the
  // first is still alive and has callbacks set.
  CMasterOutputVolume speakers(0);
  speakers.SetChangeCallbacks(&Counter::Record, nullptr, volume.User());
  CVolumeInXXX mic(0, 1);
  Counter micValues;
  mic.SetChangeCallback(&Counter::Record, micValues.User());

  card.SimulateOutsideChange("Master", MixerDirection::Playback, 60);
  EXPECT_TRUE(volume.values.empty()) << "delivered through the window, not on the reporting thread";
  Pump();
  ASSERT_FALSE(volume.values.empty());
  // Only the last value is checked. How many notices one change produces is left open.
  EXPECT_EQ(volume.values.back(), 60);
  EXPECT_TRUE(older.values.empty()) << "only the class's last object is notified";
  EXPECT_TRUE(micValues.values.empty()) << "the speakers' element is not the microphone's";
  EXPECT_EQ(card.SetCount(), 0) << "a notification only reads";

  card.SimulateOutsideChange("Mic", MixerDirection::Capture, 50);
  Pump();
  ASSERT_FALSE(micValues.values.empty());
  EXPECT_EQ(micValues.values.back(), 50);

  // Setting the callbacks again replaces the earlier pair, which had none for mute. Switch 0 then
  // arrives as mute 1.
  speakers.SetChangeCallbacks(&Counter::Record, &Counter::RecordMute, volume.User());
  card.SimulateOutsideSwitch("Master", MixerDirection::Playback, 0);
  Pump();
  ASSERT_FALSE(volume.mutes.empty());
  EXPECT_EQ(volume.mutes.back(), 1);
  EXPECT_TRUE(older.mutes.empty());
}

// Notifications are kept per class and not per object. The short-lived object in the braces takes
// them over and ends them when it is destroyed; they do not go back to the older one, so a new
// object has to be made or the callbacks lost.
TEST_F(TerminalMixer, DestroyingAnyObjectOfAClassStopsThatClassesNotifications) {
  UsualCard();
  Counter kept, micValues;
  CMasterOutputVolume speakers(0);
  speakers.SetChangeCallbacks(&Counter::Record, nullptr, kept.User());
  CVolumeInXXX mic(0, 1);
  mic.SetChangeCallback(&Counter::Record, micValues.User());
  { CMasterOutputVolume other(0); }
  card.SimulateOutsideChange("Master", MixerDirection::Playback, 61);
  card.SimulateOutsideChange("Mic", MixerDirection::Capture, 33);
  Pump();
  EXPECT_TRUE(kept.values.empty());
  ASSERT_FALSE(micValues.values.empty()) << "another class goes on";
  EXPECT_EQ(micValues.values.back(), 33);
}

TEST_F(TerminalMixer, MicrophoneSourcesAreFoundByName) {
  struct Case {
    std::vector<std::string> sources;
    bool found;
    uint32_t index;
  } cases[] = {
      {{"Line", "Mic"}, true, 1},
      {{"MICROPHONE"}, true, 0},
      {{"Line", "mic volume"}, true, 1},
      {{"麦克风"}, true, 0},
      {{"Front Mic", "Mic Boost", "Microphone 2", "Line"}, false, 0xFFFFFFFF},
      {{}, false, 0xFFFFFFFF},
  };
  // The whole name has to match and its case does not matter, so "MICROPHONE" is found while
  // "Front Mic" and "Microphone 2" are not. The index counts sources only: in the first case "Mic"
  // is the third element of the card but source 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sources.empty() ? std::string("(none)") : c.sources.front());
    CFakeMixer fake;
    fake.Add(Capture("Capture", 0, 63, 30));
    for (const std::string& s : c.sources) fake.Add(Capture(s, 0, 31, 0));
    fake.Add(Playback("Mic", 0, 31, 0, false));  // a playback-only "Mic" is no recording source
    devices.cards = {&fake};
    // The start value has to be replaced even when nothing is found, with 0xFFFFFFFF as the mark
    // for no source.
    uint32_t index = 1234;
    EXPECT_EQ(FindMicrophoneLine(0, &index), c.found);
    EXPECT_EQ(index, c.index);
  }
  // The index is optional, so a caller that only wants a yes or no may pass null.
  EXPECT_FALSE(FindMicrophoneLine(1, nullptr)) << "no second card";
}

TEST_F(TerminalMixer, AMicrophoneWithoutItsOwnVolumeFallsBackToTheRecordingLine) {
  CFakeMixer onlySwitch;
  onlySwitch.Add(Capture("Capture", 0, 63, 30));
  onlySwitch.Add(Capture("Mic", 0, 0, 0, false));
  devices.cards = {&onlySwitch};
  uint32_t index = 0;
  // The source is found by its name alone, whether or not it has a volume. Callers therefore still
  // have to ask the line itself if it is available.
  ASSERT_TRUE(FindMicrophoneLine(0, &index));
  CVolumeInXXX mic(0, index);
  EXPECT_EQ(mic.GetLineName(), "Microphone");
  EXPECT_FALSE(mic.IsAvailable());
  EXPECT_EQ(ValueOf(mic), std::nullopt);
  // The general recording line takes "Capture" with its 0..63 range, and this is what can be used
  // when the microphone has no level.
  CVolumeInAny any;
  ASSERT_TRUE(any.IsAvailable());
  EXPECT_EQ(any.GetMax(), 63);
  EXPECT_EQ(ValueOf(any), 30);
  // The card has one source, so index 5 is past the end and gives a line without a name, whereas
  // the switch-only microphone above keeps its name.
  CVolumeInXXX past(0, 5);
  EXPECT_FALSE(past.IsAvailable());
  EXPECT_EQ(past.GetLineName(), "");
}

TEST_F(TerminalMixer, TheSelectorPicksTheExactNameFromTheListElseTheSourcesSwitch) {
  CFakeMixer listed;
  listed.Add(Capture("Capture", 0, 63, 30));
  listed.Add(InputSourceList({"Line", "Mic", "Internal Mic"}, 0));
  UsualCard();  // sources with capture switches, no list
  // Card 0 offers a list and card 1 only switches, so both ways of choosing a source are covered
  // by the same class.
  devices.cards = {&listed, &card};

  CWaveInputLineVolume list(0);
  EXPECT_FALSE(list.IsAvailable());
  EXPECT_EQ(ValueOf(list), std::nullopt);
  EXPECT_FALSE(list.SelectSource("microphone")) << "case counts";
  EXPECT_FALSE(list.SelectSource("Mic Volume"));
  // A refused name must leave the earlier choice in place.
  EXPECT_EQ(listed.EnumSelected("Input Source"), 0);
  // "Microphone" stands for the entry "Mic", number 1 in the list, and not for "Internal Mic"
  // behind it. Unlike the search for the microphone line, this name has to be written exactly.
  EXPECT_TRUE(list.SelectSource("Microphone"));
  EXPECT_EQ(listed.EnumSelected("Input Source"), 1);

  CWaveInputLineVolume own(1);
  EXPECT_FALSE(own.SelectSource("麦克风"));
  EXPECT_EQ(card.Switch("Mic", MixerDirection::Capture), 0);
  // With no list to set, choosing the source turns on its own capture switch.
  EXPECT_TRUE(own.SelectSource("Microphone"));
  EXPECT_EQ(card.Switch("Mic", MixerDirection::Capture), 1);
}

TEST_F(TerminalMixer, WithoutACardEveryLineIsInert) {
  CFakeMixer absent;
  absent.present = false;
  // Covers two ways of having no card: an empty list of devices, and a device that is listed but
  // not present.
  for (std::vector<CFakeMixer*> cards : {std::vector<CFakeMixer*>{}, std::vector<CFakeMixer*>{&absent}}) {
    devices.cards = cards;
    CMasterOutputVolume speakers(0);
    CVolumeInXXX mic(0, 0);
    CVolumeInAny any;
    CWaveInputLineVolume selector(0);
    // The four line types are used through their common base, so each must give the same answers:
    // -1 for range and steps, and no value.
    for (CMixerVolume* line : std::vector<CMixerVolume*>{&speakers, &mic, &any, &selector}) {
      EXPECT_FALSE(line->IsAvailable());
      EXPECT_EQ(line->GetSteps(), -1);
      EXPECT_EQ(line->GetMin(), -1);
      EXPECT_EQ(line->GetMax(), -1);
      EXPECT_EQ(ValueOf(*line), std::nullopt);
      // There is no result to check. The call only has to return without touching a card.
      line->SetValue(1);
    }
    EXPECT_EQ(speakers.GetMute(), 0);
    EXPECT_EQ(speakers.SetMute(1), 0);
    EXPECT_FALSE(selector.SelectSource("Microphone"));
    uint32_t index = 7;
    EXPECT_FALSE(FindMicrophoneLine(0, &index));
    // With no card there is nothing to search and the index keeps its old value. That differs from
    // a card without a microphone, where it is set to 0xFFFFFFFF, so callers should go by the
    // returned bool.
    EXPECT_EQ(index, 7u);
  }
}

}  // namespace
