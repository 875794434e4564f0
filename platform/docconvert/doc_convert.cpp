/*
 * Turns an office document into a PDF by running an external converter on a copy of it.
 * ConvertToPdf lays out three folders under the caller's work folder, copies the input into one of
 * them, starts the program through CChildProcess and waits, then judges the run by the file it
 * left behind. The PDF stays inside the work folder, so the caller has to finish with pdfPath
 * before calling RemoveWorkFolder. ConvertToPdf does not consult IsLibreOfficeType; picking
 * suitable inputs is up to the caller.
 */
#include "doc_convert.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "child_process.h"

namespace {

// Extensions of the document types the terminal hands to LibreOffice.
constexpr const char* kLibreOfficeTypes[] = {
    "doc", "docx", "docm", "dot", "dotx", "odt", "fodt", "ott", "rtf", "txt", "wps", "wpd", "htm", "html",
    "xls", "xlsx", "xlsm", "xlt", "ods", "fods", "csv", "et",  "ppt", "pptx", "pps", "ppsx", "pot", "odp",
    "fodp", "dps", "odg", "fodg", "vsd", "vsdx", "pub",
    // Pictures the whiteboard does not open itself are printed through Draw into pages.
    "png", "tif", "tiff"};

std::string LowerExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot in a folder name does not count: "/a.b/report" has its last dot before its last slash
  // and gives "", while "/a/x.tar.GZ" gives "gz".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// A file: URL for a folder, every byte outside the unreserved set percent-encoded.
std::string FileUrl(const std::string& path) {
  static const char* kHex = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      // The high four bits come first, so a space (0x20) becomes "%20".
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

bool Fail(std::string* error, const std::string& reason) {
  if (error) *error = reason;
  return false;
}

}  // namespace

bool IsLibreOfficeType(const std::string& path) {
  const std::string ext = LowerExtension(path);
  return !ext.empty() && std::find(std::begin(kLibreOfficeTypes), std::end(kLibreOfficeTypes), ext) !=
                             std::end(kLibreOfficeTypes);
}

bool LooksLikePdf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[5] = {};
  // A missing file, or one shorter than five bytes, fails the read and so counts as no PDF.
  return in.read(head, sizeof head) && std::string(head, 5) == "%PDF-";
}

bool ConvertToPdf(const std::string& input, const std::string& workFolder, const DocConvertOptions& options,
                  std::string& pdfPath, std::string* error) {
  namespace fs = std::filesystem;
  pdfPath.clear();
  if (workFolder.empty() || workFolder[0] != '/') return Fail(error, "the work folder is not absolute");
  std::error_code ec;
  const std::string in = workFolder + "/in", out = workFolder + "/out", profile = workFolder + "/profile";
  for (const std::string& dir : {in, out, profile}) {
    // mkdir also fails when the folder exists, so a work folder serves one conversion. That keeps
    // a document.pdf left by an earlier run from passing as the result of this one.
    if (::mkdir(dir.c_str(), 0700) != 0) return Fail(error, "cannot make " + dir);
  }
  // The copy carries a fixed name, so the command line holds no text from the document's name.
  std::string ext = LowerExtension(input);
  const std::string copy = in + "/document" + (ext.empty() ? "" : "." + ext);
  if (!fs::copy_file(input, copy, ec) || ec) return Fail(error, "cannot copy " + input + ": " + ec.message());

  CChildProcess child;
  std::string reason;
  const std::vector<std::string> argv = {options.program, "-env:UserInstallation=" + FileUrl(profile),
                                         "--headless", "--norestore", "--nologo", "--nodefault",
                                         "--convert-to", "pdf", "--outdir", out, copy};
  if (!child.Start(argv, &reason, true)) return Fail(error, reason);
  switch (child.Wait(options.timeoutMs, options.stop)) {
    case CChildProcess::Outcome::Exited:
      // Any exit code goes on to the check of the output file: code 0 without a PDF is a failure,
      // and a non-zero code with a PDF is accepted.
      break;
    case CChildProcess::Outcome::TimedOut:
      return Fail(error, "the converter overran " + std::to_string(options.timeoutMs) + " ms and was killed");
    case CChildProcess::Outcome::Stopped:
      return Fail(error, "the conversion was stopped");
    case CChildProcess::Outcome::Signalled:
      return Fail(error, "the converter died from signal " + std::to_string(child.Code()));
    case CChildProcess::Outcome::NotStarted:
      return Fail(error, "the converter could not be waited for");
  }
  const std::string pdf = out + "/document.pdf";
  if (!LooksLikePdf(pdf)) {
    return Fail(error, "the converter exited with code " + std::to_string(child.Code()) + " and wrote no PDF");
  }
  pdfPath = pdf;
  return true;
}

void RemoveWorkFolder(const std::string& workFolder) {
  // An empty path and the root are refused before the recursive delete. Errors of the delete
  // itself are not reported, so a folder may remain.
  if (workFolder.empty() || workFolder == "/") return;
  std::error_code ignored;
  std::filesystem::remove_all(workFolder, ignored);
}
