// The installers' tests' spooler: records every call and fails the operations it is told to.
#pragma once
#include <set>
#include <string>
#include <vector>

#include "print_spooler.h"

// Records every call ("Connect", "GetPrinter 虚拟打印机", ...) and fails the operations named in
// `fail` with `failText` (empty: a failure without an error text).
class CFakeSpooler : public IPrintSpooler {
 public:
  bool Connect() override;
  bool GetPrinter(const std::string& name, SpoolerPrinterState* state) override;
  bool AddModifyPrinter(const SpoolerPrinter& printer) override;
  bool DeletePrinter(const std::string& name) override;
  bool InstallBackend(const std::string& source) override;
  bool BackendInstalled(const std::string& source) override;
  bool RemoveBackend() override;
  bool MayInstallBackend() override;
  std::string LastError() override { return m_error; }
  void ClearLastError() override { m_error.clear(); }

  // The spooler's state.
  bool printerExists = false;
  SpoolerPrinterState printer;
  bool backendInstalled = false;
  bool mayInstall = true;
  // Failing operations, by name ("Connect", "AddModifyPrinter", ...).
  std::set<std::string> fail;
  std::string failText = "injected failure";
  std::vector<std::string> calls;

 private:
  bool Step(const std::string& operation, const std::string& call);
  std::string m_error;
};
