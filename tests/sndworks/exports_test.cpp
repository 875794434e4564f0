/*
 * Calls the exported ZQAudio functions as a client would: format lookups, sample mixing, and
 * source groups and processers held as void pointers. Destroy sets the caller's handle to null, so
 * the tests can check the handle afterwards. No test factories are installed here, so payloads
 * come from the coders the library registers itself. The last test shares one group and one
 * processer between three threads and has to join them before it destroys either handle.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "sndworks.h"

namespace {

TEST(SndworksExports, FormatFunctions) {
  unsigned char id = 0;
  char name[64];
  EXPECT_EQ(ZQAudio_GetEncodeFormatCount(1), 4);
  // The first argument is a list index while id receives the format number: index 0 is format 6.
  // The return value is the length of the name without its terminator, and 0 for index 4, one past
  // the four entries.
  EXPECT_EQ(ZQAudio_GetEncodeFormatName(0, id, name, sizeof(name), 1), 15u);
  EXPECT_EQ(id, 6);
  EXPECT_STREQ(name, "G.722.1,24 kbps");
  EXPECT_EQ(ZQAudio_GetEncodeFormatName(4, id, name, sizeof(name), 1), 0u);
  std::strcpy(name, "keep");
  // With its terminator the name needs 19 bytes, so a capacity of 18 is one short: the buffer
  // keeps its old text, but id is filled in all the same.
  EXPECT_EQ(ZQAudio_GetEncodeFormatName(3, id, name, 18, 1), 0u);  // "Speex 1.2, 28 kbps" is 18
  EXPECT_EQ(id, 12);
  EXPECT_STREQ(name, "keep");
  // Sizes are bytes of 16-bit PCM, so 640 is 320 samples and 480 is 240. An unknown format gives
  // 0.
  EXPECT_EQ(ZQAudio_GetEncodeBlockSize(6), 640u);
  EXPECT_EQ(ZQAudio_GetEncodeBlockSize(4), 480u);
  EXPECT_EQ(ZQAudio_GetEncodeBlockSize(13), 0u);
  tWAVEFORMATEX f{};
  EXPECT_EQ(ZQAudio_GetEncodeFormatIn(5, f), 1);
  EXPECT_EQ(f.nSamplesPerSec, 8000u);
  EXPECT_EQ(ZQAudio_GetEncodeFormatIn(200, f), 0);
  short a[] = {30000, -30000};
  short b[] = {10000, -10000};
  // Sums are clipped, not wrapped: 40000 becomes 32767 and -40000 becomes -32767, one above the
  // lowest value a short can hold.
  AUDIO_MIX_16(a, b, 2);
  EXPECT_EQ(a[0], 32767);
  EXPECT_EQ(a[1], -32767);
}

TEST(SndworksExports, HandlesAndNullSafety) {
  EXPECT_EQ(ZQAudio_SourceGroup_Create(44100), nullptr);
  void* g = ZQAudio_SourceGroup_Create(16000);
  ASSERT_NE(g, nullptr);
  // The second add of the same source returns 0 and leaves the first in place. A new source starts
  // at volume 80.
  EXPECT_EQ(ZQAudio_SourceGroup_AddSource(g, 5), 1);
  EXPECT_EQ(ZQAudio_SourceGroup_AddSource(g, 5), 0);
  EXPECT_EQ(ZQAudio_SourceGroup_SourceIsExist(g, 5), 1);
  EXPECT_EQ(ZQAudio_SourceGroup_GetSourceVolume(g, 5), 80);
  FEC_NET_STATE st{};
  void* none = nullptr;
  EXPECT_EQ(ZQAudio_SourceGroup_GetNetState(g, 5, &st, nullptr), 0);
  EXPECT_EQ(ZQAudio_SourceGroup_GetNetState(none, 5, &st, nullptr), 0);
  ZQAudio_SourceGroup_Destroy(g);
  EXPECT_EQ(g, nullptr);
  ZQAudio_SourceGroup_Destroy(g);

  tWAVEFORMATEX capture{1, 1, 16000, 32000, 2, 16, 0};
  void* p = ZQAudio_Processer_Create(capture);
  ASSERT_NE(p, nullptr);
  int v = 0;
  EXPECT_EQ(ZQAudio_Processer_GetParam(p, 10, &v), 1);
  // Parameter 10 is the encode format; it reads 15 until one has been chosen.
  EXPECT_EQ(v, 15);
  int twelve = 12;
  EXPECT_EQ(ZQAudio_Processer_SetParam(p, 10, &twelve), 1);
  EXPECT_EQ(ZQAudio_Processer_SetParam(nullptr, 10, &twelve), 0);
  ZQAudio_Processer_Destroy(p);
  EXPECT_EQ(p, nullptr);
}

// The library carries the G.722.1 coder and the gain/noise stage: format 6 gives the 61-byte
// payloads and a gain preset sticks.
TEST(SndworksExports, BuiltInCodersArePluggedIn) {
  tWAVEFORMATEX capture{1, 1, 16000, 32000, 2, 16, 0};
  void* p = ZQAudio_Processer_Create(capture);
  int six = 6, preset = 1, level = 2, v = 0;
  ASSERT_EQ(ZQAudio_Processer_SetParam(p, 10, &six), 1);
  EXPECT_EQ(ZQAudio_Processer_SetParam(p, 3, &preset), 1);
  EXPECT_EQ(ZQAudio_Processer_SetParam(p, 1, &level), 1);
  ZQAudio_Processer_GetParam(p, 3, &v);
  EXPECT_EQ(v, 1);
  std::vector<short> pcm(320);
  std::vector<uint8_t> out(256);
  for (int f = 0; f < 5; ++f) {
    // A square wave that flips every 20 samples, which is 400 Hz at 16 kHz.
    for (int i = 0; i < 320; ++i) pcm[i] = static_cast<short>(8000 * ((i / 20) % 2 ? 1 : -1));
    AUDIO_STREAM_HEAD h{reinterpret_cast<uint8_t*>(pcm.data()), 640, 0, out.data(), 256, 0};
    ASSERT_EQ(ZQAudio_Processer_Process(p, h), 1);
    EXPECT_EQ(h.dwPayloadLength, 61u);
    EXPECT_EQ(out[0], 0x06);
  }
  ZQAudio_Processer_Destroy(p);
}

// A writer, a reader and a control thread on one group and processer through the exports.
TEST(SndworksExports, WriterReaderAndControlThreads) {
  void* g = ZQAudio_SourceGroup_Create(16000);
  tWAVEFORMATEX capture{1, 1, 16000, 32000, 2, 16, 0};
  void* p = ZQAudio_Processer_Create(capture);
  int fmt = 12, fec = 1;
  ZQAudio_Processer_SetParam(p, 10, &fmt);
  ZQAudio_Processer_SetParam(p, 7, &fec);
  ZQAudio_SourceGroup_AddSource(g, 1);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    std::vector<short> pcm(320);
    std::vector<uint8_t> out(2048);
    for (uint32_t seq = 1; seq < 1500; ++seq) {
      for (int i = 0; i < 320; ++i) pcm[i] = static_cast<short>((seq * 320 + i) * 97);
      AUDIO_STREAM_HEAD h{reinterpret_cast<uint8_t*>(pcm.data()), 640, 0, out.data(), 2048, 0};
      ZQAudio_Processer_Process(p, h);
      // With several frames to a block some calls yield no payload, so the group sees gaps in seq
      // that are not losses.
      if (h.dwPayloadLength) ZQAudio_SourceGroup_WriteSource(g, 1, seq, out.data(), h.dwPayloadLength);
    }
    // Both other loops run until this is set, so it has to follow the last frame.
    stop = true;
  });
  std::thread reader([&] {
    std::vector<uint8_t> buf(640);
    while (!stop) ZQAudio_SourceGroup_ReadData(g, buf.data(), 640);
  });
  std::thread control([&] {
    int i = 0;
    while (!stop) {
      // type runs from 0 to 5, so error correction is switched off and between its types while the
      // writer is encoding.
      int on = i & 1, type = i % 6, level = i % 5;
      ZQAudio_SourceGroup_EnableSourceCalEnergy(g, 1, on);
      ZQAudio_SourceGroup_EnableCalEnergy(g, !on);
      ZQAudio_SourceGroup_GetEnergy(g);
      ZQAudio_SourceGroup_GetSourceEnergy(g, 1);
      ZQAudio_SourceGroup_SetSourceVolume(g, 1, 40 + i % 80);
      ZQAudio_Processer_SetParam(p, 5, &on);
      ZQAudio_Processer_SetParam(p, 7, &type);
      ZQAudio_Processer_SetParam(p, 1, &level);
      int out = 0;
      ZQAudio_Processer_GetParam(p, 6, &out);
      FEC_NET_STATE st{};
      char text[256];
      ZQAudio_SourceGroup_GetNetState(g, 1, &st, text);
      ++i;
    }
  });
  writer.join();
  reader.join();
  control.join();
  ZQAudio_Processer_Destroy(p);
  ZQAudio_SourceGroup_Destroy(g);
  EXPECT_EQ(g, nullptr);
}

}  // namespace
