/*
 * Renders a PDF through Poppler and stores its pages as numbered JPEG files. WritePdfPages drives
 * the work: it checks the target, opens the document and checks the page count, then takes one
 * page at a time through Render, EncodeJpeg and WritePageFile, asking the progress callback in
 * between. The pixel and JPEG buffers are reused from page to page. Pages already written stay in
 * the folder when a later page fails or the callback stops the run, so the caller has to deal with
 * them.
 */
#include "page_writer.h"

#include <fcntl.h>
#include <jpeglib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

namespace {

bool Fail(std::string* error, const std::string& reason) {
  if (error) *error = reason;
  return false;
}

// Poppler reports damaged files on standard error by default; the caller reports its own reason.
void QuietPoppler(const std::string&, void*) {}

// Closes a descriptor at scope end.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// write may take fewer bytes than it was given, so the loop goes on from where the last call
// ended; an interrupted call is simply repeated.
bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes a page under a fresh temporary name in the folder, then renames it over its page name.
bool WritePageFile(int dirFd, const std::string& name, const std::vector<uint8_t>& bytes, std::string* error) {
  std::string temp;
  int fd = -1;
  // Another attempt is made when the temporary name is already taken; a different error, such as a
  // full disk, ends the loop at once.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    uint32_t r = 0;
    // The fallback mixes in the attempt number, so a retry after a name clash does not try the
    // same name again.
    if (::getrandom(&r, sizeof r, 0) != sizeof r) r = static_cast<uint32_t>(::getpid() * 2654435761u + attempt);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x", r);
    temp = "." + name + suffix;
    // The temporary name is 10 bytes longer than the page name (two dots and eight hex digits). A
    // 250-byte page name would give 260, over the limit of 255, so the stem "page" takes its
    // place.
    if (temp.size() > static_cast<size_t>(kMaxPageNameBytes)) temp = "." + std::string("page") + suffix;
    // O_EXCL makes the call fail on a name that exists, so the bytes go into a file created here
    // and not into one already lying in the folder.
    fd = ::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return Fail(error, "cannot create a temporary page file: " + std::string(std::strerror(errno)));
  bool ok = WriteAll(fd, bytes);
  // close stands first in the expression so that it runs even after a failed write; it can also
  // report a write error that came late.
  ok = (::close(fd) == 0) && ok;
  if (ok && ::renameat(dirFd, temp.c_str(), dirFd, name.c_str()) == 0) return true;
  // Copied before unlinkat, which may change errno.
  const std::string reason = std::strerror(errno);
  ::unlinkat(dirFd, temp.c_str(), 0);
  return Fail(error, "cannot write page " + name + ": " + reason);
}

}  // namespace

// Base "plan_" and page 12 give "plan_12.jpg". Numbers are not padded, so a plain sort by name
// puts page 10 before page 2.
std::string PageFileName(const PageTarget& target, int n) {
  return target.base + std::to_string(n) + "." + target.extension;
}

bool CheckPageTarget(const PageTarget& target, int maxPages, std::string* error) {
  if (target.extension != "jpg") return Fail(error, "page files must be \"jpg\", not \"" + target.extension + "\"");
  const std::string& b = target.base;
  if (b.empty() || b == "." || b == "..") return Fail(error, "the base name \"" + b + "\" is not a file name");
  for (unsigned char c : b) {
    if (c == '/' || c < 0x20 || c == 0x7F) return Fail(error, "the base name \"" + b + "\" is not one file name");
  }
  // The highest page number has the most digits, so testing maxPages covers the lower ones. With
  // maxPages 200 the number and ".jpg" take 7 bytes, which leaves 248 for the base.
  if (PageFileName(target, maxPages).size() > static_cast<size_t>(kMaxPageNameBytes)) {
    return Fail(error, "the base name is too long for a page file name");
  }
  if (target.folder.empty() || target.folder[0] != '/') {
    return Fail(error, "the folder \"" + target.folder + "\" is not absolute");
  }
  Fd dir(::open(target.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  // The owner is read from the open descriptor and not from the path, so it belongs to the very
  // directory that was opened.
  if (dir.fd < 0 || ::fstat(dir.fd, &st) != 0) {
    return Fail(error, "the folder \"" + target.folder + "\" is not an existing directory");
  }
  if (st.st_uid != ::geteuid()) return Fail(error, "the folder \"" + target.folder + "\" belongs to another user");
  return true;
}

// The caller answers for the buffer: width * height * 3 bytes are read from rgb, and no length is
// passed to check that against.
bool EncodeJpeg(const uint8_t* rgb, int width, int height, int quality, std::vector<uint8_t>& jpeg) {
  jpeg.clear();
  if (!rgb || width <= 0 || height <= 0) return false;
  jpeg_compress_struct cinfo {};
  jpeg_error_mgr jerr {};
  cinfo.err = jpeg_std_error(&jerr);
  // libjpeg's default error exit ends the process; with valid sizes and a memory destination
  // no error can arise here.
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Given a null buffer, libjpeg allocates one itself and enlarges it as needed. Pointer and size
  // are final after jpeg_finish_compress, and the buffer is then ours to free.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // Needs the input colour space set beforehand, and fills in the other parameters, density
  // included; quality and density must therefore come after it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  // 96 DPI in the JFIF header, as a printed page carries.
  cinfo.density_unit = 1;
  cinfo.X_density = cinfo.Y_density = static_cast<UINT16>(kPageDpi);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg advances next_scanline as it takes rows, so the loop needs no counter of its own.
    // The cast to size_t keeps the offset from overflowing an int on large pictures.
    JSAMPROW row = const_cast<JSAMPROW>(rgb + static_cast<size_t>(cinfo.next_scanline) * width * 3);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg.assign(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return !jpeg.empty();
}

struct CPdfPages::Impl {
  std::unique_ptr<poppler::document> doc;
};

CPdfPages::CPdfPages() : m_impl(new Impl) {}
CPdfPages::~CPdfPages() { delete m_impl; }

bool CPdfPages::Open(const std::string& path, std::string* error) {
  // This setting holds for the whole process, not for this document alone.
  poppler::set_debug_error_function(QuietPoppler, nullptr);
  m_impl->doc.reset(poppler::document::load_from_file(path));
  if (!m_impl->doc) return Fail(error, "cannot read the PDF " + path);
  if (m_impl->doc->is_locked()) {
    // Dropping the document makes PageCount return 0 and Render refuse, as if nothing had been
    // opened.
    m_impl->doc.reset();
    return Fail(error, "the PDF " + path + " is locked by a password");
  }
  return true;
}

int CPdfPages::PageCount() const { return m_impl->doc ? m_impl->doc->pages() : 0; }

bool CPdfPages::Render(int index, std::vector<uint8_t>& rgb, int& width, int& height, std::string* error) const {
  if (!m_impl->doc || index < 0 || index >= PageCount()) return Fail(error, "no such page");
  std::unique_ptr<poppler::page> page(m_impl->doc->create_page(index));
  if (!page) return Fail(error, "cannot read page " + std::to_string(index + 1));
  // A page's size comes from the file: one that would not fit a sane picture is refused before
  // any pixel is allocated.
  const poppler::rectf box = page->page_rect(poppler::media_box);
  // PDF sizes are in points of 1/72 inch: a Letter page of 612 x 792 points gives 816 x 1056
  // pixels.
  const double pxWide = box.width() * kPageDpi / 72.0, pxHigh = box.height() * kPageDpi / 72.0;
  // Written as a negated "all is well" test so that a NaN size, for which each comparison is
  // false, is refused too. The area limit matters besides the side limit: 10000 x 10000 passes the
  // sides but has more than 67,108,864 pixels.
  if (!(pxWide >= 1 && pxHigh >= 1 && pxWide <= kMaxPageSidePixels && pxHigh <= kMaxPageSidePixels &&
        pxWide * pxHigh <= kMaxPagePixels)) {
    return Fail(error, "page " + std::to_string(index + 1) + " is " + std::to_string(box.width()) + " x " +
                           std::to_string(box.height()) + " points; too large to render");
  }
  poppler::page_renderer renderer;
  renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
  renderer.set_paper_color(0xFFFFFFFF);
  renderer.set_image_format(poppler::image::format_argb32);
  poppler::image img = renderer.render_page(page.get(), kPageDpi, kPageDpi);
  if (!img.is_valid() || img.width() <= 0 || img.height() <= 0 || img.format() != poppler::image::format_argb32) {
    return Fail(error, "cannot render page " + std::to_string(index + 1));
  }
  // The size is taken from the image and not from pxWide and pxHigh, which may be fractions, so
  // the buffer matches what was drawn.
  width = img.width();
  height = img.height();
  rgb.resize(static_cast<size_t>(width) * height * 3);
  const char* data = img.const_data();
  // A row may be padded beyond width * 4 bytes, so rows are found by this stride.
  const int stride = img.bytes_per_row();
  for (int y = 0; y < height; ++y) {
    // Each pixel is a native-endian 0xAARRGGBB word.
    const auto* row = reinterpret_cast<const uint8_t*>(data + static_cast<size_t>(y) * stride);
    uint8_t* outRow = rgb.data() + static_cast<size_t>(y) * width * 3;
    for (int x = 0; x < width; ++x) {
      uint32_t px;
      // memcpy reads the word without assuming alignment. Alpha is dropped: 0xFF336699 becomes the
      // bytes 33, 66, 99 in hex.
      std::memcpy(&px, row + x * 4, 4);
      outRow[x * 3] = static_cast<uint8_t>(px >> 16);
      outRow[x * 3 + 1] = static_cast<uint8_t>(px >> 8);
      outRow[x * 3 + 2] = static_cast<uint8_t>(px);
    }
  }
  return true;
}

PageWriteResult WritePdfPages(const std::string& pdfPath, const PageTarget& target, int maxPages,
                              const PageProgress& progress, std::string* error) {
  if (!CheckPageTarget(target, maxPages, error)) return PageWriteResult::Failed;
  CPdfPages pdf;
  if (!pdf.Open(pdfPath, error)) return PageWriteResult::Failed;
  const int pages = pdf.PageCount();
  if (pages <= 0) {
    Fail(error, "the PDF has no pages");
    return PageWriteResult::Failed;
  }
  if (pages > maxPages) {
    Fail(error, "the PDF has " + std::to_string(pages) + " pages; at most " + std::to_string(maxPages) +
                    " can be sent");
    return PageWriteResult::Failed;
  }
  // The folder is held open, so every page lands in the directory that was checked.
  Fd dir(::open(target.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.fd < 0) {
    Fail(error, "cannot open the folder " + target.folder);
    return PageWriteResult::Failed;
  }
  std::vector<uint8_t> rgb, jpeg;
  for (int i = 0; i < pages; ++i) {
    // i is the number of pages already complete, so a two-page PDF gives the calls 0, 1 and, after
    // the loop, 2.
    if (progress && !progress(i)) return PageWriteResult::Stopped;
    int w = 0, h = 0;
    if (!pdf.Render(i, rgb, w, h, error)) return PageWriteResult::Failed;
    if (!EncodeJpeg(rgb.data(), w, h, kPageJpegQuality, jpeg)) {
      Fail(error, "cannot encode page " + std::to_string(i + 1));
      return PageWriteResult::Failed;
    }
    if (!WritePageFile(dir.fd, PageFileName(target, i + 1), jpeg, error)) return PageWriteResult::Failed;
  }
  // A false here yields Stopped although the last page is already in place.
  if (progress && !progress(pages)) return PageWriteResult::Stopped;
  return PageWriteResult::Done;
}
