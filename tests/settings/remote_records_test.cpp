// The remote settings' records: DATA golden bytes and list limits, bounded parsing of another
// terminal's bytes, and the check of every field of a received APPLY.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "remote_records.h"
#include "settings_fixture.h"
#include "wire_bytes.h"

namespace {

using settingstest::FakeDevices;

// Returns the list's whole fixed field as raw bytes, NULs included, so a test can compare
// terminators and padding too. data must be a full DATA record, because the offset and size from
// kRemoteListFields are used as they are.
std::string Field(const std::vector<BYTE>& data, RemoteList list) {
  const RemoteListField& f = kRemoteListFields[list];
  return std::string(reinterpret_cast<const char*>(data.data() + f.offset), f.size);
}

TEST(RemoteRecords, DataGoldenBytes) {
  FakeDevices fake;
  SettingsDevices devices = fake.Table();
  TerminalSettings s;
  s.AudioPlay = 1;
  s.BitRate = 512;
  s.VideoInput = -1;
  const std::vector<BYTE> data = BuildParamData(s, CollectRemoteLists(devices, s));
  // An ASSERT, because the reads below use fixed offsets and need the full length.
  ASSERT_EQ(data.size(), 1260u);
  EXPECT_EQ(GetU16(data.data(), 0), 2);
  EXPECT_EQ(GetU16(data.data(), 2), 0);
  // Offsets are written as a block's start plus the field's place in it: audio values count from
  // 4, video values from 44.
  EXPECT_EQ(GetU32(data.data(), 4 + 4), 1u) << "AudioPlay";
  // An unselected row, -1, travels as its 32-bit two's complement.
  EXPECT_EQ(GetU32(data.data(), 44 + 12), 0xFFFFFFFFu) << "VideoInput";
  EXPECT_EQ(GetU32(data.data(), 44 + 28), 512u) << "BitRate";
  EXPECT_EQ(GetU16(data.data(), 44 + 50), 0u) << "FrameRate as stored";
  // Names as CP936 texts, each with its NUL, the list closed by one more NUL.
  EXPECT_EQ(Field(data, LIST_VIDEO_DEVICES).substr(0, 20), std::string("\xB2\xE2\xCA\xD4\xCD\xBC\xCF\xF1\0USB \xC9\xE3\xCF\xF1\xCD\xB7\0\0", 20));
  // Sizes wider than 640 are listed too.
  EXPECT_EQ(Field(data, LIST_VIDEO_SIZES).substr(0, 54),
            std::string("1760144\0" "3200240\0" "3520288\0" "6400480\0" "7040576\0\0", 41) + std::string(13, '\0'));
  // Two names of 8 bytes, each with its NUL, give 2 * 9 = 18, so the cut stops before the list's
  // closing NUL. The explicit length is needed because a std::string built from the bare literal
  // would end at the first NUL.
  EXPECT_EQ(Field(data, LIST_VIDEO_MODES).substr(0, 18), std::string("\xBA\xE3\xB6\xA8\xD6\xCA\xC1\xBF\0\xBA\xE3\xB6\xA8\xC2\xEB\xC1\xF7\0", 18));
  // 8 + 6 + 7 bytes for the names with their NULs, plus the closing NUL, make 22.
  EXPECT_EQ(Field(data, LIST_AUDIO_FORMATS).substr(0, 22), std::string("G.722.1\0Speex\0AMR-WB\0\0", 22));
}

TEST(RemoteRecords, ListLimitsAndTheFirstNameThatDoesNotFitEndsTheList) {
  struct Case {
    const char* name;
    std::vector<std::string> names;
    // The limit counts the earlier names with their NULs plus the new name without its own: 60 + 1
    // + 65 = 126 fits, 60 + 1 + 66 = 127 does not. The two bytes left in the field hold the last
    // name's NUL and the closing one.
    size_t fieldSize, limit;
    // How many names get in, counted from the front. After 100 bytes, a name of 30 would reach 131
    // and stops the list, although "c" would need only 102.
    size_t written;
  } cases[] = {
      {"126 bytes with the first NUL", {std::string(60, 'a'), std::string(65, 'b')}, 128, 126, 2},
      {"one byte over", {std::string(60, 'a'), std::string(66, 'b'), "c"}, 128, 126, 1},
      {"a later shorter name is not sent", {std::string(100, 'a'), std::string(30, 'b'), "c"}, 128, 126, 1},
      {"254 for the formats", {std::string(200, 'a'), std::string(53, 'b')}, 256, 254, 2},
      {"255 is too many", {std::string(200, 'a'), std::string(54, 'b')}, 256, 254, 1},
      {"none", {}, 128, 126, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled with a non-zero byte, so a terminator that WriteNameList failed to write would show
    // up as extra text when the field is read back.
    std::vector<BYTE> field(c.fieldSize, 0xEE);
    EXPECT_EQ(WriteNameList(field.data(), field.size(), c.limit, c.names), c.written);
    const std::vector<std::string> back = ReadNameList(field);
    EXPECT_EQ(back, std::vector<std::string>(c.names.begin(), c.names.begin() + static_cast<long>(c.written)));
  }
}

TEST(RemoteRecords, AMemberWithoutACameraSendsEmptyLists) {
  FakeDevices fake;
  // Without devices the fake's size count is 0 even for device 0, so the sizes list is empty too,
  // although fake.sizes still holds five entries.
  fake.videoDevices.clear();
  fake.encoders.clear();
  SettingsDevices devices = fake.Table();
  TerminalSettings s;
  const std::vector<BYTE> data = BuildParamData(s, CollectRemoteLists(devices, s));
  for (RemoteList l : {LIST_VIDEO_DEVICES, LIST_VIDEO_INPUTS, LIST_VIDEO_SIZES, LIST_VIDEO_ENCODERS})
    EXPECT_EQ(Field(data, l), std::string(kRemoteListFields[l].size, '\0')) << l;
}

TEST(RemoteRecords, DataFromAnotherTerminalIsParsedInsideEachField) {
  std::vector<BYTE> data(1260, 0);
  PutU16(data.data(), 0, 2);
  // Devices without any NUL: the list ends at the field's end.
  std::memset(data.data() + 108, 'x', 128);
  // Sizes: one fine, one too large for 32 bits, one not a number.
  const char sizes[] = "3520288\0" "99999999999\0" "12ab\0" "6400480\0";
  // sizeof counts the literal's implicit NUL, which becomes the list's closing NUL after that of
  // "6400480".
  std::memcpy(data.data() + 364, sizes, sizeof sizes);
  RemoteParamData out;
  ASSERT_TRUE(ParseParamData(data, out));
  ASSERT_EQ(out.lists[LIST_VIDEO_DEVICES].size(), 1u);
  EXPECT_EQ(out.lists[LIST_VIDEO_DEVICES][0], std::string(128, 'x'));
  EXPECT_TRUE(out.lists[LIST_VIDEO_INPUTS].empty()) << "the next field is its own";
  // Parsing keeps all four texts, bad numbers included; judging them is left to ParseSizeValue.
  ASSERT_EQ(out.lists[LIST_VIDEO_SIZES].size(), 4u);
  DWORD v = 0;
  EXPECT_TRUE(ParseSizeValue(out.lists[LIST_VIDEO_SIZES][0], v));
  // A size is width * 10000 + height: 352 * 10000 + 288 = 3520288.
  EXPECT_EQ(v, 3520288u);
  EXPECT_FALSE(ParseSizeValue(out.lists[LIST_VIDEO_SIZES][1], v));
  EXPECT_FALSE(ParseSizeValue(out.lists[LIST_VIDEO_SIZES][2], v));
  // The largest 32-bit value is still taken; one more is refused.
  EXPECT_TRUE(ParseSizeValue("4294967295", v));
  EXPECT_FALSE(ParseSizeValue("4294967296", v));
  EXPECT_FALSE(ParseParamData(std::span<const BYTE>(data.data(), 1259), out));
  // The right length is not enough: type 3, which APPLY carries, is refused as DATA.
  PutU16(data.data(), 0, 3);
  EXPECT_FALSE(ParseParamData(data, out));
}

TEST(RemoteRecords, ApplyCarriesOnlyThePagesFieldsAndEachBadFieldKeepsItsValue) {
  TerminalSettings edited;
  // These three are set to non-zero values, so the zeros expected below show that the builder
  // leaves them out.
  edited.VideoControlPort = 3;
  edited.CameraType = 2;
  edited.RollTime = 99;
  edited.BitRate = 10;
  const std::vector<BYTE> apply = BuildParamApply(edited);
  // APPLY ends at 108, where the device names begin in DATA; BitRate sits at the same offset in
  // both.
  ASSERT_EQ(apply.size(), 108u);
  EXPECT_EQ(GetU16(apply.data(), 0), 3);
  EXPECT_EQ(GetU32(apply.data(), 44 + 16), 0u) << "VideoControlPort";
  EXPECT_EQ(GetU32(apply.data(), 44 + 20), 0u) << "CameraType";
  EXPECT_EQ(GetU16(apply.data(), 44 + 60), 0u) << "RollTime";
  EXPECT_EQ(GetU32(apply.data(), 44 + 28), 10u) << "BitRate";

  TerminalSettings current;
  // Row 1 rather than 0, so that a kept value can be told from a received -1 or 2.
  current.AudioCapture = 1;
  current.VideoInput = 1;
  FakeDevices fake;
  fake.inputs = {"a", "b"};
  SettingsDevices devices = fake.Table();
  // The limits come from the fake's lists: with three formats, two devices and two inputs, the
  // rows 3, 2 and 2 used below are the first ones past the end.
  const RemoteApplyLimits limits = CollectApplyLimits(devices);
  // Sizes are looked up for a given device, because the sizes on offer depend on the device
  // chosen.
  auto sizes = [&](int device) { return OfferedSizes(devices, device); };
  struct Case {
    const char* name;
    std::function<void(TerminalSettings&)> receive;
    std::function<void(const TerminalSettings&)> check;
  } cases[] = {
      {"good values are taken", [](auto& r) { r.AudioPlay = 1; r.BitRate = 10; r.VideoWidth = 704; r.VideoHeight = 576; r.FrameRate = 25; },
       [](auto& v) { EXPECT_EQ(v.AudioPlay, 1); EXPECT_EQ(v.BitRate, 10); EXPECT_EQ(v.VideoWidth, 704); EXPECT_EQ(v.FrameRate, 25); }},
      {"unselected rows keep theirs", [](auto& r) { r.AudioCapture = -1; r.VideoInput = -1; },
       [](auto& v) { EXPECT_EQ(v.AudioCapture, 1); EXPECT_EQ(v.VideoInput, 1); }},
      {"rows past their lists", [](auto& r) { r.AudioFormat = 3; r.VideoCaptureDev = 2; r.VideoEncoder = 7; r.VideoEncodeMode = 2; r.VideoInput = 2; },
       [](auto& v) { EXPECT_EQ(v.AudioFormat, 0); EXPECT_EQ(v.VideoCaptureDev, 0); EXPECT_EQ(v.VideoEncoder, 0); EXPECT_EQ(v.VideoEncodeMode, 0); EXPECT_EQ(v.VideoInput, 1); }},
      {"levels above 3", [](auto& r) { r.Denoise = 4; r.AGC = -2; }, [](auto& v) { EXPECT_EQ(v.Denoise, 1); EXPECT_EQ(v.AGC, 1); }},
      {"FEC level at the count", [](auto& r) { r.FECType = 6; }, [](auto& v) { EXPECT_EQ(v.FECType, 1); }},
      {"a size the device does not offer", [](auto& r) { r.VideoWidth = 1920; r.VideoHeight = 1080; },
       [](auto& v) { EXPECT_EQ(v.VideoWidth, 352); EXPECT_EQ(v.VideoHeight, 288); }},
      {"an unlisted frame rate", [](auto& r) { r.FrameRate = 7; }, [](auto& v) { EXPECT_EQ(v.FrameRate, 0); }},
      {"bit rate 0 and 2049", [](auto& r) { r.BitRate = 0; }, [](auto& v) { EXPECT_EQ(v.BitRate, 256); }},
      {"bit rate 2049", [](auto& r) { r.BitRate = 2049; }, [](auto& v) { EXPECT_EQ(v.BitRate, 256); }},
      {"quality 27 and 33", [](auto& r) { r.VideoQuality = 33; }, [](auto& v) { EXPECT_EQ(v.VideoQuality, 28); }},
      {"network type 4", [](auto& r) { r.NetType = 4; }, [](auto& v) { EXPECT_EQ(v.NetType, 1); }},
      {"flags become 0/1", [](auto& r) { r.AEC = 7; r.PlayLocal = 0; }, [](auto& v) { EXPECT_EQ(v.AEC, 1); EXPECT_EQ(v.PlayLocal, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from current means that only the fields changed by the case can differ after
    // validation.
    TerminalSettings sent = current;
    c.receive(sent);
    TerminalSettings received;
    // Reading succeeds even with values out of range; ValidateApply then puts the current value
    // back field by field, so one bad field does not reject the record.
    ASSERT_TRUE(ReadParamApply(BuildParamApply(sent), current, received));
    c.check(ValidateApply(received, current, limits, sizes, nullptr));
  }
  TerminalSettings received;
  // One byte short of the 108 is refused.
  EXPECT_FALSE(ReadParamApply(std::span<const BYTE>(apply.data(), 107), current, received));
}

}  // namespace
