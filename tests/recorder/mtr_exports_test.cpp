// The MTR_ exports as the terminal calls them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "mtr_api.h"
#include "smr_reader.h"
#include "smr_test_util.h"

namespace {

// Records a short session through the exports in a scratch folder, then reads the file back and
// compares the command stream with a table of expected bytes. Every call must return 1 while
// recording, and record i is matched with case i, so the order of the table is the order in the
// file. After the stop the same kind of call returns 0.
TEST(RecorderExports, LayoutCommandsAreRecordedWithTheirBytes) {
  CScratchFolder dir{"confdesk-test"};
  ASSERT_EQ(MTR_StartRecord("layout", dir.Dir().c_str()), 1);
  // The first byte names the command; ids follow as 32-bit little-endian, so 0x01020304 is stored
  // as 4, 3, 2, 1. Flags and split counts keep one byte: 256 becomes 0 and 0x104 becomes 4.
  struct Case { std::function<int()> call; std::vector<uint8_t> bytes; } cases[] = {
      {[] { return MTR_AddVideo(0x01020304); }, {1, 4, 3, 2, 1}},
      {[] { return MTR_DelVideo(7); }, {2, 7, 0, 0, 0}},
      {[] { return MTR_FloatVideo(-1); }, {3, 0xFF, 0xFF, 0xFF, 0xFF}},
      {[] { return MTR_MainVideo(8); }, {4, 8, 0, 0, 0}},
      {[] { return MTR_FullVideo(9, 1); }, {5, 9, 0, 0, 0, 1}},
      {[] { return MTR_FullVideo(9, 256); }, {5, 9, 0, 0, 0, 0}},
      {[] { return MTR_SwapVideo(1, 2); }, {6, 1, 0, 0, 0, 2, 0, 0, 0}},
      {[] { return MTR_LastVideo(3); }, {7, 3, 0, 0, 0}},
      {[] { return MTR_SplitVideoWnd(16); }, {16, 16}},
      {[] { return MTR_SplitVideoWnd(0x104); }, {16, 4}},
      {[] { return MTR_ShowVideoWnd(1); }, {17, 1}},
      {[] { return MTR_ShowBoardWnd(0); }, {18, 0}},
      {[] { return MTR_ShowChatWnd(1); }, {19, 1}},
      {[] { return MTR_AddAudio(1000); }, {20, 0xE8, 3, 0, 0}},
      {[] { return MTR_DelAudio(1000); }, {21, 0xE8, 3, 0, 0}},
  };
  for (auto& c : cases) EXPECT_EQ(c.call(), 1);
  uint8_t raw[] = {17, 0};
  EXPECT_EQ(MTR_WriteCommadnData(raw, sizeof raw), 1);
  std::string text;
  EXPECT_EQ(MTR_GetErrorMsg(text), 1);
  EXPECT_EQ(text, "无错误发生");
  MTR_StopRecord();

  std::string path;
  for (const auto& e : std::filesystem::directory_iterator(dir.Dir())) path = e.path();
  CSmrReader r;
  ASSERT_TRUE(r.Open(path)) << r.Error();
  const auto chunks = r.StreamChunks(smr::kCommand);
  ASSERT_EQ(chunks.size(), 1u);
  std::vector<uint8_t> data;
  std::vector<SmrRecord> recs;
  ASSERT_TRUE(r.LoadChunk(chunks[0], data));
  ASSERT_TRUE(CSmrReader::ParseRecords(data.data(), data.size(), recs));
  // One more than the table, for the raw {17, 0} block; its bytes are not compared.
  ASSERT_EQ(recs.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(std::vector<uint8_t>(recs[i].body, recs[i].body + recs[i].length), cases[i].bytes) << "case " << i;
  EXPECT_EQ(MTR_AddVideo(1), 0) << "idle again";
}

}  // namespace
