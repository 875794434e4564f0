/*
 * Makes a popup's items owner-drawn while the popup is open, paints them and turns them back into
 * plain ones. ConvertMenu stores an item's text in a record and puts the record's address in the
 * item's data; MeasureItem and DrawItem read the text through that address, and RestoreMenu writes
 * it back and frees the record. A record therefore has to live as long as an item points to it.
 * UpdateMenuUI is a separate pass that refreshes command states and does not touch the records.
 */
#include "image_menu.h"

#include "memory_dc.h"

namespace {

// The UTF-8 lengths of the characters of s, in order.
std::vector<size_t> CharacterStarts(const std::string& s) {
  std::vector<size_t> starts;
  // A byte of the form 10xxxxxx continues a UTF-8 character. The offsets of the other bytes are
  // kept, so a cut at one of them cannot split a character.
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
  return starts;
}

}  // namespace

std::string CImageMenu::RecordText(const std::string& text) {
  std::vector<size_t> starts = CharacterStarts(text);
  if (starts.size() <= static_cast<size_t>(kMaxItemChars)) return text;
  // For 130 characters the cut falls at the start of the 125th, so 124 characters and three dots
  // make 127.
  return text.substr(0, starts[kMaxItemChars - 3]) + "...";
}

CImageMenu::CImageMenu() {
  m_crText = GetSysColor(COLOR_MENUTEXT);
  m_crTextSel = GetSysColor(COLOR_MENUTEXT);
  m_crGrayText = GetSysColor(COLOR_GRAYTEXT);
  NONCLIENTMETRICS ncm;
  ncm.cbSize = 340;
  if (SystemParametersInfo(SPI_GETNONCLIENTMETRICS, ncm.cbSize, &ncm, 0)) m_menuFont.CreateFontIndirect(&ncm.lfMenuFont);
  CBitmap checks;
  // The images are added only when both the list and the bitmap are there; otherwise the list
  // stays empty and DrawTick draws nothing.
  if (m_imgChecks.Create(m_cxImage, m_cyImage, ILC_COLOR8 | ILC_MASK, 2, 0) && checks.LoadBitmap(IDB_MENU_CHECKS))
    m_imgChecks.Add(&checks, RGB(192, 192, 192));
}

CImageMenu::~CImageMenu() {
  m_items.clear();  // records a popup left behind
  m_menuFont.DeleteObject();
  m_imgChecks.DeleteImageList();
}

void CImageMenu::FreeRecord(const ItemRecord* record) {
  m_items.remove_if([record](const std::unique_ptr<ItemRecord>& r) { return r.get() == record; });
}

void CImageMenu::ConvertMenu(CMenu* menu) {
  if (!menu || !menu->m_hMenu) return;
  for (int i = menu->GetMenuItemCount() - 1; i >= 0; --i) {
    MENUITEMINFO info;
    info.cbSize = sizeof info;
    info.fMask = MIIM_TYPE | MIIM_DATA;
    info.dwTypeData = nullptr;
    info.cch = 0;
    if (!menu->GetMenuItemInfo(static_cast<UINT>(i), &info, TRUE)) continue;
    // An item has room for one data value, so converting one that is in use would overwrite its
    // owner's data. The test also makes a second call leave converted items alone.
    if ((info.fType & MFT_OWNERDRAW) || info.dwItemData) continue;
    CString text;
    menu->GetMenuString(static_cast<UINT>(i), text, MF_BYPOSITION);
    auto record = std::make_unique<ItemRecord>();
    record->text = RecordText(std::string(text.GetString(), static_cast<size_t>(text.GetLength())));
    info.fMask = MIIM_TYPE | MIIM_DATA;
    info.fType = (info.fType | MFT_OWNERDRAW) & ~MFT_BITMAP;
    // The record lives on the heap, so this address stays valid when ownership moves into the list
    // and when the list changes.
    info.dwItemData = reinterpret_cast<uintptr_t>(record.get());
    m_items.push_back(std::move(record));
    menu->SetMenuItemInfo(static_cast<UINT>(i), &info, TRUE);
  }
}

BOOL CImageMenu::OnMenuMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITMENUPOPUP: ConvertMenu(CMenu::FromHandle(reinterpret_cast<HMENU>(wParam))); return FALSE;
    case WM_UNINITMENUPOPUP: RestoreMenu(reinterpret_cast<HMENU>(wParam)); return FALSE;
    case WM_MEASUREITEM: return MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam));
    case WM_DRAWITEM: return DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    default: return FALSE;
  }
}

void CImageMenu::RestoreMenu(HMENU handle) {
  CMenu* menu = CMenu::FromHandle(handle);
  if (!menu) return;
  for (int i = menu->GetMenuItemCount() - 1; i >= 0; --i) {
    MENUITEMINFO info;
    info.cbSize = sizeof info;
    info.fMask = MIIM_TYPE | MIIM_DATA | MIIM_STATE;
    info.dwTypeData = nullptr;
    info.cch = 0;
    if (!menu->GetMenuItemInfo(static_cast<UINT>(i), &info, TRUE)) continue;
    if (!(info.fType & MFT_OWNERDRAW) || !info.dwItemData) continue;
    auto* record = reinterpret_cast<ItemRecord*>(info.dwItemData);
    // Data set by other code need not be an ItemRecord, so the pointer is only compared with the
    // list until it proves to be one of ours.
    bool owned = false;
    for (auto& r : m_items) owned |= r.get() == record;
    if (!owned) continue;  // another painter's item
    bool submenu = menu->GetSubMenu(i) != nullptr;
    // GetMenuItemID gives -1 for an item that opens a submenu, so 0 is used for it; id 0 without a
    // submenu marks a separator.
    UINT id = submenu ? 0 : menu->GetMenuItemID(i);
    UINT radio = info.fType & MFT_RADIOCHECK;
    info.fMask = MIIM_TYPE | MIIM_DATA;
    info.fType &= ~MFT_OWNERDRAW;
    if (!submenu && id == 0) info.fType |= MFT_SEPARATOR;
    info.dwItemData = 0;
    // An item that opens a submenu gets its text back here; a command item through ModifyMenu.
    info.dwTypeData = const_cast<char*>(record->text.c_str());
    // On failure the item may still point to its record, so the record is kept.
    if (!menu->SetMenuItemInfo(static_cast<UINT>(i), &info, TRUE)) continue;
    if (!submenu && id != 0) {
      // Its check and grey state stay: a popup shown without update handlers keeps them.
      UINT state = info.fState & (MFS_CHECKED | MFS_GRAYED);
      menu->ModifyMenu(static_cast<UINT>(i), MF_BYPOSITION | MF_STRING | state, id, record->text.c_str());
      // ModifyMenu has just made this a plain string item, which drops the radio type, so the type
      // is set again.
      if (radio) {
        MENUITEMINFO type;
        type.cbSize = sizeof type;
        type.fMask = MIIM_FTYPE;
        type.fType = MFT_STRING | MFT_RADIOCHECK;
        menu->SetMenuItemInfo(static_cast<UINT>(i), &type, TRUE);
      }
    }
    // This comes last because the calls above read the record's text.
    FreeRecord(record);
  }
}

BOOL CImageMenu::MeasureItem(LPMEASUREITEMSTRUCT mis) {
  if (!mis || mis->CtlType != ODT_MENU || !mis->itemData) return FALSE;
  if (mis->itemID == 0) {
    mis->itemWidth = 10;
    mis->itemHeight = 5;
    return TRUE;
  }
  const auto* record = reinterpret_cast<const ItemRecord*>(mis->itemData);
  CDC scratch;
  CClientDC* client = nullptr;
  std::unique_ptr<CClientDC> owned;
  if (CWnd* main = AfxGetMainWnd()) {
    owned = std::make_unique<CClientDC>(main);
    client = owned.get();
  }
  CDC* dc = client && client->GetSafeHdc() ? static_cast<CDC*>(client) : nullptr;
  if (!dc) {
    scratch.CreateCompatibleDC(nullptr);
    dc = &scratch;
  }
  // The text has to be measured in the font that DrawItem selects, or the item's width would not
  // fit what is drawn.
  CFont* old = m_menuFont.GetSafeHandle() ? dc->SelectObject(&m_menuFont) : nullptr;
  CSize text = dc->GetTabbedTextExtent(CString(record->text.c_str()));
  if (old) dc->SelectObject(old);
  // With the default margins and images this is 3 + 3 + 16 = 22 for text up to 16 pixels high, and
  // 26 for text of 20. The width adds 16 + 6 + 3 + 2 + 12 = 39 pixels to that of the text.
  int height = m_rcMargin.top + m_rcMargin.bottom + std::max<int>(m_cyImage, text.cy);
  mis->itemHeight = static_cast<UINT>(std::max(22, height));
  mis->itemWidth = record->text.empty()
                       ? 10u
                       : static_cast<UINT>(m_cxImage + m_nGap + m_rcMargin.right + m_rcMargin.left + text.cx + 12);
  return TRUE;
}

void CImageMenu::DrawBandAndBack(CDC* dc, const CRect& r) {
  CRect band(r.left, r.top, r.left + m_nGap + m_cxImage, r.bottom);
  dc->FillSolidRect(&band, m_crBand);
  // Drawn over the band's last column as a dividing line; with the default sizes the band is 22
  // pixels wide and this is its 22nd column.
  dc->FillSolidRect(band.right - 1, r.top, 1, r.Height(), RGB(0xEF, 0xF3, 0xF5));
  CRect back(band.right, r.top, r.right, r.bottom);
  dc->FillSolidRect(&back, m_crBack);
}

void CImageMenu::DrawTick(CDC* dc, int image, CPoint at, bool disabled) {
  if (image >= m_imgChecks.GetImageCount()) return;
  if (disabled) {
    HICON icon = m_imgChecks.ExtractIcon(image);
    dc->DrawState(at, CSize(m_cxImage, m_cyImage), icon, DST_ICON | DSS_DISABLED);
    DestroyIcon(icon);
    return;
  }
  // Blended a quarter of the way toward white.
  QImage img = m_imgChecks.Image(image);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      QRgb p = img.pixel(x, y);
      if (qAlpha(p) == 0) continue;
      // Moves a channel a quarter of the way to 255: 0 becomes 63, 128 becomes 159 and 255 stays.
      // Transparent pixels were skipped above, so the band shows through them.
      auto blend = [](int c) { return (c * 3 + 255) / 4; };
      dc->SetPixel(at.x + x, at.y + y, RGB(blend(qRed(p)), blend(qGreen(p)), blend(qBlue(p))));
    }
}

void CImageMenu::DrawItemText(CDC* dc, const std::string& text, CRect r, bool disabled, COLORREF color) {
  size_t tab = text.find('\t');
  CString before(tab == std::string::npos ? text.c_str() : text.substr(0, tab).c_str());
  CString after(tab == std::string::npos ? "" : text.substr(tab + 1).c_str());
  auto draw = [&](CRect at, COLORREF c) {
    dc->SetTextColor(c);
    dc->DrawText(before, &at, DT_SINGLELINE | DT_VCENTER | DT_EXPANDTABS);
    if (tab != std::string::npos) dc->DrawText(after, &at, DT_SINGLELINE | DT_VCENTER | DT_EXPANDTABS | DT_RIGHT);
  };
  if (disabled) {
    // The white copy goes first, one pixel right and down, so that the grey text lies on top of
    // it.
    CRect shadow = r;
    shadow.OffsetRect(1, 1);
    draw(shadow, RGB(255, 255, 255));
    draw(r, m_crGrayText);
  } else {
    draw(r, color);
  }
}

BOOL CImageMenu::DrawItem(LPDRAWITEMSTRUCT dis) {
  if (!dis || dis->CtlType != ODT_MENU) return FALSE;
  if (!dis->itemData) return TRUE;
  const auto* record = reinterpret_cast<const ItemRecord*>(dis->itemData);
  CRect r(dis->rcItem);
  CMemoryDC mem(r.Width(), r.Height());
  if (!mem.IsValid()) return TRUE;
  // Shifting the origin lets the drawing below use the item's own coordinates although the bitmap
  // starts at its corner; the final BitBlt reads from the same coordinates.
  mem.SetWindowOrg(r.left, r.top);
  CFont* oldFont = m_menuFont.GetSafeHandle() ? mem.SelectObject(&m_menuFont) : nullptr;
  int oldMode = mem.SetBkMode(TRANSPARENT);
  // This needs the item's DC: WindowFromDC finds the popup through it, which a memory DC could not
  // provide.
  DrawMenuFrame(dis->hDC);
  CRect textArea(r.left + m_nGap + m_cxImage, r.top, r.right, r.bottom);
  if (dis->itemID == 0) {
    DrawBandAndBack(&mem, r);
    CRect line = textArea;
    // The height is made even so that two rows remain: 5 becomes 6, the inset is 2, and Draw3dRect
    // gets one dark row above one light row.
    if (line.Height() % 2) line.bottom += 1;
    int inset = line.Height() / 2 - 1;
    line.DeflateRect(3, inset, 0, inset);
    mem.Draw3dRect(&line, m_crGrayText, RGB(255, 255, 255));
  } else {
    MENUITEMINFO info;
    info.cbSize = sizeof info;
    info.fMask = MIIM_TYPE | MIIM_CHECKMARKS;
    info.dwTypeData = nullptr;
    info.cch = 0;
    info.fType = 0;
    info.hbmpChecked = nullptr;
    HMENU owner = reinterpret_cast<HMENU>(dis->hwndItem);
    bool radio = owner && GetMenuItemInfo(owner, dis->itemID, FALSE, &info) &&
                 ((info.fType & MFT_RADIOCHECK) || info.hbmpChecked);
    int image = radio ? 1 : 0;
    bool checked = (dis->itemState & ODS_CHECKED) != 0;
    bool disabled = (dis->itemState & ODS_GRAYED) != 0;
    bool selected = (dis->itemState & ODS_SELECTED) != 0;
    if (selected) {
      mem.FillSolidRect(&r, m_crSelBack);
      CBrush frame(m_crSelFrame);
      mem.FrameRect(&r, &frame);
    } else {
      DrawBandAndBack(&mem, r);
    }
    CPoint place(r.left + m_rcMargin.left, r.top + (r.Height() - m_cyImage) / 2);
    if (checked) DrawTick(&mem, image, place, disabled);
    // The 12 pixels kept free at the right are the same 12 that MeasureItem adds to the width;
    // change them together.
    CRect text(textArea.left + m_nGap / 2, textArea.top + m_rcMargin.top, textArea.right - (m_rcMargin.right + 12),
               textArea.bottom - m_rcMargin.bottom);
    DrawItemText(&mem, record->text, text, disabled, selected ? m_crTextSel : m_crText);
  }
  if (oldFont) mem.SelectObject(oldFont);
  mem.SetBkMode(oldMode);
  if (CDC* target = CDC::FromHandle(dis->hDC)) target->BitBlt(r.left, r.top, r.Width(), r.Height(), &mem, r.left, r.top, SRCCOPY);
  return TRUE;
}

void CImageMenu::DrawMenuFrame(HDC itemDC) {
  HWND popup = WindowFromDC(itemDC);
  CWnd* wnd = popup ? CWnd::FromHandle(popup) : nullptr;
  if (!wnd) return;
  CWindowDC dc(wnd);
  if (!dc.GetSafeHdc()) return;
  CRect window, client;
  wnd->GetWindowRect(&window);
  wnd->GetClientRect(&client);
  wnd->ClientToScreen(&client);
  // A window DC counts from the window's corner, not the screen's. For a window at (100, 200), a
  // client area at (103, 203) becomes (3, 3).
  client.OffsetRect(-window.left, -window.top);
  CRect f(0, 0, window.Width(), window.Height());
  dc.Draw3dRect(&f, 0xF9D5BF, 0xBE864B);
  f.DeflateRect(1, 1);
  dc.Draw3dRect(&f, 0xF5F3EF, 0xD8A997);
  f.DeflateRect(1, 1);
  dc.Draw3dRect(&f, 0xF5F3EF, 0xF9D5BF);
  f.DeflateRect(1, 1);
  // The client area is cut out so that the two fills below reach only the border and do not paint
  // over the items.
  dc.ExcludeClipRect(&client);
  int bandRight = client.left + m_nGap / 2 + m_cxImage + 4;
  dc.FillSolidRect(f.left, f.top, std::max(0, bandRight - f.left), f.Height(), m_crBand);
  dc.FillSolidRect(bandRight, f.top, std::max(0, f.right - bandRight), f.Height(), m_crBack);
}

void CImageMenu::UpdateMenuUI(CMenu* menu, CWnd* target) {
  if (!menu || !menu->m_hMenu || !target) return;
  int count = menu->GetMenuItemCount();
  for (int i = count - 1; i >= 0; --i) {
    if (CMenu* sub = menu->GetSubMenu(i)) {
      // An item with a submenu has no command of its own to update, so the walk goes into the
      // submenu instead.
      UpdateMenuUI(sub, target);
      continue;
    }
    UINT id = menu->GetMenuItemID(i);
    if (id == 0 || id == static_cast<UINT>(-1)) continue;
    CCmdUI state;
    state.m_nID = id;
    state.m_nIndex = static_cast<UINT>(i);
    state.m_nIndexMax = static_cast<UINT>(count);
    state.m_pMenu = menu;
    state.DoUpdate(target, TRUE);
  }
}
