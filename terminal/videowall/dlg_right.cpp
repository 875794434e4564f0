/*
 * Runs the wall of videos: the item list, its placement in the chosen split, the data pane that
 * takes slot 0 while visible, and one camera bar lent to one item at a time. Most changes alter
 * the list or a mode field, then call Relayout to move the windows and invalidate, so that
 * OnEraseBkgnd paints frames and empty cells to match. Context menu commands act on
 * m_contextUserId, and several go through the host, which can call back into the wall; the list's
 * lock is recursive for that reason.
 */
#include "dlg_right.h"

#include <cstdarg>
#include <filesystem>

#include "layout_control_sink.h"
#include "log_writer.h"
#include "login_info.h"
#include "meeting_state.h"
#include "member_table.h"
#include "operate_rules.h"
#include "wall_geometry.h"
#include "wall_snapshot.h"

namespace {

constexpr int kBar = kCameraBarHeight;  // 15

bool IsLayoutEntry(UINT id) {
  switch (id) {
    case 33043: case 32723: case 32726: case 33032: case 32728: case 32730: case 32732: return true;
    default: return false;
  }
}

// Lets PrepareContextMenu tick the entry of the current split: 32726 gives 6 and is ticked while
// m_nSplit is 6. Other ids give 0. The ids have to agree with IsLayoutEntry and with the menu
// registered below.
int SplitOfEntry(UINT id) {
  switch (id) {
    case 33043: return 1;
    case 32723: return 4;
    case 32726: return 6;
    case 33032: return 8;
    case 32728: return 9;
    case 32730: return 12;
    case 32732: return 16;
    default: return 0;
  }
}

// FrameRect draws a line one pixel wide, so a second pass one pixel further in makes a two-pixel
// border. The rectangle is a copy, and the caller's stays unchanged.
void FrameTwice(CDC* dc, CRect r, COLORREF colour) {
  CBrush brush(colour);
  dc->FrameRect(&r, &brush);
  r.DeflateRect(1, 1);
  dc->FrameRect(&r, &brush);
}

}  // namespace

// Each group is registered only when its lookup finds nothing, so every wall's constructor can
// call this, and resources registered earlier are kept.
void RegisterVideoWallResources() {
  if (!FindDialogTemplate(IDD_VIDEO_WALL))
    RegisterDialogTemplate(DialogTemplate{IDD_VIDEO_WALL, 0, 0, 320, 200, WS_CHILD | DS_SETFONT, 0, "", "新宋体", 9, {}});
  if (!FindMenuResource(IDR_VIDEO_MENU)) {
    RegisterMenuResource(IDR_VIDEO_MENU,
                         {{MF_POPUP, 0, "视频",
                           {{MF_STRING, ID_VIDEO_CLOSE, "关闭视频", {}},
                            {MF_STRING, ID_VIDEO_FULL_SCREEN, "全屏显示", {}},
                            {MF_STRING, ID_VIDEO_MAIN, "首屏显示", {}},
                            {MF_STRING, ID_VIDEO_CAMERA_BAR, "遥控摄像头", {}},
                            {MF_STRING, ID_VIDEO_SNAPSHOT, "抓取图像", {}},
                            {MF_STRING, ID_VIDEO_REMOTE_SETTINGS, "远程参数设置", {}},
                            {MF_SEPARATOR, 0, nullptr, {}},
                            {MF_STRING, 33043, "单屏显示", {}},
                            {MF_STRING, 32723, "四分屏显示", {}},
                            {MF_STRING, 32726, "六分屏显示", {}},
                            {MF_STRING, 33032, "八分屏显示", {}},
                            {MF_STRING, 32728, "九分屏显示", {}},
                            {MF_STRING, 32730, "十二分屏显示", {}},
                            {MF_STRING, 32732, "十六分屏显示", {}}}}});
  }
  // The connecting text stands for its whole group: once it exists, the four tab captions are not
  // registered here either.
  if (LoadStringResource(IDS_VIDEO_CONNECTING).IsEmpty()) {
    RegisterStringResource(IDS_VIDEO_CONNECTING, "正在连接视频信息");
    RegisterStringResource(IDS_TAB_WHITEBOARD, "白板");
    RegisterStringResource(IDS_TAB_DOCUMENT, "文档共享");
    RegisterStringResource(IDS_TAB_WEB, "协同浏览");
    RegisterStringResource(IDS_TAB_SCREEN, "屏幕广播");
  }
}

CDlgRight::CDlgRight(IVideoWallHost& host, IVideoLibrary& library, IRecorderCalls& recorder,
                     ICameraBarHost& cameraHost, std::unique_ptr<IDataPanePages> pages)
    : CNamedDialog(IDD_VIDEO_WALL, "CDlgRight", nullptr),
      m_host(host),
      m_library(library),
      m_recorder(recorder),
      m_pagesFactory(std::move(pages)),
      m_cameraBar(cameraHost) {
  // The menu loaded below and the template used by Create are looked up by id, so they must be
  // registered first.
  RegisterVideoWallResources();
  m_emptyBitmap.LoadBitmap("Skins\\SmallVideoBkgnd.bmp");
  m_listStrip.Load("Skins\\RightDBSpliterBarBk0.bmp", 10, 20, FALSE);
  CMenu resource;
  if (resource.LoadMenu(IDR_VIDEO_MENU)) {
    if (CMenu* sub = resource.GetSubMenu(0)) {
      HMENU popup = sub->GetSafeHmenu();
      // Detaches the popup from the loaded menu before m_menu takes it over. Otherwise the local
      // CMenu would destroy the popup with itself at the end of the constructor, leaving m_menu
      // with a dead handle.
      resource.RemoveMenu(0, MF_BYPOSITION);
      m_menu.Attach(popup);
    }
  }
}

CDlgRight::~CDlgRight() {
  // Items and pages go while the wall's window and the tab control that parents the pages still
  // exist.
  CloseAll();
  if (m_hWnd) DestroyWindow();
}

BOOL CDlgRight::Create(CWnd* parent) {
  m_pParentWnd = parent;
  return CDialog::Create(IDD_VIDEO_WALL, parent);
}

void CDlgRight::Log(const char* format, ...) {
  CLogWriter* log = m_host.Log();
  if (!log) return;
  va_list args;
  va_start(args, format);
  char text[512];
  // Text beyond 511 characters is cut. The result is then passed on as an argument of "%s", so a
  // percent sign in a user name is not read as a format a second time.
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  log->Log(1, "%s", text);
}

BOOL CDlgRight::OnInitDialog() {
  CNamedDialog::OnInitDialog();
  m_dataTab.Create(WS_CHILD | WS_CLIPCHILDREN | TCS_BOTTOM | TCS_FIXEDWIDTH, CRect(0, 0, 10, 10), this, IDC_DATA_TAB);
  static const UINT captions[4] = {IDS_TAB_WHITEBOARD, IDS_TAB_DOCUMENT, IDS_TAB_WEB, IDS_TAB_SCREEN};
  for (int tab = 0; tab < 4; ++tab) {
    // With no factory, or when a page cannot be made, the entry stays null and no tab is added for
    // it.
    m_pages[tab] = m_pagesFactory ? m_pagesFactory->CreatePage(tab, m_dataTab, *this) : nullptr;
    if (m_pages[tab]) m_dataTab.AddTab(m_pages[tab]->GetSafeHwnd(), LoadStringResource(captions[tab]));
  }
  if (m_dataTab.GetItemCount() > 0) m_dataTab.SelectPage(0);
  // The bar is created once and kept hidden; from here on it is only shown, moved and hidden as it
  // changes from one item to another.
  m_cameraBar.Create(this);
  m_cameraBar.ShowWindow(SW_HIDE);
  m_tip.Create(this);
  m_tip.AddTool(this, "显示码流");
  m_tip.Activate(FALSE);
  m_tipText = "显示码流";
  return TRUE;
}

// ---- Items ---------------------------------------------------------------------------------------

CVideoItem* CDlgRight::FindLocked(DWORD userId) {
  // The caller must hold m_lock. The pointer stays valid only as long as the item is in the list.
  for (auto& item : m_items)
    if (item->GetUserId() == userId) return item.get();
  return nullptr;
}

CVideoItem* CDlgRight::FocusedLocked() {
  for (auto& item : m_items)
    if (item->m_bFocused) return item.get();
  return nullptr;
}

CVideoItem* CDlgRight::FindItem(DWORD userId) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return FindLocked(userId);
}

BOOL CDlgRight::HasVideo(DWORD userId) { return FindItem(userId) != nullptr; }

// Compares addresses only and never reads through item, so a pointer whose item may already be
// gone can be passed.
BOOL CDlgRight::IsValidItem(const CVideoItem* item) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  for (auto& i : m_items)
    if (i.get() == item) return TRUE;
  return FALSE;
}

size_t CDlgRight::ItemCount() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_items.size();
}

CVideoItem* CDlgRight::ItemAt(size_t index) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return index < m_items.size() ? m_items[index].get() : nullptr;
}

DWORD CDlgRight::GetFirstUserId() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // 0xFFFFFFFF stands for no user; GetMaximisedUserId uses the same value.
  return m_items.empty() ? 0xFFFFFFFF : m_items.front()->GetUserId();
}

DWORD CDlgRight::GetMaximisedUserId() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_pMaximised ? m_pMaximised->GetUserId() : 0xFFFFFFFF;
}

CVideoItem* CDlgRight::GetFocusedItem(DWORD* userId) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  CVideoItem* item = FocusedLocked();
  if (item && userId) *userId = item->GetUserId();
  return item;
}

// The focused item wins over the first one. On an empty wall the result is FALSE and *userId is
// left as it was; unlike in GetFocusedItem, the pointer must not be null.
BOOL CDlgRight::GetFocusedOrFirstUserId(DWORD* userId) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_items.empty()) return FALSE;
  CVideoItem* item = FocusedLocked();
  *userId = (item ? item : m_items.front().get())->GetUserId();
  return TRUE;
}

// Clears what refers to the item before freeing it: m_pMaximised would dangle, and the camera bar
// would stay up for a video that is gone. The item must not be null, and it leaves an empty
// pointer behind that the caller has to drop from the list.
void CDlgRight::DestroyItem(std::unique_ptr<CVideoItem>& item) {
  if (item.get() == m_pMaximised) m_pMaximised = nullptr;
  if (m_bCameraBarShown && item->GetUserId() == m_cameraBarUserId) {
    if (m_cameraBar.m_hWnd) m_cameraBar.ShowWindow(SW_HIDE);
    m_bCameraBarShown = FALSE;
  }
  item.reset();
}

// TRUE also means the video was already on the wall. FALSE is for a hidden member or an item that
// fails to start, and then the list is unchanged.
BOOL CDlgRight::AddVideo(const std::string& name, DWORD userId) {
  if (g_MemberTable.IsHiddenMember(userId)) return FALSE;
  {
    // Polling and a broadcast answer may both ask for the same video: one item is enough.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (FindLocked(userId)) return TRUE;
  }
  VideoItemContext context;
  context.library = &m_library;
  context.recorder = &m_recorder;
  context.ownUserId = g_LoginInfo.ownUserId;
  context.conferenceId = g_LoginInfo.conferenceId;
  context.serverAddress = g_LoginInfo.serverAddress;
  // Every attempt uses up a generation number, even one that fails to start. OnVideoStatus finds
  // items by this number.
  auto item = std::make_unique<CVideoItem>(name, userId, this, context, m_nextGeneration++);
  if (!item->Start()) {
    Log("%s for user %u\n", item->StartFailure(), userId);
    return FALSE;
  }
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_items.push_back(std::move(item));
  Log("add video, userName = %s,userID = %d\n", name.c_str(), static_cast<int>(userId));
  Relayout();
  Invalidate(TRUE);
  // Covers videos that arrive while a recording runs; those already on the wall when it starts are
  // reported by SyncRecording.
  if (g_bRecording) m_recorder.AddVideo(userId);
  return TRUE;
}

void CDlgRight::RemoveVideo(DWORD userId) {
  // Full screen is left while the item is still in the list, because the host's restore calls back
  // into the wall.
  if (m_pMaximised && m_pMaximised->GetUserId() == userId) m_host.SetVideoFullScreen(userId, FALSE);
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
      if ((*it)->GetUserId() != userId) continue;
      // Ownership moves out before the erase, so the item outlives its place in the list and its
      // name can still be logged. The erase invalidates the iterator, hence the break below.
      std::unique_ptr<CVideoItem> item = std::move(*it);
      m_items.erase(it);
      if (g_bRecording) m_recorder.DelVideo(userId);
      Log("remove user video,userName = %s,dwUserID= %d\n", item->GetName().c_str(), static_cast<int>(userId));
      DestroyItem(item);
      break;
    }
  }
  // DestroyItem has already done this for an item that was found; this catches a bar assigned to a
  // user who has no item in the list.
  if (m_bCameraBarShown && m_cameraBarUserId == userId) {
    m_cameraBar.ShowWindow(SW_HIDE);
    m_bCameraBarShown = FALSE;
  }
  // Cleared on any removal, whichever user it named. In the single split Relayout then falls back
  // to the first item.
  m_contextUserId = 0;
  Relayout();
  if (m_hWnd) Invalidate(TRUE);
}

void CDlgRight::SetVideoPort(DWORD userId, WORD port) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // A port for a user without an item is ignored.
  if (CVideoItem* item = FindLocked(userId)) item->ConnectToServer(port);
}

// Position in the list decides the slot, so the main video is simply the first item. With users 5,
// 7, 9 and userId 9 the order becomes 9, 5, 7: the others keep their relative order. An unknown
// user leaves the order alone.
void CDlgRight::SetMainVideo(DWORD userId) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_items.empty() || m_items.front()->GetUserId() == userId) return;
  for (size_t i = 1; i < m_items.size(); ++i) {
    if (m_items[i]->GetUserId() != userId) continue;
    std::unique_ptr<CVideoItem> item = std::move(m_items[i]);
    m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(i));
    m_items.insert(m_items.begin(), std::move(item));
    if (g_bRecording) m_recorder.MainVideo(userId);
    Log("main show user video,userName = %s,userID = %d\n", m_items.front()->GetName().c_str(),
        static_cast<int>(userId));
    break;
  }
  Relayout();
  if (m_hWnd) Invalidate(TRUE);
}

// The value is not checked here. Relayout treats anything below 1 as the list layout, and for a
// number without a branch, such as 5, it leaves the items where they are.
void CDlgRight::SetSplit(int split) {
  m_nSplit = split;
  Relayout();
  if (m_hWnd) Invalidate(TRUE);
}

// Switching on needs an item for userId and otherwise returns FALSE with nothing changed.
// Switching off ignores userId, restores whatever was maximised and returns TRUE.
BOOL CDlgRight::MaximiseVideo(DWORD userId, BOOL on) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (on) {
    CVideoItem* target = FindLocked(userId);
    if (!target) return FALSE;
    m_pMaximised = target;
    if (g_bRecording) m_recorder.FullVideo(userId, 1);
    for (auto& item : m_items) item->Show(item.get() == target);
    // PreTranslateMessage relays no events to the tip while an item is maximised, so a tip that is
    // already open has to be closed here.
    if (m_tip.m_hWnd) {
      m_tip.Activate(FALSE);
      m_tip.Pop();
    }
  } else {
    if (g_bRecording && m_pMaximised) m_recorder.FullVideo(m_pMaximised->GetUserId(), 0);
    m_pMaximised = nullptr;
    for (auto& item : m_items) item->Show(TRUE);
    if (m_tip.m_hWnd) m_tip.Activate(TRUE);
  }
  Relayout();
  if (m_hWnd) Invalidate(TRUE);
  return TRUE;
}

void CDlgRight::CloseNonBroadcastVideos() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // The frame restores the window and calls back into the wall, which takes its lock again.
  if (m_pMaximised) m_host.SetVideoFullScreen(0, FALSE);
  // The search starts afresh each round, because the erase invalidates iterators and the host is
  // called in between. Each round removes one item, so the loop ends.
  for (;;) {
    auto it = std::find_if(m_items.begin(), m_items.end(),
                           [](const auto& item) { return !g_MemberTable.IsVideoBroadcast(item->GetUserId()); });
    if (it == m_items.end()) break;
    std::unique_ptr<CVideoItem> item = std::move(*it);
    m_items.erase(it);
    // Read now, since DestroyItem frees the item, while the member table and the host are told
    // first.
    const DWORD userId = item->GetUserId();
    g_MemberTable.SetVideoState(userId, 0);
    m_host.RefreshMember(userId);
    DestroyItem(item);
  }
  DWORD holder = 0;
  if (g_MemberTable.FindDataControlHolder(&holder)) m_host.GrantDataControl(holder, 0);
  Relayout();
  if (m_hWnd) Invalidate(TRUE);
}

// Called for a change of g_bRecording. On a start the recorder learns of every video on the wall
// and of the maximised one, because AddVideo and MaximiseVideo report only what happens while the
// flag is set.
void CDlgRight::SyncRecording() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (g_bRecording) {
    for (auto& item : m_items) {
      m_recorder.AddVideo(item->GetUserId());
      item->SetRecord(TRUE);
    }
    if (m_pMaximised) m_recorder.FullVideo(m_pMaximised->GetUserId(), 1);
  } else {
    for (auto& item : m_items) item->SetRecord(FALSE);
  }
}

// The destructor runs this even after an earlier call, so the pages factory has to bear a second
// CloseAll.
void CDlgRight::CloseAll() {
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // DestroyItem leaves null pointers in the list, so it must be cleared under the same lock
    // before any search can read through them.
    for (auto& item : m_items) DestroyItem(item);
    m_items.clear();
    m_pMaximised = nullptr;
  }
  if (m_pagesFactory) m_pagesFactory->CloseAll();
  // The factory owns the pages; these are plain pointers that its CloseAll may have left dangling.
  for (CWnd*& page : m_pages) page = nullptr;
}

void CDlgRight::OnRemoteCameraControl(std::span<const BYTE> commands) {
  // The bar's window is made in OnInitDialog; commands arriving earlier are dropped, not queued.
  // The two setters below do the same.
  if (m_cameraBar.m_hWnd) m_cameraBar.OnRemoteCommand(commands.data(), static_cast<DWORD>(commands.size()));
}

void CDlgRight::SetCameraPort(DWORD port, DWORD baud) {
  if (m_cameraBar.m_hWnd) m_cameraBar.OpenController(port, baud);
}

void CDlgRight::SetCameraType(int cameraType) {
  if (m_cameraBar.m_hWnd) m_cameraBar.ChangeCameraType(cameraType);
}

// ---- The data pane --------------------------------------------------------------------------------

BOOL CDlgRight::IsDataPaneVisible() { return m_dataTab.m_hWnd && (m_dataTab.GetStyle() & WS_VISIBLE) != 0; }

// Changes visibility only. The pane's visibility decides whether the items start at slot 0 or 1,
// and they move to their new slots at the next Relayout.
void CDlgRight::ShowDataPane(int showCommand) {
  if (m_dataTab.m_hWnd) m_dataTab.ShowWindow(showCommand);
}

int CDlgRight::GetDataTab() { return m_dataTab.m_hWnd ? m_dataTab.GetCurSel() : 0; }

void CDlgRight::SelectDataTab(int tab) {
  if (m_dataTab.m_hWnd) m_dataTab.SelectTab(tab);
}

void CDlgRight::RepaintAndRelayout() {
  if (m_hWnd) Invalidate(TRUE);
  Relayout();
}

// ---- Re-layout ------------------------------------------------------------------------------------

void CDlgRight::PlaceItem(CVideoItem* item, CRect r, BOOL show, CVideoItem* focused, bool insetAndBar) {
  item->Show(show);
  if (insetAndBar) {
    // Makes room for the two-pixel focus line at the edge of the cell, which the video window
    // would otherwise cover.
    if (item == focused) r.DeflateRect(2, 2);
    if (m_bCameraBarShown && item->GetUserId() == m_cameraBarUserId) {
      // The odd offsets undo the focus inset, so that the bar spans the full cell. A focused cell
      // from 100 to 300 with bottom 200 is inset to 102 to 298 and 198; the bar then starts at
      // 100, 185 with width 200 and ends at 200. The video ends at 183, which leaves two pixels
      // for the focus line.
      m_cameraBar.SetWindowPos(nullptr, r.left - 2, r.bottom - 13, r.Width() + 4, kBar, SWP_NOZORDER | SWP_NOACTIVATE);
      r.bottom -= kBar;
    }
  }
  item->SetPos(r.left, r.top, r.right, r.bottom);
}

// Places the items, the data pane and the camera bar from the split, the pane's visibility and the
// list order. It does not repaint; most callers invalidate as well. Before the window exists it
// does nothing, so the setters can be called early.
void CDlgRight::Relayout() {
  if (!m_hWnd) return;
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_items.empty() && !(GetStyle() & WS_VISIBLE)) return;
  CRect client;
  GetClientRect(&client);
  const int w = client.Width(), h = client.Height();
  CVideoItem* focused = FocusedLocked();
  const BOOL pane = IsDataPaneVisible();

  // A maximised item ignores the split and takes the whole client area, less the bar. Returning
  // here also ends the recursion from the MaximiseVideo call further down.
  if (m_pMaximised) {
    CRect r = client;
    if (m_bCameraBarShown && m_pMaximised->GetUserId() == m_cameraBarUserId) {
      m_cameraBar.SetWindowPos(nullptr, 0, h - kBar, w, kBar, SWP_NOZORDER | SWP_NOACTIVATE);
      r.bottom -= kBar;
    }
    m_pMaximised->SetPos(r.left, r.top, r.right, r.bottom);
    return;
  }
  if (m_nSplit < 1) {
    for (size_t i = 0; i < m_items.size(); ++i) {
      bool fits = false;
      CRect r = WallListCell(w, h, m_listStrip.GetWidth(), static_cast<int>(i), &fits);
      r.DeflateRect(4, 4);
      // An item whose cell does not fit is hidden, but it still gets its position.
      m_items[i]->Show(fits);
      if (m_bCameraBarShown && m_items[i]->GetUserId() == m_cameraBarUserId) {
        m_cameraBar.SetWindowPos(nullptr, r.left, r.bottom - kBar, r.Width(), kBar, SWP_NOZORDER | SWP_NOACTIVATE);
        r.bottom -= kBar;
      }
      m_items[i]->SetPos(r.left, r.top, r.right, r.bottom);
    }
  } else if (m_nSplit == 1) {
    // There is one slot, and a visible pane takes all of it. The flag has to be cleared along with
    // hiding the bar, because other methods reserve room for the bar whenever it is set.
    if (pane) {
      m_dataTab.MoveWindow(&client);
      if (m_cameraBar.m_hWnd) m_cameraBar.ShowWindow(SW_HIDE);
      m_bCameraBarShown = FALSE;
      for (auto& item : m_items) item->Show(FALSE);
    } else {
      // The user last picked with the context menu fills the window. With none picked, or when
      // that video is gone, the first item does, without a focus inset or room for the camera bar.
      CVideoItem* shown = m_contextUserId ? FindLocked(m_contextUserId) : nullptr;
      for (auto& item : m_items)
        if (item.get() != shown) item->Show(FALSE);
      if (shown) PlaceItem(shown, client, TRUE, focused, true);
      else if (!m_items.empty()) PlaceItem(m_items.front().get(), client, TRUE, focused, false);
    }
  } else if (m_nSplit == 4 || m_nSplit == 9 || m_nSplit == 16 || m_nSplit == 8) {
    const int n = m_nSplit;
    // A visible pane occupies slot 0 and shifts the items by one. In the split of 4, items 0 to 2
    // then take slots 1 to 3, and item 3 arrives at slot 4 and is hidden.
    const int first = pane ? 1 : 0;
    if (pane) m_dataTab.MoveWindow(WallSlotRect(n, w, h, 0));
    for (size_t i = 0; i < m_items.size(); ++i) {
      const int s = static_cast<int>(i) + first;
      // In the split of 8 an item past the end is hidden without asking WallSlotRect for a slot.
      // In 4, 9 and 16 it is hidden too, but still given a position.
      if (n == 8 && s >= 8) {
        m_items[i]->Show(FALSE);
        continue;
      }
      PlaceItem(m_items[i].get(), WallSlotRect(n, w, h, s), s < n, focused, true);
    }
  } else if (m_nSplit == 6 || m_nSplit == 10 || m_nSplit == 12) {
    // The split of 10 is placed here although no entry of the context menu selects it.
    const int n = m_nSplit;
    if (!pane && m_items.empty()) return;
    const int first = pane ? 1 : 0;
    if (pane) m_dataTab.MoveWindow(WallSlotRect(n, w, h, 0));
    for (size_t i = 0; i < m_items.size(); ++i) {
      const int s = static_cast<int>(i) + first;
      if (s < n) PlaceItem(m_items[i].get(), WallSlotRect(n, w, h, s), TRUE, focused, true);
      else m_items[i]->Show(FALSE);
    }
  } else {
    return;
  }
  DWORD maximised = 0;
  // MaximiseVideo calls Relayout again, but by then m_pMaximised is set, so the inner call takes
  // the early return above. If the user has no item, it returns FALSE and this layout stands.
  if (m_host.GetLayoutMaximisedUser(&maximised)) MaximiseVideo(maximised, TRUE);
  const BOOL fullScreen = m_host.IsFullScreenMode();
  // The pane's two buttons take turns: restore is shown in full screen mode, the other one outside
  // it.
  if (m_dataTab.m_btnFullScreen.m_hWnd) m_dataTab.m_btnFullScreen.ShowWindow(fullScreen ? SW_HIDE : SW_SHOW);
  if (m_dataTab.m_btnRestore.m_hWnd) m_dataTab.m_btnRestore.ShowWindow(fullScreen ? SW_SHOW : SW_HIDE);
}

void CDlgRight::OnSize(UINT type, int cx, int cy) {
  CNamedDialog::OnSize(type, cx, cy);
  Relayout();
  Invalidate(TRUE);
}

// ---- Painting --------------------------------------------------------------------------------------

CRect CDlgRight::CellOfItem(size_t index, const CRect& client) {
  // Uses the same shift as Relayout: with the pane visible, item 0 lies in slot 1. An empty
  // rectangle means that the item has no cell in this split.
  const int slot = static_cast<int>(index) + (IsDataPaneVisible() ? 1 : 0);
  if (m_nSplit == 1) return index == 0 ? client : CRect();
  if (slot >= WallSlotCount(m_nSplit)) return CRect();
  return WallSlotRect(m_nSplit, client.Width(), client.Height(), slot);
}

BOOL CDlgRight::OnEraseBkgnd(CDC* dc) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  CRect client;
  GetClientRect(&client);
  if (m_pMaximised) {
    CRect r = client;
    // The bar is a window of its own below the video, so the waiting colour stops above it.
    if (m_bCameraBarShown && m_pMaximised->GetUserId() == m_cameraBarUserId) r.bottom -= kBar;
    dc->FillSolidRect(&r, kVideoWaitingColour);
    return TRUE;
  }
  if (m_nSplit == 0 && !m_listStrip.IsEmpty()) m_listStrip.Draw(dc, 0, 0, m_listStrip.GetWidth(), client.Height());
  if (WallSlotCount(m_nSplit) > 0) PaintCells(dc, client);
  for (auto& item : m_items) item->PaintPlaceholder(dc, FALSE);
  // Tells the framework that the background is done and must not be erased again.
  return TRUE;
}

void CDlgRight::PaintCells(CDC* dc, const CRect& client) {
  CDC memory;
  memory.CreateCompatibleDC(dc);
  // The previous bitmap is put back at the end: a bitmap can be selected into only one device
  // context at a time, and m_emptyBitmap is used again at the next paint.
  CBitmap* old = memory.SelectObject(&m_emptyBitmap);
  BITMAP bm{};
  // If the bitmap did not load, bm stays zeroed and empty cells are left without a picture; the
  // frames are still drawn.
  const bool haveEmpty = m_emptyBitmap.GetSafeHandle() && m_emptyBitmap.GetBitmap(&bm);
  // The stretch mode is restored at the end because the device context belongs to the caller.
  const int oldStretch = dc->SetStretchBltMode(COLORONCOLOR);
  auto paintEmpty = [&](const CRect& r) {
    if (haveEmpty) dc->StretchBlt(r.left, r.top, r.Width(), r.Height(), &memory, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
  };
  CVideoItem* focused = FocusedLocked();
  const BOOL pane = IsDataPaneVisible();
  if (m_nSplit == 1) {
    if (!pane) {
      if (m_items.empty()) {
        paintEmpty(client);
      } else {
        CRect r = client;
        // QuickFocusFrame applies the same inset in the single split; the two must agree, or the
        // focus line would be drawn beside this frame.
        r.DeflateRect(2, 2);
        FrameTwice(dc, r, m_items.front().get() == focused ? kFocusLine : 0x000000);
      }
    }
  } else {
    const int n = WallSlotCount(m_nSplit);
    CBrush outer(kCellOuterFrame), inner(kCellInnerFrame);
    for (int s = 0; s < n; ++s) {
      const CRect cell = WallSlotRect(m_nSplit, client.Width(), client.Height(), s);
      // The two cell frames lie outside the cell and the black or focus line inside it. For a cell
      // starting at 100, the outer frame is at 98, the inner one at 99, and the line covers 100
      // and 101.
      CRect grown = cell;
      grown.InflateRect(2, 2);
      dc->FrameRect(&grown, &outer);
      CRect in = grown;
      in.DeflateRect(1, 1);
      dc->FrameRect(&in, &inner);
      // The pane's slot gets the cell frames only; the tab control fills the rest.
      if (pane && s == 0) continue;
      const int index = s - (pane ? 1 : 0);
      if (index < static_cast<int>(m_items.size())) {
        CVideoItem* item = m_items[static_cast<size_t>(index)].get();
        CRect line = cell;
        // Matches PlaceItem, which ends the video above the bar.
        if (m_bCameraBarShown && item->GetUserId() == m_cameraBarUserId) line.bottom -= kBar;
        FrameTwice(dc, line, item == focused ? kFocusLine : 0x000000);
      } else {
        paintEmpty(grown);
      }
    }
  }
  dc->SetStretchBltMode(oldStretch);
  memory.SelectObject(old);
}

// Draws the focus line straight to the window, so that a click or an arrow key shows at once
// without waiting for a repaint. The list layout and a maximised video have no such frame.
void CDlgRight::QuickFocusFrame() {
  if (!m_hWnd || m_pMaximised || m_nSplit < 1) return;
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  CVideoItem* focused = FocusedLocked();
  if (!focused) return;
  CRect client;
  GetClientRect(&client);
  size_t index = 0;
  while (index < m_items.size() && m_items[index].get() != focused) ++index;
  CRect cell = CellOfItem(index, client);
  if (m_nSplit == 1) cell.DeflateRect(2, 2);
  // An item without a cell yields an empty rectangle. In the single split the inset turns it into
  // 2, 2, -2, -2, which still counts as empty, so no stray frame appears in the corner.
  if (cell.IsRectEmpty()) return;
  if (m_bCameraBarShown && focused->GetUserId() == m_cameraBarUserId) cell.bottom -= kBar;
  if (CDC* dc = GetDC()) {
    FrameTwice(dc, cell, kFocusLine);
    ReleaseDC(dc);
  }
}

// ---- Mouse, keys, focus -----------------------------------------------------------------------------

CVideoItem* CDlgRight::HitTest(CPoint point) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // A maximised video answers for every point, so the items hidden behind it cannot be hit.
  if (m_pMaximised) return m_pMaximised;
  for (auto& item : m_items)
    if (item->GetRect().PtInRect(point)) return item.get();
  return nullptr;
}

// Moves by list order, not by position on screen, and does not wrap to the last item. With four
// items, a step of 1 from item 3 goes to item 0, and a step of -1 from item 0 stays there. A
// hidden neighbour also sends the focus to the first item; if that is hidden too, nothing has the
// focus.
void CDlgRight::MoveFocus(int step) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_items.empty()) return;
  auto giveFirst = [&] {
    if (m_items.front()->IsShown()) m_items.front()->m_bFocused = TRUE;
  };
  for (size_t i = 0; i < m_items.size(); ++i) {
    if (!m_items[i]->m_bFocused) continue;
    m_items[i]->m_bFocused = FALSE;
    const std::ptrdiff_t next = static_cast<std::ptrdiff_t>(i) + step;
    if (next >= 0 && next < static_cast<std::ptrdiff_t>(m_items.size()) && m_items[static_cast<size_t>(next)]->IsShown())
      m_items[static_cast<size_t>(next)]->m_bFocused = TRUE;
    else
      giveFirst();
    return;
  }
  giveFirst();
}

// A null item, as from a click beside the videos, just takes the focus away. Clearing the old one
// first keeps at most one item focused, which FocusedLocked relies on.
void CDlgRight::ClickFocus(CVideoItem* item) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (CVideoItem* focused = FocusedLocked()) focused->m_bFocused = FALSE;
  if (item) item->m_bFocused = TRUE;
}

void CDlgRight::OnLButtonUp(UINT flags, CPoint point) {
  // The order matters: Relayout insets the newly focused item, and only then is there a gap for
  // QuickFocusFrame to draw in.
  ClickFocus(HitTest(point));
  Relayout();
  QuickFocusFrame();
  SetFocus();
  CNamedDialog::OnLButtonUp(flags, point);
}

void CDlgRight::OnLButtonDblClk(UINT flags, CPoint point) {
  if (CanOperate()) {
    // While a video is maximised, a double-click anywhere leaves full screen; otherwise it has to
    // hit an item.
    if (!m_pMaximised) {
      if (CVideoItem* item = HitTest(point)) m_host.SetVideoFullScreen(item->GetUserId(), TRUE);
    } else {
      m_host.LeaveFullScreen();
    }
  }
  if (CWnd* parent = GetParent()) parent->SendMessage(WM_NCPAINT);
  CNamedDialog::OnLButtonDblClk(flags, point);
}

BOOL CDlgRight::PreTranslateMessage(MSG* msg) {
  if (!m_pMaximised && m_tip.m_hWnd) m_tip.RelayEvent(msg);
  if (msg->message == WM_KEYDOWN) {
    switch (msg->wParam) {
      // Enter and Escape are swallowed here, because the dialog's default handling would turn them
      // into OK and Cancel and close the wall. Escape is swallowed even when the user may not
      // operate.
      case VK_RETURN: return TRUE;
      case VK_ESCAPE:
        if (CanOperate()) m_host.LeaveFullScreen();
        return TRUE;
      case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN:
        MoveFocus(msg->wParam == VK_LEFT || msg->wParam == VK_UP ? -1 : 1);
        Relayout();
        QuickFocusFrame();
        return TRUE;
      default: break;
    }
  }
  return CNamedDialog::PreTranslateMessage(msg);
}

CPoint CDlgRight::CursorClientPoint() {
  POINT p{};
  ::GetCursorPos(&p);
  ScreenToClient(&p);
  return CPoint(p.x, p.y);
}

LRESULT CDlgRight::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_VIDEO_STATUS:
      OnVideoStatus(static_cast<uint32_t>(wParam), lParam);
      return 0;
    case WM_CAMERA_BAR_CLOSED:
      OnCameraBarClosed();
      return 0;
    case WM_CONTEXTMENU:
      ShowContextMenu(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      return 0;
    case WM_INITMENUPOPUP:
    case WM_UNINITMENUPOPUP: {
      // The dialog handles the message first and its answer is returned; the image menu then only
      // gets to see it.
      const LRESULT r = CNamedDialog::WindowProc(message, wParam, lParam);
      m_imageMenu.OnMenuMessage(message, wParam, lParam);
      return r;
    }
    case WM_MEASUREITEM:
    case WM_DRAWITEM:
      // Goes to the dialog only if the image menu did not claim the item.
      if (m_imageMenu.OnMenuMessage(message, wParam, lParam)) return TRUE;
      return CNamedDialog::WindowProc(message, wParam, lParam);
    default: return CNamedDialog::WindowProc(message, wParam, lParam);
  }
}

// A status below 1 reports that the video has arrived; a larger one packs the rates shown in the
// tip.
void CDlgRight::OnVideoStatus(uint32_t generation, LPARAM status) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  CVideoItem* item = nullptr;
  for (auto& i : m_items)
    if (i->GetGeneration() == generation) item = i.get();
  if (!item) return;  // removed meanwhile (its generation is never given out again)
  if (status < 1) {
    item->OnVideoArrived();
    const CRect r = item->GetRect();
    InvalidateRect(&r, TRUE);
    return;
  }
  // The upper 16 bits hold the bit rate and the lowest 8 the frame count; bits 8 to 15 are
  // ignored. For example, 0x0200000F is shown as "512kbps 15".
  const int kbps = static_cast<int>((static_cast<DWORD>(status) >> 16) & 0xFFFF);
  const int frames = static_cast<int>(status & 0xFF);
  // There is one tip for the whole wall, so only the video under the mouse may set its text.
  if (HitTest(CursorClientPoint()) != item) return;
  char text[64];
  snprintf(text, sizeof text, "%dkbps %d", kbps, frames);
  m_tipText = text;
  if (m_tip.m_hWnd) m_tip.UpdateTipText(text, this);
}

// ---- Camera bar -------------------------------------------------------------------------------------

void CDlgRight::OnCameraBarClosed() {
  m_bCameraBarShown = FALSE;
  // The item gets back the space the bar took. Its user id is left in m_cameraBarUserId, which the
  // lookup below needs.
  CRect bar;
  m_cameraBar.GetWindowRect(&bar);
  if (CVideoItem* item = FindItem(m_cameraBarUserId)) {
    CRect r = item->GetRect();
    r.bottom += bar.Height();
    item->SetPos(r.left, r.top, r.right, r.bottom);
  }
  m_cameraBar.ShowWindow(SW_HIDE);
}

// Acts on the context user in three ways: it opens a closed bar, closes one that is open on that
// user, and moves one that is open on another user.
void CDlgRight::ToggleCameraBar() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_bCameraBarShown) {
    if (CVideoItem* item = FindLocked(m_cameraBarUserId)) {
      CRect r = item->GetRect();
      r.bottom += kBar;
      item->SetPos(r.left, r.top, r.right, r.bottom);
    }
    m_cameraBar.ShowWindow(SW_HIDE);
    m_bCameraBarShown = FALSE;
    // The bar was on this very user, so closing it was the whole request.
    if (m_cameraBarUserId == m_contextUserId) return;
  }
  CVideoItem* item = FindLocked(m_contextUserId);
  if (!item) return;
  CRect r = item->GetRect();
  // The item gives up its lowest 15 pixels and the bar takes exactly those: an item with bottom
  // 200 shrinks to 185, and the bar starts at 185.
  r.bottom -= kBar;
  item->SetPos(r.left, r.top, r.right, r.bottom);
  m_cameraBar.SetWindowPos(nullptr, r.left, r.bottom, r.Width(), kBar, SWP_NOZORDER | SWP_SHOWWINDOW);
  m_cameraBarUserId = m_contextUserId;
  m_cameraBar.SetTarget(m_contextUserId);
  m_bCameraBarShown = TRUE;
}

// ---- Context menu and its commands ------------------------------------------------------------------

BOOL CDlgRight::PrepareContextMenu(CPoint clientPoint) {
  CVideoItem* item = HitTest(clientPoint);
  if (!item) return FALSE;
  // A menu command carries no user, so the handlers read the id from here. Relayout uses it too,
  // to choose the video of the single split.
  m_contextUserId = item->GetUserId();
  std::string name;
  if (!g_MemberTable.GetName(m_contextUserId, name) || !m_menu.GetSafeHmenu()) return FALSE;
  const BOOL operate = CanOperate();
  const BOOL chair = g_LoginInfo.ownRole == 1;
  const BOOL own = m_contextUserId == g_LoginInfo.ownUserId;
  const UINT enable = operate ? MF_ENABLED : MF_GRAYED;
  m_menu.EnableMenuItem(ID_VIDEO_FULL_SCREEN, enable);
  m_menu.EnableMenuItem(ID_VIDEO_MAIN, enable);
  for (UINT id : {33043u, 32723u, 32726u, 33032u, 32728u, 32730u, 32732u}) {
    m_menu.EnableMenuItem(id, enable);
    // In the list layout m_nSplit is 0, which none of these ids map to, so no entry is ticked.
    m_menu.CheckMenuItem(id, SplitOfEntry(id) == m_nSplit ? MF_CHECKED : MF_UNCHECKED);
  }
  m_menu.CheckMenuItem(ID_VIDEO_FULL_SCREEN, m_pMaximised == item ? MF_CHECKED : MF_UNCHECKED);
  const BOOL broadcast = g_MemberTable.IsVideoBroadcast(m_contextUserId) != 0;
  // A broadcast video can be closed from the menu only in role 1; any other video by everyone.
  m_menu.EnableMenuItem(ID_VIDEO_CLOSE, broadcast && !chair ? MF_GRAYED : MF_ENABLED);
  const BOOL barHere = m_bCameraBarShown && m_cameraBarUserId == m_contextUserId;
  m_menu.CheckMenuItem(ID_VIDEO_CAMERA_BAR, barHere ? MF_CHECKED : MF_UNCHECKED);
  m_menu.EnableMenuItem(ID_VIDEO_CAMERA_BAR, chair || own ? MF_ENABLED : MF_GRAYED);
  m_menu.EnableMenuItem(ID_VIDEO_REMOTE_SETTINGS, chair && !own ? MF_ENABLED : MF_GRAYED);
  m_menu.EnableMenuItem(ID_VIDEO_SNAPSHOT, MF_ENABLED);
  return TRUE;
}

void CDlgRight::ShowContextMenu(CPoint screenPoint) {
  // The hit test needs client coordinates and TrackPopupMenu screen coordinates, so a copy is
  // converted.
  CPoint client = screenPoint;
  ScreenToClient(&client);
  if (!PrepareContextMenu(client)) return;
  m_menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, screenPoint.x, screenPoint.y, this);
}

void CDlgRight::CloseContextVideo() {
  // Copied so that all steps act on one user; RemoveVideo resets m_contextUserId.
  const DWORD userId = m_contextUserId;
  std::string name;
  if (!g_MemberTable.GetName(userId, name)) return;
  // Checked again here, because the command does not depend on the menu entry having been enabled.
  // A broadcast may be closed by its own user or in role 1.
  if (g_MemberTable.IsVideoBroadcast(userId) && userId != g_LoginInfo.ownUserId && g_LoginInfo.ownRole != 1) return;
  m_host.CloseVideo(userId);
  g_MemberTable.SetVideoState(userId, 0);
  m_host.RefreshMember(userId);
  RemoveVideo(userId);
}

// Returns the path of the saved picture, or an empty string if the video or member is gone, no
// file name is free or saving fails.
std::string CDlgRight::TakeSnapshot() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  CVideoItem* item = FindLocked(m_contextUserId);
  std::string name;
  if (!item || !g_MemberTable.GetName(m_contextUserId, name)) return "";
  const std::string path = ReserveSnapshotPath(m_host.SnapshotFolder(), name, m_host.Now());
  if (path.empty()) {
    Log("snapshot of user %u: no free file name\n", m_contextUserId);
    return "";
  }
  if (!item->SavePicture(path.c_str())) {
    // Removes what a failed save may have left at the path. An error in doing so is ignored, as
    // the snapshot has failed anyway.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    Log("snapshot of user %u failed\n", m_contextUserId);
    return "";
  }
  return path;
}

BOOL CDlgRight::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(static_cast<DWORD>(wParam));
  // lParam is zero for a menu command and the control's window for a notification. Of the controls
  // only the tab control is accepted, so the same id from another child goes to the base class.
  if (lParam == 0 || reinterpret_cast<HWND>(lParam) == m_dataTab.GetSafeHwnd()) {
    switch (id) {
      case ID_VIDEO_CLOSE: CloseContextVideo(); return TRUE;
      case ID_VIDEO_FULL_SCREEN:
        if (CanOperate()) {
          // Works as a toggle for the context user. If a different video is maximised, nothing
          // happens.
          if (m_pMaximised && m_pMaximised->GetUserId() == m_contextUserId) m_host.LeaveFullScreen();
          else if (!m_pMaximised) m_host.SetVideoFullScreen(m_contextUserId, TRUE);
        }
        return TRUE;
      case ID_VIDEO_MAIN:
        if (CanOperate()) m_host.SetMainVideo(m_contextUserId);
        return TRUE;
      case ID_VIDEO_CAMERA_BAR: ToggleCameraBar(); return TRUE;
      case ID_VIDEO_SNAPSHOT: TakeSnapshot(); return TRUE;
      case ID_VIDEO_REMOTE_SETTINGS:
        if (m_contextUserId) m_host.OpenRemoteSettings(m_contextUserId);
        return TRUE;
      case IDC_DATA_FULL_SCREEN: case IDC_DATA_RESTORE: m_host.OnLayoutCommand(id); return TRUE;
      default:
        // The wall does not change its split itself; the host gets the entry and decides.
        if (IsLayoutEntry(id)) {
          m_host.OnLayoutCommand(id);
          return TRUE;
        }
        break;
    }
  }
  return CNamedDialog::OnCommand(wParam, lParam);
}
