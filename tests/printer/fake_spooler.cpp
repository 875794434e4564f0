/*
 * Models a print spooler in memory: operations append a line to one shared call log, and those
 * that go through Step can be made to fail by name before they touch any state. The queue and the
 * backend are two flags plus a small printer record, so a later query sees what an earlier add,
 * install or removal left behind.
 */
#include "fake_spooler.h"

bool CFakeSpooler::Step(const std::string& operation, const std::string& call) {
  // Logged before the failure check, so a call that is told to fail still shows up in the
  // sequence.
  calls.push_back(call);
  if (fail.count(operation)) {
    m_error = failText;
    return false;
  }
  return true;
}

bool CFakeSpooler::Connect() { return Step("Connect", "Connect"); }

bool CFakeSpooler::GetPrinter(const std::string& name, SpoolerPrinterState* state) {
  if (!Step("GetPrinter", "GetPrinter " + name)) return false;
  if (!printerExists) {
    m_error = "The printer or class does not exist.";
    return false;
  }
  if (state) *state = printer;
  return true;
}

bool CFakeSpooler::AddModifyPrinter(const SpoolerPrinter& p) {
  if (!Step("AddModifyPrinter", "AddModifyPrinter " + p.name + " " + p.deviceUri + " info=" + p.info +
                                    " error=" + p.errorPolicy + " op=" + p.opPolicy +
                                    " shared=" + (p.shared ? "yes" : "no"))) {
    return false;
  }
  printerExists = true;
  // GetPrinter reports just these two attributes; the others can be checked through the logged
  // call text.
  printer.deviceUri = p.deviceUri;
  printer.opPolicy = p.opPolicy;
  return true;
}

bool CFakeSpooler::DeletePrinter(const std::string& name) {
  if (!Step("DeletePrinter", "DeletePrinter " + name)) return false;
  printerExists = false;
  return true;
}

bool CFakeSpooler::InstallBackend(const std::string& source) {
  if (!Step("InstallBackend", "InstallBackend " + source)) return false;
  backendInstalled = true;
  return true;
}

bool CFakeSpooler::BackendInstalled(const std::string& source) {
  // Does not go through Step: the result is an answer rather than a success, so `fail` has no
  // effect here.
  calls.push_back("BackendInstalled " + source);
  return backendInstalled;
}

bool CFakeSpooler::RemoveBackend() {
  if (!Step("RemoveBackend", "RemoveBackend")) return false;
  backendInstalled = false;
  return true;
}

bool CFakeSpooler::MayInstallBackend() {
  calls.push_back("MayInstallBackend");
  return mayInstall;
}
