// Fuzz entry over compressed video frames as the receiver gets them: the frame header reader and,
// for a frame it accepts, the decoder of the frame's codec at the frame's size. The input is a
// list of frames [length u16 LE][frame]; one decoder decodes the frames in turn and is made again
// when the codec or the size changes, as a receiver does. Pictures above 352x288 are only parsed,
// to keep one input cheap.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "color_converter.h"
#include "fuzz_entry.h"
#include "test_pattern.h"
#include "vidcore_log.h"
#include "video_codec.h"
#include "video_frame_head.h"

namespace {

constexpr long kMaxDecodedPixels = 352 * 288;
constexpr int kMaxDecodersPerInput = 4;

void Setup() {
  static const bool done = [] {
    // The engine's log is a file in the data folder: keep it in the entry's temporary folder, and
    // quiet (bad input is the point here).
    setenv("CONFDESK_HOME", FuzzTempFolder().c_str(), 1);
    vidcore::Log().SetFlags(0);
    av_log_set_level(AV_LOG_QUIET);
    return true;
  }();
  (void)done;
}

struct DecoderDeleter {
  void operator()(CVideoDecoder* d) const { DestroyVideoDecoder(d); }
};

void AddFrame(std::string& out, const std::vector<BYTE>& frame) {
  out.push_back(static_cast<char>(frame.size() & 0xFF));
  out.push_back(static_cast<char>(frame.size() >> 8));
  out.append(reinterpret_cast<const char*>(frame.data()), frame.size());
}

// Frames of a moving test pattern coded by the engine's encoder, each behind its frame header
// (size code 0 for 160x120, else the explicit size).
std::string CodedStream(int codec, int width, int height, int frames) {
  BITMAPINFOHEADER input;
  input.biWidth = width;
  input.biHeight = height;
  input.biBitCount = 12;
  input.biCompression = FOURCC_I420;
  VIDEO_ENC_PARAM param;
  param.keyInterval = 10;
  std::unique_ptr<CVideoEncoder> encoder(CreateVideoEncoder(codec, input, param));
  if (!encoder) return {};
  const int sizeCode = width == 160 && height == 120 ? 0 : kVideoSizeCodeExplicit;
  std::vector<BYTE> picture(PictureBytes(PixelLayout::I420, width, height));
  std::vector<BYTE> coded(picture.size() * 2);
  std::string out;
  for (int n = 0; n < frames; ++n) {
    GenerateTestPattern(static_cast<uint32_t>(n), width, height, PixelLayout::I420, false, picture.data(),
                        picture.size());
    VIDEO_CODE_FRAME f;
    f.input = picture.data();
    f.inputLength = static_cast<DWORD>(picture.size());
    f.output = coded.data();
    f.outputCapacity = static_cast<DWORD>(coded.size());
    if (encoder->Compress(f) != 1 || f.outputLength == 0) continue;
    VIDEO_FRAME_HEAD head;
    head.dwSourceId = 9;
    head.dwSequence = static_cast<DWORD>(n);
    head.bFlags = MakeVideoFlags(f.key != 0, codec, sizeCode);
    head.wWidth = static_cast<WORD>(width);
    head.wHeight = static_cast<WORD>(height);
    std::vector<BYTE> frame(kVideoFrameHeadExplicitBytes);
    frame.resize(WriteVideoFrameHead(head, frame.data(), frame.size()));
    frame.insert(frame.end(), coded.begin(), coded.begin() + f.outputLength);
    AddFrame(out, frame);
  }
  encoder->Stop();
  return out;
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  Setup();
  return {CodedStream(VIDEO_CODEC_H264, 64, 48, 3), CodedStream(VIDEO_CODEC_MPEG4, 64, 48, 3),
          CodedStream(VIDEO_CODEC_H264, 160, 120, 1), CodedStream(VIDEO_CODEC_MPEG4, 32, 32, 2)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  std::unique_ptr<CVideoDecoder, DecoderDeleter> decoder;
  int codec = -1, width = 0, height = 0, made = 0;
  std::vector<BYTE> picture;
  size_t at = 0;
  while (at + 2 <= size) {
    const size_t length = std::min<size_t>(data[at] | (data[at + 1] << 8), size - at - 2);
    at += 2;
    // The frame alone on the heap at its exact size, so a read past its end is caught.
    std::vector<BYTE> frame(data + at, data + at + length);
    at += length;
    VideoFrameInfo info;
    if (ParseVideoFrame(frame.empty() ? nullptr : frame.data(), frame.size(), info) != VideoFrameError::None) continue;
    if (static_cast<long>(info.width) * info.height > kMaxDecodedPixels) continue;
    if (!decoder || info.codec != codec || info.width != width || info.height != height) {
      decoder.reset();
      if (made++ == kMaxDecodersPerInput) break;
      codec = info.codec;
      width = info.width;
      height = info.height;
      decoder.reset(CreateVideoDecoder(codec, MakeBitmapFormat(width, height, FOURCC_I420, 12)));
      if (!decoder) continue;
      picture.assign(PictureBytes(PixelLayout::I420, width, height), 0);
    }
    VIDEO_CODE_FRAME f;
    f.input = const_cast<BYTE*>(info.payload);
    f.inputLength = static_cast<DWORD>(info.payloadLength);
    f.output = picture.data();
    f.outputCapacity = static_cast<DWORD>(picture.size());
    DecodeFrame(decoder.get(), f);
  }
  return 0;
}
