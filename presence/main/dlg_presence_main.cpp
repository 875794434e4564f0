/*
 * Runs lobby's main panel: a tree of groups and members, a tray icon and menus that turn a choice
 * into an invitation, a terminal start or a conversation. OnInitDialog attaches the task queue and
 * builds the controls before it starts the receive thread, so received events find a finished
 * window. Tasks from the queue run one for each WM_PRESENCE_TASK. The client's group table is read
 * under LockData, with names and topics copied out before a window opens. A received text goes to
 * its sender's open conversation, a new one or the backlog, which drains as conversations close.
 */
#include "dlg_presence_main.h"

#include <QPainter>
#include <cstdio>

#include "dlg_invite_users.h"
#include "dlg_meeting_topic.h"
#include "dlg_presence_msgbox.h"
#include "dlg_presence_settings.h"
#include "presence_skin.h"
#include "presence_templates.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr int kButtonSize = 18;
constexpr int kPictureX = 10, kPictureY = 37, kPictureSize = 80;
constexpr int kImageWidth = 21;
constexpr int kImageHeight = 26;
constexpr int kMenuOffsetX = 20;
constexpr int kMenuOffsetY = 10;

// Template 102, in dialog units (1.5 pixels); the set-up places the window and its controls in
// pixels.
const DialogTemplate& MainTemplate() {
  // Static because the dialog keeps a pointer to it. At 1.5 pixels a unit, 165 x 407 comes to
  // 247.5 x 610.5, close to the 247 x 611 that OnInitDialog sets.
  static const DialogTemplate t{
      IDD_PRESENCE_MAIN, 0, 0, 165, 407, WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | DS_SETFONT,
      WS_EX_TOPMOST | WS_EX_APPWINDOW, kTextLobbyTitle, "宋体", 9,
      {
          {"Button", IDC_PRESENCE_MINIMIZE, "", 135, 4, 12, 12, kChild | BS_OWNERDRAW},
          {"Button", IDC_PRESENCE_CLOSE, "", 149, 4, 12, 12, kChild | BS_OWNERDRAW},
          {"Static", IDC_USER_PICTURE, "", 7, 25, 53, 53, kChild},
          {"SysTreeView32", IDC_USER_TREE, "", 3, 81, 159, 320, kChild | WS_TABSTOP | TVS_SHOWSELALWAYS | TVS_NOHSCROLL},
      }};
  return t;
}

}  // namespace

HICON LobbyIcon() {
  // Drawn on the first call and then reused; callers share the one handle, so none of them may
  // destroy it.
  static HICON icon = [] {
    QImage img(32, 32, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 50, 90), 1.5));
    const QColor colours[] = {QColor(60, 170, 80), QColor(250, 200, 90)};
    // Two figures, the second overlapping the first: the heads start at (7, 3) and (17, 7), and
    // the bodies span rows 13 to 27 and 17 to 28.
    for (int k = 0; k < 2; ++k) {
      int x = k == 0 ? 3 : 13;
      p.setBrush(colours[k]);
      p.drawEllipse(QRectF(x + 4, 3 + k * 4, 9, 9));
      p.drawRoundedRect(QRectF(x, 13 + k * 4, 17, 14 - k * 3), 4, 4);
    }
    // Painting has to end before the image is turned into an icon.
    p.end();
    return CreateIconFromImage(img);
  }();
  return icon;
}

CDlgPresenceMain::CDlgPresenceMain(CPresenceApp& app, CPresenceTaskQueue* queue, CWnd* parent)
    : CDialog(IDD_PRESENCE_MAIN, parent), m_app(app), m_client(app.GetClient()), m_queue(queue) {
  m_lpDialogTemplate = &MainTemplate();
  m_brBack.CreateSolidBrush(kTreeBackColour);
}

CDlgPresenceMain::~CDlgPresenceMain() {
  // The buttons hold the raw handle of m_bmpBack. Members are destroyed in reverse order of
  // declaration, so that bitmap goes before the buttons do; they have to let go of it first.
  m_btnMinimize.SetBackground(nullptr, 0, 0);
  m_btnClose.SetBackground(nullptr, 0, 0);
  // Done here rather than left to the base class: once this destructor has finished, virtual calls
  // no longer reach this class's OnDestroy.
  if (m_hWnd) DestroyWindow();
}

void CDlgPresenceMain::AddImage(const char* skinPath) {
  CBitmap bitmap;
  if (HBITMAP loaded = LoadPresenceBitmap(skinPath)) {
    bitmap.Attach(loaded);
  } else {
    // A missing picture keeps its place, so the indices of the others stay right.
    CClientDC screen(this);
    bitmap.CreateCompatibleBitmap(&screen, kImageWidth, kImageHeight);
    CDC mem;
    mem.CreateCompatibleDC(&screen);
    CBitmap* old = mem.SelectObject(&bitmap);
    CRect all(0, 0, kImageWidth, kImageHeight);
    mem.FillSolidRect(&all, kTreeBackColour);
    // The bitmap has to leave the memory DC before the image list reads it, as a bitmap selected
    // into a DC is not free for other use.
    mem.SelectObject(old);
  }
  // The tree's colour is also the mask colour, so those pixels turn transparent and a placeholder
  // filled with it shows as a blank. The list takes a copy; the local bitmap is freed on return.
  m_images.Add(&bitmap, kTreeBackColour);
}

BOOL CDlgPresenceMain::OnInitDialog() {
  CDialog::OnInitDialog();
  // Comes before the receive thread starts, so that its first task already has a window to be
  // posted to.
  if (m_queue) m_queue->Attach(m_hWnd);
  // 1. Icons and title.
  m_hIcon = LobbyIcon();
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);
  SetWindowText(kTextLobbyTitle);

  // 2. Place: at the right edge of the work area; the tree below the user panel.
  CRect work;
  SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  // With a work area ending at 1920 the panel starts at x = 1653 and ends at 1900, 20 pixels short
  // of the edge.
  MoveWindow(work.right - kMainRightMargin, kMainTop, kMainWidth, kMainHeight);
  CRect client;
  GetClientRect(&client);
  m_tree.SubclassDlgItem(IDC_USER_TREE, this);
  // In a client area of 247 x 611 the tree becomes 239 x 481, which leaves 4 pixels on either side
  // and 8 below.
  m_tree.MoveWindow(client.left + 4, client.top + 122, client.Width() - 8, client.Height() - 130);

  // 3. The tree's colour (it has no horizontal scroll bar).
  m_tree.SetBkColor(kTreeBackColour);

  // 4. Picture, caption buttons, background.
  m_bmpBack.Attach(LoadPresenceBitmap(kSkinBack));
  m_picture.SubclassDlgItem(IDC_USER_PICTURE, this);
  m_picture.MoveWindow(kPictureX, kPictureY, kPictureSize, kPictureSize);
  m_picture.SetBitmap(kSkinUser);
  // With a client width of 247, minimise lands at x = 203 and close at 223, 2 pixels apart. The
  // entries refer to the member buttons themselves, so the loop sets up the real ones.
  struct {
    CHoverFileButton& button;
    int id;
    int x;
    const char *normal, *down, *hover;
  } buttons[] = {
      {m_btnMinimize, IDC_PRESENCE_MINIMIZE, client.right - 2 * kButtonSize - 8, kSkinMinNormal, kSkinMinDown, kSkinMinHover},
      {m_btnClose, IDC_PRESENCE_CLOSE, client.right - kButtonSize - 6, kSkinCloseNormal, kSkinCloseDown, kSkinCloseHover},
  };
  for (auto& b : buttons) {
    b.button.LoadBitmaps(b.normal, b.down, b.hover);
    b.button.SubclassDlgItem(b.id, this);
    b.button.MoveWindow(b.x, 6, kButtonSize, kButtonSize);
    // Each button learns where it lies on the surface bitmap. The handle is only lent and is null
    // when the skin file did not load.
    b.button.SetBackground(static_cast<HBITMAP>(m_bmpBack.m_hObject), b.x, 6);
  }

  // 5. The tray icon.
  NOTIFYICONDATA nid;
  nid.hWnd = m_hWnd;
  nid.uID = kTrayIconId;
  nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  nid.uCallbackMessage = WM_PRESENCE_NOTIFY;
  nid.hIcon = m_hIcon;
  std::snprintf(nid.szTip, sizeof nid.szTip, "%s", kTextLobbyTitle);
  // The outcome is kept because it decides whether closing hides or minimises, whether the hide
  // timer runs and whether OnDestroy has an icon to remove.
  m_bTrayIcon = Shell_NotifyIcon(NIM_ADD, &nid) != FALSE;
  if (!m_bTrayIcon) PresenceLog().Print("No notification area: the main window minimises instead of hiding");

  // 6. Topmost comes with the template's extended style. 7. The image list and row height.
  m_tree.SetItemHeight(20);
  m_images.Create(kImageWidth, kImageHeight, ILC_COLOR32 | ILC_MASK, 5, 0);
  // The order fixes the picture indices: the folders get 0 and 1, the roles 2 to 4. Moving an
  // entry would change the pictures shown in the tree.
  for (const char* skin : {kSkinFolderLeft, kSkinFolderDown, kSkinRole1, kSkinRole2, kSkinRole3}) AddImage(skin);
  m_tree.SetImageList(&m_images, TVSIL_NORMAL);
  m_tree.SetItemHeight(kTreeItemHeight);

  // 8. The hand-over of the sign-in with the terminal. 9. The receive thread and the timer.
  m_app.HandOverAtMainWindow();
  // If the thread cannot start, nothing would read the connection, so it is closed; the window
  // itself stays open, and the hide timer is not set.
  if (m_client.StartThread()) {
    if (m_bTrayIcon) SetTimer(kHideTimer, kHidePeriod);
  } else {
    PresenceLog().Print("The presence receive thread did not start; the connection is closed");
    m_client.Disconnect();
  }
  return TRUE;
}

void CDlgPresenceMain::PaintBackground(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  if (m_bmpBack.m_hObject) {
    CSize size = m_bmpBack.GetBitmapDimension();
    CDC mem;
    mem.CreateCompatibleDC(dc);
    CBitmap* old = mem.SelectObject(&m_bmpBack);
    // The picture is copied at its own size from the top left corner, without stretching.
    dc->BitBlt(0, 0, size.cx, size.cy, &mem, 0, 0, SRCCOPY);
    // The old bitmap goes back before mem is destroyed, so that m_bmpBack is not left selected in
    // a dying DC.
    mem.SelectObject(old);
  } else {
    dc->FillSolidRect(&client, kTreeBackColour);
  }
  CFont* font = CFont::FromHandle(static_cast<HFONT>(GetStockObject(SYSTEM_FIXED_FONT)));
  CFont* oldFont = font ? dc->SelectObject(font) : nullptr;
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(RGB(255, 255, 255));
  // The name is fetched at each repaint, and the transparent mode set above lets the surface show
  // between the letters.
  dc->TextOut(kNameX, kNameY, CString(m_client.GetOwnUser().name.c_str()));
  if (oldFont) dc->SelectObject(oldFont);
}

BOOL CDlgPresenceMain::OnEraseBkgnd(CDC* dc) {
  PaintBackground(dc);
  // TRUE reports the background as erased, so no default brush is painted over the picture.
  return TRUE;
}

HBRUSH CDlgPresenceMain::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  if (ctlColor == CTLCOLOR_STATIC || ctlColor == CTLCOLOR_DLG) {
    dc->SetBkColor(kTreeBackColour);
    // The brush stays owned by the dialog. It matches the text background set above, so a label
    // does not stand out as a box.
    return static_cast<HBRUSH>(m_brBack);
  }
  return CDialog::OnCtlColor(dc, wnd, ctlColor);
}

LRESULT CDlgPresenceMain::OnNcHitTest(CPoint screenPoint) {
  LRESULT hit = CDialog::OnNcHitTest(screenPoint);
  // Reporting the client area as caption lets the user drag the panel by its bare surface. Mouse
  // presses there therefore arrive as non-client messages, not as ordinary clicks.
  return hit == HTCLIENT ? HTCAPTION : hit;
}

// ---- Showing and hiding ---------------------------------------------------------------------

void CDlgPresenceMain::ShowPanel() {
  // Restoring comes first, because SW_SHOW alone would leave a minimised window minimised.
  if (IsIconic()) ShowWindow(SW_RESTORE);
  ShowWindow(SW_SHOW);
  SetForegroundWindow();
  BringWindowToTop();
}

void CDlgPresenceMain::HidePanel() { ShowWindow(SW_HIDE); }

void CDlgPresenceMain::Conceal() {
  if (m_bTrayIcon) HidePanel();
  else ShowWindow(SW_MINIMIZE);
}

// OK and close leave lobby running; of these three handlers only OnCancel ends the dialog.
void CDlgPresenceMain::OnOK() { Conceal(); }
void CDlgPresenceMain::OnClose() { Conceal(); }
void CDlgPresenceMain::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDlgPresenceMain::OnCmdMsg(UINT id, int code) {
  if (code == static_cast<int>(BN_CLICKED)) {
    if (id == IDC_PRESENCE_MINIMIZE) {
      // Posted as a system command, so the window minimises the usual way once the button's click
      // has been handled.
      PostMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
      return TRUE;
    }
    if (id == IDC_PRESENCE_CLOSE) {
      Conceal();
      return TRUE;
    }
  }
  return CDialog::OnCmdMsg(id, code);
}

void CDlgPresenceMain::OnTimer(UINT_PTR id) {
  if (id != kHideTimer) {
    CDialog::OnTimer(id);
    return;
  }
  if (!m_bTrayIcon) return;
  // Checked every 100 ms: the first tick that finds another window active hides the panel.
  // m_isActive replaces the query when it is set.
  bool active = m_isActive ? m_isActive() : CWnd::GetActiveWindow() == this;
  if (!active && IsWindowVisible()) HidePanel();
}

void CDlgPresenceMain::OnDestroy() {
  // Detached first, so that tasks from other threads no longer go to a window that is being
  // destroyed.
  if (m_queue) m_queue->Detach();
  if (m_bTrayIcon) {
    NOTIFYICONDATA nid;
    // Window and id together name the icon, so they must be the same pair that was used to add it.
    nid.hWnd = m_hWnd;
    nid.uID = kTrayIconId;
    Shell_NotifyIcon(NIM_DELETE, &nid);
    m_bTrayIcon = false;
  }
  KillTimer(kHideTimer);
  // The conversations end with the window (each deletes itself once its window is gone).
  std::map<uint32_t, CDlgTextMessage*> conversations;
  // The member table is emptied before the windows close. A call to RemoveConversation during the
  // loop then finds no entry and returns at once: it neither disturbs the iteration nor opens a
  // conversation for a waiting sender.
  conversations.swap(m_conversations);
  for (auto& [id, dlg] : conversations)
    if (IsWindow(dlg->m_hWnd)) dlg->DestroyWindow();
  if (m_backlogNotice) {
    CTextBacklogNotice* notice = m_backlogNotice;
    // Cleared before the window goes, because the notice deletes itself and the member must not
    // point to it afterwards.
    m_backlogNotice = nullptr;
    if (IsWindow(notice->m_hWnd)) notice->DestroyWindow();
  }
  CDialog::OnDestroy();
}

LRESULT CDlgPresenceMain::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PRESENCE_TASK) {
    // One message runs one task. Without a queue the message is simply consumed.
    if (m_queue) m_queue->RunOne();
    return 0;
  }
  if (message == WM_PRESENCE_NOTIFY) {
    // Two senders share this message: wParam 1124 marks the tray icon, and other values count as a
    // notice from the terminal.
    if (wParam == kTrayIconId) OnTrayNotify(static_cast<UINT>(lParam));
    else m_app.OnTerminalNotice();
    return 0;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

void CDlgPresenceMain::OnTrayNotify(UINT mouseMessage) {
  if (mouseMessage == WM_LBUTTONDBLCLK) {
    // A minimised window can still count as visible, so both states are tested; a double click
    // then restores it instead of hiding it.
    if (IsWindowVisible() && !IsIconic()) HidePanel();
    else ShowPanel();
    return;
  }
  if (mouseMessage != WM_RBUTTONUP) return;
  CMenu menu;
  menu.CreatePopupMenu();
  menu.AppendMenu(MF_STRING | (IsWindowVisible() ? MF_CHECKED : 0), ID_TRAY_SHOW, "显示窗口");
  menu.AppendMenu(MF_STRING, ID_TRAY_SETTINGS, "设置");
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(MF_STRING, ID_TRAY_EXIT, "退出");
  CPoint cursor;
  GetCursorPos(&cursor);
  // The window must be in the foreground for the menu to close when the user clicks elsewhere.
  SetForegroundWindow();
  // The menu runs its own message loop, during which this window and even this object can go away.
  // The handle is therefore kept in a local and checked before a member is touched again.
  HWND self = m_hWnd;
  UINT command = static_cast<UINT>(menu.TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, cursor.x, cursor.y, this));
  if (!IsWindow(self)) return;
  switch (command) {
    case ID_TRAY_SHOW:
      if (IsWindowVisible() && !IsIconic()) HidePanel();
      else ShowPanel();
      break;
    case ID_TRAY_SETTINGS:
      if (m_openSettings) m_openSettings();
      else CDlgPresenceSettings::Open(m_app);
      break;
    case ID_TRAY_EXIT: EndDialog(IDCANCEL); break;
    default: break;
  }
}

// ---- The tree -------------------------------------------------------------------------------

void CDlgPresenceMain::OnGroupList(const PresenceGroupList& list) {
  // The group's item goes in first, since the members are placed by its group id.
  m_tree.InsertGroup(list.groupId, list.name.c_str());
  for (const GroupMember& member : list.members) m_tree.InsertMember(list.groupId, member);
}

void CDlgPresenceMain::OnStatus(const PresenceStatus& status) { m_tree.SetMemberStatus(status); }

uint32_t CDlgPresenceMain::GroupOf(HTREEITEM item) const {
  if (!item) return 0;
  HTREEITEM parent = m_tree.GetParentItem(item);
  // A group item stores its group id, a member item its user id. For member 42 under group 7 the
  // parent is read, giving 7; the group item itself has no parent and gives 7 directly.
  return static_cast<uint32_t>(m_tree.GetItemData(parent ? parent : item));
}

bool CDlgPresenceMain::InviteGreyed(uint32_t groupId) {
  const uint32_t ownId = m_client.GetOwnUser().userId;
  auto lock = m_client.LockData();
  auto& groups = m_client.GetGroups();
  auto it = groups.find(groupId);
  // A group missing from the table is not greyed.
  if (it == groups.end()) return false;
  // Without the own member record the right to invite is unknown: no invitation.
  const GroupMember* own = it->second->FindMember(ownId);
  // Only role 1 may invite.
  return !own || own->role != 1;
}

void CDlgPresenceMain::ToggleGroup(HTREEITEM item) {
  m_tree.Expand(item, TVE_TOGGLE);
  // The state is read after toggling, so the folder picture shows what really happened. It is set
  // for both the normal and the selected look, so selecting the item does not change it.
  int image = (m_tree.GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED) ? kTreeImageExpanded : kTreeImageCollapsed;
  m_tree.SetItemImage(item, image, image);
}

HTREEITEM CDlgPresenceMain::ItemAtMessagePos() const {
  DWORD pos = GetMessagePos();
  // The macros keep the sign, which matters on a screen left of the main one: a low word of 0xFFF6
  // gives x = -10, not 65526.
  CPoint p(GET_X_LPARAM(pos), GET_Y_LPARAM(pos));
  m_tree.ScreenToClient(&p);
  return m_tree.HitTest(p);
}

BOOL CDlgPresenceMain::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (!hdr || hdr->idFrom != static_cast<UINT_PTR>(IDC_USER_TREE)) return CDialog::OnNotify(wParam, lParam, result);
  switch (hdr->code) {
    case NM_CLICK: {
      HTREEITEM item = ItemAtMessagePos();
      if (item && m_tree.ItemHasChildren(item)) ToggleGroup(item);
      *result = 0;
      return TRUE;
    }
    case NM_DBLCLK: {
      *result = 1;  // the tree does not toggle on its own: the handler does
      HTREEITEM item = m_tree.GetSelectedItem();
      if (!item) return TRUE;
      if (m_tree.ItemHasChildren(item)) {
        ToggleGroup(item);
        return TRUE;
      }
      // A group without members has no children and gets past the test above. Without this line
      // its group id would be used as a user id.
      if (IsGroupItem(item)) return TRUE;
      uint32_t groupId = GroupOf(item);
      if (InviteGreyed(groupId)) return TRUE;
      // A double click sends the default text without asking and, unlike the menu commands, does
      // not start the terminal.
      SendInvite(groupId, static_cast<uint32_t>(m_tree.GetItemData(item)), kTextInviteDefault);
      return TRUE;
    }
    case NM_RCLICK: {
      *result = 1;
      HTREEITEM item = ItemAtMessagePos();
      // The right-clicked item is selected, so the highlight shows which entry the menu is about.
      if (item) m_tree.SelectItem(item);
      DWORD pos = GetMessagePos();
      ContextMenu(item, CPoint(GET_X_LPARAM(pos), GET_Y_LPARAM(pos)));
      return TRUE;
    }
    default: return CDialog::OnNotify(wParam, lParam, result);
  }
}

BOOL CDlgPresenceMain::PreTranslateMessage(MSG* msg) {
  // Enter on the tree opens the context menu; left to the dialog it would act as OK and conceal
  // the panel. The test of m_hWnd keeps a message without a window from matching a tree that does
  // not exist yet.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && m_tree.m_hWnd && msg->hwnd == m_tree.m_hWnd) {
    if (HTREEITEM item = m_tree.GetSelectedItem()) {
      CRect r;
      if (m_tree.GetItemRect(item, &r, TRUE)) {
        m_tree.ClientToScreen(&r);
        ContextMenu(item, CPoint(r.left + kMenuOffsetX, r.top + kMenuOffsetY));
      }
    }
    // The key is consumed even when no item is selected.
    return TRUE;
  }
  return CDialog::PreTranslateMessage(msg);
}

void CDlgPresenceMain::BuildContextMenu(HTREEITEM item, CMenu& menu) {
  menu.CreatePopupMenu();
  if (item) {
    uint32_t groupId = GroupOf(item);
    UINT grey = InviteGreyed(groupId) ? MF_GRAYED : 0;
    if (IsGroupItem(item)) {
      menu.AppendMenu(MF_STRING, ID_ENTER_MEETING, "进入会议");
      menu.AppendMenu(MF_STRING | grey, ID_INVITE_GROUP, "邀请进入");
    } else if (static_cast<uint32_t>(m_tree.GetItemData(item)) == m_client.GetOwnUser().userId) {
      // The own entry offers neither an invitation nor a message to oneself.
      menu.AppendMenu(MF_STRING, ID_ENTER_MEETING, "进入会议");
    } else {
      menu.AppendMenu(MF_STRING | grey, ID_INVITE_MEMBER, "邀请进入");
      menu.AppendMenu(MF_STRING, ID_SEND_MESSAGE, "发送消息");
    }
  }
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(MF_STRING, ID_REFRESH, "刷新");
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(MF_STRING, ID_EXIT, "退出");
}

void CDlgPresenceMain::ContextMenu(HTREEITEM item, CPoint screen) {
  CMenu menu;
  BuildContextMenu(item, menu);
  HWND self = m_hWnd;
  UINT command = static_cast<UINT>(menu.TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, this));
  // A dismissed menu returns 0 and does nothing. The handle is checked because the window may have
  // closed while the menu was open.
  if (command && IsWindow(self)) OnMenuCommand(command, item);
}

void CDlgPresenceMain::OnMenuCommand(UINT id, HTREEITEM item) {
  uint32_t groupId = GroupOf(item);
  std::string topic;
  if (groupId) {
    // The topic is copied and the lock released at the end of this block. Held longer, it would
    // stay locked for as long as one of the dialogs below is open.
    auto lock = m_client.LockData();
    auto it = m_client.GetGroups().find(groupId);
    if (it != m_client.GetGroups().end()) topic = it->second->GetTopic();
  }
  switch (id) {
    case ID_ENTER_MEETING:
      if (item) StartTerminal(groupId);
      break;
    case ID_INVITE_GROUP: {
      if (!item) break;
      std::vector<InviteCandidate> offered;
      // The candidates are the group's items in tree order, the user's own included; SendInvite
      // later skips that one.
      for (HTREEITEM child = m_tree.GetChildItem(item); child; child = m_tree.GetNextSiblingItem(child))
        offered.push_back({static_cast<uint32_t>(m_tree.GetItemData(child)), std::string(m_tree.GetItemText(child))});
      CDlgInviteUsers dlg(std::move(offered), topic, this);
      if (dlg.DoModal() != IDOK) break;
      // The topic as the user left it in the dialog (it opens with the group's topic).
      for (const InviteCandidate& c : dlg.m_checked) SendInvite(groupId, c.userId, dlg.m_topic);
      // The user enters the meeting too, even if some invitations could not be sent.
      StartTerminal(groupId);
      break;
    }
    case ID_INVITE_MEMBER: {
      if (!item) break;
      uint32_t userId = static_cast<uint32_t>(m_tree.GetItemData(item));
      CDlgMeetingTopic dlg(topic, this);
      if (dlg.DoModal() != IDOK) break;
      SendInvite(groupId, userId, dlg.m_topic);
      StartTerminal(groupId);
      break;
    }
    case ID_REFRESH: Refresh(); break;
    case ID_SEND_MESSAGE: OpenConversation(item); break;
    case ID_EXIT: EndDialog(IDCANCEL); break;
    default: break;
  }
}

void CDlgPresenceMain::Refresh() {
  m_tree.DeleteAllItems();
  m_tree.ResetGroupItems();
  // The table is cleared before the request goes out; done afterwards, it could wipe groups that
  // the answer had already brought in.
  m_client.ClearGroups();
  m_client.SendPresenceRefresh();
}

void CDlgPresenceMain::StartTerminal(uint32_t groupId) {
  std::string whyNot;
  // A failed start without a stated reason brings up no box.
  if (!m_client.StartTerminal(groupId, nullptr, &whyNot) && !whyNot.empty()) PresenceMessageBox(this, whyNot);
}

void CDlgPresenceMain::SendInvite(uint32_t groupId, uint32_t targetId, const std::string& text) {
  if (targetId == m_client.GetOwnUser().userId) return;
  std::string error;
  // A failure is only logged, so one refused invitation does not stop the loop over the other
  // invited members.
  if (!m_client.SendPresenceInvite(groupId, targetId, text, &error))
    PresenceLog().Print("The invitation to user %u was not sent: %s", targetId, error.c_str());
}

// ---- Conversations --------------------------------------------------------------------------

CDlgTextMessage* CDlgPresenceMain::FindConversation(uint32_t userId) const {
  auto it = m_conversations.find(userId);
  return it == m_conversations.end() ? nullptr : it->second;
}

TextPartner CDlgPresenceMain::PartnerOf(uint32_t userId) {
  TextPartner partner;
  partner.userId = userId;
  auto lock = m_client.LockData();
  for (const auto& [id, group] : m_client.GetGroups())
    if (const GroupMember* member = group->FindMember(userId)) {
      partner.name = member->name;
      break;
    }
  // For a user found in no group the name stays empty and only the id is set.
  return partner;
}

CDlgTextMessage* CDlgPresenceMain::NewConversation(const TextPartner& partner, const std::vector<std::string>& texts) {
  CDlgTextMessage* dlg = CDlgTextMessage::Open(m_client, partner, this);
  if (!dlg) return nullptr;
  for (const std::string& text : texts) dlg->AddMessage(text);
  // This would replace an existing entry for the same user, so callers first make sure with
  // FindConversation that there is none.
  m_conversations[partner.userId] = dlg;
  return dlg;
}

void CDlgPresenceMain::OpenConversation(HTREEITEM memberItem) {
  if (!memberItem || IsGroupItem(memberItem)) return;
  uint32_t userId = static_cast<uint32_t>(m_tree.GetItemData(memberItem));
  uint32_t groupId = GroupOf(memberItem);
  TextPartner partner;
  partner.userId = userId;
  {
    auto lock = m_client.LockData();
    auto it = m_client.GetGroups().find(groupId);
    if (it == m_client.GetGroups().end()) return;
    const GroupMember* member = it->second->FindMember(userId);
    if (!member) return;
    // The name is copied while the lock is held, because the member record belongs to the client's
    // table.
    partner.name = member->name;
  }
  if (CDlgTextMessage* open = FindConversation(userId)) {
    open->ShowWindow(SW_SHOW);
    open->BringWindowToTop();
    return;
  }
  // The user asked for it: it opens, with whatever this user's texts waited for.
  NewConversation(partner, m_backlog.TakeSender(userId));
  // Taking this user's texts may have emptied the backlog, so the notice has to change or close.
  UpdateBacklogNotice();
}

void CDlgPresenceMain::OnTextMessage(const std::vector<uint8_t>& message) {
  // A message no longer than its head carries no text and is ignored.
  if (message.size() <= kPresenceTextHeadSize) return;
  PresenceText text;
  if (!ReadPresenceText(message.data(), message.size(), text)) return;
  // An open conversation takes the text directly, even while other senders wait.
  if (CDlgTextMessage* open = FindConversation(text.senderId)) {
    open->ShowWindow(SW_SHOW);
    open->BringWindowToTop();
    open->AddMessage(text.text);
    return;
  }
  // No room for another window (or this sender waits already): the text waits its turn.
  if (m_conversations.size() >= kMaxConversations || !m_backlog.Empty()) {
    if (!m_backlog.Add(text.senderId, text.text))
      PresenceLog().Print("A text from user %u was dropped: too many texts wait", text.senderId);
    // Texts can wait although there is room, for instance after a window failed to open. This
    // tries the oldest sender first; with 20 conversations open it does nothing.
    OpenWaitingConversations();
    UpdateBacklogNotice();
    return;
  }
  // A sender in no group still gets a conversation that answers his id.
  NewConversation(PartnerOf(text.senderId), {text.text});
}

void CDlgPresenceMain::OpenWaitingConversations() {
  while (m_conversations.size() < kMaxConversations && !m_backlog.Empty()) {
    std::optional<CTextBacklog::Sender> next = m_backlog.TakeOldest();
    if (!next) break;
    if (CDlgTextMessage* open = FindConversation(next->userId)) {
      for (const std::string& t : next->texts) open->AddMessage(t);
      continue;
    }
    // A window that does not open ends the loop, so no further senders are taken out of the
    // backlog.
    if (!NewConversation(PartnerOf(next->userId), next->texts)) break;
  }
}

void CDlgPresenceMain::UpdateBacklogNotice() {
  if (m_backlog.Empty()) {
    if (m_backlogNotice) {
      CTextBacklogNotice* notice = m_backlogNotice;
      m_backlogNotice = nullptr;
      notice->DestroyWindow();  // deletes it
    }
    return;
  }
  const std::string text = FormatTextBacklogNotice(m_backlog.Senders(), m_backlog.Texts(), m_backlog.Dropped());
  if (m_backlogNotice) {
    m_backlogNotice->SetText(text);
    return;
  }
  // When the notice goes, this callback clears the pointer; the texts still wait, and the next
  // update opens a new notice.
  m_backlogNotice = CTextBacklogNotice::Open(text, this, [this] { m_backlogNotice = nullptr; });
}

void CDlgPresenceMain::RemoveConversation(uint32_t userId) {
  auto it = m_conversations.find(userId);
  if (it == m_conversations.end()) return;
  CDlgTextMessage* dlg = it->second;
  // Erased before the window is destroyed, so a nested call for the same user finds nothing and
  // returns.
  m_conversations.erase(it);
  if (IsWindow(dlg->m_hWnd)) dlg->DestroyWindow();
  // Room for the sender who waited longest.
  if (m_hWnd && !m_backlog.Empty()) {
    // The entry erased above lowers the count, for example from 20 to 19, which lets one waiting
    // sender in.
    OpenWaitingConversations();
    UpdateBacklogNotice();
  }
}
