// ptzcli: steers a PTZ camera on a serial port the way the camera bar does, for a person with a
// real adapter or a pty. A motion is sent once (VISCA, PELCO-D) or every 100 ms (TAC) while it is
// held; at the end of --hold, or on Ctrl+C, the stop follows.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "camera_types.h"
#include "serial_cameras.h"
#include "stop_signal.h"

namespace {

constexpr int kRepeatMs = 100;  // the camera bar's repeat period

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: ptzcli --type visca|pelco|tac --device PATH --baud N COMMAND [--hold MS]\n"
               "  COMMAND is left, right, up, down, in, out or stop.\n"
               "  --device   the serial device (a pty works too), opened exclusively, raw 8N1\n"
               "  --baud     1200, 1800, 2400, 4800, 7200, 9600, 14400, 19200 or 38400 (default 9600)\n"
               "  --hold MS  repeats the command every 100 ms for MS milliseconds, then stops the camera;\n"
               "             without it a VISCA or PELCO-D camera keeps moving until 'stop' (a TAC\n"
               "             camera always gets its stop when ptzcli ends)\n"
               "Prints the port's settings as read back and what each command did.\n");
}

// The numbers are the camera types that CreateCameraControl takes and the indexes into
// CameraTypeTable; -1 makes main print the usage.
int TypeOf(const std::string& name) {
  if (name == "visca") return 0;
  if (name == "tac") return 3;
  if (name == "pelco") return 4;
  return -1;
}

// Runs one command on the controller; "stop" on a fresh VISCA or PELCO-D controller sends its
// stop frames whatever ran before.
bool Run(CCameraControl& c, const std::string& command, bool forceStop) {
  if (command == "left") return c.PanLeft();
  if (command == "right") return c.PanRight();
  if (command == "up") return c.TiltUp();
  if (command == "down") return c.TiltDown();
  if (command == "in") return c.ZoomIn();
  if (command == "out") return c.ZoomOut();
  if (command == "stop") {
    // A controller created in this process has both running flags clear, so its Stop would send
    // nothing to a camera that an earlier run left moving. The two stop frames are therefore
    // written straight to the port. A TAC controller fails the cast and takes the plain Stop
    // below, which sends its frame regardless of state.
    if (auto* m = dynamic_cast<CMotionStateCamera*>(&c); m && forceStop) {
      for (auto f : {CMotionStateCamera::Frame::MoveStop, CMotionStateCamera::Frame::ZoomStop}) {
        auto bytes = m->FrameBytes(f);
        c.Port().Write(bytes.data(), static_cast<DWORD>(bytes.size()));
      }
      return true;
    }
    c.Stop();
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string type, device, command;
  long baud = 9600, hold = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "ptzcli: %s needs a value\n", name);
        std::exit(2);
      }
      // Advances the loop's own index, so the value is not parsed again as an argument.
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    } else if (a == "--type") {
      type = value("--type");
    } else if (a == "--device") {
      device = value("--device");
    } else if (a == "--baud") {
      baud = std::strtol(value("--baud"), nullptr, 10);
    } else if (a == "--hold") {
      // Text that is not a number gives 0, which starts the motion and stops it at once. The same
      // text after --baud also gives 0, but the check below rejects that.
      hold = std::strtol(value("--hold"), nullptr, 10);
    } else if (command.empty() && a[0] != '-') {
      // Only the first word without a dash becomes the command; a second one ends in the unknown
      // argument branch.
      command = a;
    } else {
      std::fprintf(stderr, "ptzcli: unknown argument %s\n", a.c_str());
      Usage(stderr);
      return 2;
    }
  }
  const int cameraType = TypeOf(type);
  const bool known = command == "left" || command == "right" || command == "up" || command == "down" ||
                     command == "in" || command == "out" || command == "stop";
  // A hold of -1 stands for no --hold at all, so it has to pass while other negative values are
  // refused.
  if (cameraType < 0 || device.empty() || !known || baud <= 0 || (hold < 0 && hold != -1)) {
    Usage(stderr);
    return 2;
  }

  CStopSignal stop;
  // Declared before the controller and so destroyed after it, which keeps the log valid while the
  // controller closes its port.
  CLogWriter log(LOG_TO_DEBUGGER, 3, nullptr, false);
  CameraControlOptions options;
  options.devicePattern = device;
  options.log = &log;
  std::unique_ptr<CCameraControl> camera = CreateCameraControl(cameraType, options);
  // The port number matters only if the path contains "%d", which port 1 turns into 0.
  if (!camera || !camera->Open(1, static_cast<DWORD>(baud))) {
    std::fprintf(stderr, "ptzcli: cannot open %s at %ld baud\n", device.c_str(), baud);
    return 1;
  }
  SerialSettings s;
  // A failed read only drops this line of output; the command is still sent.
  if (GetSerialSettings(camera->Port().GetHandle(), s))
    std::printf("%s: %s, %u baud, %d data bits, %s parity, %d stop bit%s, %s\n", device.c_str(),
                CameraTypeTable[cameraType].name, s.outputBaud, s.dataBits, s.parity ? "with" : "no",
                s.twoStopBits ? 2 : 1, s.twoStopBits ? "s" : "", s.raw ? "raw" : "not raw");

  if (!Run(*camera, command, true)) std::printf("%s: nothing sent\n", command.c_str());
  else std::printf("%s: sent\n", command.c_str());
  if (hold >= 0 && command != "stop") {
    // The command has already gone out once, so each round waits first and then repeats. A hold of
    // 250 repeats at 100 and 200 ms, and the remaining 50 ms are waited out after the loop.
    for (long waited = 0; waited + kRepeatMs <= hold; waited += kRepeatMs) {
      if (stop.Wait(kRepeatMs)) break;
      // For VISCA and PELCO-D this sends nothing, as the running flag is still set; for TAC it
      // sends the frame again.
      Run(*camera, command, false);
    }
    if (!stop.Stopped() && hold % kRepeatMs) stop.Wait(static_cast<int>(hold % kRepeatMs));
    // Reached after an interrupted wait as well, so a held motion is ended on both paths.
    camera->Stop();
    std::printf("stop: sent\n");
  }
  // Leaving main deletes the controller: a TAC camera gets its stop frame here even without
  // --hold, while a VISCA or PELCO-D camera keeps moving.
  return 0;
}
