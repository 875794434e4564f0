// The gallery's pages: each is a top-level window that shows one part of the window layer or the
// skinned toolkit. Pages register themselves; the program shows them or writes one PNG each.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "ui.h"

struct GalleryPage {
  const char* name;  // file name of its screenshot, without ".png"
  std::function<std::unique_ptr<CWnd>(CPoint origin)> create;
  // Optional: the page's screenshot when it is more than its window (an open popup); without it
  // the page's window is grabbed alone.
  std::function<QImage(CWnd* page)> shot = nullptr;
};

// The page's window with other top-level windows (popups, tips) drawn over it where they stand on
// the screen, clipped to the page.
QImage ComposeShot(CWnd* page, const std::vector<CWnd*>& over);

std::vector<GalleryPage>& GalleryPages();

struct GalleryPageRegistrar {
  explicit GalleryPageRegistrar(GalleryPage page) { GalleryPages().push_back(std::move(page)); }
};
