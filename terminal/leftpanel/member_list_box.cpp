/*
 * Shows the meeting's members as owner-drawn rows and turns clicks, keys and menu choices on them
 * into commands. A row holds just the user id; name, role and states are read from the member
 * table at each paint or action, so the table must be written before a row is refreshed.
 * m_rowOrder mirrors the rows' sort keys, and both must change together. DrawItem records where
 * the icons lie, and the tool tip and the chairman's clicks are matched against these zones. The
 * menus work on m_dwClickedMember, which is set before they open.
 */
#include "member_list_box.h"

#include <algorithm>

#include "command_manager.h"
#include "focus_mark.h"
#include "left_panel_resources.h"
#include "log_writer.h"

namespace {

constexpr const char* kNormalBackground = "Skins\\UserListBox_User1.bmp";
constexpr const char* kOpenVideoBackground = "Skins\\UserListBox_User2.bmp";

// Where the icons of a row go.
constexpr int kRoleIconX = 5;
constexpr int kNameGap = 10;          // after the role icon
constexpr int kControlIconGap = 105;  // from the role icon's width
constexpr int kIconGap = 10;          // between the later icons
constexpr int kNameIconGap = 4;       // between the end of a cut name and the icon after it

// Background of a row whose picture could not be loaded.
constexpr COLORREF kPlainRowNormal = 0xF6E8D8;
constexpr COLORREF kPlainRowOpenVideo = 0xE0C8A8;

// The tool tip: its offset from the cursor and its size.
constexpr int kTipOffsetX = 8;
constexpr int kTipOffsetY = 15;
constexpr int kTipWidth = 90;
constexpr int kTipHeight = 20;

constexpr UINT kMemberUnknownMs = 5000;
constexpr WORD kExpelValue = 10;
// 33020 - 33001 + 1 = 20, the number of items in the device menu.
constexpr int kMaxVideoDevices = static_cast<int>(ID_VIDEO_DEVICE_LAST - ID_VIDEO_DEVICE_FIRST + 1);

// States 1 (applying) and 2 (granted) have an icon; 0 has none.
bool Active(BYTE state) { return state == 1 || state == 2; }

// Role 3 and unknown values get the listener's icon. RoleTip makes the same choice, so a new role
// needs a case in both.
UINT RoleIcon(BYTE role, bool open) {
  switch (role) {
    case 1: return open ? IDB_ROLE_CHAIR_OPEN : IDB_ROLE_CHAIR;
    case 2: return open ? IDB_ROLE_MEMBER_OPEN : IDB_ROLE_MEMBER;
    case 4: return open ? IDB_ROLE_PHONE_OPEN : IDB_ROLE_PHONE;
    default: return open ? IDB_ROLE_LISTENER_OPEN : IDB_ROLE_LISTENER;
  }
}

const char* RoleTip(BYTE role) {
  switch (role) {
    case 1: return "会议主持人";
    case 2: return "一般会议成员";
    case 4: return "电话用户";
    default: return "旁听成员";
  }
}

}  // namespace

// Registers the resources itself, so that its menus and icons load by id even when no panel was
// constructed before it.
CMemberListBox::CMemberListBox(CCommandManager& commands, CMemberTable& members, const LeftPanelLinks& links)
    : m_commands(commands), m_members(members), m_links(links) {
  RegisterLeftPanelResources();
  m_brBackground.CreateSolidBrush(kMemberListBrushColour);
}

// The window has to go while this is still a CMemberListBox: from the base destructor the virtual
// OnDestroy below would no longer be reached.
CMemberListBox::~CMemberListBox() {
  if (m_hWnd) DestroyWindow();
}

BOOL CMemberListBox::Create(CWnd* parent, UINT id) {
  // There is no LBS_SORT, because the position passed to InsertString, worked out by m_rowOrder,
  // must be kept.
  const DWORD style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_OWNERDRAWFIXED | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT;
  return CListBox::Create(style, CRect(0, 0, 10, 10), parent, id);
}

int CMemberListBox::OnCreate(LPCREATESTRUCT cs) {
  if (CListBox::OnCreate(cs) == -1) return -1;
  for (auto [bitmap, path] : {std::pair<CBitmap*, const char*>{&m_bmpNormal, kNormalBackground},
                              {&m_bmpOpenVideo, kOpenVideoBackground}}) {
    // A missing picture does not stop the creation: DrawItem fills the row with a plain colour
    // when the bitmap has no handle.
    if (!bitmap->LoadBitmap(path) && m_links.log)
      m_links.log->Log(1, "member list: cannot load %s; rows are painted plain", path);
  }
  // A popup window rather than a child, so the tip can reach beyond the list's edges. It stays
  // hidden until OnMouseMove has a text for it.
  m_tip.CreateEx(WS_EX_TOOLWINDOW, AfxRegisterWndClass(0), "", WS_POPUP, CRect(0, 0, kTipWidth, kTipHeight), this, 0);
  return 0;
}

void CMemberListBox::OnDestroy() {
  if (m_tip.m_hWnd) m_tip.DestroyWindow();
  CListBox::OnDestroy();
}

DWORD CMemberListBox::OwnId() const { return m_commands.GetLoginInfo().ownUserId; }
BYTE CMemberListBox::OwnRole() const { return m_commands.GetLoginInfo().ownRole; }

// ---- rows ---------------------------------------------------------------------------------------

void CMemberListBox::AddMember(DWORD userId) {
  if (!m_hWnd) return;
  MemberInfo info;
  // Users unknown to the table and hidden members get no row. An existing row is not looked for,
  // so a caller that wants to place a member anew removes it first, as OnMemberStateChanged does.
  if (!m_members.GetById(userId, &info) || m_members.IsHiddenMember(userId)) return;
  SyncRowOrder();
  MemberOrderKey key = MakeOrderKey(info);
  // Place only works out the position. The key is inserted after the list box has accepted the
  // row, so a failed InsertString leaves rows and keys equal in number.
  const int row = InsertString(static_cast<int>(m_rowOrder.Place(key)), "");
  if (row < 0) return;
  SetItemData(row, userId);
  m_rowOrder.Insert(static_cast<size_t>(row), std::move(key));
}

// Brings the keys in step with the rows before a method places or finds one. Equal counts are
// taken to mean in step, so code that adds or deletes a row here must do the same in m_rowOrder.
void CMemberListBox::SyncRowOrder() {
  m_rowOrder.SetOwnId(OwnId());
  const int count = GetCount();
  if (static_cast<size_t>(count) == m_rowOrder.Size()) return;
  // Rows came or went past this class: the keys are read again from the table.
  std::vector<MemberOrderKey> keys;
  for (int i = 0; i < count; ++i) {
    MemberInfo info;
    info.userId = static_cast<DWORD>(GetItemData(i));
    // The result is not checked on purpose of the count: a row whose member has left the table
    // still needs a key, or the sizes would differ again.
    m_members.GetById(info.userId, &info);
    keys.push_back(MakeOrderKey(info));
  }
  m_rowOrder.Assign(std::move(keys));
}

// Being const, it cannot rebuild the keys; when the counts differ it searches the rows' item data
// instead, which holds the user ids. Gives -1 without a window or a match.
int CMemberListBox::FindRow(DWORD userId) const {
  if (!m_hWnd) return -1;
  if (static_cast<size_t>(GetCount()) == m_rowOrder.Size()) return m_rowOrder.Find(userId);
  for (int i = 0, n = GetCount(); i < n; ++i)
    if (static_cast<DWORD>(GetItemData(i)) == userId) return i;
  return -1;
}

// Needs no table entry for the user, so a row can also be removed after its member has left the
// table. An id without a row is ignored.
void CMemberListBox::RemoveMember(DWORD userId) {
  if (!m_hWnd) return;
  SyncRowOrder();
  const int row = FindRow(userId);
  if (row < 0) return;
  DeleteString(static_cast<UINT>(row));
  m_rowOrder.Erase(static_cast<size_t>(row));
}

// Repaints the row where it stands. A change that may move it goes through OnMemberStateChanged
// instead.
void CMemberListBox::RefreshMember(DWORD userId) {
  if (!m_hWnd) return;
  SyncRowOrder();
  const int row = FindRow(userId);
  if (row < 0) return;
  // A change that did not move the row (the chairman's or the own user's states, a name or role
  // announced again) is what later placements compare with, as a reading of the table would be.
  MemberInfo info;
  if (m_members.GetById(userId, &info)) m_rowOrder.Update(static_cast<size_t>(row), MakeOrderKey(info));
  CRect r;
  GetItemRect(row, &r);
  // No erase is needed, because DrawItem covers the whole row with its background first; erasing
  // would only add flicker.
  InvalidateRect(&r, FALSE);
}

// Taking the row out and adding it again is what moves it to its new place. AddMember reads the
// table, so the new state must be there already; a member that is now hidden or gone just loses
// its row.
void CMemberListBox::OnMemberStateChanged(DWORD userId) {
  RemoveMember(userId);
  AddMember(userId);
}

void CMemberListBox::MeasureItem(LPMEASUREITEMSTRUCT mis) {
  CRect client;
  GetClientRect(&client);
  mis->itemHeight = kMemberRowHeight;
  mis->itemWidth = static_cast<UINT>(std::max(0, static_cast<int>(client.Width())));
}

// Returns the size drawn, from which DrawItem works out the next icon's place; an icon that fails
// to load counts as 0 wide. Black pixels are left transparent.
CSize CMemberListBox::DrawIcon(CDC* dc, UINT id, int x, int y) {
  CBitmap icon;
  if (!icon.LoadBitmap(id)) return CSize(0, 0);
  BITMAP bm{};
  icon.GetBitmap(&bm);
  CDC mem;
  mem.CreateCompatibleDC(dc);
  CBitmap* old = mem.SelectObject(&icon);
  dc->TransparentBlt(x, y, bm.bmWidth, bm.bmHeight, &mem, 0, 0, bm.bmWidth, bm.bmHeight, 0x000000);
  // The icon must be out of the memory DC before it is freed, as GDI does not delete a bitmap that
  // is still selected.
  mem.SelectObject(old);
  return CSize(bm.bmWidth, bm.bmHeight);
}

// Paints from back to front: background, icons, name, selection frame, focus mark. The zones it
// records are x ranges shared by the whole list: each row that draws an icon overwrites them, and
// a row without it leaves the old range. Whoever uses a zone must therefore check the member's own
// state as well.
void CMemberListBox::DrawItem(LPDRAWITEMSTRUCT dis) {
  MemberInfo m;
  // Item data 0 is no member. AddMember sets the user id only after InsertString, so a row may be
  // asked to paint before it has one.
  if (!dis || dis->itemData == 0 || !dis->hDC || !m_members.GetById(static_cast<DWORD>(dis->itemData), &m)) return;
  CDC* dc = CDC::FromHandle(dis->hDC);
  const CRect row(dis->rcItem);
  const bool open = m.videoState != 0;

  CBitmap& background = open ? m_bmpOpenVideo : m_bmpNormal;
  if (background.GetSafeHandle()) {
    BITMAP bm{};
    background.GetBitmap(&bm);
    CDC mem;
    mem.CreateCompatibleDC(dc);
    CBitmap* old = mem.SelectObject(&background);
    dc->StretchBlt(row.left, row.top, row.Width(), row.Height(), &mem, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
    mem.SelectObject(old);
  } else {
    dc->FillSolidRect(&row, open ? kPlainRowOpenVideo : kPlainRowNormal);
  }

  // Every icon of the row shares the role icon's y.
  CBitmap roleBitmap;
  const UINT roleId = RoleIcon(m.role, open);
  CSize role(0, 0);
  // Loaded here for its size alone, since y has to be known before the first icon is drawn;
  // DrawIcon loads it again.
  if (roleBitmap.LoadBitmap(roleId)) {
    BITMAP bm{};
    roleBitmap.GetBitmap(&bm);
    role = CSize(bm.bmWidth, bm.bmHeight);
  }
  const int y = row.top + (kMemberRowHeight - role.cy) / 2;
  DrawIcon(dc, roleId, kRoleIconX, y);
  m_roleZone = {kRoleIconX, kRoleIconX + static_cast<int>(role.cx)};

  // Width of the icon drawn last. An icon that is absent leaves it unchanged, so its place stays
  // reserved and the columns line up. With icons 16 wide, control is at 16 + 105 = 121, floor at
  // 121 + 16 + 10 = 147 and video at 173, whether or not the ones before are drawn.
  int lastWidth = role.cx;
  int firstIconX = row.right;  // where the name must end: the first icon drawn after it
  const int controlX = role.cx + kControlIconGap;
  if (Active(m.dataControlState)) {
    const bool granted = m.dataControlState == 2;
    const UINT id = granted ? (open ? IDB_CONTROL_GRANTED_OPEN : IDB_CONTROL_GRANTED)
                            : (open ? IDB_CONTROL_APPLYING_OPEN : IDB_CONTROL_APPLYING);
    lastWidth = DrawIcon(dc, id, controlX, y).cx;
    m_controlZone = {controlX, controlX + lastWidth};
    firstIconX = std::min(firstIconX, controlX);
  }
  const int floorX = controlX + lastWidth + kIconGap;
  if (Active(m.floorState)) {
    const bool granted = m.floorState == 2;
    const UINT id = granted ? (open ? IDB_FLOOR_GRANTED_OPEN : IDB_FLOOR_GRANTED)
                            : (open ? IDB_FLOOR_APPLYING_OPEN : IDB_FLOOR_APPLYING);
    lastWidth = DrawIcon(dc, id, floorX, y).cx;
    m_floorZone = {floorX, floorX + lastWidth};
    firstIconX = std::min(firstIconX, floorX);
  }
  const int videoX = floorX + lastWidth + kIconGap;
  UINT videoIcon = 0;
  // A broadcast comes before plain video, so a member has one video icon at most.
  if (m.videoBroadcast) videoIcon = open ? IDB_VIDEO_BROADCAST_OPEN : IDB_VIDEO_BROADCAST;
  else if (m.hasVideo) videoIcon = open ? IDB_VIDEO_OPEN : IDB_VIDEO;
  if (videoIcon) {
    m_videoZone = {videoX, videoX + static_cast<int>(DrawIcon(dc, videoIcon, videoX, y).cx)};
    firstIconX = std::min(firstIconX, videoX);
  }

  // The name, cut with an ellipsis where it would run under the row's first icon.
  CGdiObject* oldFont = dc->SelectStockObject(DEFAULT_GUI_FONT);
  const COLORREF oldText = dc->SetTextColor(0x000000);
  const int oldMode = dc->SetBkMode(TRANSPARENT);
  // With a role icon 16 wide the name starts at 26; if the first icon after it is at 121, it ends
  // at 117. The maximum keeps the rectangle from turning inside out in a very narrow row.
  CRect nameRect(role.cx + kNameGap, row.top, std::max<int>(role.cx + kNameGap, firstIconX - kNameIconGap), row.bottom);
  // DT_NOPREFIX keeps an ampersand in a name from being drawn as an underline.
  dc->DrawText(m.name.c_str(), -1, &nameRect, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX | DT_END_ELLIPSIS);
  dc->SetBkMode(oldMode);
  dc->SetTextColor(oldText);
  dc->SelectObject(oldFont);

  // Only a frame, with a hollow brush, so that background and icons stay visible in the selected
  // row.
  if (dis->itemState & ODS_SELECTED) {
    CPen pen(PS_SOLID, 1, kMemberRowSelectionColour);
    CPen* oldPen = dc->SelectObject(&pen);
    CGdiObject* oldBrush = dc->SelectStockObject(HOLLOW_BRUSH);
    dc->Rectangle(row.left, row.top, row.right, row.bottom);
    dc->SelectObject(oldBrush);
    dc->SelectObject(oldPen);
  }
  // The row the keyboard is on while the list has it: inside the selection's frame.
  if (dis->itemState & ODS_FOCUS) DrawFocusMark(dc, row, 1);
}

// The colour request that goes to the parent is answered here by the list itself, for the area
// below the last row. The brush is a member because Windows goes on using it after the call
// returns.
BOOL CMemberListBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_CTLCOLORLISTBOX) {
    if (CDC* dc = CDC::FromHandle(reinterpret_cast<HDC>(wParam))) dc->SetBkColor(kMemberListBackColour);
    if (result) *result = reinterpret_cast<LRESULT>(static_cast<HBRUSH>(m_brBackground));
    return TRUE;
  }
  return CListBox::OnChildNotify(message, wParam, lParam, result);
}

// ---- mouse and keys -----------------------------------------------------------------------------

int CMemberListBox::RowAt(CPoint point) const {
  // Tests the real row rectangles, so a point below the last row gives -1 and a click there does
  // not act on the nearest member.
  for (int i = 0, n = GetCount(); i < n; ++i) {
    CRect r;
    if (GetItemRect(i, &r) != LB_ERR && r.PtInRect(point)) return i;
  }
  return -1;
}

std::string CMemberListBox::TipTextAt(CPoint point) {
  const int row = RowAt(point);
  MemberInfo m;
  if (row < 0 || !m_members.GetById(static_cast<DWORD>(GetItemData(row)), &m)) return "";
  // The tests run from left to right and a later one replaces the text, so the later zone wins
  // where two overlap. State 0 gives an empty text, which hides the tip over an icon this row does
  // not have.
  std::string text;
  if (m_roleZone.Contains(point.x)) text = RoleTip(m.role);
  if (m_controlZone.Contains(point.x))
    text = m.dataControlState == 1 ? "正在申请控制权" : m.dataControlState == 2 ? "数据控制权" : "";
  if (m_floorZone.Contains(point.x))
    text = m.floorState == 1 ? "正在申请发言权" : m.floorState == 2 ? "发言权" : "";
  if (m_videoZone.Contains(point.x)) text = m.videoBroadcast ? "视频广播中" : m.hasVideo ? "视频" : "";
  return text;
}

void CMemberListBox::OnMouseMove(UINT flags, CPoint point) {
  // A TME_LEAVE request is used up by one WM_MOUSELEAVE; OnMouseLeave clears the flag so that the
  // next move asks again.
  if (!m_bTracking) {
    TRACKMOUSEEVENT tme;
    tme.dwFlags = TME_LEAVE;
    tme.hwndTrack = m_hWnd;
    TrackMouseEvent(&tme);
    m_bTracking = TRUE;
  }
  if (m_tip.m_hWnd) {
    const std::string text = TipTextAt(point);
    if (text.empty()) {
      if (m_tip.IsWindowVisible()) m_tip.ShowWindow(SW_HIDE);
    } else {
      CPoint screen = point;
      ClientToScreen(&screen);
      m_tip.m_strText = text.c_str();
      m_tip.SetWindowPos(nullptr, screen.x + kTipOffsetX, screen.y + kTipOffsetY, kTipWidth, kTipHeight,
                         SWP_NOZORDER | SWP_NOACTIVATE);
      // Shown without activation, like the move above, so the keyboard focus stays where it is.
      m_tip.ShowWindow(SW_SHOWNOACTIVATE);
      m_tip.Invalidate();
    }
  }
  CListBox::OnMouseMove(flags, point);
}

void CMemberListBox::OnMouseLeave() {
  m_bTracking = FALSE;
  if (m_tip.m_hWnd) m_tip.ShowWindow(SW_HIDE);
  CListBox::OnMouseLeave();
}

void CMemberListBox::OnLButtonDown(UINT flags, CPoint point) {
  const int row = RowAt(point);
  if (row >= 0) OnLeftClickRow(row, point);
  // The row's action calls out to the host, the video wall and the command channel, so the window
  // is tested again before the base class uses it.
  if (m_hWnd) CListBox::OnLButtonDown(flags, point);
}

void CMemberListBox::OnLeftClickRow(int row, CPoint point) {
  const DWORD id = static_cast<DWORD>(GetItemData(row));
  // Only the chairman (role 1) has icons that act; for everybody else a click anywhere in the row
  // toggles the video.
  if (OwnRole() != 1) {
    ToggleMemberVideo(id);
    return;
  }
  MemberInfo m;
  if (!m_members.GetById(id, &m)) {
    ToggleMemberVideo(id);  // tells the user the member is gone
    return;
  }
  if (m_controlZone.Contains(point.x)) {
    // A holder loses control (0) and an applicant gets it (1); the floor icon below works the same
    // way.
    if (m.dataControlState == 2) m_commands.GrantDataControl(id, 0);
    else if (m.dataControlState == 1) m_commands.GrantDataControl(id, 1);
    return;  // state 0: a zone recorded from another row
  }
  // Without audio the click is not used up here and goes on to the video tests.
  if (m_floorZone.Contains(point.x) && m.hasAudio) {
    if (m.floorState == 2) m_commands.GrantFloor(id, 0);
    else if (m.floorState == 1) m_commands.GrantFloor(id, 1);
    return;
  }
  if (m_videoZone.Contains(point.x) && m.hasVideo) {
    m_commands.BroadcastVideo(id, m.videoBroadcast ? 0 : 1);
    return;
  }
  ToggleMemberVideo(id);
}

// Takes Enter and Right before the dialog does, which would swallow Enter. Without a selected row
// both keys take the usual route.
BOOL CMemberListBox::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && msg->hwnd == m_hWnd && (msg->wParam == VK_RETURN || msg->wParam == VK_RIGHT)) {
    const int sel = GetCurSel();
    if (sel >= 0) {
      const DWORD id = static_cast<DWORD>(GetItemData(sel));
      if (msg->wParam == VK_RETURN) {
        // In meeting mode 2 the chairman's Enter switches the member's broadcast; otherwise Enter
        // toggles the video as a click does.
        if (OwnRole() == 1 && m_commands.GetLoginInfo().meetingMode == 2) {
          // BroadcastVideo works on the clicked member, not on the selection, so the id must be
          // set first.
          m_dwClickedMember = id;
          BroadcastVideo();
        } else {
          ToggleMemberVideo(id);
        }
      } else {
        CRect r;
        GetItemRect(sel, &r);
        // The point must lie inside the row, as ShowMemberMenu finds the row again from it: a
        // right edge of 200 and a top of 40 give (195, 41).
        CPoint p(r.right - 5, r.top + 1);
        ClientToScreen(&p);
        ShowMemberMenu(p.x, p.y);
      }
      return TRUE;
    }
  }
  return CListBox::PreTranslateMessage(msg);
}

// ---- video ----------------------------------------------------------------------------------------

void CMemberListBox::ToggleMemberVideo(DWORD userId) {
  const DWORD own = OwnId();
  const bool self = userId == own;
  const BYTE ownRole = OwnRole();
  MemberInfo m;
  if (!m_members.GetById(userId, &m)) {
    if (m_links.host) m_links.host->ShowTimedMessage(IDS_MEMBER_UNKNOWN, kMemberUnknownMs);
    return;
  }
  // The checks from here on decide who may toggle. The chairman passes them all, and a user's own
  // video is held back only when there is none.
  if (!m.hasVideo) return;
  // Other users may open someone else's video in meeting mode 0 only, and not while it is being
  // broadcast.
  if (ownRole != 1 && !self) {
    if (m_commands.GetLoginInfo().meetingMode != 0) return;
    if (m.videoBroadcast) {
      if (m_links.host) m_links.host->ShowTimedMessage(IDS_VIDEO_BROADCAST, kMemberUnknownMs);
      return;
    }
  }
  // A listener (role 3) can toggle just the own video.
  if (ownRole == 3 && !self) return;
  IVideoWall* wall = m_links.panes.videoWall;
  BYTE state = m.videoState;
  if (state == 0) {
    // The wall comes first: if there is none or it refuses, no OpenVideo is sent and the state
    // stays 0.
    if (wall && wall->AddVideo(m.name, userId)) {
      if (!self) m_commands.OpenVideo(userId);
      // State 2 marks the own video and 1 another member's. The own one is local, so neither
      // opening nor closing it sends a command.
      state = self ? 2 : 1;
    }
  } else {
    if (wall) wall->RemoveVideo(userId);
    if (!self) m_commands.CloseVideo(userId);
    state = 0;
  }
  m_members.SetVideoState(userId, state);
  RefreshMember(userId);
}

// ---- menus ----------------------------------------------------------------------------------------

void CMemberListBox::OnContextMenu(CWnd*, CPoint screenPoint) { ShowMemberMenu(screenPoint.x, screenPoint.y); }

void CMemberListBox::ShowMemberMenu(int x, int y) {
  CPoint p(x, y);
  ScreenToClient(&p);
  const int row = RowAt(p);
  if (row < 0) return;
  // The menu's command arrives later through OnCommand, which has no row, so the member is
  // remembered here.
  m_dwClickedMember = static_cast<DWORD>(GetItemData(row));
  // The chairman's own row gets the chair menu, too.
  if (m_dwClickedMember == OwnId() && OwnRole() != 1) ShowOwnMenu(x, y);
  else ShowChairMenu(x, y);
}

void CMemberListBox::ShowOwnMenu(int x, int y) {
  const DWORD own = OwnId();
  BYTE floor = 0, control = 0;
  if (!m_members.GetFloorState(own, &floor) || !m_members.GetDataControlState(own, &control)) return;
  if (OwnRole() == 3) return;
  const bool audio = m_members.HasAudio(own) != 0;
  CMenu menu;
  if (!menu.LoadMenu(IDR_MENU_REQUEST)) return;
  CMenu* popup = menu.GetSubMenu(0);
  if (!popup) return;
  auto grey = [popup](UINT id, bool greyed) { popup->EnableMenuItem(id, MF_BYCOMMAND | (greyed ? MF_GRAYED : MF_ENABLED)); };
  // An application still pending (state 1) leaves the request item enabled; only a floor already
  // held greys it and enables the release item.
  grey(ID_REQUEST_FLOOR, !audio || floor == 2);
  grey(ID_RELEASE_FLOOR, !audio || floor != 2);
  grey(ID_REQUEST_CONTROL, control == 2);
  grey(ID_RELEASE_CONTROL, control != 2);
  // The frame handles this menu's commands; the list's parent stands in when the host names no
  // window.
  CWnd* owner = m_links.host ? m_links.host->MenuOwner() : nullptr;
  popup->TrackPopupMenu(TPM_LEFTALIGN, x, y, owner ? owner : GetParent());
}

void CMemberListBox::ShowChairMenu(int x, int y) {
  const DWORD own = OwnId();
  const bool chair = OwnRole() == 1;
  DWORD holder = 0;
  // Besides the chairman, the member who holds data control may open this menu.
  if (!chair && !(m_members.FindDataControlHolder(&holder) && holder == own)) return;
  MemberInfo m;
  if (!m_members.GetById(m_dwClickedMember, &m)) return;
  CMenu menu;
  if (!menu.LoadMenu(IDR_MENU_CHAIR)) return;
  CMenu* popup = menu.GetSubMenu(0);
  if (!popup) return;
  // Writes both the enabled and the ticked state for each item, so nothing depends on how the menu
  // was loaded.
  auto set = [popup](UINT id, bool greyed, bool ticked) {
    popup->EnableMenuItem(id, MF_BYCOMMAND | (greyed ? MF_GRAYED : MF_ENABLED));
    popup->CheckMenuItem(id, MF_BYCOMMAND | (ticked ? MF_CHECKED : MF_UNCHECKED));
  };
  const bool self = m_dwClickedMember == own;
  set(ID_GRANT_FLOOR, !m.hasAudio, m.floorState == 2);
  set(ID_GRANT_CONTROL, m.role == 4, m.dataControlState == 2);
  set(ID_BROADCAST_VIDEO, !m.hasVideo, m.videoBroadcast != 0);
  set(ID_BROADCAST_AV, !m.hasVideo && !m.hasAudio, false);
  set(ID_EXPEL, self, false);
  set(ID_REMOTE_SETTINGS, !chair || self, false);
  set(ID_VIDEO_POLLING, false, m_links.host && m_links.host->IsVideoPolling());
  // The member's video devices, when there is a choice: only the chairman may switch them.
  if (chair && m.videoDeviceCount > 1) {
    CMenu devices;
    if (devices.LoadMenu(IDR_MENU_VIDEO_DEVICE)) {
      CMenu* list = devices.GetSubMenu(0);
      // A member with 3 devices keeps items 0 to 2: the loop deletes position 3 until three items
      // are left. More than 20 devices are cut to 20.
      const int count = std::min<int>(m.videoDeviceCount, kMaxVideoDevices);
      while (list && list->GetMenuItemCount() > count) list->DeleteMenu(static_cast<UINT>(count), MF_BYPOSITION);
      if (list) {
        list->CheckMenuItem(ID_VIDEO_DEVICE_FIRST + m.videoDeviceIndex, MF_BYCOMMAND | MF_CHECKED);
        // The chair menu takes the list over (its handle is freed with the menu).
        HMENU handle = list->m_hMenu;
        // RemoveMenu detaches the popup without destroying it, unlike DeleteMenu. Were it left in
        // place, it would be destroyed with `devices` at the end of this block while the chair
        // menu still showed it.
        devices.RemoveMenu(0, MF_BYPOSITION);
        popup->AppendMenu(MF_SEPARATOR);
        popup->AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(handle), "视频设备");
      }
    }
  }
  // The list is the owner, so the commands come to OnCommand and the popup's draw and measure
  // messages to WindowProc.
  popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, x, y, this);
}

// Has m_imageMenu convert a popup as it opens, submenus included, and restore it as it closes.
// Draw and measure requests are taken only for menu items; the rest go to the base class.
LRESULT CMemberListBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITMENUPOPUP:
      m_imageMenu.ConvertMenu(CMenu::FromHandle(reinterpret_cast<HMENU>(wParam)));
      return 0;
    case WM_UNINITMENUPOPUP:
      m_imageMenu.RestoreMenu(reinterpret_cast<HMENU>(wParam));
      return 0;
    case WM_DRAWITEM: {
      auto* dis = reinterpret_cast<LPDRAWITEMSTRUCT>(lParam);
      if (dis && dis->CtlType == ODT_MENU && m_imageMenu.DrawItem(dis)) return TRUE;
      break;
    }
    case WM_MEASUREITEM: {
      auto* mis = reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam);
      if (mis && mis->CtlType == ODT_MENU && m_imageMenu.MeasureItem(mis)) return TRUE;
      break;
    }
    default: break;
  }
  return CListBox::WindowProc(message, wParam, lParam);
}

BOOL CMemberListBox::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  // Tested before the single commands: 33003 gives index 2, while 33021, just past the range, is
  // already the floor command.
  if (id >= ID_VIDEO_DEVICE_FIRST && id <= ID_VIDEO_DEVICE_LAST) {
    SelectVideoDevice(static_cast<int>(id - ID_VIDEO_DEVICE_FIRST));
    return TRUE;
  }
  switch (id) {
    case ID_GRANT_FLOOR: GrantFloor(); return TRUE;
    case ID_GRANT_CONTROL: GrantDataControl(); return TRUE;
    case ID_BROADCAST_VIDEO: BroadcastVideo(); return TRUE;
    case ID_BROADCAST_AV: BroadcastVideoAndAudio(); return TRUE;
    case ID_EXPEL: ExpelMember(); return TRUE;
    case ID_REMOTE_SETTINGS:
      if (m_dwClickedMember != 0 && m_links.host) m_links.host->OpenRemoteSettings(m_dwClickedMember);
      return TRUE;
    case ID_VIDEO_POLLING:
      if (m_links.host) m_links.host->ToggleVideoPolling();
      return TRUE;
    default: return CListBox::OnCommand(wParam, lParam);
  }
}

void CMemberListBox::GrantFloor() {
  MemberInfo m;
  // The table is read again because the member may have left or changed state while the menu was
  // open.
  if (!m_members.GetById(m_dwClickedMember, &m) || !m.hasAudio || m.role == 3) return;
  m_commands.GrantFloor(m_dwClickedMember, m.floorState == 2 ? 0 : 1);
}

void CMemberListBox::GrantDataControl() {
  MemberInfo m;
  // Listeners (3) and telephone users (4) cannot be given data control.
  if (!m_members.GetById(m_dwClickedMember, &m) || m.role == 3 || m.role == 4) return;
  m_commands.GrantDataControl(m_dwClickedMember, m.dataControlState == 2 ? 0 : 1);
}

void CMemberListBox::BroadcastVideo() {
  MemberInfo m;
  if (!m_members.GetById(m_dwClickedMember, &m) || !m.hasVideo) return;
  m_commands.BroadcastVideo(m_dwClickedMember, m.videoBroadcast ? 0 : 1);
}

void CMemberListBox::BroadcastVideoAndAudio() {
  MemberInfo m;
  if (!m_members.GetById(m_dwClickedMember, &m) || m.role == 3) return;
  // Only ever grants: a floor or a broadcast already given stays.
  if (m.hasAudio && m.floorState != 2) m_commands.GrantFloor(m_dwClickedMember, 1);
  if (!m.videoBroadcast && m.hasVideo) m_commands.BroadcastVideo(m_dwClickedMember, 1);
}

void CMemberListBox::ExpelMember() {
  // The menu greys this item on the own row; the check holds for any other way the command
  // arrives.
  if (m_dwClickedMember == OwnId()) return;
  m_commands.ExpelMember(m_dwClickedMember, kExpelValue);
}

void CMemberListBox::SelectVideoDevice(int index) {
  if (OwnRole() != 1) return;
  const DWORD own = OwnId();
  // For another member only the request is sent; the table is left alone here. The rest of the
  // method is for the own device.
  if (m_dwClickedMember != own) {
    m_commands.SwitchMemberVideoDevice(m_dwClickedMember, static_cast<BYTE>(index));
    return;
  }
  ILocalDevices* devices = m_links.panes.devices;
  // When the switch fails nothing is reported and the table keeps the old device.
  if (!devices || !devices->SwitchCaptureDevice(index)) return;
  // Read after the switch, so that the report and the table describe the device now in use.
  const BYTE hasVideo = devices->HasVideo(), hasAudio = devices->HasAudio(), count = devices->VideoDeviceCount();
  m_commands.ReportDeviceInfo(hasVideo, hasAudio, count, static_cast<BYTE>(index));
  m_members.SetHasVideo(own, hasVideo);
  m_members.SetHasAudio(own, hasAudio);
  m_members.SetVideoDeviceCount(own, count);
  m_members.SetVideoDeviceIndex(own, static_cast<BYTE>(index));
  BYTE state = 0;
  // The new device may have no video: an own picture still open is then taken off the wall, and
  // its open and broadcast states are cleared before the row is repainted.
  if (!hasVideo && m_members.GetVideoState(own, &state) && (state == 1 || state == 2)) {
    if (m_links.panes.videoWall) m_links.panes.videoWall->RemoveVideo(own);
    m_members.SetVideoState(own, 0);
    m_members.SetVideoBroadcast(own, 0);
  }
  RefreshMember(own);
}
