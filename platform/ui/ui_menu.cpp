#include "ui_menu.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QWidgetAction>
#include <algorithm>
#include <cstring>
#include <map>

#include "ui_dc.h"
#include "ui_resources.h"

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

QString MenuText(const std::string& s) {
  // '&' marks the access key in both; a tab separates the shortcut text.
  return QString::fromUtf8(s.c_str());
}

// An owner-drawn item: measured and drawn by the owner through WM_MEASUREITEM and WM_DRAWITEM,
// into a memory DC that is then shown.
class OwnerDrawnItem : public QWidget {
 public:
  OwnerDrawnItem(HWND owner, const MenuItemData& item, QAction* action, QMenu* menu)
      : m_owner(owner), m_item(item), m_action(action), m_menu(menu) {
    MEASUREITEMSTRUCT mis;
    mis.CtlType = ODT_MENU;
    mis.itemID = item.id;
    mis.itemData = item.itemData;
    mis.itemWidth = 80;
    mis.itemHeight = 20;
    ::SendMessage(owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
    setFixedSize(static_cast<int>(std::max<UINT>(1, mis.itemWidth)), static_cast<int>(std::max<UINT>(1, mis.itemHeight)));
    setMouseTracking(true);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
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
    ::SendMessage(m_owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
    dc.SelectObject(old);
    QPainter p(this);
    p.drawImage(0, 0, *bmp.Image());
  }
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }
  void mouseReleaseEvent(QMouseEvent*) override {
    if (!(m_item.flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR))) m_action->trigger();
  }

 private:
  HWND m_owner;
  MenuItemData m_item;
  QAction* m_action;
  QMenu* m_menu;
};

void Fill(QMenu* menu, HMENU h, HWND owner) {
  menu->clear();
  for (const MenuItemData& item : h->items) {
    if ((item.flags & MF_SEPARATOR) && (item.flags & MF_OWNERDRAW)) {
      // The owner measures and draws its separators too; they cannot be chosen.
      auto* wa = new QWidgetAction(menu);
      wa->setDefaultWidget(new OwnerDrawnItem(owner, item, wa, menu));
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
      wa->setDefaultWidget(new OwnerDrawnItem(owner, item, wa, menu));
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
    if (!a->isSeparator() && !a->property("ownerDrawnSeparator").toBool()) out.push_back(a);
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

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT*) {
  if (!m_hMenu || !owner || !IsWindow(owner->m_hWnd)) return FALSE;
  HWND ownerHandle = owner->m_hWnd;
  ::SendMessage(ownerHandle, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(m_hMenu), MAKELPARAM(0, FALSE));
  QMenu menu;
  Fill(&menu, m_hMenu, ownerHandle);
  QAction* chosen = nullptr;
  if (g_chooser) {
    menu.adjustSize();
    (void)menu.grab();  // painted once, as a user would see it
    int index = g_chooser(m_hMenu);
    auto actions = Actions(&menu);
    if (index >= 0 && index < static_cast<int>(actions.size()) && actions[static_cast<size_t>(index)]->isEnabled())
      chosen = actions[static_cast<size_t>(index)];
  } else {
    QPoint at(x, y);
    QSize size = menu.sizeHint();
    if (flags & TPM_RIGHTALIGN) at.rx() -= size.width();
    else if (flags & TPM_CENTERALIGN) at.rx() -= size.width() / 2;
    if (flags & TPM_BOTTOMALIGN) at.ry() -= size.height();
    else if (flags & TPM_VCENTERALIGN) at.ry() -= size.height() / 2;
    chosen = menu.exec(at);
  }
  if (IsWindow(ownerHandle)) ::SendMessage(ownerHandle, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(m_hMenu), 0);
  if (!chosen || !IsWindow(ownerHandle)) return FALSE;
  UINT id = chosen->data().toUInt();
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(id);
  if (!(flags & TPM_NONOTIFY)) ::PostMessage(ownerHandle, WM_COMMAND, MAKEWPARAM(static_cast<int>(id), 0), 0);
  return TRUE;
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
