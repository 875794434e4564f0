/*
 * Checks that helper functions grow and fill a data buffer without needless reallocation, and that
 * a queue can be used again after quitting.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "video_buffer.h"

namespace {

TEST(VideoBuffer, GetBufferWithinCapacityKeepsContents) {
  CDataBuffer b(16);
  std::memcpy(b.GetData(), "0123456789abcdef", 16);
  BYTE* same = vidbuf::GetBuffer(b, 16);
  // A request that fits must return the same block, so pointers held by callers stay valid.
  EXPECT_EQ(same, b.GetData());
  EXPECT_EQ(std::memcmp(same, "0123456789abcdef", 16), 0);
}

TEST(VideoBuffer, GetBufferGrows) {
  CDataBuffer b(4);
  BYTE* p = vidbuf::GetBuffer(b, 4096);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(b.GetCapacity(), 4096u);
  p[4095] = 1;  // the whole block is usable
}

TEST(VideoBuffer, SetDataGrowsAndCopies) {
  CDataBuffer b(2);
  const BYTE data[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(vidbuf::SetData(b, data, 5), 1);
  EXPECT_EQ(b.GetLength(), 5u);
  EXPECT_GE(b.GetCapacity(), 5u);
  EXPECT_EQ(std::memcmp(b.GetData(), data, 5), 0);
  // Kept to show that storing zero bytes resets the length but keeps the block.
  const BYTE* block = b.GetData();
  ASSERT_EQ(vidbuf::SetData(b, data, 0), 1);
  EXPECT_EQ(b.GetLength(), 0u);
  EXPECT_EQ(b.GetData(), block);
}

TEST(VideoBuffer, ResetQuitLetsFullBuffersOutAgain) {
  CBufferQueue q(1, 8);
  CDataBuffer* b = q.GetFree(0);
  ASSERT_NE(b, nullptr);
  q.PutFull(b);
  q.SetQuit();
  // Quit holds back even a buffer already queued; it is not lost, as the same pointer comes out
  // after the reset.
  EXPECT_EQ(q.GetFull(0), nullptr);
  vidbuf::ResetQuit(q);
  EXPECT_EQ(q.GetFull(0), b);
}

}  // namespace
