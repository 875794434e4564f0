#include "ui_menu.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWidgetAction>
#include <algorithm>
#include <cstring>
#include <map>

#include "ui_dc.h"
#include "ui_internal.h"
#include "ui_modal.h"
#include "ui_resources.h"
#include "ui_test_support.h"

namespace {

std::map<HMENU, CMenu*>& Permanent() {
  static auto* m = new std::map<HMENU, CMenu*>;
  return *m;
}
std::map<HMENU, std::unique_ptr<CMenu>>& Temporary() {
  static auto* m = new std::map<HMENU, std::unique_ptr<CMenu>>;
  return *m;
}
int (*g_chooser)(HMENU) = nullptr;

HMENU Build(const std::vector<MenuItemTemplate>& items) {
  auto* m = new HMENU__;
  for (const MenuItemTemplate& t : items) {
    MenuItemData d;
    d.flags = t.flags;
    d.id = t.id;
    d.text = t.text ? t.text : "";
    if (t.flags & MF_POPUP) d.popup = Build(t.popup);
    m->items.push_back(d);
  }
  return m;
}

void Free(HMENU m) {
  if (!m) return;
  for (auto& item : m->items) Free(item.popup);
  Temporary().erase(m);
  delete m;
}

// The popup's own window: never shown itself; its backing store is the picture under the items
// (frame and margins), which the owner may paint through a window DC while it draws an item.
class CPopupMenuWnd : public CWnd {
 public:
  CRect margins;  // left, top, right, bottom: where the items start inside the popup

 protected:
  void OnNcCalcSize(BOOL, NCCALCSIZE_PARAMS* params) override {
    if (!params) return;
    RECT& r = params->rgrc[0];
    r.left += margins.left;
    r.top += margins.top;
    r.right -= margins.right;
    r.bottom -= margins.bottom;
  }
  void OnNcPaint() override {}
};

// Item DCs mapped to their popup's window while an item is drawn.
std::map<HDC, HWND>& ItemDcWindows() {
  static auto* m = new std::map<HDC, HWND>;
  return *m;
}

std::vector<QMenu*> g_openMenus;  // the popups running, outermost first
bool g_endMenu = false;           // EndMenu was called while a popup ran
CRect g_popupRect;

QString MenuText(const std::string& s) {
  // '&' marks the access key in both; a tab separates the shortcut text.
  return QString::fromUtf8(s.c_str());
}

// An owner-drawn item: measured and drawn by the owner through WM_MEASUREITEM and WM_DRAWITEM,
// into a memory DC that is then shown.
class OwnerDrawnItem : public QWidget {
 public:
  OwnerDrawnItem(HWND owner, HMENU handle, const MenuItemData& item, QAction* action, QMenu* menu)
      : m_owner(owner), m_handle(handle), m_item(item), m_action(action), m_menu(menu) {
    MEASUREITEMSTRUCT mis;
    mis.CtlType = ODT_MENU;
    mis.itemID = item.id;
    mis.itemData = item.itemData;
    mis.itemWidth = 80;
    mis.itemHeight = 20;
    ::SendMessage(owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
    // At least as wide as measured; as wide as the popup's widest item, as items are drawn.
    m_size = QSize(static_cast<int>(std::max<UINT>(1, mis.itemWidth)), static_cast<int>(std::max<UINT>(1, mis.itemHeight)));
    setMinimumSize(m_size);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
  }

 public:
  void Render();
  QSize sizeHint() const override { return m_size; }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The popup renders its items just before they paint (so the frame they draw shows at once);
    // only a repaint of the item alone renders it here.
    if (!m_fresh) Render();
    m_fresh = false;
    QPainter p(this);
    p.drawImage(0, 0, m_picture);
  }
  void enterEvent(QEnterEvent*) override {
    m_fresh = false;
    update();
  }
  void leaveEvent(QEvent*) override {
    m_fresh = false;
    m_pressed = false;
    update();
  }
  void mousePressEvent(QMouseEvent* e) override {
    m_pressed = true;
    e->ignore();  // the popup sees the press too
  }
  // A press and release on the item choose it. A release alone (the button that opened the popup,
  // or a drag from another item) goes to the popup, which chooses the item it ends on.
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (!m_pressed) {
      e->ignore();
      return;
    }
    m_pressed = false;
    if (!(m_item.flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR))) m_action->trigger();
  }

 private:
  HWND m_owner;
  HMENU m_handle;  // the menu holding the item: DRAWITEMSTRUCT's hwndItem for menus
  MenuItemData m_item;
  QAction* m_action;
  QMenu* m_menu;
  QImage m_picture;
  QSize m_size;
  bool m_fresh = false;  // rendered by the popup for the paint that follows
  bool m_pressed = false;  // a button went down on this item
};

// Asks the owner to draw the item (which may paint the popup's frame too); kept for painting.
void OwnerDrawnItem::Render() {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CBitmap bmp;
    bmp.CreateCompatibleBitmap(&dc, width(), height());
    CBitmap* old = dc.SelectObject(&bmp);
    DRAWITEMSTRUCT dis;
    dis.CtlType = ODT_MENU;
    dis.itemID = m_item.id;
    dis.itemAction = ODA_DRAWENTIRE;
    // Selected while pointed at, or while the keyboard has moved onto it.
    bool hot = !(m_item.flags & MF_SEPARATOR) && (underMouse() || m_menu->activeAction() == m_action);
    dis.itemState = (hot ? ODS_SELECTED : 0) | ((m_item.flags & MF_CHECKED) ? ODS_CHECKED : 0) |
                    ((m_item.flags & (MF_GRAYED | MF_DISABLED)) ? (ODS_GRAYED | ODS_DISABLED) : 0);
    dis.hDC = dc.GetSafeHdc();
    dis.rcItem = CRect(0, 0, width(), height());
    dis.itemData = m_item.itemData;
    dis.hwndItem = reinterpret_cast<HWND>(m_handle);
    QVariant frame = m_menu->property("popupWindow");
    if (frame.isValid()) ItemDcWindows()[dis.hDC] = reinterpret_cast<HWND>(frame.value<quintptr>());
    ::SendMessage(m_owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
    ItemDcWindows().erase(dis.hDC);
    dc.SelectObject(old);
    m_picture = *bmp.Image();
    m_fresh = true;
}

// A top-level popup with its own window: the window's picture shows around the owner-drawn items.
class PopupMenu : public QMenu {
 public:
  explicit PopupMenu(HWND owner) {
    static bool registered = [] {
      RegisterWindowClass("#32768", CS_DBLCLKS, nullptr, GetSysColorBrush(COLOR_MENU));
      return true;
    }();
    (void)registered;
    // Room for a three-pixel frame around the items, which the popup's window paints.
    setContentsMargins(3, 3, 3, 3);
    m_frame.CreateEx(0, "#32768", "", WS_POPUP, CRect(0, 0, 1, 1), nullptr, 0);
    setProperty("popupWindow", QVariant::fromValue(reinterpret_cast<quintptr>(m_frame.m_hWnd)));
    (void)owner;
  }
  ~PopupMenu() override { m_frame.DestroyWindow(); }
  HWND Frame() const { return m_frame.m_hWnd; }
  // Gives the window the popup's place, size and item margins (after the items are in).
  void FitFrame(QPoint at) {
    resize(sizeHint());  // adjustSize would cap a top-level at two thirds of the screen
    Refit(at);
  }
  void Refit(QPoint at) {
    QRect items;
    for (QAction* a : actions()) items |= actionGeometry(a);
    if (items.isEmpty()) items = rect();
    m_frame.margins = CRect(items.left(), items.top(), width() - items.right() - 1, height() - items.bottom() - 1);
    m_frame.SetWindowPos(nullptr, at.x(), at.y(), width(), height(), SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    QMenu::paintEvent(e);
    CRect placed;
    m_frame.GetWindowRect(&placed);
    if (placed.Width() != width() || placed.Height() != height()) Refit(QPoint(placed.left, placed.top));
    bool ownerDrawn = false;
    for (QAction* a : actions())
      if (auto* wa = dynamic_cast<QWidgetAction*>(a))
        if (auto* item = dynamic_cast<OwnerDrawnItem*>(wa->defaultWidget())) {
          item->Render();  // first, so that a frame it paints shows now
          ownerDrawn = true;
        }
    if (!ownerDrawn) return;
    ui_internal::WindowSurface surface;
    if (!ui_internal::GetWindowSurface(Frame(), &surface)) return;
    QRegion around(rect());
    for (QAction* a : actions()) around -= actionGeometry(a);
    QPainter p(this);
    p.setClipRegion(around);
    p.drawImage(0, 0, *surface.image);
  }

 private:
  CPopupMenuWnd m_frame;
};

bool IsSeparator(const QAction* a) { return a && (a->isSeparator() || a->property("ownerDrawnSeparator").toBool()); }

// A click on a separator does nothing and leaves the popup open (QMenu would close it).
class SeparatorClickFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* obj, QEvent* e) override {
    if (e->type() != QEvent::MouseButtonPress && e->type() != QEvent::MouseButtonRelease &&
        e->type() != QEvent::MouseButtonDblClick)
      return false;
    auto* menu = qobject_cast<QMenu*>(obj);
    return menu && IsSeparator(menu->actionAt(static_cast<QMouseEvent*>(e)->position().toPoint()));
  }
};

void Fill(QMenu* menu, HMENU h, HWND owner) {
  menu->clear();
  for (const MenuItemData& item : h->items) {
    if ((item.flags & MF_SEPARATOR) && (item.flags & MF_OWNERDRAW)) {
      // The owner measures and draws its separators too; they cannot be chosen.
      auto* wa = new QWidgetAction(menu);
      wa->setDefaultWidget(new OwnerDrawnItem(owner, h, item, wa, menu));
      wa->setEnabled(false);
      wa->setProperty("ownerDrawnSeparator", true);
      menu->addAction(wa);
      continue;
    }
    if (item.flags & MF_SEPARATOR) {
      menu->addSeparator();
      continue;
    }
    bool disabled = (item.flags & (MF_GRAYED | MF_DISABLED)) != 0;
    if (item.flags & MF_POPUP) {
      QMenu* sub = menu->addMenu(MenuText(item.text));
      sub->installEventFilter(new SeparatorClickFilter(sub));
      HMENU subHandle = item.popup;
      QObject::connect(sub, &QMenu::aboutToShow, sub, [sub, subHandle, owner] {
        ::SendMessage(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(subHandle), MAKELPARAM(0, FALSE));
        Fill(sub, subHandle, owner);
      });
      QObject::connect(sub, &QMenu::aboutToHide, sub, [subHandle, owner] {
        if (IsWindow(owner)) ::SendMessage(owner, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(subHandle), 0);
      });
      sub->setEnabled(!disabled);
      continue;
    }
    QAction* action;
    if (item.flags & MF_OWNERDRAW) {
      auto* wa = new QWidgetAction(menu);
      wa->setDefaultWidget(new OwnerDrawnItem(owner, h, item, wa, menu));
      menu->addAction(wa);
      action = wa;
    } else {
      action = menu->addAction(MenuText(item.text));
    }
    action->setData(item.id);
    action->setEnabled(!disabled);
    if (item.flags & MF_CHECKED) {
      action->setCheckable(true);
      action->setChecked(true);
    }
  }
}

// The visible items in order, for the test seam.
std::vector<QAction*> Actions(QMenu* menu) {
  std::vector<QAction*> out;
  for (QAction* a : menu->actions())
    if (!IsSeparator(a)) out.push_back(a);
  return out;
}

}  // namespace

void SetPopupMenuDriverForTest(int (*chooser)(HMENU)) { g_chooser = chooser; }

CMenu::~CMenu() {
  if (m_hMenu) Permanent().erase(m_hMenu);
  if (m_owns) Free(m_hMenu);
}

CMenu* CMenu::FromHandle(HMENU h) {
  if (!h) return nullptr;
  auto it = Permanent().find(h);
  if (it != Permanent().end()) return it->second;
  auto& temp = Temporary()[h];
  if (!temp) {
    temp = std::make_unique<CMenu>();
    temp->m_hMenu = h;
  }
  return temp.get();
}

BOOL CMenu::CreateMenu() { return Attach(new HMENU__) ? (m_owns = true, TRUE) : FALSE; }
BOOL CMenu::CreatePopupMenu() { return CreateMenu(); }

BOOL CMenu::LoadMenu(UINT resourceId) {
  const auto* items = FindMenuResource(resourceId);
  if (!items) return FALSE;
  if (!Attach(Build(*items))) return FALSE;
  m_owns = true;
  return TRUE;
}

BOOL CMenu::DestroyMenu() {
  if (!m_hMenu) return FALSE;
  HMENU h = Detach();
  Free(h);
  return TRUE;
}

BOOL CMenu::Attach(HMENU h) {
  if (!h || m_hMenu) return FALSE;
  m_hMenu = h;
  Permanent()[h] = this;
  m_owns = false;
  return TRUE;
}

HMENU CMenu::Detach() {
  HMENU h = m_hMenu;
  if (h) Permanent().erase(h);
  m_hMenu = nullptr;
  m_owns = false;
  return h;
}

MenuItemData* CMenu::Find(UINT item, UINT flags, HMENU* owner) const {
  if (!m_hMenu) return nullptr;
  if (flags & MF_BYPOSITION) {
    if (item >= m_hMenu->items.size()) return nullptr;
    if (owner) *owner = m_hMenu;
    return &m_hMenu->items[item];
  }
  // By command: searched in this menu and its popups.
  std::vector<HMENU> stack{m_hMenu};
  while (!stack.empty()) {
    HMENU m = stack.back();
    stack.pop_back();
    for (auto& it : m->items) {
      if (!(it.flags & MF_POPUP) && !(it.flags & MF_SEPARATOR) && it.id == item) {
        if (owner) *owner = m;
        return &it;
      }
      if (it.popup) stack.push_back(it.popup);
    }
  }
  return nullptr;
}

static MenuItemData MakeItem(UINT flags, UINT_PTR id, const char* text) {
  MenuItemData d;
  d.flags = flags & ~(MF_BYPOSITION);
  if (flags & MF_POPUP) d.popup = reinterpret_cast<HMENU>(id);
  else d.id = static_cast<UINT>(id);
  if (flags & MF_OWNERDRAW) d.itemData = reinterpret_cast<uintptr_t>(text);
  else d.text = text ? text : "";
  return d;
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, const char* text) {
  if (!m_hMenu) return FALSE;
  m_hMenu->items.push_back(MakeItem(flags, id, text));
  return TRUE;
}

BOOL CMenu::InsertMenu(UINT position, UINT flags, UINT_PTR id, const char* text) {
  if (!m_hMenu) return FALSE;
  size_t at = m_hMenu->items.size();
  if (flags & MF_BYPOSITION) {
    at = std::min<size_t>(position, m_hMenu->items.size());
  } else {
    for (size_t i = 0; i < m_hMenu->items.size(); ++i)
      if (m_hMenu->items[i].id == position) { at = i; break; }
  }
  m_hMenu->items.insert(m_hMenu->items.begin() + static_cast<long>(at), MakeItem(flags, id, text));
  return TRUE;
}

BOOL CMenu::ModifyMenu(UINT position, UINT flags, UINT_PTR id, const char* text) {
  MenuItemData* item = Find(position, flags);
  if (!item) return FALSE;
  *item = MakeItem(flags, id, text);
  return TRUE;
}

BOOL CMenu::RemoveMenu(UINT position, UINT flags) {
  HMENU owner = nullptr;
  MenuItemData* item = Find(position, flags, &owner);
  if (!item) return FALSE;
  owner->items.erase(owner->items.begin() + (item - owner->items.data()));
  return TRUE;
}

BOOL CMenu::DeleteMenu(UINT position, UINT flags) {
  HMENU owner = nullptr;
  MenuItemData* item = Find(position, flags, &owner);
  if (!item) return FALSE;
  Free(item->popup);
  owner->items.erase(owner->items.begin() + (item - owner->items.data()));
  return TRUE;
}

UINT CMenu::CheckMenuItem(UINT item, UINT check) {
  MenuItemData* it = Find(item, check);
  if (!it) return static_cast<UINT>(-1);
  UINT old = it->flags & MF_CHECKED;
  it->flags = (it->flags & ~MF_CHECKED) | (check & MF_CHECKED);
  return old;
}

UINT CMenu::EnableMenuItem(UINT item, UINT enable) {
  MenuItemData* it = Find(item, enable);
  if (!it) return static_cast<UINT>(-1);
  UINT old = it->flags & (MF_GRAYED | MF_DISABLED);
  it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return old;
}

UINT CMenu::GetMenuState(UINT item, UINT flags) const {
  MenuItemData* it = Find(item, flags);
  return it ? it->flags : static_cast<UINT>(-1);
}

int CMenu::GetMenuItemCount() const { return m_hMenu ? static_cast<int>(m_hMenu->items.size()) : -1; }

UINT CMenu::GetMenuItemID(int position) const {
  if (!m_hMenu || position < 0 || position >= GetMenuItemCount()) return static_cast<UINT>(-1);
  const auto& it = m_hMenu->items[static_cast<size_t>(position)];
  if (it.flags & MF_POPUP) return static_cast<UINT>(-1);
  return (it.flags & MF_SEPARATOR) ? 0 : it.id;
}

int CMenu::GetMenuString(UINT item, CString& text, UINT flags) const {
  MenuItemData* it = Find(item, flags);
  text = it ? CString(it->text) : CString();
  return text.GetLength();
}

CMenu* CMenu::GetSubMenu(int position) const {
  if (!m_hMenu || position < 0 || position >= GetMenuItemCount()) return nullptr;
  return FromHandle(m_hMenu->items[static_cast<size_t>(position)].popup);
}

namespace {

// Where the popup of this size opens for the point, the alignment flags and the excluded rectangle.
QPoint PlacePopup(UINT flags, int x, int y, QSize size, const RECT* exclude) {
  QPoint at(x, y);
  if (flags & TPM_RIGHTALIGN) at.rx() -= size.width();
  else if (flags & TPM_CENTERALIGN) at.rx() -= size.width() / 2;
  if (flags & TPM_BOTTOMALIGN) at.ry() -= size.height();
  else if (flags & TPM_VCENTERALIGN) at.ry() -= size.height() / 2;
  if (!exclude) return at;
  CRect work;
  SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  CRect ex(*exclude);
  auto clamp = [](int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); };
  if (flags & TPM_VERTICAL) {
    // Below the rectangle, or above it when that does not fit; across, on the work area.
    if (at.y() < ex.bottom && at.y() + size.height() > ex.top) at.setY(ex.bottom);
    if (at.y() + size.height() > work.bottom) at.setY(ex.top - size.height());
    at.setX(clamp(at.x(), work.left, work.right - size.width()));
    if (at.y() < work.top) at.setY(work.top);  // fits on neither side: the work area wins
  } else {
    if (at.x() < ex.right && at.x() + size.width() > ex.left) at.setX(ex.right);
    if (at.x() + size.width() > work.right) at.setX(ex.left - size.width());
    at.setY(clamp(at.y(), work.top, work.bottom - size.height()));
    if (at.x() < work.left) at.setX(work.left);
  }
  return at;
}

BOOL Track(HMENU handle, UINT flags, int x, int y, HWND ownerHandle, const RECT* exclude) {
  if (!handle || !IsWindow(ownerHandle)) return FALSE;
  ::SendMessage(ownerHandle, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(handle), MAKELPARAM(0, FALSE));
  if (!IsWindow(ownerHandle)) return FALSE;
  PopupMenu menu(ownerHandle);
  Fill(&menu, handle, ownerHandle);
  menu.resize(menu.sizeHint());
  QPoint at = PlacePopup(flags, x, y, menu.sizeHint(), exclude);
  menu.FitFrame(at);
  g_popupRect = CRect(CPoint(at.x(), at.y()), CSize(menu.width(), menu.height()));
  bool outer = g_openMenus.empty();
  if (outer) g_endMenu = false;
  g_openMenus.push_back(&menu);
  QAction* chosen = nullptr;
  if (g_chooser) {
    menu.move(at);
    (void)menu.grab();  // painted once, as a user would see it
    int index = g_chooser(handle);
    auto actions = Actions(&menu);
    if (!g_endMenu && index >= 0 && index < static_cast<int>(actions.size()) &&
        actions[static_cast<size_t>(index)]->isEnabled())
      chosen = actions[static_cast<size_t>(index)];
  } else if (!g_endMenu) {
    // A click on an owner-drawn item (a widget in the popup) triggers its action without making
    // it exec's answer; the popup's triggered signal carries every choice, in sub-menus too.
    QAction* triggered = nullptr;
    QObject::connect(&menu, &QMenu::triggered, &menu, [&triggered](QAction* a) {
      if (!triggered) triggered = a;
    });
    SeparatorClickFilter separators;
    menu.installEventFilter(&separators);
    // A popup whose owner is destroyed closes first, choosing nothing.
    CModalRunScope run(ownerHandle, [&menu] { menu.close(); });
    chosen = menu.exec(at);
    menu.removeEventFilter(&separators);
    if (!chosen) chosen = triggered;
    if (g_endMenu) chosen = nullptr;
  }
  g_openMenus.pop_back();
  if (outer) g_endMenu = false;
  if (IsWindow(ownerHandle)) ::SendMessage(ownerHandle, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(handle), 0);
  if (!chosen || !IsWindow(ownerHandle)) return FALSE;
  UINT id = chosen->data().toUInt();
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(id);
  if (!(flags & TPM_NONOTIFY)) ::PostMessage(ownerHandle, WM_COMMAND, MAKEWPARAM(static_cast<int>(id), 0), 0);
  return TRUE;
}

}  // namespace

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT*) {
  if (!m_hMenu || !owner) return FALSE;
  return Track(m_hMenu, flags, x, y, owner->m_hWnd, nullptr);
}

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const TPMPARAMS* params) {
  return Track(menu, flags, x, y, owner, params ? &params->rcExclude : nullptr);
}

BOOL EndMenu() {
  if (g_openMenus.empty()) return FALSE;
  g_endMenu = true;
  for (auto it = g_openMenus.rbegin(); it != g_openMenus.rend(); ++it) (*it)->close();
  return TRUE;
}

HWND WindowFromDC(HDC dc) {
  if (!dc) return nullptr;
  auto it = ItemDcWindows().find(dc);
  if (it != ItemDcWindows().end()) return it->second;
  CDC* d = CDC::FromHandle(dc);
  CWnd* w = d ? d->GetWindow() : nullptr;
  return w ? w->m_hWnd : nullptr;
}

CRect GetPopupMenuRect() { return g_popupRect; }

QImage RenderPopupMenuToImage(HMENU handle, HWND owner, int activeItem) {
  if (!handle || !IsWindow(owner)) return QImage();
  ::SendMessage(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(handle), MAKELPARAM(0, FALSE));
  QImage img;
  if (IsWindow(owner)) {
    PopupMenu menu(owner);
    Fill(&menu, handle, owner);
    menu.FitFrame(QPoint(0, 0));
    auto actions = Actions(&menu);
    if (activeItem >= 0 && activeItem < static_cast<int>(actions.size()))
      menu.setActiveAction(actions[static_cast<size_t>(activeItem)]);
    img = menu.grab().toImage();
  }
  if (IsWindow(owner)) ::SendMessage(owner, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(handle), 0);
  return img;
}

namespace {

constexpr UINT kTypeBits = MFT_BITMAP | MFT_MENUBARBREAK | MFT_MENUBREAK | MFT_OWNERDRAW | MFT_RADIOCHECK |
                           MFT_SEPARATOR | MFT_RIGHTORDER | MFT_RIGHTJUSTIFY;
constexpr UINT kStateBits = MFS_GRAYED | MFS_CHECKED | MFS_HILITE | MFS_DEFAULT;

void CopyText(const std::string& text, MENUITEMINFO* info) {
  if (info->dwTypeData && info->cch > 0) {
    size_t n = std::min<size_t>(text.size(), info->cch - 1);
    // Never end inside a UTF-8 sequence.
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(info->dwTypeData, text.data(), n);
    info->dwTypeData[n] = '\0';
  }
  info->cch = static_cast<UINT>(text.size());
}

}  // namespace

BOOL CMenu::GetMenuItemInfo(UINT item, MENUITEMINFO* info, BOOL byPosition) const {
  if (!info) return FALSE;
  MenuItemData* it = Find(item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
  if (!it) return FALSE;
  UINT mask = info->fMask;
  if (mask & (MIIM_TYPE | MIIM_FTYPE)) info->fType = it->flags & kTypeBits;
  if (mask & MIIM_STATE) info->fState = it->flags & kStateBits;
  if (mask & MIIM_ID) info->wID = (it->flags & MF_POPUP) ? 0 : it->id;
  if (mask & MIIM_SUBMENU) info->hSubMenu = it->popup;
  if (mask & MIIM_CHECKMARKS) {
    info->hbmpChecked = it->checkedMark;
    info->hbmpUnchecked = it->uncheckedMark;
  }
  if (mask & MIIM_DATA) info->dwItemData = it->itemData;
  bool stringItem = !(it->flags & (MFT_OWNERDRAW | MFT_BITMAP | MFT_SEPARATOR));
  if ((mask & MIIM_STRING) || ((mask & MIIM_TYPE) && stringItem)) CopyText(it->text, info);
  return TRUE;
}

BOOL CMenu::SetMenuItemInfo(UINT item, const MENUITEMINFO* info, BOOL byPosition) {
  if (!info) return FALSE;
  MenuItemData* it = Find(item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
  if (!it) return FALSE;
  UINT mask = info->fMask;
  if (mask & (MIIM_TYPE | MIIM_FTYPE)) it->flags = (it->flags & ~kTypeBits) | (info->fType & kTypeBits);
  if (mask & MIIM_STATE) it->flags = (it->flags & ~kStateBits) | (info->fState & kStateBits);
  if (mask & MIIM_ID) it->id = info->wID;
  if (mask & MIIM_SUBMENU) {
    it->popup = info->hSubMenu;
    it->flags = info->hSubMenu ? (it->flags | MF_POPUP) : (it->flags & ~MF_POPUP);
  }
  if (mask & MIIM_CHECKMARKS) {
    it->checkedMark = info->hbmpChecked;
    it->uncheckedMark = info->hbmpUnchecked;
  }
  if (mask & MIIM_DATA) it->itemData = info->dwItemData;
  // The text changes with MIIM_STRING, or with MIIM_TYPE for a string item; an item that becomes
  // owner-drawn keeps its text.
  bool stringType = !(info->fType & (MFT_OWNERDRAW | MFT_BITMAP | MFT_SEPARATOR));
  if ((mask & MIIM_STRING) || ((mask & MIIM_TYPE) && stringType)) it->text = info->dwTypeData ? info->dwTypeData : "";
  return TRUE;
}

BOOL GetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFO* info) {
  CMenu* m = CMenu::FromHandle(menu);
  return m ? m->GetMenuItemInfo(item, info, byPosition) : FALSE;
}

BOOL SetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFO* info) {
  CMenu* m = CMenu::FromHandle(menu);
  return m ? m->SetMenuItemInfo(item, info, byPosition) : FALSE;
}
