// PDFs made at test time with QPdfWriter: A4 pages, page n a patch of colour n.
#pragma once
#include <QColor>
#include <QImage>
#include <string>

namespace pdftest {

// The colour of page n (from 1) of a colour PDF.
QColor PageColour(int n);
// Writes an A4 PDF of `pages` pages; page n filled (but for a white margin) with PageColour(n).
bool WriteColourPdf(const std::string& path, int pages);
// A PDF of blank `points` x `points` pages, written by hand (quick for many pages, and no writer
// makes huge ones).
bool WriteSquarePdf(const std::string& path, int points, int pages = 1);
// A PDF whose page tree has no pages.
bool WriteEmptyPdf(const std::string& path);
// Loads a JPEG (or any picture Qt reads).
QImage LoadPicture(const std::string& path);
// The colour at the middle of a picture.
QColor MiddleColour(const QImage& image);
// True when two colours differ by at most `tolerance` in each channel.
bool CloseColours(const QColor& a, const QColor& b, int tolerance = 24);

}  // namespace pdftest
