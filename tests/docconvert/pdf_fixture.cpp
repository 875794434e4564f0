/*
 * Makes the PDFs that the converter tests feed in, and loads and compares the pictures that come
 * out. The colour PDF is painted through Qt, while the empty and the square ones are put together
 * as text with the byte offset of each object noted for the cross-reference table. Painting and
 * picture loading first make sure that a Qt application object exists. The writer and the tests
 * take a page's colour from the same function, so the two cannot drift apart.
 */
#include "pdf_fixture.h"

#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace pdftest {

namespace {

// Does nothing if the process already has an application. The platform must be chosen before the
// object is built; offscreen needs no display, and a value set from outside is kept. Qt goes on
// using argc and argv, so they are static.
void EnsureApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "docconvert_test";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  (void)app;
}

}  // namespace

QColor PageColour(int n) {
  static const QColor kColours[] = {QColor(220, 30, 30), QColor(30, 170, 40), QColor(30, 60, 220),
                                    QColor(230, 200, 20), QColor(150, 40, 180)};
  // Pages count from 1, so page 1 takes entry 0 and page 6 starts again at entry 0. An n below 1
  // would index before the table.
  return kColours[(n - 1) % 5];
}

bool WriteColourPdf(const std::string& path, int pages) {
  EnsureApplication();
  QPdfWriter writer(QString::fromStdString(path));
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  // At 96 units per inch the 60-unit margin below is also 60 pixels in a page rendered at 96 DPI.
  writer.setResolution(96);
  QPainter p;
  if (!p.begin(&writer)) return false;
  for (int n = 1; n <= pages; ++n) {
    // The writer starts on its first page, so a newPage call before page 1 would leave a blank one
    // in front.
    if (n > 1) writer.newPage();
    const QRect page(0, 0, writer.width(), writer.height());
    p.fillRect(page.adjusted(60, 60, -60, -60), PageColour(n));
  }
  return p.end();
}

bool WriteEmptyPdf(const std::string& path) {
  const std::string body =
      "%PDF-1.4\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
  // The table follows the body directly, so the body's length is the table's offset.
  const size_t xref = body.size();
  char table[256];
  std::snprintf(table, sizeof table,
                "xref\n0 3\n0000000000 65535 f \n%010zu 00000 n \n%010zu 00000 n \n"
                "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n%zu\n%%%%EOF\n",
                body.find("1 0 obj"), body.find("2 0 obj"), xref);
  std::ofstream out(path, std::ios::binary);
  out << body << table;
  return static_cast<bool>(out);
}

bool WriteSquarePdf(const std::string& path, int points, int pages) {
  const std::string size = std::to_string(points);
  std::string kids;
  // Objects 1 and 2 are the catalog and the page tree, so page i (from 0) is object i + 3; two
  // pages give "3 0 R 4 0 R ".
  for (int i = 0; i < pages; ++i) kids += std::to_string(i + 3) + " 0 R ";
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>"};
  for (int i = 0; i < pages; ++i) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + size + " " + size + "] >>");
  }
  std::string pdf = "%PDF-1.4\n";
  std::string xref = "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t i = 0; i < objects.size(); ++i) {
    char line[24];
    // The offset is taken before the object is appended. Each entry is exactly 20 bytes, as the
    // PDF format requires, and fits the buffer with its NUL.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", pdf.size());
    xref += line;
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t start = pdf.size();
  pdf += xref + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(start) + "\n%%EOF\n";
  std::ofstream out(path, std::ios::binary);
  out << pdf;
  return static_cast<bool>(out);
}

QImage LoadPicture(const std::string& path) {
  EnsureApplication();
  // A missing or unreadable file gives a null image, which callers test with isNull.
  return QImage(QString::fromStdString(path));
}

QColor MiddleColour(const QImage& image) { return image.pixelColor(image.width() / 2, image.height() / 2); }

// The tolerance absorbs the small colour shifts of JPEG compression.
bool CloseColours(const QColor& a, const QColor& b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace pdftest
