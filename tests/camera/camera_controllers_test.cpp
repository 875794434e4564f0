// The PTZ controllers on a pty: every frame of the three protocols byte for byte, the motion
// states, the camera-type table, the port's settings and exclusivity, a stalled line, and the two
// camera libraries through fake libraries that record their calls.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "camera_types.h"
#include "library_cameras.h"
#include "pty_fixture.h"
#include "serial_cameras.h"
#include "test_fixtures.h"

namespace {

using camtest::Bytes;
using camtest::Pty;

// Opens a controller of the given class on the pty's slave side. A failed open is only recorded as
// a test failure, and the controller is still returned, so callers can always use the pointer.
// Callers declare the Pty first, so the controller is destroyed while the pty still exists.
template <typename Camera>
std::unique_ptr<Camera> OpenOn(Pty& pty, DWORD baud = 9600) {
  auto c = std::make_unique<Camera>();
  // The pattern has to be set before Open, which builds the device name from it. A name without
  // "%d" is taken as it stands, so port 1 selects nothing here.
  c->Port().SetDevicePattern(pty.SlaveName());
  EXPECT_TRUE(c->Open(1, baud));
  return c;
}

// One operation and the bytes expected from each protocol. run takes the common base class and is
// called once per protocol, each time on a new controller, so it must not carry state from one
// call to the next.
struct FrameCase {
  const char* operation;
  std::function<void(CCameraControl&)> run;
  Bytes visca, pelco, tac;
};

// The operations with the frame each protocol puts on the line for it, starting from rest (for
// VISCA and PELCO-D the stop frames follow a motion, which the stop needs).
std::vector<FrameCase> FrameCases() {
  // VISCA ends each frame with 0xFF. In a pan/tilt frame the two bytes after 06 01 are the speeds
  // and the next two the directions; 03 03 means neither axis moves.
  const Bytes viscaMoveStop = {0x81, 0x01, 0x06, 0x01, 0x10, 0x10, 0x03, 0x03, 0xFF};
  const Bytes viscaZoomStop = {0x81, 0x01, 0x04, 0x07, 0x00, 0xFF};
  const Bytes pelcoStop = {0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01};
  // The last PELCO-D byte is the sum of the bytes after 0xFF, modulo 256: 0x01 + 0x00 + 0x04 +
  // 0x20 + 0x00 = 0x25.
  const Bytes pelcoLeft = {0xFF, 0x01, 0x00, 0x04, 0x20, 0x00, 0x25};
  const Bytes pelcoIn = {0xFF, 0x01, 0x00, 0x20, 0x0A, 0x0A, 0x35};
  const Bytes viscaLeft = {0x81, 0x01, 0x06, 0x01, 0x09, 0x10, 0x01, 0x03, 0xFF};
  // The high digit of the VISCA zoom byte is the direction and the low digit the speed: 0x24 zooms
  // in at speed 4, 0x34 out at speed 4, and 0x00 stops.
  const Bytes viscaIn = {0x81, 0x01, 0x04, 0x07, 0x24, 0xFF};
  // Each row lists VISCA, PELCO-D, then TAC. TAC ends with the low byte of the sum of its first
  // nine bytes, written as two hex digits: for PanLeft the sum is 0x155, so the frame ends in
  // "55", the bytes 0x35 0x35.
  return {
      {"PanLeft", [](CCameraControl& c) { c.PanLeft(); }, viscaLeft, pelcoLeft,
       {0x2A, 0x30, 0x30, 0x36, 0x03, 0x30, 0x30, 0x32, 0x00, 0x35, 0x35}},
      {"PanRight", [](CCameraControl& c) { c.PanRight(); }, {0x81, 0x01, 0x06, 0x01, 0x09, 0x10, 0x02, 0x03, 0xFF},
       {0xFF, 0x01, 0x00, 0x02, 0x20, 0x00, 0x23}, {0x2A, 0x30, 0x30, 0x36, 0x04, 0x30, 0x30, 0x32, 0x00, 0x35, 0x36}},
      {"TiltUp", [](CCameraControl& c) { c.TiltUp(); }, {0x81, 0x01, 0x06, 0x01, 0x03, 0x07, 0x03, 0x01, 0xFF},
       {0xFF, 0x01, 0x00, 0x08, 0x00, 0x20, 0x29}, {0x2A, 0x30, 0x30, 0x36, 0x01, 0x32, 0x00, 0x30, 0x30, 0x35, 0x33}},
      {"TiltDown", [](CCameraControl& c) { c.TiltDown(); }, {0x81, 0x01, 0x06, 0x01, 0x03, 0x07, 0x03, 0x02, 0xFF},
       {0xFF, 0x01, 0x00, 0x10, 0x00, 0x20, 0x31}, {0x2A, 0x30, 0x30, 0x36, 0x02, 0x32, 0x00, 0x30, 0x30, 0x35, 0x34}},
      {"ZoomIn", [](CCameraControl& c) { c.ZoomIn(); }, viscaIn, pelcoIn,
       {0x2A, 0x30, 0x30, 0x37, 0x35, 0x30, 0x34, 0x30, 0x30, 0x42, 0x41}},
      {"ZoomOut", [](CCameraControl& c) { c.ZoomOut(); }, {0x81, 0x01, 0x04, 0x07, 0x34, 0xFF},
       {0xFF, 0x01, 0x00, 0x40, 0x0A, 0x0A, 0x55}, {0x2A, 0x30, 0x30, 0x37, 0x35, 0x30, 0x32, 0x30, 0x30, 0x42, 0x38}},
      {"PanLeft, Stop",
       [](CCameraControl& c) {
         c.PanLeft();
         c.Stop();
       },
       camtest::Concat({viscaLeft, viscaMoveStop}), camtest::Concat({pelcoLeft, pelcoStop}),
       camtest::Concat({{0x2A, 0x30, 0x30, 0x36, 0x03, 0x30, 0x30, 0x32, 0x00, 0x35, 0x35},
                        {0x2A, 0x30, 0x30, 0x37, 0x35, 0x30, 0x39, 0x30, 0x30, 0x42, 0x46}})},
      {"ZoomIn, Stop",
       [](CCameraControl& c) {
         // After a zoom, VISCA needs its zoom stop, a different frame from the pan/tilt stop in
         // the case above. PELCO-D and TAC each use the same stop frame for both.
         c.ZoomIn();
         c.Stop();
       },
       camtest::Concat({viscaIn, viscaZoomStop}), camtest::Concat({pelcoIn, pelcoStop}),
       camtest::Concat({{0x2A, 0x30, 0x30, 0x37, 0x35, 0x30, 0x34, 0x30, 0x30, 0x42, 0x41},
                        {0x2A, 0x30, 0x30, 0x37, 0x35, 0x30, 0x39, 0x30, 0x30, 0x42, 0x46}})},
  };
}

TEST(SerialCameraFrames, EveryOperationPutsItsFrameOnTheLine) {
  // Every case gets a new pty and a new controller per protocol, so no motion or unread byte from
  // an earlier case can change the result.
  for (const FrameCase& f : FrameCases()) {
    SCOPED_TRACE(f.operation);
    {
      Pty pty;
      auto c = OpenOn<CViscaCamera>(pty);
      f.run(*c);
      EXPECT_EQ(pty.Drain(c->Port()), f.visca) << "VISCA";
    }
    {
      Pty pty;
      auto c = OpenOn<CPelcoDCamera>(pty);
      f.run(*c);
      EXPECT_EQ(pty.Drain(c->Port()), f.pelco) << "PELCO-D";
    }
    {
      Pty pty;
      auto c = OpenOn<CTacCamera>(pty);
      f.run(*c);
      // The line is read while the controller still lives. A TAC controller writes a stop frame
      // when it is destroyed, and draining later would add that frame to the expected bytes.
      EXPECT_EQ(pty.Drain(c->Port()), f.tac) << "TAC";
    }
  }
}

TEST(SerialCameraFrames, TacChecksumBelowSixteenKeepsItsLeadingZero) {
  // Bytes 3..8 chosen so that the sum of bytes 0..8 is 0x105: the checksum is 0x05, "05".
  // '*' + '0' + '0' = 0x8A; 0x8A + 0x7B = 0x105.
  auto f = CTacCamera::BuildFrame(0x7B, 0, 0, 0, 0, 0);
  EXPECT_EQ(f[9], '0');
  EXPECT_EQ(f[10], '5');
  f = CTacCamera::BuildFrame(0x76, 0, 0, 0, 0, 0);  // sum 0x100: "00"
  EXPECT_EQ(f[9], '0');
  EXPECT_EQ(f[10], '0');
  // 0x8A + 0x37 + 0x35 + 0x30 + 0x39 + 0x30 + 0x30 = 0x1BF, of which only the low byte 0xBF is
  // kept. The digits are upper case.
  f = CTacCamera::BuildFrame('7', '5', '0', '9', '0', '0');  // the stop frame: "BF"
  EXPECT_EQ(f[9], 'B');
  EXPECT_EQ(f[10], 'F');
}

// PELCO-D runs one motion at a time. A call returns 1 when it starts a motion and 0 when one is
// already running, whether it is the same motion or another; only Stop makes room for the next.
TEST(SerialCameraStates, PelcoLeftThenUpSendsOnlyTheLeftFrameAndOneStop) {
  Pty pty;
  auto c = OpenOn<CPelcoDCamera>(pty);
  EXPECT_EQ(c->PanLeft(), 1);
  EXPECT_EQ(c->TiltUp(), 0);
  EXPECT_EQ(c->PanLeft(), 0);  // a held button's repeat
  c->Stop();
  c->Stop();  // nothing runs any more
  EXPECT_EQ(pty.Drain(c->Port()), (Bytes{0xFF, 0x01, 0x00, 0x04, 0x20, 0x00, 0x25,  //
                                         0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01}));
}

// VISCA tracks zoom and pan/tilt separately, so one can start while the other runs. The second
// ZoomIn and PanRight are repeats and add no frame.
TEST(SerialCameraStates, ViscaZoomAndPanHeldTogetherGiveBothStopFrames) {
  Pty pty;
  auto c = OpenOn<CViscaCamera>(pty);
  c->ZoomIn();
  c->PanRight();
  c->ZoomIn();
  c->PanRight();
  // One Stop ends both motions. The pan/tilt stop goes out first, then the zoom stop, even though
  // the zoom was started first.
  c->Stop();
  EXPECT_EQ(pty.Drain(c->Port()), (Bytes{0x81, 0x01, 0x04, 0x07, 0x24, 0xFF,                    //
                                         0x81, 0x01, 0x06, 0x01, 0x09, 0x10, 0x02, 0x03, 0xFF,  //
                                         0x81, 0x01, 0x06, 0x01, 0x10, 0x10, 0x03, 0x03, 0xFF,  //
                                         0x81, 0x01, 0x04, 0x07, 0x00, 0xFF}));
}

// Unlike the other two serial protocols, TAC does not suppress repeats: each call writes its frame
// again and returns 1.
TEST(SerialCameraStates, TacSendsOnEveryRepeatAndItsStopWhenDeleted) {
  Pty pty;
  auto c = OpenOn<CTacCamera>(pty);
  const Bytes down = {0x2A, 0x30, 0x30, 0x36, 0x02, 0x32, 0x00, 0x30, 0x30, 0x35, 0x34};
  const Bytes stop = {0x2A, 0x30, 0x30, 0x37, 0x35, 0x30, 0x39, 0x30, 0x30, 0x42, 0x46};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c->TiltDown(), 1);
  EXPECT_EQ(pty.Drain(c->Port()), camtest::Concat({down, down, down}));
  c.reset();
  // The port went with the controller, so the pty is read directly. Asking for one byte more than
  // the stop frame lets a surplus byte show up as a mismatch.
  EXPECT_EQ(pty.Read(stop.size() + 1), stop);
}

TEST(CameraTypes, TableAndControllerPerType) {
  const char* names[] = {"SONY  VISCA", "SU_320", "SU_301P", "TAC", "PELCO_D"};
  // The type number is used as the table index, so each entry's kind must equal its position. A
  // new type also needs a name in the array above, or this loop reads past its end.
  for (int i = 0; i < kCameraTypeCount; ++i) {
    EXPECT_EQ(CameraTypeTable[i].kind, static_cast<DWORD>(i));
    EXPECT_STREQ(CameraTypeTable[i].name, names[i]);
  }
  CameraControlOptions options;
  // Creating a library camera must succeed even when its folder does not exist; a missing library
  // shows only later, as a 0 from a motion call.
  options.libraryFolder = "/nonexistent/";
  EXPECT_EQ(CreateCameraControl(-1, options), nullptr);
  EXPECT_EQ(CreateCameraControl(5, options), nullptr);
  // The second argument is a null pointer that only carries the expected class into the
  // dynamic_cast. A null controller counts as a mismatch.
  auto is = [&](int type, auto* typed) {
    auto c = CreateCameraControl(type, options);
    return c && dynamic_cast<decltype(typed)>(c.get()) != nullptr;
  };
  EXPECT_TRUE(is(0, static_cast<CViscaCamera*>(nullptr)));
  EXPECT_TRUE(is(1, static_cast<CSu320Camera*>(nullptr)));
  EXPECT_TRUE(is(2, static_cast<CSu301pCamera*>(nullptr)));
  EXPECT_TRUE(is(3, static_cast<CTacCamera*>(nullptr)));
  EXPECT_TRUE(is(4, static_cast<CPelcoDCamera*>(nullptr)));
}

// Ports count from 1 but device numbers from 0, so port 4 becomes ttyS3.
TEST(SerialPort, DeviceNameFillsThePortOrTakesTheNameAsItStands) {
  CSerialPort port;
  EXPECT_EQ(port.DeviceName(1), "/dev/ttyS0");
  EXPECT_EQ(port.DeviceName(4), "/dev/ttyS3");
  port.SetDevicePattern("/dev/ttyUSB%d");
  EXPECT_EQ(port.DeviceName(2), "/dev/ttyUSB1");
  port.SetDevicePattern("/dev/pts/7");
  EXPECT_EQ(port.DeviceName(3), "/dev/pts/7");
  port.SetDevicePattern("/dev/x%s%n%d");  // only "%d" is filled; nothing is a format
  EXPECT_EQ(port.DeviceName(1), "/dev/x%s%n0");
}

TEST(SerialPort, RawEightNoneOneAtEachBaudOfTheList) {
  // 7200 and 14400 have no speed constant in Linux termios, so they need a different way of
  // setting the rate from the others. The values are read back from the open handle rather than
  // taken from the port object.
  for (unsigned baud : {1200u, 1800u, 2400u, 4800u, 7200u, 9600u, 14400u, 19200u, 38400u}) {
    SCOPED_TRACE(baud);
    Pty pty;
    CSerialPort port;
    port.SetDevicePattern(pty.SlaveName());
    ASSERT_TRUE(port.Open(1, baud));
    SerialSettings s;
    ASSERT_TRUE(GetSerialSettings(port.GetHandle(), s));
    EXPECT_EQ(s.outputBaud, baud);
    EXPECT_EQ(s.inputBaud, baud);
    EXPECT_EQ(s.dataBits, 8);
    EXPECT_FALSE(s.parity);
    EXPECT_FALSE(s.twoStopBits);
    EXPECT_TRUE(s.raw);
  }
}

// The lock holds even between two ports in one process. Opening a port that is already open
// succeeds without effect on the other's refusal, and Close gives the device free.
TEST(SerialPort, SecondOpenOfTheSameDeviceFailsUntilTheFirstCloses) {
  Pty pty;
  CSerialPort first, second;
  first.SetDevicePattern(pty.SlaveName());
  second.SetDevicePattern(pty.SlaveName());
  ASSERT_TRUE(first.Open(1, 9600));
  EXPECT_TRUE(first.Open(1, 9600));  // already open
  EXPECT_FALSE(second.Open(1, 9600));
  EXPECT_FALSE(second.IsOpen());
  first.Close();
  EXPECT_TRUE(second.Open(1, 9600));
}

TEST(SerialPort, MissingDeviceOrNotATerminalLeavesAnInertPortAndALogLine) {
  CScratchFolder dir{"confdesk-test"};
  WriteFile(dir.Path("plain"), "x");
  {
    // The log is declared before the cameras, so it outlives each one that points to it, and the
    // block ends before the file is read.
    CLogWriter log(LOG_TO_FILE, 3, dir.Path("port.log").c_str(), false);
    for (const std::string& device : {dir.Path("missing"), dir.Path("plain")}) {
      CPelcoDCamera c;
      c.SetLogWriter(&log);
      c.Port().SetDevicePattern(device);
      EXPECT_FALSE(c.Open(1, 9600)) << device;
      EXPECT_EQ(c.PanLeft(), 1);  // the state still changes; nothing is written
      EXPECT_EQ(c.Port().Write(reinterpret_cast<const BYTE*>("ab"), 2), 0u);
    }
  }
  const std::string text = ReadFile(dir.Path("port.log"));
  EXPECT_NE(text.find("missing cannot be opened"), std::string::npos) << text;
  EXPECT_NE(text.find("plain is not a terminal device"), std::string::npos) << text;
}

// Counts the log lines about incomplete writes by their common phrase, which is taken to occur
// once per line.
size_t CountWriteFailureLines(const std::string& path) {
  const std::string text = ReadFile(path);
  size_t lines = 0;
  for (size_t at = text.find("bytes written"); at != std::string::npos; at = text.find("bytes written", at + 1)) ++lines;
  return lines;
}

TEST(SerialPort, StalledReaderEndsAFrameAtItsDeadlineWithAShortCountAndOneLogLine) {
  CScratchFolder dir{"confdesk-test"};
  Pty pty;
  const std::string logPath = dir.Path("stall.log");
  CLogWriter log(LOG_TO_FILE, 3, logPath.c_str(), false);
  CSerialPort port;
  port.SetLogWriter(&log);
  port.SetDevicePattern(pty.SlaveName());
  ASSERT_TRUE(port.Open(1, 38400));
  // Fill the line: the master is never read, so the pty's buffers fill up and stay full. The
  // kernel moves bytes between its two buffers in the background, so a refused write does not
  // yet mean full: the line counts as full once it took nothing for a whole short deadline.
  std::vector<BYTE> block(16384, 0x55);
  // With no deadline a write takes what fits at once and returns. The loop ends at the first write
  // that takes nothing, or after 2000 blocks, about 32 MB, so a line that never fills cannot hang
  // the test.
  port.SetWriteDeadline(0);
  for (int i = 0; i < 2000 && port.Write(block.data(), static_cast<DWORD>(block.size())) != 0; ++i) {
  }
  port.SetWriteDeadline(300);
  bool full = false;
  // Only a write that takes no byte in 300 ms counts as full; a partly accepted block leads to
  // another attempt, up to 50.
  for (int i = 0; i < 50 && !full; ++i) full = port.Write(block.data(), static_cast<DWORD>(block.size())) == 0;
  ASSERT_TRUE(full) << "the pty never filled";
  // The filling has already logged a failure. Counting here, after the last refused write, gives
  // the baseline that the final check compares with.
  const size_t linesBefore = CountWriteFailureLines(logPath);
  EXPECT_GE(linesBefore, 1u);

  port.SetWriteDeadline(1000);
  const BYTE frame[] = {0xFF, 0x01, 0x00, 0x04, 0x20, 0x00, 0x25};
  const auto start = std::chrono::steady_clock::now();
  const DWORD written = port.Write(frame, sizeof frame);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(written, sizeof frame);
  // The lower bound leaves 100 ms of slack under the 1000 ms deadline, yet still shows that the
  // write waited instead of giving up at once.
  EXPECT_GE(ms, 900);
  EXPECT_LT(ms, 10000);  // it ends at its deadline, never hangs on the stalled line
  // The refused write before it and the frame belong to one run of failures: no second line.
  EXPECT_EQ(CountWriteFailureLines(logPath), linesBefore) << ReadFile(logPath);
}

// ---- the camera libraries --------------------------------------------------------------------

std::string Calls(const std::string& library) {
  // RTLD_NOLOAD yields a handle only if the library is already loaded, so asking for the record
  // never loads it. The handle adds a reference, which dlclose below gives back.
  void* h = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!h) return "<not loaded>";
  auto calls = reinterpret_cast<const char* (*)()>(dlsym(h, "FakeCamCalls"));
  std::string out = calls ? calls() : "<no record>";
  // The record is copied before it is cleared, so each call of this helper returns only what
  // happened since the previous one.
  if (auto reset = reinterpret_cast<void (*)()>(dlsym(h, "FakeCamReset"))) reset();
  dlclose(h);
  return out;
}

// Library names are appended directly to the folder, so the closing slash is required.
const std::string kFull = FAKE_CAMERA_LIBS "/full/";
const std::string kPartial = FAKE_CAMERA_LIBS "/partial/";

TEST(CameraLibraries, Su301pAsksForTheCameraThenMoves) {
  CSu301pCamera c(kFull);
  const std::string lib = kFull + kSu301pLibrary;
  struct Case {
    std::function<BOOL()> run;
    const char* motion;
  } cases[] = {{[&] { return c.PanLeft(); }, "MotoLeft()"},
               {[&] { return c.PanRight(); }, "MotoRight()"},
               {[&] { return c.TiltUp(); }, "MotoUp()"},
               {[&] { return c.TiltDown(); }, "MotoDown()"}};
  for (const Case& k : cases) {
    // Every motion goes through the whole sequence again: count the cameras, get the name of
    // camera 0, open it, move. After a successful motion there is no CloseCam.
    EXPECT_EQ(k.run(), 1);
    EXPECT_EQ(Calls(lib), std::string("GetCamNum();GetCamName(0);OpenCam(0);") + k.motion + ";");
  }
  // Zoom and stop do not reach the library.
  c.ZoomIn();
  c.ZoomOut();
  c.Stop();
  // An empty record differs from "<not loaded>": the library is still loaded but received no call.
  EXPECT_EQ(Calls(lib), "");
}

// A missing GetCamName is skipped, but a missing motion makes the call return 0 and closes the
// camera it had just opened. The next motion starts over with its own OpenCam.
TEST(CameraLibraries, Su301pWithoutTheMotionClosesTheCamera) {
  CSu301pCamera c(kPartial);
  const std::string lib = kPartial + kSu301pLibrary;
  EXPECT_EQ(c.PanLeft(), 0);  // no MotoLeft, no GetCamName
  EXPECT_EQ(Calls(lib), "GetCamNum();OpenCam(0);CloseCam();");
  EXPECT_EQ(c.TiltUp(), 1);
  EXPECT_EQ(Calls(lib), "GetCamNum();OpenCam(0);MotoUp();");
}

// The first argument is the direction: 0 up, 1 down, 2 left, 3 right. The second is the capture
// device given to the constructor. ZoomIn and Stop add nothing, so six calls leave four entries.
TEST(CameraLibraries, Su320SendsTheCommandWithTheCaptureDevice) {
  CSu320Camera c(7, kFull);
  const std::string lib = kFull + kSu320Library;
  c.PanLeft();
  c.PanRight();
  c.TiltUp();
  c.TiltDown();
  c.ZoomIn();
  c.Stop();
  EXPECT_EQ(Calls(lib), "ZX_Control(2,7);ZX_Control(3,7);ZX_Control(0,7);ZX_Control(1,7);");
}

TEST(CameraLibraries, MissingLibraryOrEntryPointReturnsZero) {
  CScratchFolder dir{"confdesk-test"};
  {
    CLogWriter log(LOG_TO_FILE, 3, dir.Path("lib.log").c_str(), false);
    CSu320Camera noEntry(0, kPartial, &log);
    EXPECT_EQ(noEntry.PanLeft(), 0);
    CSu320Camera missing(0, dir.Dir() + "/", &log);
    EXPECT_EQ(missing.TiltUp(), 0);
    CSu301pCamera missing301(dir.Dir() + "/", &log);
    EXPECT_EQ(missing301.PanRight(), 0);
    // A relative folder is refused with its own log line, since a load by relative path would
    // depend on the working directory.
    CSu301pCamera relative("Res/", &log);  // never searched for
    EXPECT_EQ(relative.PanRight(), 0);
  }
  const std::string text = ReadFile(dir.Path("lib.log"));
  EXPECT_NE(text.find("CDll.so cannot be loaded"), std::string::npos) << text;
  EXPECT_NE(text.find("CDLL_301P.so cannot be loaded"), std::string::npos) << text;
  EXPECT_NE(text.find("is not an absolute path"), std::string::npos) << text;
}

TEST(CameraLibraries, LibrariesComeFromTheProgramsFolderByDefault) {
  // The test program's folder holds no camera library: nothing is loaded from anywhere else.
  CSu320Camera c(0);
  EXPECT_EQ(c.PanLeft(), 0);
}

}  // namespace
