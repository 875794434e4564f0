// `presence_gallery --shots DIR` writes a PNG of each of lobby's dialogs, each a real picture.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QImage>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "scratch_folder.h"

namespace fs = std::filesystem;

TEST(PresenceGalleryShots, EveryDialogWritesAPictureWithItsCaptionStrip) {
  CScratchFolder scratch{"presence_shots"};
  ASSERT_FALSE(scratch.Dir().empty());
  const std::string dir = scratch.Path("made");  // a missing folder is created
  // A viewer run to its end once; leaks are the unit tests' business.
  const std::string command = "QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" '"
                              PRESENCE_GALLERY_PATH "' --shots '" + dir + "'";
  FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::set<std::string> names;
  char line[4096];
  while (fgets(line, sizeof line, out)) {
    std::string path = line;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    if (path.empty()) continue;
    SCOPED_TRACE(path);
    names.insert(fs::path(path).stem().string());
    QImage img(QString::fromStdString(path));
    ASSERT_FALSE(img.isNull());
    // lobby's colour below the strip, and a strip of another colour above it.
    EXPECT_EQ(img.pixel(2, 40) & 0xFFFFFF, 0xA5C4ECu);
    EXPECT_NE(img.pixel(img.width() / 2, 15) & 0xFFFFFF, 0xA5C4ECu);
  }
  const int status = pclose(out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(names, (std::set<std::string>{"presence_login", "presence_settings", "presence_invite", "presence_topic",
                                          "presence_conversation", "presence_msgbox_ok", "presence_msgbox_ok_cancel"}));
}
