// videowall_gallery: the video wall in every layout (the list layout and 1, 4, 6, 8, 9, 10, 12, 16),
// with the data pane hidden and shown, and the layout chooser, written as PNG files. The videos are
// the test pattern drawn straight into the wall's window; the last one waits for its first picture.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "program_usage.h"
#include "camera_bar_host.h"
#include "dlg_layout.h"
#include "dlg_right.h"
#include "login_info.h"
#include "member_table.h"
#include "test_pattern.h"
#include "ui_app.h"
#include "ui_video_layer.h"

namespace {

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: videowall_gallery --out DIR [--videos N]\n"
               "  Writes the video wall in every layout with the data pane hidden and shown\n"
               "  (wall_<layout>_<pane>.png) and the layout chooser (chooser.png) into DIR.\n"
               "  N videos (1-17, default 7); the last one waits for its first picture.\n");
}

// A video library that shows the test pattern in each receiver's rectangle at once.
class CPatternLibrary : public IVideoLibrary {
 public:
  // The object behind the opaque receiver handle: RemoteStartPreview allocates it and
  // RemoteStopPreview frees it.
  struct Receiver {
    uint32_t layer = 0;
    CRect rect;
    bool render = true;
    std::string name;
  };
  bool lastWaits = true;

  // The videos here have ids 1 to 17 and the own user is 100, so no item is local and the local
  // half can stay empty.
  int LocalStartPreview(void*, HWND, UINT) override { return 0; }
  void LocalSetPreviewPos(const CRect&) override {}
  void LocalSetRender(int) override {}
  void LocalDrawText(const char*, int) override {}
  void LocalOnEraseBk() override {}
  void LocalStopPreview() override {}
  int LocalSavePicture(const char*) override { return 0; }
  void LocalSetRecord(int, void*, VideoRecordCallback) override {}
  void* RemoteStartPreview(void* context, HWND window, UINT message) override {
    auto* r = new Receiver;
    r->layer = UiVideoLayer_Create(window);
    // The context is the item's generation number, kept so that Arrive can post it back in WPARAM,
    // just as a real first picture would be reported.
    m_pending.push_back({context, window, message});
    return r;
  }
  // Opens no socket; the non-zero result is what lets CVideoItem::Start go on.
  int RemoteBindLocalPort(void*, int, int, int, uint32_t& port) override {
    port = 10000;
    return 1;
  }
  int RemoteSendTo(void*, const char*, uint16_t) override { return 1; }
  void RemoteSetPreviewPos(void* receiver, const CRect& rect) override {
    auto* r = static_cast<Receiver*>(receiver);
    r->rect = rect;
    Present(*r);
  }
  // Switching off goes through Present as well, which then empties the layer's target instead of
  // drawing.
  void RemoteSetRender(void* receiver, int on) override {
    auto* r = static_cast<Receiver*>(receiver);
    r->render = on != 0;
    Present(*r);
  }
  void RemoteDrawText(void* receiver, const char* text, int show) override {
    UiVideoLayer_SetLabel(static_cast<Receiver*>(receiver)->layer, show ? text : nullptr);
  }
  void RemoteOnEraseBk(void*) override {}
  // Clears the caller's handle too, so that it cannot be used after the delete.
  void RemoteStopPreview(void*& receiver) override {
    auto* r = static_cast<Receiver*>(receiver);
    UiVideoLayer_Destroy(r->layer);
    delete r;
    receiver = nullptr;
  }
  int RemoteSavePicture(void*, const char*) override { return 0; }
  void RemoteSetRecord(void*, int, void*, VideoRecordCallback) override {}

  // Posts the first-picture messages (all but the last video).
  void Arrive() {
    // Adding 1 on the left instead of subtracting it from size() keeps an empty list from wrapping
    // round. With 7 videos and lastWaits set, i runs from 0 to 5, so six messages go out; with a
    // single video none does. The messages are posted, so they take effect only once the event
    // loop runs.
    for (size_t i = 0; i + (lastWaits ? 1 : 0) < m_pending.size(); ++i)
      ::PostMessage(m_pending[i].window, m_pending[i].message, reinterpret_cast<WPARAM>(m_pending[i].context), 0);
  }

 private:
  struct Pending {
    void* context;
    HWND window;
    UINT message;
  };
  void Present(Receiver& r) {
    // An item that the wall has not placed yet has the rectangle (0, 1, 0, 1), whose width is 0,
    // so it ends here and shows nothing.
    if (!r.render || r.rect.Width() < 2 || r.rect.Height() < 2) {
      UiVideoLayer_SetTarget(r.layer, CRect(0, 0, 0, 0));
      return;
    }
    UiVideoLayer_SetTarget(r.layer, r.rect);
    const int w = 176, h = 144;
    std::vector<BYTE> pixels(static_cast<size_t>(w) * h * 4);
    // The frame number advances with each call, so neighbouring videos are drawn from different
    // frames of the pattern.
    GenerateTestPattern(m_frame++, w, h, PixelLayout::RGB32, false, pixels.data(), pixels.size());
    UiVideoPicture picture;
    picture.pixels = pixels.data();
    picture.width = w;
    picture.height = h;
    // Bytes per row: 176 * 4 = 704, and 144 such rows fill the 101376 bytes of the buffer.
    picture.stride = w * 4;
    picture.topFirst = true;
    UiVideoLayer_Present(r.layer, picture);
  }
  std::vector<Pending> m_pending;
  uint32_t m_frame = 0;
};

// Stands in for the main window: it reports that nothing is full screen, and commands succeed
// without doing anything.
struct GalleryHost : IVideoWallHost {
  void SetVideoFullScreen(DWORD, BOOL) override {}
  void LeaveFullScreen() override {}
  void SetMainVideo(DWORD) override {}
  void OnLayoutCommand(UINT) override {}
  BOOL IsFullScreenMode() override { return FALSE; }
  BOOL GetLayoutMaximisedUser(DWORD*) override { return FALSE; }
  void RefreshMember(DWORD) override {}
  void OpenRemoteSettings(DWORD) override {}
  BOOL CloseVideo(DWORD) override { return TRUE; }
  BOOL GrantDataControl(DWORD, BYTE) override { return TRUE; }
  std::string SnapshotFolder() override { return "."; }
};

struct GalleryCameraHost : ICameraBarHost {
  // Must agree with g_LoginInfo.ownUserId set in main.
  DWORD GetOwnUserId() override { return 100; }
  BOOL SendCameraControl(DWORD, const BYTE*, DWORD) override { return TRUE; }
  CameraBarSettings GetCameraSettings() override { return {}; }
  CLogWriter* GetLog() override { return nullptr; }
};

struct NoChoice : ILayoutChooserTarget {
  void OnSplit(int) override {}
  void OnFullScreenMode() override {}
};

// Handling one event can post another, such as a repaint after the first picture, so the queue is
// worked through several times. The fixed count keeps a window that repaints constantly from
// holding the tool up for ever.
void Settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// Settles first so that pending layout and paint work is in the picture. A failure is printed and
// returned, and the caller carries on with the remaining pictures.
bool Save(CWnd* wnd, const std::filesystem::path& path) {
  Settle();
  if (!RenderToImage(wnd).save(QString::fromStdString(path.string()))) {
    std::fprintf(stderr, "videowall_gallery: cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("wrote %s\n", path.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out;
  int videos = 7;
  for (int i = 1; i < argc; ++i) {
    // An option given last without its value fails the i + 1 test and falls through to the
    // wrong-argument branch, which ends with code 2.
    if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
      out = argv[++i];
    } else if (std::strcmp(argv[i], "--videos") == 0 && i + 1 < argc) {
      // Text that is no number gives 0, which the range check below rejects.
      videos = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      Usage(stdout);
      return 0;
    } else {
      ReportWrongArgument(argv[0], argv[i]);
      Usage(stderr);
      return 2;
    }
  }
  if (out.empty() || videos < 1 || videos > 17) {
    Usage(stderr);
    return 2;
  }
  std::error_code ec;
  // A directory that already exists is no error, so the tool can be run again into the same place.
  std::filesystem::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "videowall_gallery: cannot create %s: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }
  // Qt picks its platform when the QApplication is constructed, so this has to come first. A
  // platform or display already set by the caller is left alone.
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  UiInitialize();
  CWinApp winApp("confdesk");
  // Lies outside the video ids 1 to 17; an equal id would turn that video into the local preview.
  g_LoginInfo.ownUserId = 100;
  g_LoginInfo.ownRole = 1;
  // The members get the same ids and names that AddVideo is given below.
  for (int id = 1; id <= videos; ++id) g_MemberTable.AddMember(static_cast<DWORD>(id), "成员" + std::to_string(id), 2);

  int result = 0;
  {
    // Declared before the wall and so destroyed after it: the wall keeps references to the library
    // and both hosts, and an item's destructor still calls the library. The enclosing block ends
    // all of them while the QApplication is alive.
    CPatternLibrary library;
    GalleryHost host;
    GalleryCameraHost cameraHost;
    CWnd top;
    top.CreateEx(0, nullptr, "视频墙", WS_POPUP | WS_VISIBLE, CRect(0, 0, 800, 600), nullptr, 0);
    CDlgRight wall(host, library, NoRecorderCalls(), cameraHost, PlaceholderDataPanePages());
    wall.Create(&top);
    wall.MoveWindow(0, 0, 800, 600);
    wall.ShowWindow(SW_SHOW);
    for (int id = 1; id <= videos; ++id) wall.AddVideo("成员" + std::to_string(id), static_cast<DWORD>(id));
    // Has to follow the AddVideo calls, since they fill the list of pending messages; Settle then
    // delivers them.
    library.Arrive();
    Settle();
    // Maps the split number to the name used in the file: split 0 without the pane becomes
    // wall_list_nopane.png, split 4 with it wall_4_pane.png. Nine layouts in two states give 18
    // pictures.
    const std::map<int, const char*> layouts = {{0, "list"}, {1, "1"},  {4, "4"},   {6, "6"},  {8, "8"},
                                                {9, "9"},    {10, "10"}, {12, "12"}, {16, "16"}};
    for (const auto& [split, name] : layouts) {
      for (int pane = 0; pane < 2; ++pane) {
        // Pane and split are both set anew for each picture, so none depends on the one before.
        wall.ShowDataPane(pane ? SW_SHOW : SW_HIDE);
        wall.SetSplit(split);
        wall.Invalidate(TRUE);
        const std::string file = std::string("wall_") + name + (pane ? "_pane.png" : "_nopane.png");
        if (!Save(&top, std::filesystem::path(out) / file)) result = 1;
      }
    }
    wall.CloseAll();
    NoChoice none;
    CDlgLayout chooser(none);
    chooser.Toggle();
    if (!Save(&chooser, std::filesystem::path(out) / "chooser.png")) result = 1;
    chooser.DestroyWindow();
    // The wall is a child of top and is therefore destroyed before it.
    wall.DestroyWindow();
    top.DestroyWindow();
  }
  return result;
}
