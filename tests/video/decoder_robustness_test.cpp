// Decoders fed damaged, foreign or mismatched streams: no crash, no write past the output.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

extern "C" {
#include <x264.h>
}

#include "codec_support.h"
#include "picture_quality.h"

using namespace codec_test;

namespace {

// This value fills the whole buffer before decoding, not just the guard, so it also marks output
// bytes that the decoder never touched.
constexpr BYTE kGuard = 0xA7;
constexpr size_t kGuardBytes = 64;

// Decodes into a buffer of exactly `room` bytes followed by guard bytes; checks the guard.
int DecodeGuarded(CVideoDecoder& d, const BYTE* data, size_t length, size_t room, std::vector<BYTE>* picture = nullptr) {
  // The decoder is told of `room` bytes only; the guard behind them is real memory, so an overrun
  // is reported as a failed check instead of corrupting the heap.
  std::vector<BYTE> out(room + kGuardBytes, kGuard);
  VIDEO_CODE_FRAME f;
  // The frame's input pointer is not const, hence the cast for data that callers hold as const.
  f.input = const_cast<BYTE*>(data);
  f.inputLength = static_cast<DWORD>(length);
  f.output = out.data();
  f.outputCapacity = static_cast<DWORD>(room);
  const int r = d.Decompress(f);
  for (size_t i = room; i < out.size(); ++i) EXPECT_EQ(out[i], kGuard) << "write past the output at " << i;
  // Only the offered part is handed back, without the guard, so its size equals `room`.
  if (picture) picture->assign(out.begin(), out.begin() + room);
  return r;
}

// Returns one byte vector per coded picture, in coding order. The constant quantiser and the key
// interval of 5 give short streams that hold key pictures and the pictures between them.
std::vector<std::vector<BYTE>> EncodeStream(int codec, int w, int h, int frames) {
  VIDEO_ENC_PARAM p;
  p.rateControl = 0;
  p.keyInterval = 5;
  std::unique_ptr<CVideoEncoder> e(CreateVideoEncoder(codec, InputFormat(w, h), p));
  std::vector<std::vector<BYTE>> out;
  for (int i = 0; i < frames; ++i) {
    auto pic = Pattern(i, w, h);
    out.push_back(Encode(*e, pic).bytes);
  }
  return out;
}

class DecoderRobustness : public ::testing::TestWithParam<int> {};

TEST_P(DecoderRobustness, TruncatedFrames) {
  const int codec = GetParam();
  const auto stream = EncodeStream(codec, 176, 144, 6);
  std::unique_ptr<CVideoDecoder> d(CreateVideoDecoder(codec, MakeBitmapFormat(176, 144, FOURCC_I420, 12)));
  ASSERT_NE(d, nullptr);
  // One decoder takes the cuts in turn, so damage from one frame carries into the next. A frame of
  // 300 bytes is cut to 1, 4, 100, 150 and 299. The results are ignored, since a decoder may or
  // may not make a picture from part of a frame; only the guard matters.
  for (const auto& frame : stream)
    for (size_t cut : {size_t(1), size_t(4), frame.size() / 3, frame.size() / 2, frame.size() - 1})
      DecodeGuarded(*d, frame.data(), cut, 176 * 144 * 3 / 2);
  // Whole frames still decode afterwards.
  EXPECT_EQ(DecodeGuarded(*d, stream[5].data(), stream[5].size(), 176 * 144 * 3 / 2), 1);
}

TEST_P(DecoderRobustness, RandomBytesWriteNothing) {
  const int codec = GetParam();
  std::unique_ptr<CVideoDecoder> d(CreateVideoDecoder(codec, MakeBitmapFormat(176, 144, FOURCC_I420, 12)));
  ASSERT_NE(d, nullptr);
  // A fixed seed gives the same bytes in every run, so a failure can be repeated.
  std::mt19937 rng(1234);
  for (int i = 0; i < 60; ++i) {
    // Lengths run from 1 to 3000; an empty input never occurs here.
    std::vector<BYTE> junk(1 + rng() % 3000);
    for (auto& b : junk) b = static_cast<BYTE>(rng());
    if (i % 3 == 0 && junk.size() > 4) {  // make some look like a stream start
      junk[0] = junk[1] = 0;
      junk[2] = 1;
      // 0x67 is the header of an SPS (0x67 & 0x1F = 7), and 0x20 completes an MPEG-4 VOL start
      // code. Such input gets past the search for a start code and into header parsing.
      junk[3] = codec == VIDEO_CODEC_H264 ? 0x67 : 0x20;
    }
    std::vector<BYTE> picture;
    const int r = DecodeGuarded(*d, junk.data(), junk.size(), 176 * 144 * 3 / 2, &picture);
    // The contents are checked only after a failure. If the decoder does report a picture, the
    // guard check alone applies.
    if (r == 0) {
      EXPECT_EQ(picture, std::vector<BYTE>(picture.size(), kGuard)) << "a failed decode wrote into the output";
    }
  }
}

TEST_P(DecoderRobustness, StreamOfAnotherSizeIsScaledToTheAnnouncedOne) {
  const int codec = GetParam();
  const auto stream = EncodeStream(codec, 352, 288, 2);
  std::unique_ptr<CVideoDecoder> d(CreateVideoDecoder(codec, MakeBitmapFormat(176, 144, FOURCC_I420, 12)));
  ASSERT_NE(d, nullptr);
  std::vector<BYTE> picture;
  ASSERT_EQ(DecodeGuarded(*d, stream[0].data(), stream[0].size(), 176 * 144 * 3 / 2, &picture), 1);
  // The bars survive the scaling: the first bar is light, the last dark.
  EXPECT_GT(picture[70 * 176 + 5], 150);
  // Scaled bars are 22 pixels wide, so column 170 lies in the last one (154 to 175) and column 5
  // in the first.
  EXPECT_LT(picture[70 * 176 + 170], 40);
  // A larger stream than announced into a smaller buffer never writes past it (checked inside).
  std::unique_ptr<CVideoDecoder> big(CreateVideoDecoder(codec, MakeBitmapFormat(352, 288, FOURCC_I420, 12)));
  // Now the other direction: a 176x144 stream has to fill the announced 352x288 picture.
  const auto smallStream = EncodeStream(codec, 176, 144, 1);
  EXPECT_EQ(DecodeGuarded(*big, smallStream[0].data(), smallStream[0].size(), 352 * 288 * 3 / 2), 1);
  // The announced picture needs 352 * 288 * 3 / 2 = 152064 bytes. Offered 1000, the decoder must
  // refuse, and the guard right behind those 1000 bytes shows any write beyond them.
  EXPECT_EQ(DecodeGuarded(*big, smallStream[0].data(), smallStream[0].size(), 1000), 0);  // room too small
}

INSTANTIATE_TEST_SUITE_P(Codecs, DecoderRobustness, ::testing::Values(VIDEO_CODEC_MPEG4, VIDEO_CODEC_H264),
                         [](const auto& info) { return info.param == VIDEO_CODEC_H264 ? std::string("H264") : std::string("MPEG4"); });

// Has the signature x264 expects of a log callback and discards the message.
void SilentLog(void*, int, const char*, va_list) {}

// One 4:2:2 H.264 picture made with x264 directly.
std::vector<BYTE> Encode422(const std::vector<BYTE>& i420, int w, int h) {
  x264_param_t p;
  x264_param_default(&p);
  p.pf_log = &SilentLog;
  p.i_log_level = X264_LOG_NONE;
  p.i_csp = X264_CSP_I422;
  p.i_width = w;
  p.i_height = h;
  // Without B pictures and lookahead the encoder has no need to hold the single picture back.
  p.i_bframe = 0;
  p.rc.i_lookahead = 0;
  p.rc.i_rc_method = X264_RC_CQP;
  p.rc.i_qp_constant = 20;
  p.i_threads = 1;
  // The profile must allow 4:2:2, which the lower ones do not. Failure gives an empty vector,
  // which the caller asserts against.
  if (x264_param_apply_profile(&p, "high422") < 0) return {};
  x264_t* enc = x264_encoder_open(&p);
  if (!enc) return {};
  x264_picture_t pic, out;
  x264_picture_alloc(&pic, X264_CSP_I422, w, h);
  // Copied row by row because the stride of x264's plane may be larger than the width.
  for (int y = 0; y < h; ++y) std::memcpy(pic.img.plane[0] + y * pic.img.i_stride[0], &i420[y * w], w);
  // The source has h / 2 chroma rows and the target h. With y / 2, target rows 0 and 1 both take
  // source row 0, rows 2 and 3 take row 1, and so on.
  for (int plane = 1; plane <= 2; ++plane)
    for (int y = 0; y < h; ++y)  // chroma rows repeated: 4:2:0 -> 4:2:2
      std::memcpy(pic.img.plane[plane] + y * pic.img.i_stride[plane],
                  &i420[w * h + (plane - 1) * (w * h / 4) + (y / 2) * (w / 2)], w / 2);
  pic.i_pts = 0;
  x264_nal_t* nals;
  int count;
  std::vector<BYTE> bytes;
  int size = x264_encoder_encode(enc, &nals, &count, &pic, &out);
  while (size == 0 && x264_encoder_delayed_frames(enc) > 0) size = x264_encoder_encode(enc, &nals, &count, nullptr, &out);
  // x264 lays the payloads of one frame's NAL units one after another, so `size` bytes from the
  // first cover the whole frame. They are copied before the encoder, which owns that memory, is
  // closed.
  if (size > 0) bytes.assign(nals[0].p_payload, nals[0].p_payload + size);
  x264_picture_clean(&pic);
  x264_encoder_close(enc);
  return bytes;
}

TEST(DecoderRobustness422, H264Stream422IsConvertedTo420) {
  const int w = 176, h = 144;
  const auto source = Pattern(0, w, h);
  const auto stream = Encode422(source, w, h);
  ASSERT_FALSE(stream.empty());
  std::unique_ptr<CVideoDecoder> d(CreateVideoDecoder(VIDEO_CODEC_H264, MakeBitmapFormat(w, h, FOURCC_I420, 12)));
  std::vector<BYTE> picture;
  ASSERT_EQ(DecodeGuarded(*d, stream.data(), stream.size(), w * h * 3 / 2, &picture), 1);
  // Compared over the whole I420 buffer, so wrongly reduced chroma would lower the figure as well.
  EXPECT_GT(Psnr(picture.data(), source.data(), picture.size()), 30.0);
}

}  // namespace
