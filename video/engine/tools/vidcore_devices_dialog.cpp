// vidcore_devices dialog properties|format|inputs N [--shot out.png]: opens one of the capture
// dialogs on a running capture of device N through libvidcore.so. With --shot the dialog is grabbed
// as PNG and cancelled (offscreen works); without it a person uses it (under xvfb-run or a desktop).
#include <QApplication>
#include <QImage>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "tool_args.h"
#include "ui.h"
#include "vidcore.h"
#include "vidcore_devices_dialog.h"

int RunDialogCommand(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string which = argv[2];
  void (*show)(void*, HWND) = nullptr;
  if (which == "properties") show = &VIDEO_CapDS_ShowPropertyPage;
  else if (which == "format") show = &VIDEO_CapDS_ShowConfigPage;
  else if (which == "inputs") show = &VIDEO_CapDS_ShowCrossbar;
  else return 2;
  const unsigned device = static_cast<unsigned>(std::atoi(argv[3]));
  const char* shot = FindOption(argc, argv, "--shot");

  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  UiInitialize();

  VIDEO_CAPENC_PARAM param;
  param.dwDevice = device;
  param.dwWidth = 352;
  param.dwHeight = 288;
  param.dwEncoder = 1;
  param.dwBitRate = 256000;
  if (VIDEO_CapDS_GetVideoSizesCount(static_cast<unsigned short>(device)) > 0) {
    uint32_t w = 0, h = 0;
    unsigned short fps = 0;
    // The listed size nearest to 352 x 288 from below, else the first.
    for (unsigned i = 0; VIDEO_CapDS_GetVideoSize(i, w, h, fps) && i < 64; ++i)
      if (i == 0 || (w <= 352 && h <= 288)) param.dwWidth = w, param.dwHeight = h;
  }
  void* handle = VIDEO_CapDS_Create(param, nullptr, nullptr, kVideoAccessString);
  if (!handle) {
    std::fprintf(stderr, "vidcore_devices: device %u does not start at %u x %u\n", device, param.dwWidth, param.dwHeight);
    return 1;
  }
  CWnd host;
  if (!host.CreateEx(0, nullptr, "vidcore_devices", WS_POPUP | WS_VISIBLE, CRect(40, 40, 680, 520), nullptr, 0)) {
    std::fprintf(stderr, "vidcore_devices: cannot create the window\n");
    VIDEO_CapDS_Destroy(handle);
    return 1;
  }
  int result = 0;
  bool grabbed = false;
  if (shot) {
    QTimer::singleShot(200, [&] {
      CWnd* dialog = CWnd::GetActiveWindow();
      if (!dialog || dialog->m_hWnd == host.m_hWnd) return;
      std::filesystem::path out(shot);
      std::error_code ec;
      if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path(), ec);
      const QImage grab = RenderToImage(dialog);
      if (grab.save(QString::fromUtf8(shot), "PNG")) {
        grabbed = true;
        std::printf("vidcore_devices: %s (%d x %d)\n", shot, grab.width(), grab.height());
      }
      dialog->PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
    });
  }
  show(handle, host.m_hWnd);
  if (shot && !grabbed) {
    std::fprintf(stderr, "vidcore_devices: no dialog to grab (see the log for why)\n");
    result = 1;
  }
  VIDEO_CapDS_Destroy(handle);
  host.DestroyWindow();
  return result;
}
