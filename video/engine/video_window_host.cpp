/*
 * Connects the renderers to the window layer. The default host forwards its calls to the layer's
 * global functions, and one atomic pointer decides whether callers get it or an installed host.
 */
#include "video_window_host.h"

#include <atomic>

#include "ui_video_layer.h"
#include "ui_wnd.h"

namespace {

// The window layer linked into the process (libplatform_ui.so, shared with the host program).
class CWindowLayerHost final : public IVideoWindowHost {
 public:
  // The leading :: selects the window layer's function; without it the method would call itself
  // without end.
  BOOL IsWindow(HWND hwnd) override { return ::IsWindow(hwnd); }
  BOOL GetClientRect(HWND hwnd, RECT* rect) override { return ::GetClientRect(hwnd, rect); }
  BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override {
    return ::PostMessage(hwnd, message, wParam, lParam);
  }
  uint32_t CreateLayer(HWND hwnd) override { return UiVideoLayer_Create(hwnd); }
  void DestroyLayer(uint32_t layer) override { UiVideoLayer_Destroy(layer); }
  void SetLayerTarget(uint32_t layer, const RECT& target) override { UiVideoLayer_SetTarget(layer, target); }
  void SetLayerLabel(uint32_t layer, const char* text) override { UiVideoLayer_SetLabel(layer, text); }
  void PresentLayer(uint32_t layer, const VideoLayerPicture& p) override {
    UiVideoPicture picture;
    picture.pixels = p.pixels;
    picture.width = p.width;
    picture.height = p.height;
    picture.stride = p.stride;
    picture.topFirst = p.topFirst;
    picture.source = p.source;
    // Hands on the shared owner, so the layer can keep the pixels alive instead of copying them.
    picture.hold = p.hold;
    UiVideoLayer_Present(layer, picture);
  }
};

CWindowLayerHost g_windowLayerHost;
std::atomic<IVideoWindowHost*> g_host{nullptr};

}  // namespace

IVideoWindowHost* GetVideoWindowHost() {
  IVideoWindowHost* h = g_host.load();
  return h ? h : &g_windowLayerHost;
}

// Only the pointer is stored: whoever installs a host owns it and must keep it alive while
// renderers use it.
void SetVideoWindowHost(IVideoWindowHost* host) { g_host.store(host); }
