// Documents to PDF through LibreOffice run headless: a private profile and work folder per run,
// the program started from an argument vector in a process group of its own, killed with its
// group when it overruns the time-out or the caller stops it.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

struct DocConvertOptions {
  // The converter program: "soffice" from PATH; tests put a stub here.
  std::string program = "soffice";
  // A first run with a fresh profile takes several seconds; large documents take longer.
  uint32_t timeoutMs = 180000;
  // Set by another thread to end a conversion early.
  const std::atomic<bool>* stop = nullptr;
};

// True for a file name whose extension (case-insensitive) names a type LibreOffice opens.
bool IsLibreOfficeType(const std::string& path);
// True when the file begins like a PDF ("%PDF-").
bool LooksLikePdf(const std::string& path);

// Converts `input` into "<workFolder>/out/document.pdf" (workFolder exists and is private to the
// caller; the document is copied into it first, so its name never reaches the command line).
// On success pdfPath names the PDF; otherwise false with a reason.
bool ConvertToPdf(const std::string& input, const std::string& workFolder, const DocConvertOptions& options,
                  std::string& pdfPath, std::string* error);

// Removes a work folder and everything in it (links removed, never followed).
void RemoveWorkFolder(const std::string& workFolder);
