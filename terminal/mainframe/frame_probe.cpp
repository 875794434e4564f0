/*
 * Describes the running main window as one JSON object and finds the point where a click on a
 * member's row belongs. ConnectFrameToProbe hands both abilities to the current probe as
 * callbacks, which look up the main frame anew at each call. The state is gathered from the global
 * login, member and settings records and from the panes' own windows; a pane that is absent or of
 * another class leaves its part out. Clicking and locating share one search, so both refuse the
 * same rows.
 */
#include "frame_probe.h"

#include <QJsonArray>

#include "dlg_chat.h"
#include "dlg_left.h"
#include "dlg_right.h"
#include "frame_notices.h"
#include "login_info.h"
#include "main_frame.h"
#include "meeting_state.h"
#include "member_table.h"
#include "room_layout.h"
#include "scoped_lock.h"
#include "subtitle_wnd.h"
#include "terminal_config.h"
#include "test_probe.h"
#include "video_item.h"
#include "wb_frame.h"
#include "wb_view.h"

namespace {

// Edges, not sizes: a 100 x 50 box at (10, 20) gives [10, 20, 110, 70].
QJsonArray RectJson(const CRect& r) { return QJsonArray{r.left, r.top, r.right, r.bottom}; }
QString Text(const std::string& utf8) { return QString::fromUtf8(utf8.c_str()); }

// Ids are widened to qint64 because a cast to int would turn those above 2147483647 negative.
QJsonObject LoginJson() {
  const LoginInfo& l = g_LoginInfo;
  return QJsonObject{{"server", Text(l.serverAddress)}, {"port", static_cast<int>(l.serverPort)},
                     {"user", Text(l.userName)},        {"account", Text(l.account)},
                     {"conference", static_cast<qint64>(l.conferenceId)},
                     {"ownId", static_cast<qint64>(l.ownUserId)},
                     {"role", static_cast<int>(l.ownRole)},
                     {"room", Text(l.roomName)}};
}

QJsonArray MembersJson() {
  QJsonArray members;
  for (int i = 0, n = g_MemberTable.GetCount(); i < n; ++i) {
    MemberInfo m;
    // A row that cannot be read is skipped, so a position in the array need not equal the row's
    // index in the table.
    if (!g_MemberTable.GetAt(i, &m)) continue;
    members.append(QJsonObject{{"id", static_cast<qint64>(m.userId)}, {"name", Text(m.name)},
                               {"role", m.role},           {"floor", m.floorState},
                               {"data", m.dataControlState}, {"video", m.videoState},
                               {"hasAudio", m.hasAudio},   {"hasVideo", m.hasVideo}});
  }
  return members;
}

QJsonObject LayoutJson(const LayoutRecord& r) {
  return QJsonObject{{"singleVideo", r.singleVideo},  {"fullScreen", r.fullScreen},
                     {"wideWall", r.wideWall},        {"dataTab", r.dataTabIndex},
                     {"split", r.splitCount},         {"mainVideo", static_cast<qint64>(r.mainVideoUserId)},
                     {"dataPane", static_cast<qint64>(r.dataPaneShown)}};
}

QJsonArray WallJson(CDlgRight& wall) {
  QJsonArray items;
  for (size_t i = 0, n = wall.ItemCount(); i < n; ++i) {
    CVideoItem* item = wall.ItemAt(i);
    if (!item) continue;
    // Comparing with 0 turns BOOL, an int, into a real JSON true or false.
    items.append(QJsonObject{{"user", static_cast<qint64>(item->GetUserId())}, {"name", Text(item->GetName())},
                             {"rect", RectJson(item->GetRect())}, {"shown", item->IsShown() != 0},
                             {"connected", item->IsConnected() != 0}});
  }
  return items;
}

QJsonObject PanelJson(CDlgLeft& panel) {
  QJsonArray buttons;
  for (CSkinButton& b : panel.m_buttons)
    if (b.m_hWnd && b.IsWindowVisible()) buttons.append(b.GetDlgCtrlID());
  // A meter without a window reads 0, the same as one standing at 0.
  const auto pos = [](CSkinProgressCtrl& meter) { return meter.m_hWnd ? meter.GetPos() : 0; };
  return QJsonObject{{"buttons", buttons}, {"outputMeter", pos(panel.m_meterOutput)},
                     {"inputMeter", pos(panel.m_meterInput)}, {"chatShown", panel.m_bChatShown != 0},
                     {"localVideoShown", panel.m_bLocalVideoShown != 0}};
}

// The objects of the whiteboard's shown sub-page: kind and bounds.
QJsonArray BoardJson(CDlgRight& wall) {
  QJsonArray objects;
  // The cast gives null both for a missing page and for a page of another class; either way the
  // array stays empty.
  auto* board = dynamic_cast<CWBFrame*>(wall.GetPage(0));
  CWBView* view = board ? board->ActivePage() : nullptr;
  if (!view) return objects;
  CWBDocument& doc = view->GetDocument();
  // Held until the return, so the lock covers finding the sub-page as well as walking its objects;
  // the page pointer must not be used beyond it.
  CScopedLock hold(doc.GetLock());
  const WBSubPage* page = doc.GetSubPage(view->GetCurSubPage());
  if (!page) return objects;
  for (const auto& obj : page->objects) {
    const WBRect b = obj->GetBoundRect();
    objects.append(QJsonObject{{"kind", obj->GetClassName()}, {"bounds", QJsonArray{b.left, b.top, b.right, b.bottom}}});
  }
  return objects;
}

// The subtitle window (owned by the main window, not one of its panes): whether it runs and shows,
// its text and where the text's left edge is now.
QJsonObject SubtitleJson() {
  auto* wnd = dynamic_cast<CSubtitleWnd*>(probe::FindWindow("CSubtitleWnd", -1, "", 0));
  if (!wnd || !wnd->m_hWnd) return {};
  return QJsonObject{{"running", wnd->IsRunning() != 0}, {"shown", wnd->IsWindowVisible() != 0},
                     {"text", Text(wnd->Text())}, {"left", wnd->TextLeft()}};
}

}  // namespace

// Without a live frame window the result is an empty object. Otherwise the login, member and
// settings parts are present, while the pane parts depend on what the frame hosts: a reader must
// treat a missing key as "no such pane", not as an empty one.
QJsonObject FrameProbeState(CMainFrame* frame) {
  if (!frame || !frame->GetSafeHwnd()) return {};
  auto* panel = dynamic_cast<CDlgLeft*>(frame->GetPanes().leftPanel);
  auto* wall = dynamic_cast<CDlgRight*>(frame->GetPanes().videoWall);
  auto* layout = dynamic_cast<CRoomLayout*>(frame->GetPanes().layoutControl);
  QJsonObject state{{"login", LoginJson()},
                    {"members", MembersJson()},
                    {"mode", static_cast<int>(g_LoginInfo.meetingMode)},
                    {"locked", g_LoginInfo.roomLocked != 0},
                    {"recording", g_bRecording.load() != 0},
                    {"subtitle", SubtitleJson()},
                    {"frame", QJsonObject{{"iconic", frame->IsIconic() != 0}, {"zoomed", frame->IsZoomed() != 0}}},
                    {"video", QJsonObject{{"bitRate", g_Settings.BitRate}, {"rollTime", g_Settings.RollTime}}}};
  // Asked through the interface, not a concrete class, so any implementation of the recording pane
  // can answer.
  if (IRecordingCommands* recording = frame->GetPanes().recording) state["polling"] = recording->IsPolling() != 0;
  if (layout) state["layout"] = LayoutJson(layout->Current());
  if (wall && wall->m_hWnd) {
    state["wall"] = WallJson(*wall);
    state["board"] = BoardJson(*wall);
    auto* board = dynamic_cast<CWBFrame*>(wall->GetPage(0));
    // Set just when the board has its page manager, so "board" can be present without
    // "boardPages".
    if (board && board->GetManView()) state["boardPages"] = board->GetManView()->GetPageCount();
  }
  if (panel && panel->m_hWnd) state["leftPanel"] = PanelJson(*panel);
  if (frame->StatusBar().m_hWnd) {
    // The status bar's panes as they read on the screen, in their order.
    QJsonArray panes;
    for (UINT id : CMainStatusBar::kIndicators) panes.append(Text(frame->StatusBar().PaneText(id)));
    state["statusBar"] = panes;
  }
  if (CFrameNotices* notices = frame->Notices()) {
    QJsonArray shown;
    // These are the notices raised so far, including those already closed or still waiting, not
    // just the one on screen.
    for (const std::string& text : notices->Shown()) shown.append(Text(text));
    state["notices"] = shown;
  }
  if (CDlgChat* chat = frame->Chat(); chat && chat->m_editHistory.m_hWnd) {
    CString history;
    chat->m_editHistory.GetWindowText(history);
    state["chat"] = Text(history.GetString());
  }
  return state;
}

namespace {

// The member list and the point in it (client coordinates) where a click on the member's row or
// zone goes: the row just right of the role icon (the name, in no zone), or the zone's middle;
// none for a row not wholly in the list's view.
CMemberListBox* MemberPoint(CMainFrame* frame, DWORD userId, const std::string& zone, CPoint* point) {
  // Each step down from frame to list may find nothing, and null then means "no point"; `point` is
  // to be used only with a list returned.
  auto* panel = frame ? dynamic_cast<CDlgLeft*>(frame->GetPanes().leftPanel) : nullptr;
  CMemberListBox* list = panel ? panel->m_memberList.get() : nullptr;
  if (!list || !list->m_hWnd) return nullptr;
  const int row = list->FindRow(userId);
  CRect r;
  if (row < 0 || list->GetItemRect(row, &r) == LB_ERR) return nullptr;
  const MemberZone* z = zone == "role"      ? &list->m_roleZone
                        : zone == "control" ? &list->m_controlZone
                        : zone == "floor"   ? &list->m_floorZone
                        : zone == "video"   ? &list->m_videoZone
                                            : nullptr;
  int x = 0;
  if (z) {
    // A zone less than 2 pixels wide has no usable middle and counts as not there.
    if (z->right - z->left < 2) return nullptr;
    // A zone from 40 to 56 gives x = 48.
    x = (z->left + z->right) / 2;
  } else if (zone == "row") {
    x = list->m_roleZone.right + 6;
  } else {
    return nullptr;
  }
  *point = CPoint(x, r.CenterPoint().y);
  // A row out of the list's view cannot be clicked: there is no point on the screen for it.
  CRect view;
  list->GetClientRect(&view);
  // Testing the middle alone would let a cut-off row through: in a view 100 high, a row from 90 to
  // 108 has its middle at 99, inside, but its bottom at 108 is refused.
  if (!view.PtInRect(*point) || r.bottom > view.bottom) return nullptr;
  return list;
}

}  // namespace

// TRUE says that a point was found and the click handed on, not that the click had an effect.
BOOL FrameProbeClickMember(CMainFrame* frame, DWORD userId, const std::string& zone, BOOL rightButton) {
  CPoint at;
  CMemberListBox* list = MemberPoint(frame, userId, zone, &at);
  if (!list) return FALSE;
  probe::PostClick(list, at, rightButton, FALSE);
  return TRUE;
}

// Needs the probe to exist already; without one nothing is registered and the call does nothing.
// The callbacks read g_pMainFrame when they run, so this may come before the frame is made: a null
// frame gives an empty state and no point.
void ConnectFrameToProbe() {
  CTestProbe* probe = CTestProbe::Current();
  if (!probe) return;
  probe->SetStateProvider([] { return FrameProbeState(g_pMainFrame); });
  probe->SetMemberClicker([](DWORD userId, const std::string& zone, BOOL rightButton) {
    return FrameProbeClickMember(g_pMainFrame, userId, zone, rightButton);
  });
  probe->SetMemberLocator([](DWORD userId, const std::string& zone, POINT* screen) {
    CPoint at;
    CMemberListBox* list = MemberPoint(g_pMainFrame, userId, zone, &at);
    if (!list) return FALSE;
    // The search works in the list's client coordinates while the caller wants screen ones; on
    // FALSE `screen` is left untouched.
    list->ClientToScreen(&at);
    *screen = at;
    return TRUE;
  });
}
