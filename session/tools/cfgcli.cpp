// cfgcli: look at and change the terminal's ini file.
//   cfgcli [--file PATH] dump          every setting as the terminal reads it
//   cfgcli [--file PATH] set SECTION KEY VALUE
//   cfgcli [--file PATH] save          write the changeable settings (defaults where absent)
// Without --file the terminal's own file is used (the application folder; CONFDESK_HOME moves it).
#include <cstdio>
#include <string>

#include "program_usage.h"
#include "ini_file.h"
#include "log_writer.h"
#include "terminal_config.h"

namespace {

// Returns 2, the exit code for wrong usage, so that main can return the call directly. For --help
// the comma operator drops that value and the exit code is 0.
int Usage(FILE* out = stderr) {
  std::fprintf(out, "usage: cfgcli [--file PATH] dump | set SECTION KEY VALUE | save\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return Usage(stdout), 0;
  if (const std::string wrong = UnknownOption(argc, argv, {"--file", "--help"}); !wrong.empty())
    return ReportProblem(argv[0], wrong), Usage(stderr), 2;
  int i = 1;
  std::string file;
  // Looked for only as the first argument, so the option has to come before the command. Without a
  // path after it, it is not taken as the option.
  if (i + 1 < argc && std::string(argv[i]) == "--file") {
    file = argv[i + 1];
    i += 2;
  }
  if (i >= argc) return Usage();
  if (file.empty()) file = GetConfigFilePath();
  const std::string command = argv[i];
  CLogWriter log(LOG_TO_DEBUGGER, 3, nullptr, false);
  TerminalSettings s;
  LoginInfo info;
  FontDescription font;
  // The defaults go in first and the file over them; the other way round, the loaded values would
  // be wiped.
  InitDefaultConfig(s, info, font);
  LoadConfig(file, s, info, &log);

  if (command == "dump") {
    std::printf("file: %s\n", file.c_str());
    std::printf("[SystemParam]\n");
    std::printf("AudioCapture=%d AudioPlay=%d AudioFormat=%d PlayLocal=%d Denoise=%d FECType=%d AutoFEC=%d ASC=%d AEC=%d AGC=%d\n",
                s.AudioCapture, s.AudioPlay, s.AudioFormat, s.PlayLocal, s.Denoise, s.FECType, s.AutoFEC, s.ASC, s.AEC, s.AGC);
    std::printf("VideoCaptureDev=%d VideoEncoder=%d VideoEncodeMode=%d BitRate=%d ShowScale=%u VideoInput=%d\n",
                s.VideoCaptureDev, s.VideoEncoder, s.VideoEncodeMode, s.BitRate, s.ShowScale, s.VideoInput);
    std::printf("VideoControlPort=%d VideoControlBaud=%d EnableAvertInterleaved=%d VideoDeNoise=%d CameraType=%d\n",
                s.VideoControlPort, s.VideoControlBaud, s.EnableAvertInterleaved, s.VideoDeNoise, s.CameraType);
    std::printf("VideoWidth=%d VideoHeight=%d VideoQuality=%u FrameRate=%u NetType=%u RollTime=%u DeGibbs=%d\n",
                s.VideoWidth, s.VideoHeight, s.VideoQuality, s.FrameRate, s.NetType, s.RollTime, s.DeGibbs);
    // Colours are printed unsigned here but saved signed, so one with the top bit set looks
    // different in the file: 4294967295 here is -1 there.
    std::printf("TitleFontColor=%u TitleBackColor=%u TitleRollCount=%d TitleDelayTime=%d\n", s.TitleFontColor,
                s.TitleBackColor, s.TitleRollCount, s.TitleDelayTime);
    std::printf("[BaseParam]\nPhotoFilePath=%s\nRecvFilePath=%s\nMeetRecordPath=%s\n", s.PhotoFilePath.c_str(),
                s.RecvFilePath.c_str(), s.MeetRecordPath.c_str());
    std::printf("MeetRecFileLen=%u deskcastPort=%d ChatTextColor=%u\n", s.MeetRecFileLen, s.deskcastPort, s.ChatTextColor);
    std::printf("Version=%s ServerPort=%u FileServerPort=%u UpgradeServerPort=%u AppicationServerPort=%u LanPort=%d\n",
                s.Version.c_str(), s.ServerPort, s.FileServerPort, s.UpgradeServerPort, s.AppicationServerPort, s.LanPort);
    // The font comes from InitDefaultConfig and has no key in the file.
    std::printf("UI font: %s %d %d\n", font.face.c_str(), font.height, font.weight);
    return 0;
  }
  // With fewer than three arguments after it, set falls through to the usage text.
  if (command == "set" && i + 3 < argc) {
    // The text is stored without a range check, which happens at the next load: ServerPort 70000
    // is written, then refused, and 6998 stays in force.
    if (!WritePrivateProfileString(argv[i + 1], argv[i + 2], argv[i + 3], file.c_str())) {
      std::fprintf(stderr, "cfgcli: cannot write %s\n", file.c_str());
      return 1;
    }
    return 0;
  }
  // `s` holds the default wherever the file's value was refused, so saving also replaces such
  // values: FrameRate=70000 becomes FrameRate=0.
  if (command == "save") {
    std::string error;
    if (!SaveConfig(file, s, &log, &error)) {
      std::fprintf(stderr, "cfgcli: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  return Usage();
}
