// Owned windows: a top-level window created with an owner (a dialog, a box, a timed notice, a
// popup, the subtitle strip) belongs to that owner as Windows' owned windows do. For the window
// manager it is a transient of its owner's window (WM_TRANSIENT_FOR), so any window manager keeps
// it above the owner (an always-on-top owner too), minimises and restores it with the owner and
// leaves it out of task bars; the layer itself raises it after its owner, hides it with the
// owner's minimise and shows it again with the restore, also where no window manager runs.
// Activation and close requests from outside the program (a click, a task bar, Alt+Tab, a window
// manager's close) go to the owned window the owner waits for, as Windows gives a disabled
// window's activation to its enabled owned popup and a task switch to the last active popup.
#include <QWidget>
#include <algorithm>

#include "ui_wnd_core.h"

namespace {

// WM_SHOWWINDOW's status for a window hidden or shown with its owner (SW_PARENTCLOSING,
// SW_PARENTOPENING).
constexpr LPARAM kParentClosing = 1, kParentOpening = 3;

// The top-level windows owned by `h` directly, bottom first.
std::vector<HWND> DirectlyOwned(HWND h) {
  std::vector<HWND> owned;
  for (uint32_t id : g_zOrder)
    if (WindowCore::OwnerOf(Handle(id)) == h) owned.push_back(Handle(id));
  return owned;
}

bool OwnedThrough(HWND w, HWND owner) {
  for (HWND o = WindowCore::OwnerOf(w); o; o = WindowCore::OwnerOf(o))
    if (o == owner) return true;
  return false;
}

HWND RootOwner(HWND h) {
  HWND root = h;
  for (HWND o = WindowCore::OwnerOf(h); o; o = WindowCore::OwnerOf(o)) root = o;
  return root;
}

// The windows the layer asked the window system to activate whose report has not come yet, oldest
// first.
std::vector<HWND>& ActivationRequests() {
  static auto& requests = *new std::vector<HWND>;
  return requests;
}

// Shown, not minimised and taking input: a window that can have the keyboard.
bool CanTakeActivation(HWND h) {
  const WindowRecord* rec = Find(h);
  return rec && !rec->child && rec->widget && (rec->style & WS_VISIBLE) && rec->showState != 1 &&
         WindowCore::EnabledForInput(h);
}

}  // namespace

Qt::WindowFlags WindowCore::TopLevelFlags(HWND owner, DWORD exStyle) {
  // Qt names the transient parent (the owner's window) to the window manager only for windows of
  // a transient type: an owned window is a dialog, a tool window keeps its own type.
  Qt::WindowFlags flags = owner ? Qt::Dialog : Qt::Window;
  if (exStyle & WS_EX_TOOLWINDOW) flags = Qt::Tool;
  flags |= Qt::FramelessWindowHint;
  if (exStyle & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
  return flags;
}

HWND WindowCore::OwnerOf(HWND h) {
  const WindowRecord* rec = Find(h);
  if (!rec || rec->child) return nullptr;
  HWND owner = rec->parent;
  for (const WindowRecord* o = Find(owner); o && o->child; o = Find(owner)) owner = o->parent;
  return Find(owner) ? owner : nullptr;
}

void WindowCore::RaiseOwned(HWND h) {
  for (HWND o : DirectlyOwned(h)) {
    WindowRecord* r = Find(o);
    if (!r || !(r->style & WS_VISIBLE) || !r->widget) continue;
    r->widget->raise();
    RaiseOwned(o);
  }
}

void WindowCore::NoteActivated(HWND h) {
  if (WindowRecord* root = Find(RootOwner(h))) root->lastActivePopup = h;
}

HWND WindowCore::PopupTakingActivation(HWND h) {
  const WindowRecord* rec = Find(h);
  if (!rec || rec->child) return nullptr;
  const WindowRecord* root = Find(RootOwner(h));
  if (root && root->lastActivePopup != h && OwnedThrough(root->lastActivePopup, h) &&
      CanTakeActivation(root->lastActivePopup))
    return root->lastActivePopup;
  if (EnabledForInput(h)) return nullptr;
  for (auto it = g_zOrder.rbegin(); it != g_zOrder.rend(); ++it)
    if (OwnedThrough(Handle(*it), h) && CanTakeActivation(Handle(*it))) return Handle(*it);
  return nullptr;
}

void WindowCore::RequestActivation(HWND h) {
  WindowRecord* rec = Find(h);
  if (!rec || !rec->widget) return;
  rec->widget->raise();
  auto& requests = ActivationRequests();
  // Active for Qt with no other activation on its way: nothing to ask (no report would come).
  if (rec->widget->isActiveWindow() && requests.empty()) return;
  requests.erase(std::remove(requests.begin(), requests.end(), h), requests.end());
  requests.push_back(h);
  rec->widget->activateWindow();
}

void WindowCore::ActivatedFromOutside(HWND h) {
  if (!Find(h)) return;
  // The report of an activation the layer asked for (a click's, a shown window's, a box's), which
  // may come after a later one: the layer's own account of the active window stands.
  auto& requests = ActivationRequests();
  if (auto it = std::find(requests.begin(), requests.end(), h); it != requests.end()) {
    requests.erase(requests.begin(), it + 1);
    RaiseOwned(h);
    return;
  }
  const HWND popup = PopupTakingActivation(h);
  RaiseOwned(h);
  if (!popup) {
    NoteActivated(h);
    return;
  }
  if (popup != g_active) {
    SetActive(popup);
    return;
  }
  // The layer already counts the popup as active: only the window system's activation moves.
  if (WithoutWindowSystem()) return;
  RequestActivation(popup);
  RaiseOwned(popup);
}

void WindowCore::CloseFromOutside(HWND h) {
  if (!Find(h)) return;
  if (PopupTakingActivation(h)) {
    ActivatedFromOutside(h);
    return;
  }
  ::PostMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void WindowCore::HideOwnedWithOwner(HWND h) {
  for (HWND o : DirectlyOwned(h)) {
    WindowRecord* r = Find(o);
    if (!r || !(r->style & WS_VISIBLE)) continue;
    Send(o, WM_SHOWWINDOW, FALSE, kParentClosing);
    if (!(r = Find(o))) continue;
    r->style &= ~WS_VISIBLE;
    r->hiddenWithOwner = true;
    if (r->widget) r->widget->hide();
    if (g_capture == o) ReleaseCapture();
    if (g_active == o) g_active = nullptr;
    HideOwnedWithOwner(o);
  }
}

void WindowCore::ShowOwnedWithOwner(HWND h) {
  for (HWND o : DirectlyOwned(h)) {
    WindowRecord* r = Find(o);
    if (!r || !r->hiddenWithOwner) continue;
    r->hiddenWithOwner = false;
    Send(o, WM_SHOWWINDOW, TRUE, kParentOpening);
    if (!(r = Find(o))) continue;
    r->style |= WS_VISIBLE;
    if (r->widget) {
      // A window manager that minimised the owned window with its owner left it minimised for Qt.
      if (r->widget->windowState() & Qt::WindowMinimized)
        r->widget->setWindowState(r->widget->windowState() & ~Qt::WindowMinimized);
      r->widget->show();
    }
    ShowOwnedWithOwner(o);
  }
  RaiseOwned(h);
}
