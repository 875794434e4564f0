// vidcore_tool: look at the video engine's pieces by hand.
//   vidcore_tool pattern --size WxH --layout I420 [--frame N] [--bottomup] out.raw
//   vidcore_tool convert --size WxH --from YUYV --to I420 in.raw out.raw
//   vidcore_tool bmp --size WxH [--layout RGB24] [--frame N] out.bmp   (pattern saved as a still picture)
//   vidcore_tool header FILE|HEX   (prints the frame header of a frame file or of hex bytes)
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "program_usage.h"
#include "bitmap_file.h"
#include "test_pattern.h"
#include "tool_args.h"
#include "video_frame_head.h"

namespace {

// Makes, converts and inspects raw pictures and frame headers from the command line. main picks
// one command function by the first argument, and that function finds its own options in argv and
// returns the exit code. Bad arguments end in the usage text and 2, a failed operation in 1,
// success in 0. The picture commands take their file paths from the end of the command line, so
// options have to stand before them.
int Usage(FILE* out = stderr) {
  std::fprintf(out,
               "usage:\n"
               "  vidcore_tool pattern --size WxH --layout L [--frame N] [--bottomup] out.raw\n"
               "  vidcore_tool convert --size WxH --from L --to L in.raw out.raw\n"
               "  vidcore_tool bmp --size WxH [--layout L] [--frame N] out.bmp\n"
               "  vidcore_tool header FILE|HEXBYTES\n"
               "layouts: I420 YV12 YUYV UYVY YVYU RGB555 RGB565 RGB24 RGB32\n");
  return 2;
}

// One test at the end covers opening and writing: if the open fails, the stream is already in a
// failed state and the write does nothing.
bool WriteFile(const char* path, const std::vector<BYTE>& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(f);
}

// Leaves data untouched when the file cannot be opened; Header relies on this to fill the same
// vector from hex digits instead.
bool ReadFile(const char* path, std::vector<BYTE>& data) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  data.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

int Pattern(int argc, char** argv) {
  int w, h;
  const PixelLayout layout = ParseLayout(FindOption(argc, argv, "--layout") ? FindOption(argc, argv, "--layout") : "I420");
  if (!ParseSize(FindOption(argc, argv, "--size"), w, h) || layout == PixelLayout::Unknown) return Usage();
  const char* frame = FindOption(argc, argv, "--frame");
  // A byte count of 0 leaves the vector empty, which the next test reports as a size the layout
  // cannot hold. 352x288 in I420 takes 152064 bytes.
  std::vector<BYTE> out(PictureBytes(layout, w, h));
  // Base 0 lets the frame number be written in decimal or hex: 16 and 0x10 are the same frame,
  // while a leading zero means octal, so 010 is 8.
  if (out.empty() || !GenerateTestPattern(frame ? std::strtoul(frame, nullptr, 0) : 0, w, h, layout,
                                          HasFlag(argc, argv, "--bottomup"), out.data(), out.size())) {
    std::fprintf(stderr, "pattern: %s cannot hold %dx%d\n", PixelLayoutName(layout), w, h);
    return 1;
  }
  if (!WriteFile(argv[argc - 1], out)) return 1;
  std::printf("%s %dx%d, %zu bytes -> %s\n", PixelLayoutName(layout), w, h, out.size(), argv[argc - 1]);
  return 0;
}

int Convert(int argc, char** argv) {
  int w, h;
  const char* from = FindOption(argc, argv, "--from");
  const char* to = FindOption(argc, argv, "--to");
  // The argc test keeps argv[argc - 2] and argv[argc - 1] behind the program name and the command.
  if (!ParseSize(FindOption(argc, argv, "--size"), w, h) || !from || !to || argc < 4) return Usage();
  CVideoColorConverter converter;
  if (!converter.Init(ParseLayout(from), ParseLayout(to))) {
    std::fprintf(stderr, "convert: unknown layout\n");
    return 1;
  }
  std::vector<BYTE> in;
  // Convert gets a bare pointer without a length, so a short file has to be turned away here. YUYV
  // at 352x288 needs 202752 bytes; a longer file is accepted.
  if (!ReadFile(argv[argc - 2], in) || in.size() < PictureBytes(ParseLayout(from), w, h)) {
    std::fprintf(stderr, "convert: %s is missing or too short\n", argv[argc - 2]);
    return 1;
  }
  std::vector<BYTE> out(PictureBytes(ParseLayout(to), w, h));
  if (out.empty() || !converter.Convert(out.data(), in.data(), w, h)) {
    std::fprintf(stderr, "convert: refused\n");
    return 1;
  }
  return WriteFile(argv[argc - 1], out) ? 0 : 1;
}

int Bmp(int argc, char** argv) {
  int w, h;
  const char* name = FindOption(argc, argv, "--layout");
  const PixelLayout layout = ParseLayout(name ? name : "RGB24");
  if (!ParseSize(FindOption(argc, argv, "--size"), w, h) || layout == PixelLayout::Unknown) return Usage();
  const char* frame = FindOption(argc, argv, "--frame");
  std::vector<BYTE> picture(PictureBytes(layout, w, h));
  if (picture.empty() ||
      !GenerateTestPattern(frame ? std::strtoul(frame, nullptr, 0) : 0, w, h, layout, false, picture.data(), picture.size()))
    return 1;
  // BI_RGB stays for RGB555, BGR24 and RGB32, which the bit count alone tells apart. RGB565 also
  // has 16 bits and would be read as 555 under BI_RGB, hence BI_BITFIELDS.
  DWORD code = BI_RGB;
  int bits = 0;
  switch (layout) {
    case PixelLayout::I420: code = FOURCC_I420; bits = 12; break;
    case PixelLayout::YV12: code = FOURCC_YV12; bits = 12; break;
    case PixelLayout::YUYV: code = FOURCC_YUYV; bits = 16; break;
    case PixelLayout::UYVY: code = FOURCC_UYVY; bits = 16; break;
    case PixelLayout::YVYU: code = FOURCC_YVYU; bits = 16; break;
    case PixelLayout::RGB555: bits = 16; break;
    case PixelLayout::RGB565: code = BI_BITFIELDS; bits = 16; break;
    case PixelLayout::BGR24: bits = 24; break;
    case PixelLayout::RGB32: bits = 32; break;
    default: return Usage();
  }
  const VIDEO_BITMAP_FORMAT format = MakeBitmapFormat(w, h, code, static_cast<WORD>(bits));
  if (!WriteBitmapFile(1, picture.data(), format, argv[argc - 1])) {
    std::fprintf(stderr, "bmp: cannot write %s\n", argv[argc - 1]);
    return 1;
  }
  std::printf("wrote %s\n", argv[argc - 1]);
  return 0;
}

// Tries the argument as a file name first and takes it as hex digits only if no such file opens.
int Header(int argc, char** argv) {
  if (argc < 3) return Usage();
  std::vector<BYTE> frame;
  if (!ReadFile(argv[2], frame)) {
    const std::string hex = argv[2];
    // Two digits make one byte, and an odd last digit is ignored: "01020" gives the bytes 01 and
    // 02.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) frame.push_back(static_cast<BYTE>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  VideoFrameInfo info;
  const VideoFrameError e = ParseVideoFrame(frame.data(), frame.size(), info);
  std::printf("length %zu: %s\n", frame.size(), VideoFrameErrorText(e));
  // A frame with an error can still have a readable header, so the fields are printed unless the
  // header length is 0.
  if (info.headerLength == 0) return 1;
  std::printf("source %u  sequence %u  flip %u  flags 0x%02X (valid %d key %d codec %d size code %d)\n",
              info.head.dwSourceId, info.head.dwSequence, info.head.bFlip, info.head.bFlags,
              (info.head.bFlags & VIDEO_FLAG_VALID) ? 1 : 0, (info.head.bFlags & VIDEO_FLAG_KEY) ? 1 : 0,
              (info.head.bFlags & kVideoCodecMask) >> kVideoCodecShift, info.head.bFlags & kVideoSizeCodeMask);
  if (e == VideoFrameError::None)
    std::printf("picture %dx%d, header %zu bytes, payload %zu bytes\n", info.width, info.height, info.headerLength,
                info.payloadLength);
  // The exit code is 0 only for a frame that parsed without error, even though a faulty one may
  // have had its header printed.
  return e == VideoFrameError::None ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Usage returns 2 in every case; the comma expression replaces that with 0, because asking for
  // help is no error.
  if (WantsHelp(argc, argv)) return Usage(stdout), 0;
  if (const std::string wrong = UnknownOption(argc, argv, {"--bottomup", "--frame", "--from", "--help", "--layout", "--size", "--to"}); !wrong.empty())
    return ReportProblem(argv[0], wrong), Usage(stderr), 2;
  if (argc < 2) return Usage();
  const std::string cmd = argv[1];
  if (cmd == "pattern") return Pattern(argc, argv);
  if (cmd == "convert") return Convert(argc, argv);
  if (cmd == "bmp") return Bmp(argc, argv);
  if (cmd == "header") return Header(argc, argv);
  return Usage();
}
