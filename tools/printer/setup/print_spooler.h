// The spooler the virtual-printer installers drive: CUPS (CCupsSpooler), or the tests' recording
// fake (tests/printer/fake_spooler.h). What the installers call a printer driver is the backend file
// "<ServerBin>/backend/vprinter"; what they call a port is the queue's device URI.
#pragma once
#include <string>
#include <vector>

// A queue as the installers make it.
struct SpoolerPrinter {
  std::string name;
  std::string deviceUri;
  std::string info;
  std::string errorPolicy;
  std::string opPolicy;
  bool shared = false;
};

// What the spooler says about an existing queue.
struct SpoolerPrinterState {
  std::string deviceUri;
  std::string opPolicy;
};

class IPrintSpooler {
 public:
  virtual ~IPrintSpooler() = default;
  // Reaches the spooler (the connection every later request uses).
  virtual bool Connect() = 0;
  // True when the queue exists, with its device URI and operation policy.
  virtual bool GetPrinter(const std::string& name, SpoolerPrinterState* state) = 0;
  // Creates or changes a queue: raw, accepting, idle.
  virtual bool AddModifyPrinter(const SpoolerPrinter& printer) = 0;
  virtual bool DeletePrinter(const std::string& name) = 0;
  // The backend file: installed from `source` (root-owned, 0700, a temporary file renamed into
  // place, never through a link), checked to be exactly that, removed.
  virtual bool InstallBackend(const std::string& source) = 0;
  virtual bool BackendInstalled(const std::string& source) = 0;
  virtual bool RemoveBackend() = 0;
  // Whether this process may write the backend folder.
  virtual bool MayInstallBackend() = 0;
  // The text of the last failure (libcups's or the system's); empty when the step failed without
  // one. Cleared by ClearLastError.
  virtual std::string LastError() = 0;
  virtual void ClearLastError() = 0;
};

// The backend folder of the CUPS server: CONFDESK_CUPS_SERVERBIN when set (tests), else the
// ServerBin this build found (cups-config --serverbin).
std::string CupsServerBin();
inline constexpr const char* kServerBinVariable = "CONFDESK_CUPS_SERVERBIN";
inline constexpr const char* kBackendName = "vprinter";

// CUPS through libcups: IPP requests to cupsServer() (so CUPS_SERVER) over one connection, made
// by Connect or by the first request; the backend file in CupsServerBin()/backend.
class CCupsSpooler : public IPrintSpooler {
 public:
  CCupsSpooler();
  ~CCupsSpooler() override;
  CCupsSpooler(const CCupsSpooler&) = delete;
  CCupsSpooler& operator=(const CCupsSpooler&) = delete;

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

  std::string BackendPath() const;

 private:
  struct Impl;
  Impl* m_impl;
  std::string m_error;
};
