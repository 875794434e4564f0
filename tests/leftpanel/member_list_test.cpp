// The member list on the terminal's command channel (a fake conference server records every
// command), the member table and recording panes: the row order and the table's observer, the
// icons' pixels at their zones, the chairman's clicks, the two menus, and ToggleMemberVideo.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "leftpanel_fixture.h"
#include "left_panel_resources.h"
#include "log_writer.h"
#include "member_list_box.h"
#include "ui_app.h"
#include "ui_menu.h"
#include "ui_test_support.h"

namespace {

using namespace leftpaneltest;
using uitest::Pump;

constexpr DWORD kZhang = 7, kLi = 8, kWang = 9, kZhao = 10, kHidden = 11, kPhone = 12;

class MemberListTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { PanelEnvironment::SetUpSuite("member_list_test"); }
  static void TearDownTestSuite() { PanelEnvironment::TearDownSuite(); }

  void SetUp() override {
    ASSERT_NE(PanelEnvironment::s_mcu, nullptr);
    g_MemberTable.SetObserver(nullptr);
    g_MemberTable.RemoveAll();
    g_LoginInfo.ownRole = 1;
    g_LoginInfo.meetingMode = 0;
    links.host = &host;
    links.panes = trace.Panes();
    ASSERT_TRUE(frame.CreateTop(CRect(0, 0, 320, 300), WS_POPUP | WS_VISIBLE));
    host.menuOwner = &frame;
    PanelEnvironment::SentCodes();
  }
  void TearDown() override {
    SetPopupMenuDriverForTest(nullptr);
    g_MemberTable.SetObserver(nullptr);
    list.reset();
    frame.DestroyWindow();
    g_MemberTable.RemoveAll();
    Pump();
  }

  // The list with the rows of the table's members, in table order.
  void MakeList(const std::vector<Row>& rows) {
    for (const Row& r : rows) AddRow(r);
    list = std::make_unique<CMemberListBox>(g_CommandManager, g_MemberTable, links);
    ASSERT_TRUE(list->Create(&frame, IDC_MEMBER_LIST));
    list->MoveWindow(0, 0, 300, 280);
    for (const Row& r : rows) list->AddMember(r.id);
    g_MemberTable.SetObserver(list.get());
    Paint();
  }
  // Paints the list (the zones are recorded while drawing).
  QImage Paint() {
    Pump();
    return RenderToImage(list.get());
  }
  std::vector<DWORD> Order() const {
    std::vector<DWORD> ids;
    for (int i = 0; i < list->GetCount(); ++i) ids.push_back(static_cast<DWORD>(list->GetItemData(i)));
    return ids;
  }
  CPoint RowPoint(DWORD id, int x) const {
    CRect r;
    list->GetItemRect(list->FindRow(id), &r);
    return CPoint(x, r.top + kMemberRowHeight / 2);
  }
  void Click(DWORD id, int x) {
    const CPoint p = RowPoint(id, x);
    list->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    list->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
    Pump();
  }
  int Mid(const MemberZone& z) const { return (z.left + z.right) / 2; }
  int GetItemRectOf(DWORD id, CRect& r) const { return list ? list->GetItemRect(list->FindRow(id), &r) : -1; }

  CRecordingPanelHost host;
  CDispatchTrace trace;
  LeftPanelLinks links;
  uitest::CSpyWnd frame;
  std::unique_ptr<CMemberListBox> list;
};

// ---- rows -----------------------------------------------------------------------------------------

TEST_F(MemberListTest, OwnRowFirstThenRoleActivityAndCp936Names) {
  MakeList({{kPhone, "电话", 4},
            {kZhang, "张三", 2},
            {kLi, "李四", 2},
            {kWang, "王五", 3},
            {kZhao, "赵六", 2, 1},  // applying for the floor: before the idle members, whatever the name
            {kHidden, "_录像机", 2},
            {Own(), "本机", 2},
            {20, "主持", 1}});
  // 李 (C0 EE) before 张 (D5 C5) in code page 936; "_" members never get a row.
  EXPECT_EQ(Order(), (std::vector<DWORD>{Own(), 20, kZhao, kLi, kZhang, kWang, kPhone}));
}

TEST_F(MemberListTest, AFloorOrControlChangeMovesTheRowThroughTheObserver) {
  MakeList({{Own(), "本机", 1}, {kZhang, "张三", 2}, {kLi, "李四", 2}});
  EXPECT_EQ(Order(), (std::vector<DWORD>{Own(), kLi, kZhang}));
  g_MemberTable.SetFloorState(kZhang, 1);
  EXPECT_EQ(Order(), (std::vector<DWORD>{Own(), kZhang, kLi}));
  g_MemberTable.SetFloorState(kZhang, 0);
  g_MemberTable.SetDataControlState(kLi, 2);
  EXPECT_EQ(Order(), (std::vector<DWORD>{Own(), kLi, kZhang}));
  list->RemoveMember(kLi);
  list->RemoveMember(kLi);  // a second time: nothing
  EXPECT_EQ(Order(), (std::vector<DWORD>{Own(), kZhang}));
  list->AddMember(99);      // not in the table: no row
  EXPECT_EQ(list->GetCount(), 2);
}

// ---- icons at their zones ------------------------------------------------------------------------

// The icon's non-black pixels are found in the picture with their top-left corner at (x, y).
void ExpectIconAt(const QImage& shot, UINT id, int x, int y) {
  CBitmap icon;
  ASSERT_TRUE(icon.LoadBitmap(id)) << id;
  const QImage picture = icon.Image()->convertToFormat(QImage::Format_RGB32);
  int compared = 0;
  for (int j = 0; j < picture.height(); ++j)
    for (int i = 0; i < picture.width(); ++i) {
      const QRgb p = picture.pixel(i, j) & 0xFFFFFF;
      if (p == 0) continue;  // transparent
      ASSERT_EQ(shot.pixel(x + i, y + j) & 0xFFFFFF, p) << "icon " << id << " at " << i << "," << j;
      ++compared;
    }
  EXPECT_GT(compared, 10) << id;
}

TEST_F(MemberListTest, TheIconsOfEveryRoleAndStateAtTheirZones) {
  struct Expected {
    Row row;
    UINT role, control, floor, video;
  } rows[] = {
      {{Own(), "主持人", 1, 0, 2, 1, 1, 2, 0}, IDB_ROLE_CHAIR_OPEN, IDB_CONTROL_GRANTED_OPEN, 0, IDB_VIDEO_OPEN},
      {{kZhang, "张三", 2, 2, 1, 1, 1, 0, 1}, IDB_ROLE_MEMBER, IDB_CONTROL_APPLYING, IDB_FLOOR_GRANTED,
       IDB_VIDEO_BROADCAST},
      {{kLi, "李四", 2, 1, 0, 1, 1, 1, 1}, IDB_ROLE_MEMBER_OPEN, 0, IDB_FLOOR_APPLYING_OPEN, IDB_VIDEO_BROADCAST_OPEN},
      {{kWang, "王五", 3, 0, 0, 0, 0}, IDB_ROLE_LISTENER, 0, 0, 0},
      {{kPhone, "电话", 4, 1, 0, 1, 0}, IDB_ROLE_PHONE, 0, IDB_FLOOR_APPLYING, 0},
      {{kZhao, "赵六", 4, 2, 0, 1, 1, 1}, IDB_ROLE_PHONE_OPEN, 0, IDB_FLOOR_GRANTED_OPEN, IDB_VIDEO_OPEN},
  };
  std::vector<Row> table;
  for (const auto& e : rows) table.push_back(e.row);
  MakeList(table);
  const QImage shot = Paint();
  for (const auto& e : rows) {
    SCOPED_TRACE(e.row.name);
    CRect r;
    ASSERT_EQ(list->GetItemRect(list->FindRow(e.row.id), &r), 0);
    const bool phone = e.row.role == 4;
    const int roleW = phone ? 15 : 13, roleH = phone ? 20 : 16;
    const int y = r.top + (kMemberRowHeight - roleH) / 2;
    ExpectIconAt(shot, e.role, 5, y);
    // The slots after the role icon: a phone user's are 2 pixels further right.
    const int controlX = roleW + 105;
    int last = roleW;
    if (e.control) {
      ExpectIconAt(shot, e.control, controlX, y);
      last = 14;
    }
    const int floorX = controlX + last + 10;
    if (e.floor) {
      ExpectIconAt(shot, e.floor, floorX, y);
      last = 14;
    }
    if (e.video) ExpectIconAt(shot, e.video, floorX + last + 10, y);
  }
  // The zones are those of the last row drawn (the phone user with the floor and a video).
  EXPECT_EQ(list->m_roleZone.left, 5);
  EXPECT_EQ(list->m_roleZone.right, 20);
  EXPECT_EQ(list->m_floorZone.left, 15 + 105 + 15 + 10);
  EXPECT_EQ(list->m_videoZone.left, list->m_floorZone.right + 10);
}

// A long name ends with an ellipsis before the row's first icon: right of that limit the row looks
// exactly as the row of a member with an empty name and the same icons. Rows with only the video
// icon, with the floor icon first, and with no icon (the name may run to the row's end).
TEST_F(MemberListTest, ALongNameEndsBeforeTheFirstIconOfItsRow) {
  const char* kLong = "Maximilian Wolfgang Alexander";
  const struct {
    const char* what;
    BYTE floor, video;
    int firstIconX;  // 0: no icon
  } rows[] = {{"camera only", 0, 1, 13 + 105 + 13 + 10 + 13 + 10},
              {"microphone first", 2, 1, 13 + 105 + 13 + 10},
              {"no icon", 0, 0, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    QImage shots[2];
    for (int named = 0; named < 2; ++named) {
      g_MemberTable.SetObserver(nullptr);
      list.reset();
      g_MemberTable.RemoveAll();
      MakeList({{Own(), "本机", 2}, {kZhang, named ? kLong : "", 2, r.floor, 0, 1, r.video}});
      shots[named] = Paint();
    }
    CRect row;
    ASSERT_EQ(list->GetItemRect(list->FindRow(kZhang), &row), 0);
    // The name shows (it differs from the empty one left of the limit) ...
    const int limit = r.firstIconX ? r.firstIconX - 4 : row.right;
    int differs = 0;
    for (int y = row.top; y < row.bottom; ++y)
      for (int x = 23; x < limit; ++x) differs += shots[0].pixel(x, y) != shots[1].pixel(x, y);
    EXPECT_GT(differs, 20) << "no name drawn";
    // ... and nothing of it right of the limit.
    for (int y = row.top; y < row.bottom; ++y)
      for (int x = limit; x < row.right; ++x)
        ASSERT_EQ(shots[0].pixel(x, y), shots[1].pixel(x, y)) << "the name runs on at " << x << "," << y;
  }
}

// While the list has the keyboard its selected row shows a dotted rectangle inside the selection's
// frame; the other rows stay as they were.
TEST_F(MemberListTest, TheRowTheKeyboardIsOnShowsAFocusRectangle) {
  MakeList({{kZhang, "张三", 2}, {kLi, "李四", 2}});
  list->SetCurSel(list->FindRow(kLi));
  const QImage plain = Paint();
  list->SetFocus();
  ASSERT_EQ(CWnd::GetFocus(), list.get());
  const QImage focused = Paint();
  CRect row;
  ASSERT_NE(GetItemRectOf(kLi, row), LB_ERR);
  const QRect rowRect(row.left, row.top, row.Width(), row.Height());
  EXPECT_TRUE(uitest::AddsAFocusMark(plain.copy(rowRect), focused.copy(rowRect), 1));
  CRect other;
  ASSERT_NE(GetItemRectOf(kZhang, other), LB_ERR);
  const QRect otherRect(other.left, other.top, other.Width(), other.Height());
  EXPECT_TRUE(plain.copy(otherRect) == focused.copy(otherRect)) << "a row without the keyboard changed";
}

TEST_F(MemberListTest, HoverTipsNameTheIconUnderThePoint) {
  MakeList({{Own(), "本机", 1}, {kZhang, "张三", 2, 1, 2, 1, 1, 0, 1}, {kLi, "李四", 3, 0, 0, 1, 0}});
  Paint();  // the zones come from the rows as drawn
  EXPECT_EQ(list->TipTextAt(RowPoint(kZhang, 8)), "一般会议成员");
  EXPECT_EQ(list->TipTextAt(RowPoint(kLi, 8)), "旁听成员");
  EXPECT_EQ(list->TipTextAt(RowPoint(kZhang, Mid(list->m_controlZone))), "数据控制权");
  EXPECT_EQ(list->TipTextAt(RowPoint(kZhang, Mid(list->m_floorZone))), "正在申请发言权");
  EXPECT_EQ(list->TipTextAt(RowPoint(kZhang, Mid(list->m_videoZone))), "视频广播中");
  EXPECT_EQ(list->TipTextAt(RowPoint(kLi, Mid(list->m_floorZone))), "");  // state 0: no tip
  EXPECT_EQ(list->TipTextAt(CPoint(8, 270)), "");                        // below the rows
}

TEST_F(MemberListTest, AMissingRowPictureLeavesPlainRowsAndOneLogLine) {
  const std::string picture = PanelEnvironment::s_skins + "/Skins/UserListBox_User1.bmp";
  std::filesystem::rename(picture, picture + ".away");
  FILE* sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  CLogWriter log(LOG_TO_DEBUGGER, 3, nullptr, false);
  log.SetDebuggerStream(sink);
  links.log = &log;
  MakeList({{Own(), "本机", 1}, {kZhang, "张三", 2}});
  const QImage shot = Paint();
  std::filesystem::rename(picture + ".away", picture);
  CRect r;
  ASSERT_EQ(GetItemRectOf(kZhang, r), 0);
  list.reset();
  links.log = nullptr;
  EXPECT_EQ(shot.pixel(280, r.top + 1) & 0xFFFFFF, 0xD8E8F6u);  // the plain colour of a row, no picture
  std::fflush(sink);
  std::rewind(sink);
  std::string text(4096, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), sink));
  std::fclose(sink);
  EXPECT_EQ(text.find("UserListBox_User1.bmp"), text.rfind("UserListBox_User1.bmp")) << text;
  EXPECT_NE(text.find("UserListBox_User1.bmp"), std::string::npos) << text;
  EXPECT_EQ(text.find("UserListBox_User2.bmp"), std::string::npos) << text;
}

// ---- clicks ---------------------------------------------------------------------------------------

TEST_F(MemberListTest, TheChairmansClicksSendExactlyTheirCommands) {
  MakeList({{Own(), "本机", 1}, {kZhang, "张三", 2, 2, 1, 1, 1, 0, 0}, {kLi, "李四", 2, 0, 0, 0, 1}});
  Paint();
  const MemberZone control = list->m_controlZone, floor = list->m_floorZone, video = list->m_videoZone;
  PanelEnvironment::SentCodes();
  Click(kZhang, Mid(control));
  Click(kZhang, Mid(floor));
  Click(kZhang, Mid(video));
  const auto sent = PanelEnvironment::SentPayloads();
  ASSERT_EQ(sent.size(), 3u);
  struct Want {
    uint16_t code;
    uint8_t on;
  } want[] = {{CMD_GRANT_DATA_CONTROL, 1}, {CMD_GRANT_FLOOR, 0}, {CMD_BROADCAST_VIDEO, 1}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fakemcu::GetU16(sent[i], 0), want[i].code);
    EXPECT_EQ(fakemcu::GetU32(sent[i], 4), kZhang);
    EXPECT_EQ(sent[i][8], want[i].on);
  }
  // 李四's data-control state is 0: the zone (recorded from 张三's row) does nothing.
  Click(kLi, Mid(control));
  EXPECT_TRUE(PanelEnvironment::SentCodes().empty());
  EXPECT_TRUE(trace.calls.empty());
  // 李四 has no audio: the floor zone toggles the video instead.
  Click(kLi, Mid(floor));
  EXPECT_EQ(PanelEnvironment::SentCodes(), (std::vector<uint16_t>{CMD_OPEN_VIDEO}));
  EXPECT_EQ(trace.calls, (std::vector<std::string>{"wall.AddVideo(李四," + std::to_string(kLi) + ")"}));
}

TEST_F(MemberListTest, AMembersClickOnlyTogglesTheVideo) {
  g_LoginInfo.ownRole = 2;
  MakeList({{Own(), "本机", 2}, {kZhang, "张三", 2, 2, 1}});
  Paint();
  Click(kZhang, Mid(list->m_floorZone));
  EXPECT_EQ(PanelEnvironment::SentCodes(), (std::vector<uint16_t>{CMD_OPEN_VIDEO}));
  BYTE state = 0;
  ASSERT_TRUE(g_MemberTable.GetVideoState(kZhang, &state));
  EXPECT_EQ(state, 1);
}

// ---- ToggleMemberVideo ---------------------------------------------------------------------------

TEST_F(MemberListTest, ToggleMemberVideoRules) {
  struct Case {
    const char* what;
    BYTE ownRole, mode;
    Row member;
    std::vector<std::string> calls;
    std::vector<uint16_t> codes;
    BYTE state;
  } cases[] = {
      {"a member in chaired mode: nothing", 2, 2, {kZhang, "张三", 2}, {}, {}, 0},
      {"a broadcast video", 2, 0, {kZhang, "张三", 2, 0, 0, 1, 1, 0, 1}, {"ShowTimedMessage(61494, 5000)"}, {}, 0},
      {"a listener and another member", 3, 0, {kZhang, "张三", 2}, {}, {}, 0},
      {"opening", 2, 0, {kZhang, "张三", 2}, {"wall.AddVideo(张三,7)"}, {CMD_OPEN_VIDEO}, 1},
      {"the chairman closes", 1, 2, {kZhang, "张三", 2, 0, 0, 1, 1, 2}, {"wall.RemoveVideo(7)"}, {CMD_CLOSE_VIDEO}, 0},
      {"no video: nothing", 1, 0, {kZhang, "张三", 2, 0, 0, 1, 0}, {}, {}, 0},
  };
  MakeList({{Own(), "本机", 2}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_MemberTable.RemoveMember(kZhang);
    AddRow(c.member);
    g_LoginInfo.ownRole = c.ownRole;
    g_LoginInfo.meetingMode = c.mode;
    trace.calls.clear();
    host.calls.clear();
    list->ToggleMemberVideo(kZhang);
    std::vector<std::string> calls = host.calls;
    calls.insert(calls.end(), trace.calls.begin(), trace.calls.end());
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(PanelEnvironment::SentCodes(), c.codes);
    BYTE state = 9;
    ASSERT_TRUE(g_MemberTable.GetVideoState(kZhang, &state));
    EXPECT_EQ(state, c.state);
  }
}

TEST_F(MemberListTest, TheOwnVideoOpensAtOnceAndAnUnknownMemberIsReported) {
  g_LoginInfo.ownRole = 3;
  MakeList({{Own(), "本机", 3}});
  list->ToggleMemberVideo(Own());
  EXPECT_EQ(trace.calls, (std::vector<std::string>{"wall.AddVideo(本机," + std::to_string(Own()) + ")"}));
  BYTE state = 0;
  ASSERT_TRUE(g_MemberTable.GetVideoState(Own(), &state));
  EXPECT_EQ(state, 2);  // shown at once, no command
  list->ToggleMemberVideo(99);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"ShowTimedMessage(61493, 5000)"}));
  EXPECT_TRUE(PanelEnvironment::SentCodes().empty());
  trace.addVideoResult = FALSE;  // the wall makes no window: the state stays 0
  g_MemberTable.SetVideoState(Own(), 0);
  list->ToggleMemberVideo(Own());
  ASSERT_TRUE(g_MemberTable.GetVideoState(Own(), &state));
  EXPECT_EQ(state, 0);
}

// ---- menus ----------------------------------------------------------------------------------------

// What the open popup held, and which visible item the test chooses (-1 none).
struct MenuSeen {
  bool opened = false;
  std::vector<MenuItemData> items;
  std::vector<MenuItemData> subItems;
};
MenuSeen g_seen;
int g_choose = -1;
UINT g_chooseId = 0;

int RecordMenu(HMENU menu) {
  g_seen.opened = true;
  g_seen.items = menu->items;
  int visible = 0, chosen = g_choose;
  for (const MenuItemData& item : menu->items) {
    if (item.popup) g_seen.subItems = item.popup->items;
    if (item.flags & MF_SEPARATOR) continue;
    if (g_chooseId && item.id == g_chooseId) chosen = visible;
    ++visible;
  }
  return chosen;
}

UINT StateOf(UINT id) {
  for (const MenuItemData& item : g_seen.items)
    if (item.id == id) return item.flags & (MF_GRAYED | MF_CHECKED);
  return 0xFFFF;
}

class MemberMenuTest : public MemberListTest {
 protected:
  void SetUp() override {
    MemberListTest::SetUp();
    g_seen = MenuSeen{};
    g_choose = -1;
    g_chooseId = 0;
    SetPopupMenuDriverForTest(RecordMenu);
  }
  // The menu of the member's row, choosing the command (0: none).
  void OpenMenu(DWORD id, UINT command = 0) {
    g_seen = MenuSeen{};
    g_chooseId = command;
    CPoint p = RowPoint(id, 40);
    list->ClientToScreen(&p);
    list->ShowMemberMenu(p.x, p.y);
    Pump();
  }
};

TEST_F(MemberMenuTest, WhoGetsWhichMenuAndWhatIsGreyed) {
  struct Case {
    const char* what;
    BYTE ownRole;
    BYTE ownControl;
    DWORD target;
    bool opened;
    std::vector<std::pair<UINT, UINT>> states;  // item, MF_GRAYED | MF_CHECKED
  } cases[] = {
      {"a listener's own row: none", 3, 0, 0, false, {}},
      {"a member's own row: the requests", 2, 0, 0, true,
       {{ID_VIDEO_SETTINGS, 0}, {ID_REQUEST_FLOOR, 0}, {ID_RELEASE_FLOOR, MF_GRAYED}, {ID_REQUEST_CONTROL, 0},
        {ID_RELEASE_CONTROL, MF_GRAYED}}},
      {"a member on another row: none", 2, 0, kZhang, false, {}},
      {"the data-control holder: the chair menu without remote settings", 2, 2, kZhang, true,
       {{ID_GRANT_FLOOR, MF_CHECKED}, {ID_GRANT_CONTROL, 0}, {ID_BROADCAST_VIDEO, 0}, {ID_EXPEL, 0},
        {ID_REMOTE_SETTINGS, MF_GRAYED}, {ID_VIDEO_POLLING, 0}}},
      {"the chairman's own row: no expel, no remote settings", 1, 0, 0, true,
       {{ID_EXPEL, MF_GRAYED}, {ID_REMOTE_SETTINGS, MF_GRAYED}, {ID_GRANT_CONTROL, 0}}},
      {"the chairman on a phone user", 1, 0, kPhone, true,
       {{ID_GRANT_CONTROL, MF_GRAYED}, {ID_BROADCAST_VIDEO, MF_GRAYED}, {ID_REMOTE_SETTINGS, 0}}},
  };
  MakeList({{Own(), "本机", 2}, {kZhang, "张三", 2, 2}, {kPhone, "电话", 4, 0, 0, 1, 0}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_LoginInfo.ownRole = c.ownRole;
    g_MemberTable.SetNameAndRole(Own(), "本机", c.ownRole);
    g_MemberTable.SetDataControlState(Own(), c.ownControl);
    OpenMenu(c.target ? c.target : Own());
    EXPECT_EQ(g_seen.opened, c.opened);
    for (auto [id, state] : c.states) EXPECT_EQ(StateOf(id), state) << id;
  }
  EXPECT_TRUE(PanelEnvironment::SentCodes().empty());
}

TEST_F(MemberMenuTest, EnterAndRightOnTheSelectedRow) {
  MakeList({{Own(), "本机", 1}, {kZhang, "张三", 2}});
  auto key = [&](WPARAM vk) {
    MSG m{};
    m.hwnd = list->m_hWnd;
    m.message = WM_KEYDOWN;
    m.wParam = vk;
    const BOOL taken = list->PreTranslateMessage(&m);
    Pump();
    return taken;
  };
  EXPECT_FALSE(key(VK_RETURN));  // no row selected: the keys take the default route
  list->SetCurSel(list->FindRow(kZhang));
  g_LoginInfo.meetingMode = 2;   // the chairman in chaired mode broadcasts the video
  EXPECT_TRUE(key(VK_RETURN));
  EXPECT_EQ(PanelEnvironment::SentCodes(), (std::vector<uint16_t>{CMD_BROADCAST_VIDEO}));
  g_LoginInfo.meetingMode = 0;   // otherwise the video opens
  EXPECT_TRUE(key(VK_RETURN));
  EXPECT_EQ(PanelEnvironment::SentCodes(), (std::vector<uint16_t>{CMD_OPEN_VIDEO}));
  EXPECT_TRUE(key(VK_RIGHT));    // the row's menu
  EXPECT_TRUE(g_seen.opened);
  EXPECT_EQ(list->m_dwClickedMember, kZhang);
}

TEST_F(MemberMenuTest, ChairCommandsSendWhatTheyShould) {
  struct Case {
    const char* what;
    Row member;
    UINT command;
    std::vector<uint16_t> codes;
  } cases[] = {
      {"grant data control: one message", {kZhang, "张三", 2, 0, 1}, ID_GRANT_CONTROL, {CMD_GRANT_DATA_CONTROL}},
      {"broadcast video and audio grants both", {kZhang, "张三", 2}, ID_BROADCAST_AV,
       {CMD_GRANT_FLOOR, CMD_BROADCAST_VIDEO}},
      {"broadcast video and audio never revokes", {kZhang, "张三", 2, 2, 0, 1, 1, 0, 1}, ID_BROADCAST_AV, {}},
      {"expel", {kZhang, "张三", 2}, ID_EXPEL, {CMD_EXPEL}},
      {"grant the floor to a listener: nothing", {kZhang, "张三", 3}, ID_GRANT_FLOOR, {}},
  };
  MakeList({{Own(), "本机", 1}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_MemberTable.SetObserver(nullptr);
    g_MemberTable.RemoveMember(kZhang);
    list->RemoveMember(kZhang);
    AddRow(c.member);
    list->AddMember(kZhang);
    g_MemberTable.SetObserver(list.get());
    Paint();
    OpenMenu(kZhang, c.command);
    EXPECT_TRUE(g_seen.opened);
    EXPECT_EQ(PanelEnvironment::SentCodes(), c.codes);
  }
}

TEST_F(MemberMenuTest, PollingRemoteSettingsAndTheVideoDeviceChoice) {
  MakeList({{Own(), "本机", 1}, {kZhang, "张三", 2, 0, 0, 1, 1, 0, 0, 3}});
  host.polling = TRUE;
  OpenMenu(kZhang, ID_VIDEO_POLLING);
  EXPECT_EQ(StateOf(ID_VIDEO_POLLING), static_cast<UINT>(MF_CHECKED));
  OpenMenu(kZhang, ID_REMOTE_SETTINGS);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"ToggleVideoPolling", "OpenRemoteSettings(7)"}));
  // Three devices: a sub-menu of three, the current one ticked; choosing one asks the member.
  ASSERT_EQ(g_seen.subItems.size(), 3u);
  EXPECT_TRUE(g_seen.subItems[0].flags & MF_CHECKED);
  list->SendMessage(WM_COMMAND, MAKEWPARAM(ID_VIDEO_DEVICE_FIRST + 2, 0), 0);
  const auto sent = PanelEnvironment::SentPayloads();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(fakemcu::GetU32(sent[0], 4), kZhang);
  // The own row: the capture device switches and the new devices are reported.
  list->m_dwClickedMember = Own();
  trace.hasVideo = 0;
  g_MemberTable.SetVideoState(Own(), 2);
  list->SendMessage(WM_COMMAND, MAKEWPARAM(ID_VIDEO_DEVICE_FIRST + 1, 0), 0);
  EXPECT_EQ(PanelEnvironment::SentCodes(), (std::vector<uint16_t>{CMD_DEVICE_INFO}));
  EXPECT_EQ(trace.calls, (std::vector<std::string>{"devices.SwitchCaptureDevice(1)",
                                                   "wall.RemoveVideo(" + std::to_string(Own()) + ")"}));
  EXPECT_EQ(g_MemberTable.GetVideoDeviceIndex(Own()), 1);
  EXPECT_EQ(g_MemberTable.HasVideo(Own()), 0);
}

}  // namespace
