// The virtual-printer installers' core, legacysetup and spoolsetup in one class: run without
// arguments they install the queue "虚拟打印机" unless it is installed; with exactly "/UnInstall"
// they remove it. They work on a spooler (IPrintSpooler): the printer driver is the backend file,
// the port is the device URI "vprinter:/". Every failed step is reported as "<step>Error:\n<text>"
// on standard error and through the error sink (the programs' message box).
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "print_spooler.h"
#include "win32_types.h"

enum class SetupVariant { Legacy, Spool };

inline constexpr const char* kSetupPrinterName = "虚拟打印机";
inline constexpr const char* kSetupDriverName = "Tamrel virtual printer";
inline constexpr const char* kSetupDeviceUri = "vprinter:/";
inline constexpr const char* kSetupErrorPolicy = "abort-job";
inline constexpr const char* kSetupOpPolicy = "authenticated";
inline constexpr const char* kSetupRemoveArgument = "/UnInstall";
inline constexpr const char* kSetupRootMessage = "must be run as root to install the printer backend";
inline constexpr const char* kSetupNoErrorText = "the step failed without an error text";

// Shows one error text to a person (a message box); may be empty.
using SetupErrorSink = std::function<void(const std::string& text)>;

class CPrinterSetupDlg {
 public:
  // backendSource: the backend file shipped beside the installer.
  CPrinterSetupDlg(SetupVariant variant, IPrintSpooler& spooler, std::string backendSource, SetupErrorSink sink);

  // The whole run for the command-line arguments (without the program name): 0 done (or nothing
  // to do), 1 a step failed, 2 arguments not understood (nothing changed).
  int OnInitDialog(const std::vector<std::string>& arguments);

  // The queue exists with the device URI and operation policy, and the backend is installed as
  // shipped.
  BOOL IsPrinterInstalled();
  // legacysetup's install: driver (backend file), then the queue.
  BOOL InstallPrinter();
  // spoolsetup's install: CreatePort, then AddDriverAndPrinter.
  BOOL InstallSequence();
  // The connection to the spooler ("Open xcvmonitor printer"); the port itself is the device URI.
  BOOL CreatePort();
  BOOL AddDriverAndPrinter();
  // Removal, silent: the queue when it exists; legacysetup also the backend file.
  void DeletePrinter();
  // Reports the failed step with the spooler's text (or a generic one); TRUE.
  BOOL ShowLastError(const char* step);

  static std::string Usage(SetupVariant variant);

 private:
  void Report(const std::string& text);
  BOOL AddDriver();
  BOOL AddPrinter();

  SetupVariant m_variant;
  IPrintSpooler& m_spooler;
  std::string m_backendSource;
  SetupErrorSink m_sink;
};
