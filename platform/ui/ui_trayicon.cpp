/*
 * Keeps a registry of tray icons keyed by window and id, and mirrors it to a backend that draws
 * them, by default one QSystemTrayIcon for each. Shell_NotifyIcon changes the registry under its
 * lock, then hands a copy of the icon to the backend's Show. In the other direction, Qt's
 * activated signal is turned into a mouse message for TrayIconNotify, which looks up the icon's
 * callback message and posts it to the window. An icon must be added before it can be modified or
 * deleted.
 */
#include "ui_trayicon.h"

#include <QCursor>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "ui_icon.h"
#include "ui_wnd.h"

namespace {

// The Qt notification area: one QSystemTrayIcon per icon.
class CQtTrayBackend : public ITrayBackend {
 public:
  bool IsAvailable() override { return QSystemTrayIcon::isSystemTrayAvailable(); }
  void Show(const TrayIconState& icon) override {
    auto key = std::make_pair(icon.hwnd, icon.id);
    std::unique_ptr<QSystemTrayIcon>& tray = m_icons[key];
    if (!tray) {
      tray = std::make_unique<QSystemTrayIcon>();
      HWND hwnd = icon.hwnd;
      UINT id = icon.id;
      QObject::connect(tray.get(), &QSystemTrayIcon::activated, [hwnd, id](QSystemTrayIcon::ActivationReason reason) {
        // The icon is the tray host's window, not one of ours, so no window of ours saw the pointer
        // there: the cursor position a tray menu opens at is the X server's pointer.
        const QPoint pointer = QCursor::pos();
        // Set before the notify, so the position is in place by the time the window handles the
        // posted message.
        SetCursorPos(pointer.x(), pointer.y());
        switch (reason) {
          case QSystemTrayIcon::Trigger: TrayIconNotify(hwnd, id, WM_LBUTTONUP); break;
          case QSystemTrayIcon::DoubleClick: TrayIconNotify(hwnd, id, WM_LBUTTONDBLCLK); break;
          case QSystemTrayIcon::Context: TrayIconNotify(hwnd, id, WM_RBUTTONUP); break;
          case QSystemTrayIcon::MiddleClick: TrayIconNotify(hwnd, id, WM_MBUTTONUP); break;
          default: break;
        }
      });
    }
    // Without an icon or with a null image the tray keeps the picture it had, so a change of the
    // tip alone does not blank it.
    if (icon.icon && !icon.icon->image.isNull()) tray->setIcon(QIcon(QPixmap::fromImage(icon.icon->image)));
    tray->setToolTip(QString::fromStdString(icon.tip));
    tray->show();
  }
  void Remove(HWND hwnd, UINT id) override { m_icons.erase(std::make_pair(hwnd, id)); }

 private:
  std::map<std::pair<HWND, UINT>, std::unique_ptr<QSystemTrayIcon>> m_icons;
};

struct TrayRegistry {
  std::mutex lock;  // guards icons (TrayIconNotify may come from any thread)
  std::vector<TrayIconState> icons;
  ITrayBackend* backend = nullptr;
  CQtTrayBackend qt;
  ITrayBackend& Backend() { return backend ? *backend : qt; }
};

TrayRegistry& Registry() {
  static TrayRegistry* registry = new TrayRegistry;  // lives as long as the process: icons outlive no window
  return *registry;
}

std::vector<TrayIconState>::iterator FindIcon(TrayRegistry& r, HWND hwnd, UINT id) {
  for (auto it = r.icons.begin(); it != r.icons.end(); ++it)
    if (it->hwnd == hwnd && it->id == id) return it;
  return r.icons.end();
}

// Fields whose flag is not set keep their value. For a new icon that is the default: added without
// NIF_MESSAGE it has callback message 0, and TrayIconNotify answers FALSE.
void ApplyData(TrayIconState& icon, const NOTIFYICONDATA& d) {
  if (d.uFlags & NIF_MESSAGE) icon.callbackMessage = d.uCallbackMessage;
  if (d.uFlags & NIF_ICON) icon.icon = d.hIcon;
  // The length is bounded by the array, so a tip that fills all 128 bytes without a NUL is still
  // read correctly.
  if (d.uFlags & NIF_TIP) icon.tip.assign(d.szTip, strnlen(d.szTip, sizeof d.szTip));
}

}  // namespace

BOOL Shell_NotifyIcon(DWORD message, PNOTIFYICONDATA data) {
  if (!data) return FALSE;
  TrayRegistry& r = Registry();
  TrayIconState shown;
  {
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = FindIcon(r, data->hWnd, data->uID);
    switch (message) {
      case NIM_ADD: {
        if (it != r.icons.end() || !IsWindow(data->hWnd)) return FALSE;
        if (!r.Backend().IsAvailable()) return FALSE;
        TrayIconState icon;
        icon.hwnd = data->hWnd;
        icon.id = data->uID;
        ApplyData(icon, *data);
        r.icons.push_back(icon);
        shown = icon;
        break;
      }
      case NIM_MODIFY:
        if (it == r.icons.end()) return FALSE;
        ApplyData(*it, *data);
        shown = *it;
        break;
      case NIM_DELETE:
        if (it == r.icons.end()) return FALSE;
        r.icons.erase(it);
        // IsAvailable and Remove run with the lock held, and std::mutex is not recursive: a
        // backend must not call GetTrayIcons or TrayIconNotify from them.
        r.Backend().Remove(data->hWnd, data->uID);
        return TRUE;
      default: return FALSE;
    }
  }
  // The lock is released by now and shown is a copy, so Show may call back into the registry.
  r.Backend().Show(shown);
  return TRUE;
}

void SetTrayBackend(ITrayBackend* backend) {
  TrayRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.backend = backend;
}

std::vector<TrayIconState> GetTrayIcons() {
  TrayRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.icons;
}

BOOL TrayIconNotify(HWND hwnd, UINT id, UINT mouseMessage) {
  UINT callback = 0;
  {
    TrayRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = FindIcon(r, hwnd, id);
    if (it == r.icons.end() || it->callbackMessage == 0) return FALSE;
    callback = it->callbackMessage;
  }
  return PostMessage(hwnd, callback, id, static_cast<LPARAM>(mouseMessage));
}
