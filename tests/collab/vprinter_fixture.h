// A virtual printer in a private runtime and application folder, with its log in a file.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "log_writer.h"
#include "scoped_env.h"
#include "scratch_folder.h"
#include "virtual_printer.h"

namespace collabtest {

struct PrinterFixture : testing::Test {
  CScratchFolder runtime{"session-test"};
  sessiontest::ScopedEnv env{"XDG_RUNTIME_DIR", runtime.Dir()};
  CScratchFolder home{"session-test"};
  std::string temp = home.Path("Temp");
  std::string logPath = home.Path("printer.log");
  CLogWriter log{LOG_TO_FILE, 0, logPath.c_str(), false};
  CVirtualPrinter printer;

  // The direct route; tests change what they need before Init. The job's and the conversion's
  // time-outs only bound a job that hangs: a LibreOffice conversion with a fresh profile has taken
  // over three minutes on a machine loaded far beyond its cores.
  static constexpr uint32_t kHungJobMs = 480000;
  VPrinterSettings settings = [] {
    VPrinterSettings s;
    s.direct = true;
    s.lockTimeoutMs = 2000;
    s.convertTimeoutMs = kHungJobMs;
    s.jobTimeoutMs = kHungJobMs;
    return s;
  }();

  bool Init() {
    printer.SetLog(&log);
    printer.SetSettings(settings);
    return printer.Init(kVPrinterAccessString, temp.c_str());
  }
  // Waits until the job leaves status 1 (or a generous limit passes) and returns the status.
  DWORD WaitForEnd(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    DWORD status = printer.IsBusy();
    while (status == VPRINTER_PRINTING && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      status = printer.IsBusy();
    }
    printer.StopJob();  // joins the worker, which has ended by now
    return status;
  }
  std::string Log() {
    std::ifstream in(logPath);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // An executable shell script.
  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = home.Path(name);
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0700);
    return path;
  }
};

}  // namespace collabtest
