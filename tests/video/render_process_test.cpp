// One window layer per process: a program that made a window loads libvidcore.so with dlopen and
// its renderer draws into that window (the program exports nothing for it); and vidcore_show's
// --shot grab.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <filesystem>
#include <mutex>
#include <thread>

#include "render_support.h"
#include "ui_test_env.h"
#include "ui_video_layer.h"
#include "vidcore.h"
#include "scratch_folder.h"

using namespace render_test;

namespace {

// Takes the folder from the running executable, so the library beside it is found whatever the
// working directory is.
std::string ProgramFolder() {
  return std::filesystem::canonical("/proc/self/exe").parent_path().string();
}

template <typename F>
bool PumpUntil(F done) {
  // The event loop has to run for the awaited work to happen, so this pumps between checks instead
  // of blocking. 10000 rounds with 2 ms of sleep give up after about 20 seconds, with one last
  // check after the final sleep.
  for (int i = 0; i < 10000; ++i) {
    uitest::Pump();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

long long NumberIn(const QImage& grab, const QRect& r) {
  QImage part = grab.copy(r).convertToFormat(QImage::Format_RGB32);
  return ReadNumberRgb32(part.constBits(), part.width(), part.height(), static_cast<int>(part.bytesPerLine()));
}

TEST(VidcoreProcess, LoadedLibraryDrawsIntoTheProgramsWindow) {
  uitest::CSpyWnd wnd;
  ASSERT_TRUE(wnd.CreateTop(CRect(0, 0, 360, 300)));
  uitest::Pump();
  // The program itself must not offer the renderer; otherwise the calls below could pass without
  // testing the loaded library.
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "VIDEO_Render_Create"), nullptr);

  const std::string path = ProgramFolder() + "/libvidcore.so";
  // RTLD_NOW makes an unresolved symbol fail here rather than at a later call, and RTLD_LOCAL
  // keeps the library's names out of the global lookup.
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto create = reinterpret_cast<uint32_t (*)(HWND, const char*)>(dlsym(lib, "VIDEO_Render_Create"));
  auto write = reinterpret_cast<void (*)(uint32_t, BYTE*, DWORD)>(dlsym(lib, "VIDEO_Render_Write"));
  auto setPos = reinterpret_cast<void (*)(uint32_t, const RECT&)>(dlsym(lib, "VIDEO_Render_SetWindowPos"));
  auto destroy = reinterpret_cast<void (*)(uint32_t)>(dlsym(lib, "VIDEO_Render_Destroy"));
  ASSERT_TRUE(create && write && setPos && destroy);

  std::mutex lock;
  std::vector<long long> shown;
  // The observer is set in the program's own window layer, so a picture arriving here shows that
  // the library draws through that layer and not through a second copy. It refers to locals of
  // this test and must be removed before they go.
  UiVideoLayer_SetObserver([&](const UiVideoPresented& p) {
    QImage img = p.picture.convertToFormat(QImage::Format_RGB32);
    long long n = ReadNumberRgb32(img.constBits(), img.width(), img.height(), static_cast<int>(img.bytesPerLine()));
    std::lock_guard<std::mutex> l(lock);
    if (p.hwnd == wnd.m_hWnd) shown.push_back(n);
  });
  uint32_t r = create(wnd.m_hWnd, kVideoAccessString);
  ASSERT_NE(r, 0u);
  // The target is 352 x 288, the coder's picture size, so the picture is shown unscaled and its
  // number can be read back from the grab.
  setPos(r, RECT{4, 6, 356, 294});
  CPatternCoder coder;
  // Sequence 1 carries pattern 5, so reading 5 proves the picture content arrived and not just the
  // sequence number.
  auto frame = coder.Frame(1, true, 5);
  write(r, frame.data(), static_cast<DWORD>(frame.size()));
  ASSERT_TRUE(PumpUntil([&] {
    std::lock_guard<std::mutex> l(lock);
    return !shown.empty();
  }));
  EXPECT_EQ(shown.front(), 5);
  EXPECT_EQ(NumberIn(RenderToImage(&wnd), QRect(4, 6, 352, 288)), 5);

  // A renderer still streaming when the library is unloaded is stopped and joined.
  uint32_t left = create(wnd.m_hWnd, kVideoAccessString);
  for (DWORD s = 1; s <= 3; ++s) {
    auto f = coder.Frame(s, true, s);
    write(left, f.data(), static_cast<DWORD>(f.size()));
  }
  destroy(r);
  UiVideoLayer_SetObserver(nullptr);
  EXPECT_EQ(dlclose(lib), 0);
  // Runs what is still queued after the unload while the window exists, so leftover work that
  // needs the library would show up here.
  uitest::Pump();
  wnd.DestroyWindow();
}

// Runs vidcore_show offscreen; its exit status.
int RunShow(const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::vector<char*> argv;
    std::string program = VIDCORE_SHOW_PATH;
    argv.push_back(program.data());
    // execv wants writable strings, and argv only points into this copy, so it must live until the
    // call.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream flushing inherited
    // from the test program.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A program ended by a signal has no exit status and gives -1, which fails the caller's check
  // for 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(VidcoreShow, ShotShowsBothLabelledRenderersAndThePlaceholder) {
  struct Run {
    std::vector<std::string> extra;
  } runs[] = {{{"--drop", "20,21"}}, {{"--bottomup", "--scale", "1"}}};
  for (const Run& run : runs) {
    CScratchFolder dir{"vidcore_show"};
    const std::string out = dir.Path("shots/out.png");  // the program makes "shots"
    std::vector<std::string> args = {"--shot", out};
    args.insert(args.end(), run.extra.begin(), run.extra.end());
    ASSERT_EQ(RunShow(args), 0);
    QImage shot(QString::fromStdString(out));
    ASSERT_FALSE(shot.isNull());
    // Three cells of 352 with four gaps of 8 make 1088 pixels; one row of 288 with two gaps makes
    // 304.
    EXPECT_EQ(shot.width(), 3 * 352 + 4 * 8);
    EXPECT_EQ(shot.height(), 288 + 2 * 8);
    for (int cell = 0; cell < 2; ++cell) {
      // Cells start 360 apart, 352 plus the gap, so the two renderers begin at x = 8 and 368. Both
      // runs share these checks, so bottom-up pictures must come out upright too.
      const int x = 8 + cell * 360;
      // The label box at the cell's top-left, the colour bars upright below the barcode band (the
      // first bar is light grey, the yellow one beside it), the noise strip at the bottom.
      EXPECT_EQ(shot.pixel(x + 2, 10) | 0xFF000000u, qRgb(0x18, 0x50, 0xAC)) << "cell " << cell;
      QRgb bar = shot.pixel(x + 20, 8 + 130);
      EXPECT_GT(qRed(bar), 150);
      EXPECT_GT(qBlue(bar), 150);
      // Yellow has high red and low blue, so swapped colour channels would fail here, though they
      // could pass on the grey bar.
      QRgb yellow = shot.pixel(x + 70, 8 + 130);
      EXPECT_GT(qRed(yellow), 150);
      EXPECT_LT(qBlue(yellow), 80);
    }
    // The third cell starts at x = 728 and has no renderer; its flat grey is the placeholder.
    // Setting the alpha bits keeps alpha out of the comparison.
    EXPECT_EQ(shot.pixel(8 + 2 * 360 + 10, 20) | 0xFF000000u, qRgb(90, 90, 90));
  }
}

}  // namespace
