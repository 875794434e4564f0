// The terminal's side of the virtual printer: documents printed into the whiteboard as pages.
// The terminal and the page writer meet in the shared block (CVPrinterShareBlock): the terminal
// says where the pages go and under which base name and sets the status to 1; a worker makes a
// PDF of the document (LibreOffice for office types) and hands it to the CUPS queue
// "虚拟打印机", whose backend runs the page writer; on the direct route (tests, demos) the worker
// runs `vpagewriter` on the PDF itself. The whiteboard polls status and count. No default printer
// is ever changed: jobs go to the named queue. Every job ends: a failed conversion, a refused,
// aborted or cancelled job, a page writer that exits without 3 or 4, or a job that overruns its
// time-out leaves status 4.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "share_memory.h"
#include "vprinter_share_block.h"
#include "win32_types.h"

typedef struct HWND__* HWND;
class CLogWriter;

// The access string the whiteboard frame passes to VPrinter_Init.
inline constexpr const char kVPrinterAccessString[] = "confdesk:whiteboard:vprinter:4f1c9a27e5b3d";
static_assert(sizeof kVPrinterAccessString - 1 == 42);
inline constexpr const char* kVPrinterQueueName = "虚拟打印机";

struct VPrinterSettings {
  // Run the page writer directly instead of submitting to the CUPS queue (chosen at start-up).
  bool direct = false;
  std::string queue = kVPrinterQueueName;
  // The page writer program; "" finds "vpagewriter" beside the program, then in PATH.
  std::string pageWriter;
  // The document converter (see DocConvertOptions); tests put stubs here.
  std::string converter = "soffice";
  uint32_t convertTimeoutMs = 180000;
  // The whole job, conversion included.
  uint32_t jobTimeoutMs = 600000;
  DWORD lockTimeoutMs = 2000;
  // How often the worker asks CUPS about its job.
  uint32_t jobPollMs = 250;
};

class CVirtualPrinter {
 public:
  CVirtualPrinter();
  ~CVirtualPrinter();
  CVirtualPrinter(const CVirtualPrinter&) = delete;
  CVirtualPrinter& operator=(const CVirtualPrinter&) = delete;

  // Before Init. The log is not owned and may be null (standard error then).
  void SetSettings(const VPrinterSettings& settings) { m_settings = settings; }
  void SetLog(CLogWriter* log) { m_log = log; }

  // FALSE unless access equals kVPrinterAccessString; opens (or creates) the block, zeroes it and
  // writes the tag, the output folder (trailing '/' dropped) and the page extension.
  BOOL Init(const char* access, const char* folder);
  // Starts printing a document: FALSE before Init, while a job runs, when the queue is missing
  // (CUPS route), or for a file that is neither a readable PDF nor a type LibreOffice opens (also
  // when LibreOffice is absent). Otherwise the block gets a fresh job folder, the base name, the
  // extension, count 0 and status 1, a worker takes the job, and the result is TRUE.
  BOOL Print(HWND owner, const char* path);
  // Status and count of the block, read under the lock; 0 before Init or when the lock stays
  // taken past the bounded wait.
  DWORD IsBusy();
  int GetPageCount();
  // Writes the names of up to capacity page files ("<folder>/<base><n>.jpg", UTF-8, whole) and
  // returns how many it wrote.
  int GetPageFiles(std::string* names, int capacity);
  // Nothing to undo (the default printer is never changed): TRUE after Init, else FALSE.
  BOOL RestoreDefault();
  // Ends a running job (its child killed, its CUPS job cancelled) and waits for the worker.
  void StopJob();

  // The base name of a document path: the text after the last '/' and before the last '.' (a
  // name without '.' whole), characters CP936 cannot hold and control characters as '_', at most
  // kMaxBaseBytes bytes; "_" when nothing usable is left.
  static std::string BaseNameOf(const std::string& path);
  static constexpr size_t kMaxBaseBytes = 255 - 7;  // room for "255.jpg"

 private:
  struct Job {
    std::string document;
    bool isPdf = false;
    std::string jobFolder;
  };
  void RunJob(Job job);
  bool ProducePdf(const Job& job, const std::string& workFolder, std::string& pdf);
  void RunPageWriter(const std::string& pdf, uint32_t timeLeftMs);
  void RunCupsJob(const std::string& pdf, const std::string& title, uint32_t timeLeftMs);
  // Sets status 4 when the job is still printing (status 1), with the reason logged.
  void FailJob(const std::string& reason);
  DWORD ReadStatus(bool* ok = nullptr);
  bool QueueExists();
  std::string PageWriterProgram() const;
  void Log(const std::string& line);

  std::unique_ptr<CVPrinterShareBlock> m_block;  // null until Init succeeds
  CShareMemory m_shareMemory;
  std::string m_savedDefault;  // stays empty: the default printer is never switched
  std::string m_folder;        // the output folder given to Init
  VPrinterSettings m_settings;
  CLogWriter* m_log = nullptr;  // not owned; may be null
  std::thread m_worker;
  std::atomic<bool> m_jobRunning{false};
  std::atomic<bool> m_stop{false};
};

// The process-wide printer the functions below use.
CVirtualPrinter& GetVirtualPrinter();

BOOL VPrinter_Init(const char* access, const char* folder);
BOOL VPrinter_Print(HWND owner, const char* path);
DWORD VPrinter_IsBusy();
int VPrinter_GetPageCount();
int VPrinter_GetPageFiles(std::string* names, int capacity);
BOOL VPrinter_RestoreDefault();
