/*
 * Installs or removes the virtual printer through the spooler interface and returns the program's
 * exit code. An install checks rights and the backend file, stops if the printer is already in
 * place, and otherwise clears leftovers and runs the variant's steps in order. The steps share the
 * spooler's last-error text: a failing step reports and clears it, then returns FALSE, which ends
 * the chain.
 */
#include "printer_setup_dlg.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "backend_source.h"

CPrinterSetupDlg::CPrinterSetupDlg(SetupVariant variant, IPrintSpooler& spooler, std::string backendSource,
                                   SetupErrorSink sink)
    : m_variant(variant), m_spooler(spooler), m_backendSource(std::move(backendSource)), m_sink(std::move(sink)) {}

std::string CPrinterSetupDlg::Usage(SetupVariant variant) {
  const char* name = variant == SetupVariant::Legacy ? "legacysetup" : "spoolsetup";
  return std::string("usage: ") + name + " [/UnInstall]\n" +
         "Without arguments: installs the virtual printer \"虚拟打印机\" (the CUPS queue on the backend\n"
         "vprinter:/) unless it is installed. With /UnInstall: removes it" +
         (variant == SetupVariant::Legacy ? " and the backend file" : "") + ".\n";
}

void CPrinterSetupDlg::Report(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  // Flushed before the sink runs, since a message box there can hold the program until it is
  // dismissed.
  std::fflush(stderr);
  if (m_sink) m_sink(text);
}

int CPrinterSetupDlg::OnInitDialog(const std::vector<std::string>& arguments) {
  if (arguments.size() == 1 && arguments[0] == kSetupRemoveArgument) {
    DeletePrinter();
    return 0;
  }
  if (!arguments.empty()) {
    std::fputs(Usage(m_variant).c_str(), stderr);
    return 2;
  }
  if (!m_spooler.MayInstallBackend()) {
    Report(kSetupRootMessage);
    return 1;
  }
  // Nothing is touched unless the backend comes from a file only root could have put there.
  std::string why;
  // Checked even before looking for an installed printer, so a missing backend file gives 1
  // although the queue may exist.
  const int source = OpenTrustedBackend(m_backendSource, &why);
  if (source < 0) {
    Report(errno == ENOENT ? "the printer backend " + m_backendSource + " is missing" : why);
    return 1;
  }
  ::close(source);
  if (IsPrinterInstalled()) return 0;
  // Reached also when an install is partial or differs: a queue with the right URI but another
  // operation policy is deleted here and added anew.
  DeletePrinter();
  const BOOL ok = m_variant == SetupVariant::Legacy ? InstallPrinter() : InstallSequence();
  return ok ? 0 : 1;
}

BOOL CPrinterSetupDlg::IsPrinterInstalled() {
  m_spooler.ClearLastError();
  SpoolerPrinterState state;
  // The order matters: state is read only after GetPrinter succeeds, and the backend is compared
  // only once the queue matches.
  const bool installed = m_spooler.GetPrinter(kSetupPrinterName, &state) && state.deviceUri == kSetupDeviceUri &&
                         state.opPolicy == kSetupOpPolicy && m_spooler.BackendInstalled(m_backendSource);
  m_spooler.ClearLastError();
  return installed ? TRUE : FALSE;
}

BOOL CPrinterSetupDlg::AddDriver() {
  if (m_spooler.InstallBackend(m_backendSource)) return TRUE;
  ShowLastError("Add printer driver");
  return FALSE;
}

BOOL CPrinterSetupDlg::AddPrinter() {
  SpoolerPrinter printer;
  printer.name = kSetupPrinterName;
  printer.deviceUri = kSetupDeviceUri;
  printer.info = kSetupDriverName;
  printer.errorPolicy = kSetupErrorPolicy;
  printer.opPolicy = kSetupOpPolicy;
  printer.shared = false;
  if (m_spooler.AddModifyPrinter(printer)) return TRUE;
  ShowLastError("Add printer");
  return FALSE;
}

// The backend goes first; if that fails, && skips the queue, so none is added without its backend.
BOOL CPrinterSetupDlg::InstallPrinter() { return AddDriver() && AddPrinter(); }

BOOL CPrinterSetupDlg::CreatePort() {
  m_spooler.ClearLastError();
  if (!m_spooler.Connect()) {
    ShowLastError("Open xcvmonitor printer");
    return FALSE;
  }
  // "Create port": the device URI is the port; CUPS has nothing to create.
  return TRUE;
}

BOOL CPrinterSetupDlg::AddDriverAndPrinter() { return AddDriver() && AddPrinter(); }

BOOL CPrinterSetupDlg::InstallSequence() {
  // No spool directory, spooler restart or default printer: CUPS applies a queue at once, and
  // the terminal prints to the queue by its name.
  return CreatePort() && AddDriverAndPrinter();
}

void CPrinterSetupDlg::DeletePrinter() {
  if (m_variant == SetupVariant::Legacy) m_spooler.RemoveBackend();
  m_spooler.ClearLastError();
  if (m_spooler.GetPrinter(kSetupPrinterName, nullptr)) m_spooler.DeletePrinter(kSetupPrinterName);
  // Drops any error text left by the removal, so that a later install step cannot report it as its
  // own.
  m_spooler.ClearLastError();
}

// The step name is joined without a space: "Add printer" gives "Add printerError:" and the text on
// the next line. The TRUE says nothing about the step, so callers return FALSE themselves.
BOOL CPrinterSetupDlg::ShowLastError(const char* step) {
  std::string text = m_spooler.LastError();
  if (text.empty()) text = kSetupNoErrorText;
  Report(std::string(step) + "Error:\n" + text);
  m_spooler.ClearLastError();
  return TRUE;
}
