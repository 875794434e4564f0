// The page writer: every page of a PDF rendered at 96 DPI (an A4 page gives 794 x 1123 pixels,
// the size Windows peers compute for a printed page) and written as a JPEG (quality 90) named
// "<folder>/<base><n>.jpg", n counted from 1. Each page is written to a fresh temporary name in
// the folder and renamed over its page name, so a reader never sees a partial page and a link
// placed at a page name is replaced, never followed. No Qt.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct PageTarget {
  std::string folder;     // absolute; an existing directory of this user
  std::string base;       // one name component
  std::string extension;  // "jpg"
};

inline constexpr double kPageDpi = 96.0;
inline constexpr int kPageJpegQuality = 90;
inline constexpr int kMaxPageNameBytes = 255;
// Largest page rendered: A0 at 96 DPI is 3179 x 4494 pixels; a page far beyond that is refused.
inline constexpr double kMaxPageSidePixels = 16384;
inline constexpr double kMaxPagePixels = 64.0 * 1024 * 1024;

// Checks a target: an absolute folder that is an existing directory owned by this user (not a
// link), a base without '/', control characters, "." or "..", the extension "jpg", and page names
// that fit kMaxPageNameBytes for up to maxPages pages. False with a reason otherwise.
bool CheckPageTarget(const PageTarget& target, int maxPages, std::string* error);

// The file name of page n (from 1) of a target, without the folder.
std::string PageFileName(const PageTarget& target, int n);

// Encodes 8-bit RGB rows (width * 3 bytes each, top down) as a JPEG.
bool EncodeJpeg(const uint8_t* rgb, int width, int height, int quality, std::vector<uint8_t>& jpeg);

class CPdfPages {
 public:
  CPdfPages();
  ~CPdfPages();
  CPdfPages(const CPdfPages&) = delete;
  CPdfPages& operator=(const CPdfPages&) = delete;

  // Loads a PDF; false with a reason when it cannot be read (missing, corrupt, locked).
  bool Open(const std::string& path, std::string* error);
  int PageCount() const;
  // Renders page index (from 0) at kPageDpi on white paper as RGB rows.
  bool Render(int index, std::vector<uint8_t>& rgb, int& width, int& height, std::string* error) const;

 private:
  struct Impl;
  Impl* m_impl;
};

// Called before page 1 with 0 and after each complete page with the number of complete pages;
// false stops the writer before the next page.
using PageProgress = std::function<bool(int pagesDone)>;

enum class PageWriteResult { Done, Stopped, Failed };

// Writes every page of pdfPath to the target. More than maxPages pages, or none, fail before a
// page is written.
PageWriteResult WritePdfPages(const std::string& pdfPath, const PageTarget& target, int maxPages,
                              const PageProgress& progress, std::string* error);
