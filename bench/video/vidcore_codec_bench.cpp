// vidcore_codec_bench: encodes the test pattern and decodes it back, printing speed, size and quality,
// with the speed of libavcodec driven directly in the same process with the same settings beside
// it (the peer decodes our coded frames, so both decoders do the same work). Only the coding is
// timed; the file, PSNR and barcode checks run afterwards.
//   vidcore_codec_bench --codec h264|mpeg4 --size WxH --frames N --rc 0|1|2 [--bitrate BPS] [--fps F]
//                       [--keyint K] [--out file.h264|file.m4v]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "direct_codec.h"
#include "picture_quality.h"
#include "test_pattern.h"
#include "tool_args.h"
#include "video_codec.h"
#include "video_settings.h"

// The vectors pictures, coded and decodedPictures share the frame number as index, which lets the
// checks at the end compare each decoded picture with its source. Exit code 2 means a bad size, 1
// a codec of ours that did not open; a peer that does not open only drops the comparison.
int main(int argc, char** argv) {
  const char* codecName = FindOption(argc, argv, "--codec");
  int w = 352, h = 288;
  if (FindOption(argc, argv, "--size") && !ParseSize(FindOption(argc, argv, "--size"), w, h)) {
    std::fprintf(stderr, "bad --size\n");
    return 2;
  }
  // Anything but "mpeg4", including a missing or misspelt name, selects H.264. The printed names
  // further down test codec for non-zero, so they rely on the MPEG-4 constant being 0.
  const int codec = codecName && std::strcmp(codecName, "mpeg4") == 0 ? VIDEO_CODEC_MPEG4 : VIDEO_CODEC_H264;
  const int frames = FindOption(argc, argv, "--frames") ? std::atoi(FindOption(argc, argv, "--frames")) : 100;
  VIDEO_ENC_PARAM param;
  param.rateControl = FindOption(argc, argv, "--rc") ? std::atoi(FindOption(argc, argv, "--rc")) : 1;
  param.frameRate = FindOption(argc, argv, "--fps") ? std::atoi(FindOption(argc, argv, "--fps")) : 15;
  param.keyInterval = FindOption(argc, argv, "--keyint") ? std::atoi(FindOption(argc, argv, "--keyint")) : 18;
  param.bitRate = FindOption(argc, argv, "--bitrate") ? std::atoi(FindOption(argc, argv, "--bitrate")) : 256000;
  const char* outPath = FindOption(argc, argv, "--out");
  if (FindOption(argc, argv, "--help") || (argc > 1 && std::strcmp(argv[1], "--help") == 0)) {
    std::printf("usage: vidcore_codec_bench --codec h264|mpeg4 --size WxH --frames N --rc 0|1|2 [--bitrate BPS] "
                "[--fps F] [--keyint K] [--out file.h264|file.m4v]\n");
    return 0;
  }

  BITMAPINFOHEADER in;
  in.biWidth = w;
  in.biHeight = h;
  in.biBitCount = 12;
  in.biCompression = FOURCC_I420;
  CVideoEncoder* encoder = CreateVideoEncoder(codec, in, param);
  CVideoDecoder* decoder = CreateVideoDecoder(codec, MakeBitmapFormat(w, h, FOURCC_I420, 12));
  if (!encoder || !decoder) {
    std::fprintf(stderr, "cannot open the %s codec at %dx%d\n", codec ? "H.264" : "MPEG-4", w, h);
    return 1;
  }
  const size_t pictureBytes = PictureBytes(PixelLayout::I420, w, h);
  // The source pictures are kept for the whole run: both encoders read them, and they are the
  // reference for PSNR.
  std::vector<std::vector<BYTE>> pictures(frames);
  for (int i = 0; i < frames; ++i) {
    pictures[i].resize(pictureBytes);
    GenerateTestPattern(static_cast<uint32_t>(i), w, h, PixelLayout::I420, false, pictures[i].data(), pictureBytes);
  }
  std::vector<std::vector<BYTE>> coded(frames);
  std::vector<BYTE> out(pictureBytes * 2);
  size_t total = 0, largestKey = 0;
  int keys = 0;
  using clock = std::chrono::steady_clock;
  auto t0 = clock::now();
  for (int i = 0; i < frames; ++i) {
    VIDEO_CODE_FRAME f;
    f.input = pictures[i].data();
    f.inputLength = static_cast<DWORD>(pictureBytes);
    f.output = out.data();
    f.outputCapacity = static_cast<DWORD>(out.size());
    // When Compress fails, coded[i] stays empty, and the decoding loops and the file output pass
    // over that entry. The frame still counts in the encoding rate.
    if (!encoder->Compress(f)) continue;
    coded[i].assign(out.data(), out.data() + f.outputLength);
    total += f.outputLength;
    if (f.key) {
      ++keys;
      if (f.outputLength > largestKey) largestKey = f.outputLength;
    }
  }
  const double encodeSeconds = std::chrono::duration<double>(clock::now() - t0).count();
  // Decoding alone is timed; the file, PSNR and barcode checks run on the kept pictures afterwards.
  // The pictures are allocated (and touched) before the clock starts, as the peer reuses one.
  std::vector<std::vector<BYTE>> decodedPictures(frames, std::vector<BYTE>(pictureBytes));
  int decoded = 0;
  t0 = clock::now();
  for (int i = 0; i < frames; ++i) {
    if (coded[i].empty()) continue;
    VIDEO_CODE_FRAME f;
    f.input = coded[i].data();
    f.inputLength = static_cast<DWORD>(coded[i].size());
    f.output = decodedPictures[i].data();
    f.outputCapacity = static_cast<DWORD>(pictureBytes);
    if (decoder->Decompress(f)) {
      ++decoded;
    } else {
      // An empty picture marks a frame that failed to decode, and the checking loop skips it.
      decodedPictures[i].clear();
    }
  }
  const double decodeSeconds = std::chrono::duration<double>(clock::now() - t0).count();
  // The peer, timed the same way.
  CDirectEncoder peerEncoder;
  CDirectDecoder peerDecoder;
  // The negative values remain if either peer codec fails to open, and the report then prints a
  // message in place of the ratios.
  double peerEncodeSeconds = -1, peerDecodeSeconds = -1;
  // The last argument is the quantiser for rate control 0: the library's default for H.264, 10 for
  // MPEG-4.
  if (peerEncoder.Open(codec, w, h, param, codec == VIDEO_CODEC_H264 ? vidcore::kDefaultH264Quality : 10) &&
      peerDecoder.Open(codec)) {
    std::vector<uint8_t> peerCoded, peerPicture;
    t0 = clock::now();
    // The peer's coded frames are overwritten one by one and never decoded; only the time to make
    // them is wanted.
    for (int i = 0; i < frames; ++i) peerEncoder.Encode(pictures[i].data(), peerCoded);
    peerEncodeSeconds = std::chrono::duration<double>(clock::now() - t0).count();
    t0 = clock::now();
    for (int i = 0; i < frames; ++i)
      if (!coded[i].empty()) peerDecoder.Decode(coded[i].data(), coded[i].size(), peerPicture);
    peerDecodeSeconds = std::chrono::duration<double>(clock::now() - t0).count();
  }
  std::ofstream file;
  // Coded frames are written one after another with no container around them. Without --out the
  // stream is never opened, yet it tests true until the first write fails and sets its bad bit.
  if (outPath) file.open(outPath, std::ios::binary);
  double psnrSum = 0;
  int identified = 0;
  for (int i = 0; i < frames; ++i) {
    if (file && !coded[i].empty())
      file.write(reinterpret_cast<const char*>(coded[i].data()), static_cast<std::streamsize>(coded[i].size()));
    if (decodedPictures[i].empty()) continue;
    // I420 starts with the luma plane, so comparing the first w * h bytes (101376 at 352x288)
    // measures luma alone.
    psnrSum += Psnr(decodedPictures[i].data(), pictures[i].data(), static_cast<size_t>(w) * h);
    uint32_t number = 0;
    // The number read from the picture must equal the frame's index, so a picture that decodes
    // well but comes out one frame late is not counted as identified.
    if (ReadTestPatternNumber(decodedPictures[i].data(), w, h, number) && number == static_cast<uint32_t>(i)) ++identified;
  }
  std::printf("codec %s  size %dx%d  frames %d  rc %u  bitrate %u bit/s  fps %u\n", codec ? "h264" : "mpeg4", w, h, frames,
              param.rateControl, param.bitRate, param.frameRate);
  // The encoding rate counts all frames, the decoding rate only those that gave a picture.
  std::printf("encode %.1f fps  decode %.1f fps\n", frames / encodeSeconds, decoded / (decodeSeconds > 0 ? decodeSeconds : 1));
  // The ratios divide the peer's seconds by ours, so above 1 means ours is faster: 2.0 s against
  // 1.6 s gives 1.25.
  if (peerEncodeSeconds > 0 && peerDecodeSeconds > 0)
    std::printf("libavcodec directly: encode %.1f fps (ratio %.2f)  decode %.1f fps (ratio %.2f)\n",
                frames / peerEncodeSeconds, peerEncodeSeconds / encodeSeconds, decoded / peerDecodeSeconds,
                peerDecodeSeconds / (decodeSeconds > 0 ? decodeSeconds : 1));
  else
    std::printf("libavcodec directly: the peer codec did not open\n");
  // The bit rate is the mean frame size in bits times the frame rate: 200000 bytes over 100 frames
  // is 2000 bytes a frame, and at 15 fps 2000 * 8 * 15 / 1000 = 240 kbit/s. Zero frames print 0
  // rather than divide by zero.
  std::printf("bytes/frame %.0f  kbit/s at %u fps %.1f  key frames %d  largest key %zu\n", frames ? double(total) / frames : 0.0,
              param.frameRate, frames ? total * 8.0 * param.frameRate / frames / 1000.0 : 0.0, keys, largestKey);
  std::printf("decoded %d  identified by barcode %d  PSNR-Y %.2f dB\n", decoded, identified, decoded ? psnrSum / decoded : 0.0);
  DestroyVideoEncoder(encoder);
  DestroyVideoDecoder(decoder);
  return 0;
}
