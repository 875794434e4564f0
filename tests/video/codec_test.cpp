/*
 * Runs the H.264 and MPEG-4 encoders and decoders, made by their factory functions, on numbered
 * test pictures and checks results, coded bytes and decoded pictures. A typical test opens an
 * encoder, feeds it pictures in order, then searches the stream for start codes or passes the
 * bytes to a decoder. Order matters, because a picture that is not a key picture is decoded from
 * earlier ones. The H.264 quality and de-noise settings are process-wide, so a test that depends
 * on one stores it before the encoder is created.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "codec_support.h"
#include "h264_encoder.h"
#include "mpeg4_encoder.h"
#include "picture_quality.h"
#include "vidcore_log.h"
#include "video_settings.h"

using namespace codec_test;

namespace {

// The tests pair rate control 0 with a constant quantiser and 1 with a target bit rate. The rate
// is in bits per second, so 200000 asks for 200 kbit/s.
VIDEO_ENC_PARAM Param(DWORD rc, DWORD fps, DWORD keyint, DWORD bitRate) {
  VIDEO_ENC_PARAM p;
  p.rateControl = rc;
  p.frameRate = fps;
  p.keyInterval = keyint;
  p.bitRate = bitRate;
  return p;
}

TEST(CodecTable, EncoderTable) {
  EXPECT_EQ(GetEncoderCount(), 2);
  // Starting from 99, a value that is neither valid id, shows that the calls below really write
  // the id.
  DWORD id = 99;
  EXPECT_EQ(GetEncoderType(0, id), 1);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(GetEncoderType(1, id), 1);
  EXPECT_EQ(id, 1u);
  // Index 2 equals the encoder count, so it is the first index past the end and must be refused.
  EXPECT_EQ(GetEncoderType(2, id), 0);
  EXPECT_STREQ(EncoderTable[0].name, "MPEG4");
  EXPECT_STREQ(EncoderTable[1].name, "H264");
}

TEST(CodecTable, UnknownCodecIsLoggedWithItsId) {
  FILE* sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  vidcore::Log().SetDebuggerStream(sink);
  const int flags = vidcore::Log().GetFlags();
  vidcore::Log().SetFlags(LOG_TO_DEBUGGER);
  EXPECT_EQ(CreateVideoDecoder(5, MakeBitmapFormat(176, 144, FOURCC_I420, 12)), nullptr);
  EXPECT_EQ(CreateVideoEncoder(5, InputFormat(176, 144), Param(0, 15, 15, 0)), nullptr);
  // Flags and stream go back before the temporary file is closed; otherwise later log output would
  // be written to a closed FILE.
  vidcore::Log().SetFlags(flags);
  vidcore::Log().SetDebuggerStream(stderr);
  std::rewind(sink);
  std::string text;
  for (int ch; (ch = std::fgetc(sink)) != EOF;) text.push_back(static_cast<char>(ch));
  std::fclose(sink);
  EXPECT_NE(text.find("打开解码器失败，没有解码器类型:5"), std::string::npos) << text;
  // A null decoder is an accepted argument: decoding with it reports 0, and destroying it leaves
  // the pointer null.
  CVideoDecoder* none = nullptr;
  EXPECT_EQ(DecodeFrame(none, *std::make_unique<VIDEO_CODE_FRAME>()), 0);
  DestroyVideoDecoder(none);
  EXPECT_EQ(none, nullptr);
}

TEST(H264, FirstPictureGivesIdrAndEveryFrameStartsWithLongStartCode) {
  auto* e = CreateVideoEncoder(VIDEO_CODEC_H264, InputFormat(176, 144), Param(0, 15, 15, 0));
  ASSERT_NE(e, nullptr);
  std::unique_ptr<CVideoEncoder> enc(e);
  auto pic = Pattern(0, 176, 144);
  Coded first = Encode(*enc, pic);
  ASSERT_EQ(first.result, 1);
  ASSERT_FALSE(first.bytes.empty());  // zero latency: the first picture comes out at once
  EXPECT_TRUE(first.key);
  for (int i = 1; i < 5; ++i) {
    auto p = Pattern(i, 176, 144);
    Coded c = Encode(*enc, p);
    // Four bytes of start code and at least one byte of NAL header. The assertion also keeps
    // begin() + 4 below within the vector.
    ASSERT_GE(c.bytes.size(), 5u);
    EXPECT_EQ(std::vector<BYTE>(c.bytes.begin(), c.bytes.begin() + 4), (std::vector<BYTE>{0, 0, 0, 1}));
  }
}

TEST(H264, HeadersBeforeEveryIdrAndIdrWithinKeyInterval) {
  const int keyint = 8;
  std::unique_ptr<CVideoEncoder> enc(CreateVideoEncoder(VIDEO_CODEC_H264, InputFormat(176, 144), Param(1, 15, keyint, 200000)));
  ASSERT_NE(enc, nullptr);
  // Counts the pictures since the last IDR. With an interval of 8 it may reach 7, and the eighth
  // picture after an IDR must be an IDR again.
  int sinceIdr = 0;
  int idrs = 0;
  for (int i = 0; i < 40; ++i) {
    auto p = Pattern(i, 176, 144);
    Coded c = Encode(*enc, p);
    ASSERT_EQ(c.result, 1);
    const auto types = NalTypes(c.bytes);
    const auto idr = std::find(types.begin(), types.end(), 5);
    const bool isIdr = idr != types.end();
    // The key flag reported by the encoder must agree with what the stream holds, where NAL type 5
    // is an IDR slice.
    EXPECT_EQ(c.key, isIdr) << "frame " << i;
    if (isIdr) {
      ++idrs;
      // The search stops at the IDR slice, so getting `idr` back means "not found". A parameter
      // set placed after the slice does not count.
      EXPECT_NE(std::find(types.begin(), idr, 7), idr) << "SPS before IDR in frame " << i;
      EXPECT_NE(std::find(types.begin(), idr, 8), idr) << "PPS before IDR in frame " << i;
      sinceIdr = 0;
    } else {
      ++sinceIdr;
      EXPECT_LT(sinceIdr, keyint) << "frame " << i;
    }
  }
  // 40 / 8 = 5, for IDRs no later than pictures 0, 8, 16, 24 and 32. Extra ones are allowed.
  EXPECT_GE(idrs, 40 / keyint);
}

TEST(H264, ConstantQuantiserRoundTripAndQuality) {
  // Stored explicitly because the setting is global and the QP of 30 expected below depends on it.
  vidcore::g_h264Quality.store(vidcore::kDefaultH264Quality);
  vidcore::g_denoise.store(true);
  auto* raw = CreateVideoEncoder(VIDEO_CODEC_H264, InputFormat(352, 288), Param(0, 15, 15, 0));
  ASSERT_NE(raw, nullptr);
  EXPECT_FALSE(vidcore::g_denoise.load());  // opening an H.264 encoder turns de-noise off
  // GetLastQp is reached through the H.264 class. The cast holds because the encoder was created
  // with VIDEO_CODEC_H264.
  std::unique_ptr<CVideoEncoderH264> enc(static_cast<CVideoEncoderH264*>(raw));
  std::unique_ptr<CVideoDecoder> dec(CreateVideoDecoder(VIDEO_CODEC_H264, MakeBitmapFormat(352, 288, FOURCC_I420, 12)));
  ASSERT_NE(dec, nullptr);
  std::vector<BYTE> out(352 * 288 * 3 / 2);
  for (int i = 0; i < 6; ++i) {
    auto p = Pattern(i, 352, 288);
    Coded c = Encode(*enc, p);
    if (!c.key) {
      EXPECT_EQ(enc->GetLastQp(), 30);  // key pictures get x264's I/P offset below it
    }
    DWORD length = 0;
    ASSERT_EQ(Decode(*dec, c.bytes, out, &length), 1) << "frame " << i;
    EXPECT_EQ(length, out.size());
    // The length 352 * 288 covers the first plane only, so this measures luma and leaves chroma
    // out.
    EXPECT_GE(Psnr(out.data(), p.data(), 352 * 288), 35.0) << "frame " << i;
    // The number drawn into the pattern is read back from the decoded picture. It proves that
    // output i belongs to input i, with no picture of delay between them.
    uint32_t n = 0;
    ASSERT_TRUE(ReadTestPatternNumber(out.data(), 352, 288, n));
    EXPECT_EQ(n, static_cast<uint32_t>(i));
  }
}

TEST(H264, ImageQualitySettingIsTheQuantiser) {
  vidcore::g_h264Quality.store(24);
  auto* raw = CreateVideoEncoder(VIDEO_CODEC_H264, InputFormat(176, 144), Param(0, 15, 15, 0));
  // Restored before anything is coded, so the 24 seen below shows that the encoder took the
  // setting when it was opened. Doing it ahead of the assertion also keeps a failure here from
  // leaking 24 into other tests.
  vidcore::g_h264Quality.store(vidcore::kDefaultH264Quality);
  ASSERT_NE(raw, nullptr);
  std::unique_ptr<CVideoEncoderH264> enc(static_cast<CVideoEncoderH264*>(raw));
  // Two pictures are needed: the first is a key picture, which is coded below the set quantiser,
  // and only the second shows the value itself.
  for (int i = 0; i < 2; ++i) {
    auto p = Pattern(i, 176, 144);
    Encode(*enc, p);
  }
  EXPECT_EQ(enc->GetLastQp(), 24);  // a P picture sits at the quantiser
}

// Outcome of one average bit rate run: the measured rate, and whether every picture that was not a
// key picture was coded at QP 32.
struct AbrResult {
  double kbps;
  bool allAtCeiling;
};
// Codes 45 pictures at 15 per second, three seconds of video, at the given target in bits per
// second.
AbrResult RunAbr(DWORD bitRate) {
  const int frames = 45, fps = 15;
  auto* raw = CreateVideoEncoder(VIDEO_CODEC_H264, InputFormat(352, 288), Param(1, fps, 15, bitRate));
  std::unique_ptr<CVideoEncoderH264> enc(static_cast<CVideoEncoderH264*>(raw));
  size_t total = 0;
  bool ceiling = true;
  for (int i = 0; i < frames; ++i) {
    auto p = Pattern(i, 352, 288);
    const Coded c = Encode(*enc, p);
    total += c.bytes.size();
    // Key pictures sit x264's I/P offset below the ceiling; the P pictures show where rate control is.
    if (!c.key && enc->GetLastQp() != 32) ceiling = false;
  }
  // Bytes become bits, are divided by the duration frames / fps, and then scaled to kbit. For
  // example 36000 bytes in 45 frames are 288000 bits over 3 seconds, or 96 kbit/s.
  return {total * 8.0 * fps / frames / 1000.0, ceiling};
}

TEST(H264, AverageBitRateFollowsTheTargetInKbits) {
  const AbrResult low = RunAbr(96000);
  const AbrResult high = RunAbr(1024000);
  // The low target may be exceeded by 30 percent, up to 124.8 kbit/s. Beyond that the run passes
  // only if the quantiser was already at its ceiling, where rate control has no way left to save
  // bits.
  EXPECT_TRUE(low.kbps <= 1.3 * 96 || low.allAtCeiling) << low.kbps << " kbit/s";
  EXPECT_GT(high.kbps, 1.5 * low.kbps) << high.kbps << " vs " << low.kbps;
}

TEST(H264, CompressWithoutOpenEncoderOrShortInputFails) {
  std::unique_ptr<CVideoEncoder> enc(CreateVideoEncoder(VIDEO_CODEC_H264, InputFormat(176, 144), Param(0, 15, 15, 0)));
  ASSERT_NE(enc, nullptr);
  // A whole I420 picture of this size takes 176 * 144 * 3 / 2 = 38016 bytes, so 100 is far too
  // short.
  std::vector<BYTE> shortPicture(100);
  EXPECT_EQ(Encode(*enc, shortPicture).result, 0);
  // After Stop even a picture of the right length must give result 0.
  enc->Stop();
  auto p = Pattern(0, 176, 144);
  EXPECT_EQ(Encode(*enc, p).result, 0);
  // The width 175 is odd, while 4:2:0 chroma has half the luma width, so creation must fail.
  EXPECT_EQ(CreateVideoEncoder(VIDEO_CODEC_H264, InputFormat(175, 144), Param(0, 15, 15, 0)), nullptr);
}

TEST(H264, PiecesEndingBeforeAWholePictureGiveNothing) {
  std::unique_ptr<CVideoEncoder> enc(CreateVideoEncoder(VIDEO_CODEC_H264, InputFormat(176, 144), Param(0, 15, 15, 0)));
  std::unique_ptr<CVideoDecoder> dec(CreateVideoDecoder(VIDEO_CODEC_H264, MakeBitmapFormat(176, 144, FOURCC_I420, 12)));
  auto p = Pattern(0, 176, 144);
  Coded c = Encode(*enc, p);
  std::vector<BYTE> out(176 * 144 * 3 / 2, 0x5A);
  VIDEO_CODE_FRAME f;
  // Only the parameter sets (SPS and PPS): no slice.
  const auto types = NalTypes(c.bytes);
  // At least an SPS, a PPS and one slice; with fewer units there would be nothing to cut between.
  ASSERT_GE(types.size(), 3u);
  size_t firstSlice = 0;
  for (size_t i = 0, seen = 0; i + 3 < c.bytes.size(); ++i)
    if (c.bytes[i] == 0 && c.bytes[i + 1] == 0 && c.bytes[i + 2] == 1) {
      const int t = c.bytes[i + 3] & 0x1F;
      // Types 5 and 1 are slices of IDR and other pictures. The first of them marks the end of the
      // parameter sets.
      if (t == 5 || t == 1) {
        // A start code may have three or four bytes. If a zero precedes the three-byte form, the
        // cut moves back by one so that no part of the slice's start code stays in the input.
        firstSlice = (i > 0 && c.bytes[i - 1] == 0) ? i - 1 : i;
        break;
      }
      ++seen;
      i += 2;
    }
  // Zero would mean that no slice was found, or that nothing stands before it to feed the decoder.
  ASSERT_GT(firstSlice, 0u);
  f.input = c.bytes.data();
  f.inputLength = static_cast<DWORD>(firstSlice);
  f.output = out.data();
  f.outputCapacity = static_cast<DWORD>(out.size());
  EXPECT_EQ(dec->Decompress(f), 0);
  // The output was filled with 0x5A beforehand, so an unchanged buffer shows that the decoder
  // wrote nothing.
  EXPECT_EQ(out, std::vector<BYTE>(out.size(), 0x5A));
}

TEST(H264, DecodesToRgb32) {
  std::unique_ptr<CVideoEncoder> enc(CreateVideoEncoder(VIDEO_CODEC_H264, InputFormat(176, 144), Param(0, 15, 15, 0)));
  std::unique_ptr<CVideoDecoder> dec(CreateVideoDecoder(VIDEO_CODEC_H264, MakeBitmapFormat(176, 144, BI_RGB, 32)));
  ASSERT_NE(dec, nullptr);
  auto p = Pattern(0, 176, 144);
  Coded c = Encode(*enc, p);
  std::vector<BYTE> out(176 * 144 * 4);
  DWORD length = 0;
  ASSERT_EQ(Decode(*dec, c.bytes, out, &length), 1);
  EXPECT_EQ(length, out.size());
  // Middle of the bars, second bar (yellow 191,191,0): bytes B, G, R.
  const int y = 70, x = 176 / 8 + 11;
  // A bar is 176 / 8 = 22 pixels wide, so x = 22 + 11 = 33 is the centre of the second one. At
  // four bytes a pixel the offset is (70 * 176 + 33) * 4 = 49412.
  const BYTE* px = &out[(y * 176 + x) * 4];
  EXPECT_NEAR(px[0], 0, 12);
  EXPECT_NEAR(px[1], 191, 12);
  EXPECT_NEAR(px[2], 191, 12);
}

// MPEG-4 start codes: VOL 00 00 01 2x, VOP 00 00 01 B6 with the coding type in the next two bits.
bool HasVol(const std::vector<BYTE>& s) {
  for (size_t i = 0; i + 3 < s.size(); ++i)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && (s[i + 3] & 0xF0) == 0x20) return true;
  return false;
}
// Returns the coding type of the first VOP: 0 for I, 1 for P, 2 for B, or -1 if there is no VOP. A
// byte 0x56 after the start code gives 0x56 >> 6 = 1.
int VopType(const std::vector<BYTE>& s) {
  // The bound is one tighter than in HasVol because the byte after the four-byte start code is
  // read as well.
  for (size_t i = 0; i + 4 < s.size(); ++i)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && s[i + 3] == 0xB6) return s[i + 4] >> 6;
  return -1;
}

TEST(Mpeg4, VolInEveryKeyFrameNoBFramesAndRoundTrip) {
  std::unique_ptr<CVideoEncoder> enc(CreateVideoEncoder(VIDEO_CODEC_MPEG4, InputFormat(352, 288), Param(1, 15, 6, 400000)));
  ASSERT_NE(enc, nullptr);
  std::unique_ptr<CVideoDecoder> dec(CreateVideoDecoder(VIDEO_CODEC_MPEG4, MakeBitmapFormat(352, 288, FOURCC_I420, 12)));
  ASSERT_NE(dec, nullptr);
  std::vector<BYTE> out(352 * 288 * 3 / 2);
  int keys = 0;
  for (int i = 0; i < 20; ++i) {
    auto p = Pattern(i, 352, 288);
    Coded c = Encode(*enc, p);
    ASSERT_EQ(c.result, 1);
    ASSERT_FALSE(c.bytes.empty()) << "frame " << i;
    const int type = VopType(c.bytes);
    // This rejects B pictures (2) as well as a stream without any VOP (-1).
    EXPECT_TRUE(type == 0 || type == 1) << "frame " << i << " type " << type;
    EXPECT_EQ(c.key, type == 0);
    if (c.key) {
      ++keys;
      EXPECT_TRUE(HasVol(c.bytes)) << "frame " << i;
    }
    ASSERT_EQ(Decode(*dec, c.bytes, out), 1) << "frame " << i;
    EXPECT_GE(Psnr(out.data(), p.data(), 352 * 288), 32.0) << "frame " << i;
  }
  // With an interval of 6, pictures 0, 6, 12 and 18 would be keys. The bound of 3 leaves one to
  // spare.
  EXPECT_GE(keys, 3);
}

TEST(Mpeg4, BitRateZeroBecomes128000AndZeroSizeDecoderFails) {
  auto* raw = CreateVideoEncoder(VIDEO_CODEC_MPEG4, InputFormat(176, 144), Param(1, 15, 15, 0));
  ASSERT_NE(raw, nullptr);
  std::unique_ptr<CVideoEncoderDivX> enc(static_cast<CVideoEncoderDivX*>(raw));
  EXPECT_EQ(enc->GetBitRate(), 128000);
  EXPECT_EQ(CreateVideoDecoder(VIDEO_CODEC_MPEG4, MakeBitmapFormat(0, 0, FOURCC_I420, 12)), nullptr);
}

}  // namespace

namespace {

// A frame that does not fit the room offered is dropped (no bytes, result 1), and the next picture
// is a key picture so that a receiver can start again.
class DroppedFrame : public ::testing::TestWithParam<int> {};

TEST_P(DroppedFrame, NextPictureIsKey) {
  const int codec = GetParam();
  // The key interval of 100 is far longer than the three pictures coded here, so a key picture at
  // the third can't come from the regular schedule.
  std::unique_ptr<CVideoEncoder> enc(CreateVideoEncoder(codec, InputFormat(176, 144), Param(1, 15, 100, 200000)));
  ASSERT_NE(enc, nullptr);
  auto p0 = Pattern(0, 176, 144);
  ASSERT_TRUE(Encode(*enc, p0).key);
  auto p1 = Pattern(1, 176, 144);
  // Only 16 bytes of room are offered instead of Encode's usual twice the picture size, which
  // forces the drop.
  Coded dropped = Encode(*enc, p1, 16);
  EXPECT_EQ(dropped.result, 1);
  EXPECT_TRUE(dropped.bytes.empty());
  auto p2 = Pattern(2, 176, 144);
  Coded next = Encode(*enc, p2);
  EXPECT_TRUE(next.key);
  // For H.264 the key flag alone is not enough: the stream must really carry an IDR slice (type
  // 5).
  if (codec == VIDEO_CODEC_H264) {
    const auto types = NalTypes(next.bytes);
    EXPECT_NE(std::find(types.begin(), types.end(), 5), types.end());
  }
}

// Runs the test once per codec. The lambda makes the case names end in MPEG4 or H264 instead of an
// index.
INSTANTIATE_TEST_SUITE_P(Codecs, DroppedFrame, ::testing::Values(VIDEO_CODEC_MPEG4, VIDEO_CODEC_H264),
                         [](const auto& info) { return info.param == VIDEO_CODEC_H264 ? std::string("H264") : std::string("MPEG4"); });

}  // namespace
