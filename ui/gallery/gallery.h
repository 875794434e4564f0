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
};

std::vector<GalleryPage>& GalleryPages();

struct GalleryPageRegistrar {
  explicit GalleryPageRegistrar(GalleryPage page) { GalleryPages().push_back(std::move(page)); }
};
