/*
 * Manages print queues through IPP requests and the backend program through plain file calls. Each
 * queue method builds its request first, then calls Connect, which opens the shared connection
 * once and keeps it, and then sends. Failures return false; the request and file-changing methods
 * leave the reason in m_error, which a later success does not clear.
 */
#include "print_spooler.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "backend_source.h"

#ifndef CONFDESK_CUPS_SERVERBIN_DEFAULT
#define CONFDESK_CUPS_SERVERBIN_DEFAULT "/usr/lib/cups"
#endif

namespace {

// The installers never ask for a password: requests fail instead (they run as root, which
// authenticates by its peer credentials on the local socket).
const char* NoPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

std::string PrinterUri(const std::string& name) {
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                   name.c_str());
  return uri;
}

// Compares from the current offsets to the end. The inner loop is needed because a read may return
// less than asked. For 70000 bytes the rounds are 65536, 4464 and 0, and the last one also
// requires `b` to be at its end, so a longer `b` differs.
bool SameBytes(int a, int b) {
  std::vector<char> x(1 << 16), y(1 << 16);
  for (;;) {
    const ssize_t n = ::read(a, x.data(), x.size());
    if (n < 0) return false;
    ssize_t got = 0;
    while (got < n) {
      const ssize_t m = ::read(b, y.data() + got, static_cast<size_t>(n - got));
      if (m <= 0) return false;
      got += m;
    }
    if (std::memcmp(x.data(), y.data(), static_cast<size_t>(n)) != 0) return false;
    if (n == 0) return ::read(b, y.data(), 1) == 0;
  }
}

}  // namespace

std::string CupsServerBin() {
  const char* over = std::getenv(kServerBinVariable);
  // An empty variable counts as unset.
  return over && *over ? over : CONFDESK_CUPS_SERVERBIN_DEFAULT;
}

struct CCupsSpooler::Impl {
  http_t* http = nullptr;  // the connection to cupsServer(), made by the first request
};

// The callback belongs to libcups's state for the current thread, not to this object: it stays
// after the spooler is gone and does not cover requests from another thread.
CCupsSpooler::CCupsSpooler() : m_impl(new Impl) { cupsSetPasswordCB2(NoPassword, nullptr); }

CCupsSpooler::~CCupsSpooler() {
  if (m_impl->http) httpClose(m_impl->http);
  delete m_impl;
}

std::string CCupsSpooler::BackendPath() const { return CupsServerBin() + "/backend/" + kBackendName; }

bool CCupsSpooler::Connect() {
  if (m_impl->http) return true;
  // A blocking connect that gives up after 30000 ms.
  m_impl->http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
  if (!m_impl->http) {
    m_error = std::string("cannot reach the CUPS server ") + cupsServer() + ": " + cupsLastErrorString();
    return false;
  }
  return true;
}

// False means a missing queue as well as a request that failed; only m_error tells which. `state`
// may be null when just the existence matters.
bool CCupsSpooler::GetPrinter(const std::string& name, SpoolerPrinterState* state) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri(name).c_str());
  static const char* const kWanted[] = {"device-uri", "printer-op-policy"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, kWanted);
  if (!Connect()) {
    // cupsDoRequest frees the request it is given, so it is deleted by hand only on this path,
    // where it was never sent.
    ippDelete(request);
    return false;
  }
  ipp_t* response = cupsDoRequest(m_impl->http, request, "/");
  // Success statuses run from 0 to IPP_STATUS_OK_CONFLICTING (2); errors such as "not found"
  // (0x0406) lie above.
  const bool found = response && cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
  if (!found) m_error = cupsLastErrorString();
  if (found && state) {
    ipp_attribute_t* uri = ippFindAttribute(response, "device-uri", IPP_TAG_URI);
    ipp_attribute_t* policy = ippFindAttribute(response, "printer-op-policy", IPP_TAG_NAME);
    // The strings belong to the response, so they are copied before it is deleted. An absent
    // attribute gives an empty string.
    state->deviceUri = uri && ippGetString(uri, 0, nullptr) ? ippGetString(uri, 0, nullptr) : "";
    state->opPolicy = policy && ippGetString(policy, 0, nullptr) ? ippGetString(policy, 0, nullptr) : "";
  }
  ippDelete(response);
  return found;
}

bool CCupsSpooler::AddModifyPrinter(const SpoolerPrinter& printer) {
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri(printer.name).c_str());
  ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, printer.deviceUri.c_str());
  ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr, printer.info.c_str());
  ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
  ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
  ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-shared", printer.shared ? 1 : 0);
  ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-error-policy", nullptr, printer.errorPolicy.c_str());
  ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-op-policy", nullptr, printer.opPolicy.c_str());
  if (!Connect()) {
    ippDelete(request);
    return false;
  }
  // The reply's content is not needed; the outcome is read from cupsLastError, which must happen
  // before another libcups request replaces it.
  ippDelete(cupsDoRequest(m_impl->http, request, "/admin/"));
  if (cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
    m_error = cupsLastErrorString();
    return false;
  }
  return true;
}

// A queue the server does not know is a failure here, unlike RemoveBackend, where a missing file
// counts as removed.
bool CCupsSpooler::DeletePrinter(const std::string& name) {
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_DELETE_PRINTER);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri(name).c_str());
  if (!Connect()) {
    ippDelete(request);
    return false;
  }
  ippDelete(cupsDoRequest(m_impl->http, request, "/admin/"));
  if (cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
    m_error = cupsLastErrorString();
    return false;
  }
  return true;
}

// Builds the complete file under a temporary name and renames it over the target last, so a
// failure at any step leaves the earlier backend as it was.
bool CCupsSpooler::InstallBackend(const std::string& source) {
  const std::string target = BackendPath();
  std::string why;
  const int in = OpenTrustedBackend(source, &why);
  if (in < 0) {
    m_error = why;
    return false;
  }
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    ::close(in);
    m_error = target + " is a symbolic link; it is not replaced";
    return false;
  }
  // The temporary file sits in the target's folder because rename works only within one file
  // system. mkstemp writes the real name into `temp`.
  std::string temp = target + ".XXXXXX";
  const int out = ::mkstemp(temp.data());
  if (out < 0) {
    m_error = "cannot create a file beside " + target + ": " + std::strerror(errno);
    ::close(in);
    return false;
  }
  bool ok = true;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    // A write may take only part of the buffer: if 40000 of 65536 bytes go out, the next round
    // sends the other 25536.
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      if (ok) done += w;
    }
    if (!ok) break;
  }
  if (!ok) m_error = "cannot copy " + source + " to " + temp + ": " + std::strerror(errno);
  // The file gets its execute bit only once the copy is whole, and fsync puts the content on disk
  // before the rename makes it visible.
  if (ok && (::fchown(out, 0, 0) != 0 || ::fchmod(out, 0700) != 0 || ::fsync(out) != 0)) {
    m_error = "cannot make " + temp + " root's, mode 0700: " + std::strerror(errno);
    ok = false;
  }
  ::close(in);
  // close can report a late write error, so it counts too. It runs in every case, but an earlier
  // error keeps its message.
  if (::close(out) != 0 && ok) {
    m_error = "cannot write " + temp + ": " + std::strerror(errno);
    ok = false;
  }
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    m_error = "cannot move the backend into place at " + target + ": " + std::strerror(errno);
    ok = false;
  }
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool CCupsSpooler::BackendInstalled(const std::string& source) {
  const std::string target = BackendPath();
  struct stat st {};
  // The mask includes the setuid, setgid and sticky bits, so 04700 does not pass as 0700.
  if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0 || (st.st_mode & 07777) != 0700) {
    return false;
  }
  const int a = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  const int b = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  // A file that cannot be opened counts as different, so the answer is then false.
  const bool same = a >= 0 && b >= 0 && SameBytes(a, b);
  if (a >= 0) ::close(a);
  if (b >= 0) ::close(b);
  return same;
}

bool CCupsSpooler::RemoveBackend() {
  const std::string target = BackendPath();
  if (::unlink(target.c_str()) != 0 && errno != ENOENT) {
    m_error = "cannot remove " + target + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool CCupsSpooler::MayInstallBackend() {
  // Root passes without a look at the folder, so true does not promise that it exists; for other
  // users a missing folder gives false.
  return ::geteuid() == 0 || ::access((CupsServerBin() + "/backend").c_str(), W_OK) == 0;
}
