/*
 * Turns a document into page files on a background thread and reports progress through a shared
 * memory block. Init must succeed first: it prepares the block and sets m_block, which the other
 * calls test. Print checks the document, makes a job folder, fills the block and starts RunJob,
 * which converts to PDF when needed and then runs the page writer or submits to CUPS and polls.
 * The block's status carries the outcome between worker, page writer and callers, so it is
 * accessed under the block's lock. The VPrinter functions forward to one process-wide instance.
 */
#include "virtual_printer.h"

#include <cups/cups.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "child_process.h"
#include "doc_convert.h"
#include "log_writer.h"
#include "paths.h"
#include "text_cp936.h"

namespace {

using Clock = std::chrono::steady_clock;

// libcups falls back to asking for a password (CUPS_SERVER over TCP, or a queue policy without
// peer credentials); the terminal has no terminal to ask on, so the request fails at once.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

// Clamped at 0, because a passed deadline gives a negative difference that would wrap to a huge
// unsigned wait.
uint32_t MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<uint32_t>(left);
}

// Length in bytes of the UTF-8 sequence starting with byte c (1 for a stray byte).
size_t Utf8SequenceLength(unsigned char c) {
  // Lead bytes 0xF5 and up, like 0xC0, 0xC1 and lone continuation bytes 0x80 to 0xBF, end up as
  // length 1, which ValidSequence rejects.
  if (c >= 0xF0 && c <= 0xF4) return 4;
  if (c >= 0xE0) return c <= 0xEF ? 3 : 1;
  if (c >= 0xC2) return 2;
  return 1;
}

// A complete, well-formed UTF-8 sequence starts at text[at].
bool ValidSequence(const std::string& text, size_t at) {
  // For E4 B8 AD the length is 3, so two more bytes must exist and each must have the form
  // 10xxxxxx; a sequence cut off by the end of the text fails the size test before any byte past
  // it is read.
  const size_t len = Utf8SequenceLength(static_cast<unsigned char>(text[at]));
  if (len == 1 || at + len > text.size()) return false;
  for (size_t k = 1; k < len; ++k) {
    if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return false;
  }
  return true;
}

}  // namespace

CVirtualPrinter::CVirtualPrinter() = default;

// The worker uses this object's members, and destroying a std::thread that is still joinable ends
// the process, so the job is stopped and joined first.
CVirtualPrinter::~CVirtualPrinter() { StopJob(); }

void CVirtualPrinter::Log(const std::string& line) {
  (m_log ? *m_log : StandardErrorLog()).Log(0, "VirtualPrinter: %s", line.c_str());
}

// Works on the last path component only: "/docs/a.b.pdf" gives "a.b", while "/docs/.txt" loses
// everything from its leading dot and gives "_".
std::string CVirtualPrinter::BaseNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.resize(dot);
  std::string out;
  size_t i = 0;
  while (i < name.size()) {
    const auto c = static_cast<unsigned char>(name[i]);
    size_t len = 1;
    std::string part = "_";
    if (c < 0x80) {
      if (c >= 0x20 && c != 0x7F) part = std::string(1, static_cast<char>(c));
    } else if (ValidSequence(name, i)) {
      // A whole character: kept when CP936 holds it, else one '_' for it.
      len = Utf8SequenceLength(c);
      std::string gbk;
      if (Utf8ToCp936(std::string_view(name).substr(i, len), gbk)) part = name.substr(i, len);
    }
    // Stops before a character that would not fit whole: with 247 bytes collected, a 3-byte
    // character would make 250, over the limit of 248, so it is dropped instead of split.
    if (out.size() + part.size() > kMaxBaseBytes) break;
    out += part;
    i += len;
  }
  // Names such as "..pdf" and "...pdf" shrink to "." and "..", which mean directories, so they are
  // replaced as well.
  if (out.empty() || out == "." || out == "..") out = "_";
  return out;
}

BOOL CVirtualPrinter::Init(const char* access, const char* folder) {
  if (!access || std::strcmp(access, kVPrinterAccessString) != 0) {
    Log("initialisation refused: wrong access string");
    return FALSE;
  }
  if (!folder || !folder[0]) {
    Log("initialisation refused: no output folder");
    return FALSE;
  }
  // "/pages//" becomes "/pages", but a lone "/" is kept so that the root does not turn into an
  // empty name.
  std::string out = folder;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  if (!m_shareMemory.IsOpened() && !m_shareMemory.Open(kVPrinterShareName, kVPrinterShareBlockSize)) {
    Log("cannot open the shared block: " + m_shareMemory.GetError());
    return FALSE;
  }
  CVPrinterShareBlock block(m_shareMemory.GetView());
  {
    CShareMemoryLock lock(m_shareMemory, m_settings.lockTimeoutMs);
    if (!lock.Held()) {
      Log("the shared block stayed locked for " + std::to_string(m_settings.lockTimeoutMs) + " ms");
      m_shareMemory.Close();
      return FALSE;
    }
    // Clears status, count and names left by earlier use of the block; a failed setter below
    // clears it again, so no half-filled block remains.
    block.Zero();
    if (!block.SetTag(kVPrinterTag) || !block.SetFolder(out) || !block.SetExtension(kVPrinterPageExtension)) {
      block.Zero();
      Log("the output folder does not fit the shared block: " + out);
      return FALSE;
    }
  }
  m_folder = out;
  // Set last, because a non-null m_block is what tells the other methods that the printer is
  // ready.
  m_block = std::make_unique<CVPrinterShareBlock>(m_shareMemory.GetView());
  return TRUE;
}

bool CVirtualPrinter::QueueExists() {
  cupsSetPasswordCB2(NoPassword, nullptr);
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, m_settings.queue.c_str(), nullptr);
  if (!dest) {
    Log("the printer queue \"" + m_settings.queue + "\" is missing: " + cupsLastErrorString());
    return false;
  }
  cupsFreeDests(1, dest);
  return true;
}

std::string CVirtualPrinter::PageWriterProgram() const {
  if (!m_settings.pageWriter.empty()) return m_settings.pageWriter;
  const std::string beside = GetAppDir() + "vpagewriter";
  return ::access(beside.c_str(), X_OK) == 0 ? beside : std::string("vpagewriter");
}

BOOL CVirtualPrinter::Print(HWND owner, const char* path) {
  if (!m_block) return FALSE;
  if (!path || !path[0]) {
    Log("print refused: no document");
    return FALSE;
  }
  if (m_jobRunning) {
    Log(std::string("print refused while a job runs: ") + path);
    return FALSE;
  }
  // A worker that has finished is still joinable until joined, and assigning a new thread over a
  // joinable one would end the process. m_jobRunning is already false here, so the wait is short.
  if (m_worker.joinable()) m_worker.join();
  const std::string document = path;
  struct stat st {};
  if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode) || ::access(path, R_OK) != 0) {
    Log("print refused: not a readable file: " + document);
    return FALSE;
  }
  Job job;
  job.document = document;
  job.isPdf = LooksLikePdf(document);
  if (!job.isPdf) {
    if (!IsLibreOfficeType(document)) {
      Log("print refused: neither a PDF nor a document type LibreOffice opens: " + document);
      return FALSE;
    }
    if (FindProgram(m_settings.converter).empty()) {
      Log("print refused: the converter \"" + m_settings.converter + "\" is not installed: " + document);
      return FALSE;
    }
  }
  // The refusals up to here come before anything is created on disk or written to the block, so
  // they leave the previous job's pages and status as they were.
  if (!m_settings.direct && !QueueExists()) return FALSE;

  // Every job gets a folder of its own, so pages shown or uploading from an earlier job stay.
  if (!CreateFolderTree(m_folder.c_str())) {
    Log("cannot create the output folder " + m_folder);
    return FALSE;
  }
  // mkdtemp replaces the XXXXXX inside this string, so afterwards pattern holds the real folder
  // name.
  std::string pattern = m_folder + "/Print-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    Log("cannot create a job folder under " + m_folder + ": " + std::strerror(errno));
    return FALSE;
  }
  job.jobFolder = pattern;
  const std::string base = BaseNameOf(document);
  {
    CShareMemoryLock lock(m_shareMemory, m_settings.lockTimeoutMs);
    if (!lock.Held()) {
      Log("print refused: the shared block stayed locked for " + std::to_string(m_settings.lockTimeoutMs) + " ms");
      ::rmdir(job.jobFolder.c_str());
      return FALSE;
    }
    if (!m_block->SetFolder(job.jobFolder) || !m_block->SetBaseName(base) ||
        !m_block->SetExtension(kVPrinterPageExtension)) {
      // Points the block back at the general output folder, since the job folder is about to be
      // removed.
      m_block->SetFolder(m_folder);
      Log("print refused: the job folder or base name does not fit the shared block");
      ::rmdir(job.jobFolder.c_str());
      return FALSE;
    }
    // Count and status change under one lock, so a reader holding the lock cannot find status 1
    // together with the previous job's page count.
    m_block->SetPageCount(0);
    m_block->SetStatus(VPRINTER_PRINTING);
  }
  m_stop = false;
  // Set before the thread starts: a very quick worker could otherwise clear the flag first, and
  // setting it afterwards would make later prints be refused.
  m_jobRunning = true;
  m_worker = std::thread(&CVirtualPrinter::RunJob, this, std::move(job));
  return TRUE;
}

// Body of the worker thread. One deadline covers conversion and printing: with the default 600000
// ms, a conversion of 150000 ms leaves 450000 ms for the pages.
void CVirtualPrinter::RunJob(Job job) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(m_settings.jobTimeoutMs);
  std::string pdf = job.document;
  std::string workFolder;
  bool ready = true;
  if (!job.isPdf) {
    std::string pattern = m_folder + "/.convert-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
      FailJob("cannot create a work folder under " + m_folder);
      ready = false;
    } else {
      workFolder = pattern;
      ready = ProducePdf(job, workFolder, pdf);
    }
  }
  if (ready) {
    const std::string title = BaseNameOf(job.document);
    if (m_settings.direct) RunPageWriter(pdf, MsLeft(deadline));
    else RunCupsJob(pdf, title, MsLeft(deadline));
  }
  // Waits until the printing route has returned, because the converted PDF lives in this folder.
  // m_jobRunning is cleared after that, as the last step, so Print accepts no new job during the
  // cleanup.
  if (!workFolder.empty()) RemoveWorkFolder(workFolder);
  m_jobRunning = false;
}

bool CVirtualPrinter::ProducePdf(const Job& job, const std::string& workFolder, std::string& pdf) {
  DocConvertOptions options;
  options.program = m_settings.converter;
  // Conversion may not be granted more than the whole job; with the defaults it gets min(180000,
  // 600000) = 180000 ms. Passing m_stop lets StopJob interrupt it.
  options.timeoutMs = std::min(m_settings.convertTimeoutMs, m_settings.jobTimeoutMs);
  options.stop = &m_stop;
  std::string error;
  if (!ConvertToPdf(job.document, workFolder, options, pdf, &error)) {
    FailJob("cannot convert " + job.document + " to PDF: " + error);
    return false;
  }
  return true;
}

void CVirtualPrinter::RunPageWriter(const std::string& pdf, uint32_t timeLeftMs) {
  // Conversion may have used up the whole allowance; the job then ends without starting a child.
  if (timeLeftMs == 0) {
    FailJob("the job overran its time-out before the pages were written");
    return;
  }
  CChildProcess child;
  std::string error;
  const std::vector<std::string> argv = {PageWriterProgram(), "--lock-timeout-ms",
                                         std::to_string(m_settings.lockTimeoutMs), pdf};
  if (!child.Start(argv, &error)) {
    FailJob(error);
    return;
  }
  switch (child.Wait(timeLeftMs, &m_stop)) {
    case CChildProcess::Outcome::Exited:
      // The exit code alone does not decide: the page writer records the result in the block
      // itself, so a status still at 1 means failure even after exit code 0.
      if (ReadStatus() == VPRINTER_PRINTING) {
        FailJob("the page writer exited with code " + std::to_string(child.Code()) + " without ending the job");
      }
      return;
    case CChildProcess::Outcome::Signalled:
      FailJob("the page writer died from signal " + std::to_string(child.Code()));
      return;
    case CChildProcess::Outcome::TimedOut:
      FailJob("the job overran " + std::to_string(m_settings.jobTimeoutMs) + " ms; the page writer was killed");
      return;
    case CChildProcess::Outcome::Stopped:
      FailJob("the job was stopped");
      return;
    case CChildProcess::Outcome::NotStarted:
      FailJob("the page writer could not be waited for");
      return;
  }
}

void CVirtualPrinter::RunCupsJob(const std::string& pdf, const std::string& title, uint32_t timeLeftMs) {
  // Set again although QueueExists did so, because libcups keeps the password callback per thread
  // and this runs on the worker.
  cupsSetPasswordCB2(NoPassword, nullptr);
  const int id = cupsPrintFile2(CUPS_HTTP_DEFAULT, m_settings.queue.c_str(), pdf.c_str(), title.c_str(), 0, nullptr);
  // cupsPrintFile2 returns 0 instead of a job id when the submission fails.
  if (id <= 0) {
    FailJob("the queue \"" + m_settings.queue + "\" refused the job: " + cupsLastErrorString());
    return;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeLeftMs);
  for (;;) {
    // ReadStatus returns 0 when it cannot get the lock, which would look like an ended job; ok
    // tells the two apart, and the loop goes on after a failed read.
    bool ok = true;
    const DWORD status = ReadStatus(&ok);
    if (ok && status != VPRINTER_PRINTING) return;  // the backend ended it, or the terminal did
    cups_job_t* jobs = nullptr;
    // Finished jobs must be in the list too: among active jobs only, this one would vanish on
    // ending and its final state would be missed.
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, m_settings.queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    // If the query fails or does not list the job, found stays false and the loop asks again until
    // the job ends, is stopped or runs out of time.
    bool found = false;
    for (int i = 0; i < n; ++i) {
      if (jobs[i].id == id) {
        state = jobs[i].state;
        found = true;
      }
    }
    cupsFreeJobs(n, jobs);
    // The CUPS state values are ordered so that cancelled, aborted and completed come last;
    // pending, held, processing and stopped jobs are below and keep the loop running.
    if (found && state >= IPP_JSTATE_CANCELED) {
      // A finished job: the backend's 3 may land just before CUPS reports completion.
      if (ReadStatus() != VPRINTER_PRINTING) return;
      const char* how = state == IPP_JSTATE_COMPLETED ? "completed without the pages"
                        : state == IPP_JSTATE_CANCELED ? "was cancelled"
                                                       : "was aborted";
      FailJob("print job " + std::to_string(id) + " " + how);
      return;
    }
    if (m_stop || Clock::now() >= deadline) {
      cupsCancelJob2(CUPS_HTTP_DEFAULT, m_settings.queue.c_str(), id, 0);
      FailJob(m_stop ? "the job was stopped" : "the job overran " + std::to_string(m_settings.jobTimeoutMs) + " ms; cancelled");
      return;
    }
    // m_stop is looked at once per round, so StopJob may wait about one poll interval for this
    // route.
    std::this_thread::sleep_for(std::chrono::milliseconds(m_settings.jobPollMs));
  }
}

void CVirtualPrinter::FailJob(const std::string& reason) {
  Log("print failed: " + reason);
  CShareMemoryLock lock(m_shareMemory, m_settings.lockTimeoutMs);
  if (!lock.Held()) {
    Log("the shared block stayed locked; the failure is not recorded");
    return;
  }
  // Test and change happen under one lock, so a result the page writer has already stored is not
  // overwritten by a late time-out or stop.
  if (m_block->GetStatus() == VPRINTER_PRINTING) m_block->SetStatus(VPRINTER_FAILED);
}

DWORD CVirtualPrinter::ReadStatus(bool* ok) {
  CShareMemoryLock lock(m_shareMemory, m_settings.lockTimeoutMs);
  if (ok) *ok = lock.Held();
  if (!lock.Held()) {
    Log("the shared block stayed locked for " + std::to_string(m_settings.lockTimeoutMs) + " ms");
    return 0;
  }
  return m_block->GetStatus();
}

DWORD CVirtualPrinter::IsBusy() { return m_block ? ReadStatus() : 0; }

int CVirtualPrinter::GetPageCount() {
  if (!m_block) return 0;
  CShareMemoryLock lock(m_shareMemory, m_settings.lockTimeoutMs);
  if (!lock.Held()) {
    Log("page count: the shared block stayed locked for " + std::to_string(m_settings.lockTimeoutMs) + " ms");
    return 0;
  }
  // Limited while still unsigned, so a huge count in the block cannot become a negative int.
  return static_cast<int>(std::min<DWORD>(m_block->GetPageCount(), kVPrinterMaxPages));
}

int CVirtualPrinter::GetPageFiles(std::string* names, int capacity) {
  if (!m_block || !names || capacity <= 0) return 0;
  CShareMemoryLock lock(m_shareMemory, m_settings.lockTimeoutMs);
  if (!lock.Held()) {
    Log("page files: the shared block stayed locked for " + std::to_string(m_settings.lockTimeoutMs) + " ms");
    return 0;
  }
  const int count = static_cast<int>(std::min<DWORD>(m_block->GetPageCount(), kVPrinterMaxPages));
  // Count and name parts are read under the same lock and so belong to the same job. Files are
  // numbered from 1: base "report" and extension "jpg" give "report1.jpg" first.
  const std::string folder = m_block->GetFolder(), base = m_block->GetBaseName(), ext = m_block->GetExtension();
  const int n = std::min(count, capacity);
  for (int i = 0; i < n; ++i) names[i] = folder + "/" + base + std::to_string(i + 1) + "." + ext;
  return n;
}

BOOL CVirtualPrinter::RestoreDefault() { return m_block ? TRUE : FALSE; }

// The converter, the child wait and the CUPS loop watch m_stop. It is reset only after the join,
// when no worker can miss it; without a worker the call has no lasting effect.
void CVirtualPrinter::StopJob() {
  m_stop = true;
  if (m_worker.joinable()) m_worker.join();
  m_stop = false;
}

// Built on first use and destroyed at normal program exit, where its destructor stops a job that
// is still running.
CVirtualPrinter& GetVirtualPrinter() {
  static CVirtualPrinter printer;
  return printer;
}

BOOL VPrinter_Init(const char* access, const char* folder) { return GetVirtualPrinter().Init(access, folder); }
BOOL VPrinter_Print(HWND owner, const char* path) { return GetVirtualPrinter().Print(owner, path); }
DWORD VPrinter_IsBusy() { return GetVirtualPrinter().IsBusy(); }
int VPrinter_GetPageCount() { return GetVirtualPrinter().GetPageCount(); }
int VPrinter_GetPageFiles(std::string* names, int capacity) {
  return GetVirtualPrinter().GetPageFiles(names, capacity);
}
BOOL VPrinter_RestoreDefault() { return GetVirtualPrinter().RestoreDefault(); }
