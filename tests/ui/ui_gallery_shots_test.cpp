// The gallery's screenshot run: `skin_gallery --shots DIR` writes one PNG per page, each a real
// picture (not of one colour). Every page the gallery has is covered, whoever added it.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "scratch_folder.h"

namespace fs = std::filesystem;

namespace {

bool OneColour(const QImage& img) {
  QRgb first = img.pixel(0, 0);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixel(x, y) != first) return false;
  return true;
}

TEST(GalleryShots, EveryPageWritesAPictureThatIsNotOfOneColour) {
  CScratchFolder scratch{"gallery_shots"};
  ASSERT_FALSE(scratch.Dir().empty());
  std::string dir = scratch.Dir();
  // The gallery is a viewer run to its end once; leaks are the unit tests' business, so a
  // sanitizer build does not turn a few bytes left at exit into a failed screenshot run.
  std::string command = "QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" '"
                        SKIN_GALLERY_PATH "' --shots '" + dir + "'";
  FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::set<std::string> written;
  char line[4096];
  while (fgets(line, sizeof line, out)) {
    std::string path = line;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    if (!path.empty()) written.insert(path);
  }
  int status = pclose(out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::set<std::string> names;
  for (const std::string& path : written) {
    SCOPED_TRACE(path);
    names.insert(fs::path(path).stem().string());
    QImage img(QString::fromStdString(path));
    ASSERT_FALSE(img.isNull());
    EXPECT_FALSE(OneColour(img));
  }
  for (const char* page : {"skin_buttons", "flat_buttons", "bitmap_buttons", "skinned_frame", "image_menu",
                           "scroll_view", "scroll_view_fit", "sliders_meters", "skinned_controls", "settings_pages",
                           "message_box", "message_box_long", "ask_box", "auto_dialog", "tab_controls", "flat_combo", "colour_picker"})
    EXPECT_TRUE(names.count(page)) << page;
  // Nothing but the pictures that were named.
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) files += entry.is_regular_file();
  EXPECT_EQ(files, written.size());
}

}  // namespace
