// lobby's main window under the offscreen platform with skingen's files: the user tree's table,
// clicks, the greying rule and the double click, the context menus and Enter, the commands against
// the fake presence service and fake_confdesk, received texts and conversations, the tray with an
// injected notification area, the window's pixels, and the whole program object run in-process
// with its real windows.
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "dlg_invite_users.h"
#include "dlg_presence_msgbox.h"
#include "fake_presence.h"
#include "generated_skins.h"
#include "presence_app_fixture.h"
#include "presence_skin.h"
#include "presence_strings.h"
#include "presence_ui.h"
#include "text_cp936.h"
#include "ui_test_env.h"
#include "ui_test_support.h"

using presencetest::CFakeTerminal;
using presencetest::ReadText;
using sessiontest::ScopedEnv;
using uitest::Advance;
using uitest::Pump;

namespace {

const std::string& SkinFolder() {
  static const std::string dir = uitest::MakeGeneratedSkinFolder("presence_main_test");
  return dir;
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A notification area that exists (or not) and records the icons.
class CFakeTray : public ITrayBackend {
 public:
  bool available = true;
  std::vector<TrayIconState> shown;
  bool IsAvailable() override { return available; }
  void Show(const TrayIconState& icon) override { shown.push_back(icon); }
  void Remove(HWND, UINT) override {}
};

// The popup menus: what each offered (text, greyed, checked) and where, and the item to choose.
struct MenuSeen {
  std::vector<std::string> items;  // "-" for a separator, "~" before a greyed text, "*" before a checked one
  CRect rect;
};
std::vector<MenuSeen> g_menus;
std::string g_choose;  // the text of the item to choose; empty: none
int ChooseMenuItem(HMENU menu) {
  MenuSeen seen;
  seen.rect = GetPopupMenuRect();
  int visible = 0, chosen = -1;
  for (const MenuItemData& d : menu->items) {
    if (d.flags & MF_SEPARATOR) {
      seen.items.push_back("-");
      continue;
    }
    seen.items.push_back(std::string(d.flags & MF_GRAYED ? "~" : "") + (d.flags & MF_CHECKED ? "*" : "") + d.text);
    if (d.text == g_choose) chosen = visible;
    ++visible;
  }
  g_menus.push_back(seen);
  return chosen;
}

constexpr uint32_t kAlice = 1, kBob = 2, kAnn = 4, kCarl = 5;

class LobbyMain : public testing::Test {
 protected:
  static fakepresence::Script Script() {
    fakepresence::Script s;
    s.users = {{kAlice, "alice", "alicepw"}, {kBob, "bob", "bobpw"}, {kAnn, "ann", "annpw"}, {kCarl, "carl", "carlpw"}};
    s.groups = {
        // alice may invite here,
        {1001, "周例会", "本周进度", {{kAlice, "alice", 1, 1}, {kBob, "bob", 0, 0}, {kAnn, "ann", 3, 0}, {kCarl, "carl", 2, 0}}},
        // not here,
        {1002, "Design", "Review", {{kAlice, "alice", 1, 0}, {kBob, "bob", 1, 0}}},
    };
    return s;
  }
  // A group in which alice has no record: the server sends it to nobody, the test hands it to the
  // client as if received.
  static fakepresence::Group Training() { return {1003, "培训", "新版本", {{kBob, "bob", 0, 1}, {kAnn, "ann", 1, 0}}}; }

  void SetUp() override {
    SkinFolder();
    ASSERT_TRUE(server.Start());
    std::ofstream(avconfig) << "[显示设置]\nAutoRun=1\n[开始会议]\npath=" << FAKE_CONFDESK_PATH << "\n";
    PresenceAppOptions o;
    o.avConfigPath = avconfig;
    o.terminalName = "fake_confdesk";
    app = std::make_unique<CPresenceApp>(ui, o);
    ui.SetApp(app.get());
    SetTrayBackend(&tray);
    SetPopupMenuDriverForTest(&ChooseMenuItem);
    g_menus.clear();
    g_choose.clear();
  }
  void TearDown() override {
    main.reset();
    ui.SetMainWindow(nullptr);
    app.reset();
    SetTrayBackend(nullptr);
    SetPopupMenuDriverForTest(nullptr);
    for (pid_t pid : terminals) CFakeTerminal::Stop(pid);
    Pump();
  }

  // Signs in as alice and opens the main window (modeless), until the three groups show.
  void Open() {
    PresenceSignIn& s = app->GetSignIn();
    s.server = "127.0.0.1";
    s.port = server.Port();
    s.user = "alice";
    s.password = "alicepw";
    ASSERT_EQ(app->GetClient().Login(s), 1);
    main = std::make_unique<CDlgPresenceMain>(*app, &ui.GetQueue());
    ui.SetMainWindow(main.get());
    ASSERT_TRUE(main->Create(IDD_PRESENCE_MAIN));
    main->ShowWindow(SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return tree().GetGroupItems().size() == 2 && tree().GetCount() == 7; }))
        << tree().GetCount();
    testkit::Bytes training = fakepresence::GroupListMessage(Training());
    app->GetClient().OnGroupList(training.data(), training.size());
    ASSERT_TRUE(PumpUntil([&] { return tree().GetGroupItems().size() == 3 && tree().GetCount() == 10; }));
  }
  CUserTreeCtrl& tree() { return main->m_tree; }
  HTREEITEM Group(uint32_t id) { return tree().FindGroupItem(id); }
  HTREEITEM Member(uint32_t group, uint32_t user) { return tree().FindMemberItem(Group(group), user); }
  std::string Label(HTREEITEM item) { return std::string(tree().GetItemText(item)); }
  int Image(HTREEITEM item) {
    int image = -1, selected = -1;
    tree().GetItemImage(item, image, selected);
    EXPECT_EQ(image, selected);
    return image;
  }
  // The frames alice sent with this code, once `count` of them arrived.
  std::vector<testkit::Bytes> Sent(uint16_t code, size_t count, int timeoutMs = 3000) {
    std::vector<testkit::Bytes> out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
      out.clear();
      for (const auto& r : server.Requests())
        if (r.userId == kAlice && r.payload.size() >= 2 && (r.payload[0] | r.payload[1] << 8) == code)
          out.push_back(r.payload);
      if (out.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < deadline);
    return out;
  }
  static uint32_t U32(const testkit::Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
  }
  // The report of the next fake_confdesk started by lobby.
  std::string TerminalReport() {
    std::string report = CFakeTerminal::WaitForReport(reportPath);
    std::string pid = CFakeTerminal::Value(report, "pid");
    if (pid != "(none)") terminals.push_back(std::stoi(pid));
    std::remove(reportPath.c_str());
    return report;
  }
  void ClickLabel(HTREEITEM item, bool twice = false) {
    CRect r;
    ASSERT_TRUE(tree().GetItemRect(item, &r, TRUE));
    QPoint p(r.CenterPoint().x, r.CenterPoint().y);
    QTest::mouseMove(tree().GetWidget(), p);
    if (twice) QTest::mouseDClick(tree().GetWidget(), Qt::LeftButton, Qt::NoModifier, p);
    else QTest::mouseClick(tree().GetWidget(), Qt::LeftButton, Qt::NoModifier, p);
    Pump();
  }
  void RightClick(HTREEITEM item) {
    CRect r;
    ASSERT_TRUE(tree().GetItemRect(item, &r, TRUE));
    QPoint p(r.CenterPoint().x, r.CenterPoint().y);
    QTest::mouseMove(tree().GetWidget(), p);
    QTest::mouseClick(tree().GetWidget(), Qt::RightButton, Qt::NoModifier, p);
    Pump();
  }

  CScratchFolder runtime{"session-test"}, config{"session-test"};
  ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.Dir()};
  ScopedEnv configEnv{"XDG_CONFIG_HOME", config.Dir()};
  std::string avconfig = runtime.Path("avconfig.ini");
  std::string reportPath = runtime.Path("confdesk.report");
  ScopedEnv reportEnv{"FAKE_CONFDESK_REPORT", reportPath};
  fakepresence::CFakePresence server{Script()};
  CFakeTray tray;
  CPresenceUi ui;
  std::unique_ptr<CPresenceApp> app;
  std::unique_ptr<CDlgPresenceMain> main;
  std::vector<pid_t> terminals;
};

// ---- The user tree ----------------------------------------------------------------------------

TEST(UserTree, LabelsImagesAndRelabelling) {
  SkinFolder();
  uitest::CSpyWnd parent;
  ASSERT_TRUE(parent.CreateTop(CRect(0, 0, 300, 400)));
  CUserTreeCtrl tree;
  ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 400), &parent, IDC_USER_TREE));
  HTREEITEM g1 = tree.InsertGroup(1, "one");
  HTREEITEM g2 = tree.InsertGroup(2, "two");
  EXPECT_EQ(tree.InsertGroup(1, "renamed"), g1);  // a second item for a known id is suppressed
  EXPECT_EQ(tree.GetCount(), 2u);
  EXPECT_EQ(std::string(tree.GetItemText(g1)), "one");
  int image = -1, selected = -1;
  tree.GetItemImage(g1, image, selected);
  EXPECT_EQ(image, kTreeImageCollapsed);
  EXPECT_EQ(tree.GetItemData(g2), 2u);

  struct Case {
    uint16_t status;
    const char* label;
    int image;
  } cases[] = {{0, "a(离线)", 4}, {1, "a(在线)", 2}, {3, "a(会议中)", 3}, {2, nullptr, 0}};
  uint32_t user = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    HTREEITEM item = tree.InsertMember(1, {user, "a", c.status, 0});
    if (!c.label) {
      EXPECT_EQ(item, nullptr);  // away: stored by the group, no item
    } else {
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(std::string(tree.GetItemText(item)), c.label);
      tree.GetItemImage(item, image, selected);
      EXPECT_EQ(image, c.image);
      EXPECT_EQ(selected, c.image);
      EXPECT_EQ(tree.GetItemData(item), user);
    }
    ++user;
  }
  EXPECT_EQ(tree.InsertMember(99, {50, "x", 1, 0}), nullptr);  // no group item
  // A repeated list adds no item; the member's item follows the new record.
  UINT before = tree.GetCount();
  HTREEITEM again = tree.InsertMember(1, {10, "a", 1, 0});
  EXPECT_EQ(tree.GetCount(), before);
  EXPECT_EQ(std::string(tree.GetItemText(again)), "a(在线)");

  // Relabelling: the user shows in both groups.
  HTREEITEM m1 = tree.InsertMember(1, {7, "王(小)", 1, 0});
  HTREEITEM m2 = tree.InsertMember(2, {7, "王(小)", 1, 0});
  tree.SetMemberStatus({7, 0, 3});
  EXPECT_EQ(std::string(tree.GetItemText(m1)), "王(小)(会议中)");  // a name holding "(" keeps it
  EXPECT_EQ(std::string(tree.GetItemText(m2)), "王(小)(会议中)");
  tree.SetMemberStatus({7, 2, 1});  // a group-specific status other than 3 goes to every group
  EXPECT_EQ(std::string(tree.GetItemText(m1)), "王(小)(在线)");
  tree.SetMemberStatus({7, 2, 3});  // in a meeting in group 2 only
  EXPECT_EQ(std::string(tree.GetItemText(m1)), "王(小)(在线)");
  EXPECT_EQ(std::string(tree.GetItemText(m2)), "王(小)(会议中)");
  tree.GetItemImage(m2, image, selected);
  EXPECT_EQ(image, kTreeImageInMeeting);
  tree.SetMemberStatus({7, 0, 2});  // away leaves the labels
  EXPECT_EQ(std::string(tree.GetItemText(m2)), "王(小)(会议中)");
  tree.SetItemText(m1, "plain");  // a label without "(" is all name
  tree.SetMemberStatus({7, 0, 0});
  EXPECT_EQ(std::string(tree.GetItemText(m1)), "plain(离线)");
  tree.GetItemImage(m1, image, selected);
  EXPECT_EQ(image, kTreeImageOffline);
  EXPECT_EQ(LabelName("x(y)(z)"), "x(y)");
}

TEST_F(LobbyMain, GroupListsFillTheTreeAndServerStatusesRelabelIt) {
  Open();
  EXPECT_EQ(Label(Group(1001)), "周例会");
  EXPECT_EQ(Label(Member(1001, kBob)), "bob(离线)");
  EXPECT_EQ(Image(Member(1001, kBob)), kTreeImageOffline);
  EXPECT_EQ(Label(Member(1002, kBob)), "bob(在线)");
  EXPECT_EQ(Member(1001, kCarl), nullptr);  // away: no item
  EXPECT_EQ(Label(Member(1001, kAnn)), "ann(会议中)");
  EXPECT_EQ(Image(Member(1001, kAnn)), kTreeImageInMeeting);
  // Pushed statuses relabel (0x0804 and 0x0805 go to every group showing the user).
  ASSERT_TRUE(server.Push(kAlice, fakepresence::UserStatusMessage(kBob, 3)));
  ASSERT_TRUE(PumpUntil([&] { return Label(Member(1002, kBob)) == "bob(会议中)"; }));
  EXPECT_EQ(Label(Member(1001, kBob)), "bob(会议中)");
  ASSERT_TRUE(server.Push(kAlice, fakepresence::OfflineMessage(kBob)));
  ASSERT_TRUE(PumpUntil([&] { return Label(Member(1003, kBob)) == "bob(离线)"; }));
  EXPECT_EQ(Label(Member(1002, kBob)), "bob(离线)");
  // A repeated list adds no items (a status behind it marks that it was taken).
  UINT count = tree().GetCount();
  ASSERT_TRUE(server.PushGroupLists(kAlice));
  ASSERT_TRUE(server.Push(kAlice, fakepresence::StatusMessage(kAnn, 1003, 3)));
  ASSERT_TRUE(PumpUntil([&] { return Label(Member(1003, kAnn)) == "ann(会议中)"; }));
  EXPECT_EQ(tree().GetCount(), count);
  EXPECT_EQ(Label(Member(1001, kAnn)), "ann(会议中)");
}

TEST_F(LobbyMain, ClickTogglesAGroupWithItsImages) {
  Open();
  HTREEITEM g = Group(1001);
  ClickLabel(g);
  EXPECT_TRUE(tree().GetItemState(g, TVIS_EXPANDED) & TVIS_EXPANDED);
  EXPECT_EQ(Image(g), kTreeImageExpanded);
  ClickLabel(g);
  EXPECT_FALSE(tree().GetItemState(g, TVIS_EXPANDED) & TVIS_EXPANDED);
  EXPECT_EQ(Image(g), kTreeImageCollapsed);
}

TEST_F(LobbyMain, GreyingRuleForMenusAndTheDoubleClick) {
  Open();
  // A group the table does not know: its invitations stay enabled.
  tree().InsertGroup(1009, "elsewhere");
  tree().InsertMember(1009, {kBob, "bob", 1, 0});
  struct Case {
    uint32_t group;
    bool greyed;
  } cases[] = {{1001, false}, {1002, true}, {1003, true}, {1009, false}};
  size_t invites = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    EXPECT_EQ(main->InviteGreyed(c.group), c.greyed);
    CMenu groupMenu, memberMenu;
    main->BuildContextMenu(Group(c.group), groupMenu);
    main->BuildContextMenu(Member(c.group, kBob), memberMenu);
    EXPECT_EQ((groupMenu.GetMenuState(ID_INVITE_GROUP, MF_BYCOMMAND) & MF_GRAYED) != 0, c.greyed);
    EXPECT_EQ((memberMenu.GetMenuState(ID_INVITE_MEMBER, MF_BYCOMMAND) & MF_GRAYED) != 0, c.greyed);
    // The double click on bob sends "邀请加入" unless greyed, and starts nothing.
    tree().SelectItem(Member(c.group, kBob));
    ClickLabel(Member(c.group, kBob), true);
    if (!c.greyed) ++invites;
    std::vector<testkit::Bytes> sent = Sent(PRESENCE_INVITE, invites, c.greyed ? 200 : 3000);
    ASSERT_EQ(sent.size(), invites);
    if (!c.greyed) {
      PresenceInvite got;
      ASSERT_TRUE(ReadPresenceInvite(sent.back().data(), sent.back().size(), got));
      EXPECT_EQ(got.groupId, c.group);
      EXPECT_EQ(got.senderId, kAlice);
      EXPECT_EQ(got.targetId, kBob);
      EXPECT_EQ(got.text, "邀请加入");
    }
  }
  // Never to oneself.
  tree().SelectItem(Member(1001, kAlice));
  ClickLabel(Member(1001, kAlice), true);
  EXPECT_EQ(Sent(PRESENCE_INVITE, invites + 1, 200).size(), invites);
  EXPECT_FALSE(std::ifstream(reportPath).good()) << "a double click starts no terminal";
}

TEST_F(LobbyMain, ContextMenusAndEnter) {
  Open();
  tree().Expand(Group(1001), TVE_EXPAND);
  Pump();
  RightClick(Group(1001));
  RightClick(Member(1001, kAlice));
  RightClick(Member(1001, kBob));
  ASSERT_EQ(g_menus.size(), 3u);
  EXPECT_EQ(g_menus[0].items, (std::vector<std::string>{"进入会议", "邀请进入", "-", "刷新", "-", "退出"}));
  EXPECT_EQ(g_menus[1].items, (std::vector<std::string>{"进入会议", "-", "刷新", "-", "退出"}));
  EXPECT_EQ(g_menus[2].items, (std::vector<std::string>{"邀请进入", "发送消息", "-", "刷新", "-", "退出"}));
  EXPECT_EQ(tree().GetSelectedItem(), Member(1001, kBob));  // the right click selects
  // Enter on the tree: the menu 20 right and 10 below the item's corner; the key is consumed.
  g_menus.clear();
  tree().SetFocus();
  QTest::keyClick(tree().GetWidget(), Qt::Key_Return);
  Pump();
  ASSERT_EQ(g_menus.size(), 1u);
  CRect r;
  tree().GetItemRect(Member(1001, kBob), &r, TRUE);
  tree().ClientToScreen(&r);
  EXPECT_EQ(g_menus[0].rect.TopLeft(), CPoint(r.left + 20, r.top + 10));
  EXPECT_TRUE(main->IsWindowVisible()) << "Enter on the tree is not OK";
  // No selection, no menu.
  g_menus.clear();
  tree().SelectItem(nullptr);
  QTest::keyClick(tree().GetWidget(), Qt::Key_Return);
  Pump();
  EXPECT_TRUE(g_menus.empty());
}

TEST_F(LobbyMain, CommandsStartTheTerminalInviteAndRefresh) {
  Open();
  // "进入会议" on a member item: its group's id.
  main->OnMenuCommand(ID_ENTER_MEETING, Member(1002, kAlice));
  std::string report = TerminalReport();
  EXPECT_EQ(CFakeTerminal::Value(report, "arg 4"), "1002") << report;
  EXPECT_EQ(CFakeTerminal::Value(report, "arg 2"), "alice");

  // Invite on a group: one invitation per checked member in list order, with the typed topic.
  QTimer::singleShot(0, [&] {
    auto* dlg = dynamic_cast<CDlgInviteUsers*>(CWnd::GetActiveWindow());
    ASSERT_NE(dlg, nullptr);
    ASSERT_EQ(dlg->m_list.GetCount(), 3);  // alice, bob, ann (carl is away)
    EXPECT_STREQ(dlg->m_editTopic.GetWindowText(), "本周进度");
    dlg->m_list.SetCheck(2, 1);
    dlg->m_list.SetCheck(1, 1);
    dlg->m_editTopic.SetWindowText("改期");
    dlg->OnOK();
  });
  main->OnMenuCommand(ID_INVITE_GROUP, Group(1001));
  std::vector<testkit::Bytes> sent = Sent(PRESENCE_INVITE, 2);
  ASSERT_EQ(sent.size(), 2u);
  PresenceInvite first, second;
  ASSERT_TRUE(ReadPresenceInvite(sent[0].data(), sent[0].size(), first));
  ASSERT_TRUE(ReadPresenceInvite(sent[1].data(), sent[1].size(), second));
  EXPECT_EQ(first.targetId, kBob);
  EXPECT_EQ(second.targetId, kAnn);
  EXPECT_EQ(first.text, "改期");
  EXPECT_EQ(first.groupId, 1001u);
  report = TerminalReport();
  EXPECT_EQ(CFakeTerminal::Value(report, "arg 4"), "1001");

  // "刷新": tree and table empty, exactly one 0x0808 after clearing, then the lists fill them.
  // (The group table may be filled again by the receive thread at once; the tree waits for the UI.)
  main->OnMenuCommand(ID_REFRESH, nullptr);
  EXPECT_EQ(tree().GetCount(), 0u);
  EXPECT_TRUE(tree().GetGroupItems().empty());
  EXPECT_EQ(Sent(PRESENCE_REFRESH, 1).size(), 1u);
  ASSERT_TRUE(PumpUntil([&] { return tree().GetGroupItems().size() == 2 && tree().GetCount() == 7; }));
  EXPECT_EQ(Sent(PRESENCE_REFRESH, 2, 100).size(), 1u);
}

TEST_F(LobbyMain, ReceivedTextsOpenAndFeedConversations) {
  Open();
  std::vector<uint8_t> tiny(16, 0);
  tiny[0] = 0x07;
  tiny[1] = 0x08;
  main->OnTextMessage(tiny);
  EXPECT_TRUE(main->GetConversations().empty());

  // 4000 bytes of CP936 text, shown whole.
  std::string text;
  for (int i = 0; i < 1999; ++i) text += "汉";
  text += "尾";
  std::string cp936;
  ASSERT_TRUE(Utf8ToCp936(text, cp936));
  ASSERT_EQ(cp936.size(), 4000u);
  ASSERT_TRUE(server.Push(kAlice, fakepresence::TextMessage(kBob, kAlice, testkit::Bytes(cp936.begin(), cp936.end()), 4000)));
  ASSERT_TRUE(PumpUntil([&] { return main->FindConversation(kBob) != nullptr; }));
  CDlgTextMessage* bob = main->FindConversation(kBob);
  EXPECT_STREQ(bob->GetWindowText(), "文字消息 - bob");
  std::string history(bob->m_editHistory.GetWindowText());
  EXPECT_NE(history.find(text), std::string::npos) << history.size();
  // A second text goes to the same conversation.
  std::string again = ToCp936("第二条");
  ASSERT_TRUE(server.Push(kAlice, fakepresence::TextMessage(kBob, kAlice, testkit::Bytes(again.begin(), again.end()),
                                                            static_cast<uint32_t>(again.size()))));
  ASSERT_TRUE(PumpUntil([&] { return std::string(bob->m_editHistory.GetWindowText()).find("第二条") != std::string::npos; }));
  EXPECT_EQ(main->GetConversations().size(), 1u);

  // A sender in no group: "发送信息", answering his id, also after a refresh.
  main->OnTextMessage(fakepresence::TextMessage(99, kAlice, testkit::Bytes{'h', 'i'}, 2));
  CDlgTextMessage* stranger = main->FindConversation(99);
  ASSERT_NE(stranger, nullptr);
  EXPECT_STREQ(stranger->GetWindowText(), "发送信息");
  main->OnMenuCommand(ID_REFRESH, nullptr);
  stranger->m_editInput.SetWindowText("reply");
  stranger->Send();
  bob->m_editInput.SetWindowText("to bob");
  bob->Send();
  std::vector<testkit::Bytes> sent = Sent(PRESENCE_TEXT, 2);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(U32(sent[0], 8), 99u);
  EXPECT_EQ(U32(sent[1], 8), kBob);
  // Closing removes the conversation.
  bob->OnCancel();
  Pump();
  EXPECT_EQ(main->FindConversation(kBob), nullptr);
}

// A server sending texts from more senders than lobby opens windows for: the windows stop at the
// bound, the rest wait (summed up in one notice) and open, texts and all, as windows close.
TEST_F(LobbyMain, TextsFromMoreSendersThanWindowsWaitInOneNoticeAndOpenAsWindowsClose) {
  Open();
  const size_t bound = CDlgPresenceMain::kMaxConversations;
  auto text = [](uint32_t sender, const std::string& t) {
    return fakepresence::TextMessage(sender, kAlice, testkit::Bytes(t.begin(), t.end()), static_cast<uint32_t>(t.size()));
  };
  const uint32_t first = 5000;
  for (uint32_t s = first; s < first + bound + 5; ++s) main->OnTextMessage(text(s, "m" + std::to_string(s)));
  main->OnTextMessage(text(first + bound, "again"));  // a waiting sender writes once more
  main->OnTextMessage(text(first + 1, "open"));       // an open conversation takes it at once
  EXPECT_EQ(main->GetConversations().size(), bound);
  EXPECT_EQ(main->GetTextBacklog().Senders(), 5u);
  ASSERT_NE(main->GetBacklogNotice(), nullptr);
  EXPECT_EQ(main->GetBacklogNotice()->m_strText, FormatTextBacklogNotice(5, 6, 0));
  EXPECT_NE(std::string(main->FindConversation(first + 1)->m_editHistory.GetWindowText()).find("open"), std::string::npos);

  // Closing a conversation opens the one of the sender who waited longest, with all his texts.
  main->FindConversation(first)->OnCancel();
  Pump();
  CDlgTextMessage* next = main->FindConversation(first + bound);
  ASSERT_NE(next, nullptr);
  const std::string history(next->m_editHistory.GetWindowText());
  EXPECT_LT(history.find("m" + std::to_string(first + bound)), history.find("again"));
  EXPECT_EQ(main->GetConversations().size(), bound);
  ASSERT_NE(main->GetBacklogNotice(), nullptr);
  EXPECT_EQ(main->GetBacklogNotice()->m_strText, FormatTextBacklogNotice(4, 4, 0));

  // Once nothing waits, the notice goes.
  for (uint32_t s = first + 1; s < first + 5; ++s) main->FindConversation(s)->OnCancel();
  Pump();
  EXPECT_TRUE(main->GetTextBacklog().Empty());
  EXPECT_EQ(main->GetBacklogNotice(), nullptr);
  EXPECT_NE(main->FindConversation(first + bound + 4), nullptr);
}

TEST_F(LobbyMain, TrayTogglesTheWindowAndTheTimerHidesAnInactivePanel) {
  int settings = 0;
  bool active = true;
  Open();
  main->m_isActive = [&] { return active; };
  main->m_openSettings = [&] { ++settings; };
  ASSERT_TRUE(main->HasTrayIcon());
  std::vector<TrayIconState> icons = GetTrayIcons();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].id, kTrayIconId);
  EXPECT_EQ(icons[0].tip, "邀请加入");
  EXPECT_EQ(icons[0].callbackMessage, WM_USER + 100);
  HWND h = main->m_hWnd;
  ASSERT_TRUE(TrayIconNotify(h, kTrayIconId, WM_LBUTTONDBLCLK));
  Pump();
  EXPECT_FALSE(main->IsWindowVisible());
  // The menu: "显示窗口" unchecked while hidden; choosing it shows the window.
  g_choose = "显示窗口";
  ASSERT_TRUE(TrayIconNotify(h, kTrayIconId, WM_RBUTTONUP));
  Pump();
  ASSERT_EQ(g_menus.size(), 1u);
  EXPECT_EQ(g_menus[0].items, (std::vector<std::string>{"显示窗口", "设置", "-", "退出"}));
  EXPECT_TRUE(main->IsWindowVisible());
  g_choose = "设置";
  TrayIconNotify(h, kTrayIconId, WM_RBUTTONUP);
  Pump();
  EXPECT_EQ(g_menus.back().items.front(), "*显示窗口");
  EXPECT_EQ(settings, 1);
  // Deactivated: hidden within one tick of 100 ms.
  Advance(100);
  EXPECT_TRUE(main->IsWindowVisible());
  active = false;
  Advance(100);
  EXPECT_FALSE(main->IsWindowVisible());
  TrayIconNotify(h, kTrayIconId, WM_LBUTTONDBLCLK);
  Pump();
  EXPECT_TRUE(main->IsWindowVisible());
  // Close and OK hide with a tray.
  main->SendMessage(WM_CLOSE);
  EXPECT_FALSE(main->IsWindowVisible());
  main.reset();
  EXPECT_TRUE(GetTrayIcons().empty());
}

TEST_F(LobbyMain, WithoutATrayCloseMinimisesAndNothingHides) {
  tray.available = false;
  Open();
  main->m_isActive = [] { return false; };
  EXPECT_FALSE(main->HasTrayIcon());
  Advance(500);
  EXPECT_TRUE(main->IsWindowVisible());
  main->SendMessage(WM_CLOSE);
  Pump();
  EXPECT_TRUE(main->IsIconic());
  EXPECT_TRUE(IsWindow(main->m_hWnd));
}

TEST_F(LobbyMain, GeometryBackgroundAndTheOwnName) {
  CRect work(0, 0, 1280, 1000);
  SystemParametersInfo(SPI_SETWORKAREA, 0, &work, 0);
  Open();
  CRect wr;
  main->GetWindowRect(&wr);
  EXPECT_EQ(wr, CRect(1280 - 267, 20, 1280 - 267 + 247, 20 + 611));
  EXPECT_EQ(uitest::ChildRect(*main, tree()), CRect(4, 122, 247 - 4, 611 - 8));
  EXPECT_TRUE(main->GetExStyle() & WS_EX_TOPMOST);
  EXPECT_EQ(tree().GetBkColor(), 0xECC4A5u);
  EXPECT_EQ(tree().GetItemHeight(), 28);
  int cx = 0, cy = 0;
  tree().GetImageList(TVSIL_NORMAL)->GetIconSize(&cx, &cy);
  EXPECT_EQ(cx, 21);
  EXPECT_EQ(cy, 26);
  EXPECT_EQ(tree().GetImageList(TVSIL_NORMAL)->GetImageCount(), 5);
  QImage img = RenderToImage(main.get());
  QImage back = ReadBmpFile(ResolveSkinPath(kSkinBack));
  ASSERT_FALSE(back.isNull());
  for (QPoint p : {QPoint(5, 5), QPoint(120, 40), QPoint(200, 110), QPoint(2, 300)}) {
    SCOPED_TRACE(p.x() * 1000 + p.y());
    EXPECT_EQ(img.pixel(p) & 0xFFFFFF, back.pixel(p) & 0xFFFFFF);
  }
  int white = 0;
  for (int y = 66; y < 92; ++y)
    for (int x = 98; x < 150; ++x)
      if (std::min({qRed(img.pixel(x, y)), qGreen(img.pixel(x, y)), qBlue(img.pixel(x, y))}) >= 230 &&
          (back.pixel(x, y) & 0xFFFFFF) != (img.pixel(x, y) & 0xFFFFFF))
        ++white;
  EXPECT_GT(white, 10) << "the own name in white";
  // The tree's area in the tree's colour below the items.
  EXPECT_EQ(img.pixel(120, 590) & 0xFFFFFF, qRgb(0xA5, 0xC4, 0xEC) & 0xFFFFFF);
}

// ---- The whole program object with its real windows -----------------------------------------

TEST_F(LobbyMain, TheProgramSignsInShowsRelabelsStartsTheTerminalAndEndsOnConnectionLoss) {
  std::ofstream(avconfig) << "[会议设置]\nauto=1\nmcuip=127.0.0.1\nmcuport=" << server.Port()
                          << "\nusername=alice\nUserPassword=alicepw\n[显示设置]\nAutoRun=1\n[开始会议]\npath="
                          << FAKE_CONFDESK_PATH << "\n";
  std::vector<std::string> boxes;
  SetPresenceMessageBoxHandler([&](const std::string& text, bool) {
    boxes.push_back(text);
    return IDOK;
  });
  std::vector<std::string> standard;
  CScopedStdDialogHandler answer([&](const StdDialogRequest& r, StdDialogAnswer& a) {
    standard.push_back(r.text);
    a.result = IDOK;
  });
  bool checked = false;
  ui.onMainWindow = [&](CDlgPresenceMain& m) {
    CUserTreeCtrl& t = m.m_tree;
    auto label = [&](uint32_t g, uint32_t u) {
      HTREEITEM i = t.FindMemberItem(t.FindGroupItem(g), u);
      return i ? std::string(t.GetItemText(i)) : std::string("(none)");
    };
    EXPECT_TRUE(PumpUntil([&] { return t.GetGroupItems().size() == 2; }));
    server.Push(kAlice, fakepresence::StatusMessage(kBob, 1002, 3));
    EXPECT_TRUE(PumpUntil([&] { return label(1002, kBob) == "bob(会议中)"; }));
    // An invitation with AutoRun 1 starts the terminal at once; it announces the same login.
    {
      ScopedEnv announce("FAKE_CONFDESK_USER_ID", std::to_string(kAlice));
      server.Push(kAlice, fakepresence::InviteMessage(1001, kBob, kAlice, "快来"));
      EXPECT_TRUE(PumpUntil([&] { return ReadText(reportPath).find("ready\n") != std::string::npos; }, 10000));
      std::string report = TerminalReport();
      EXPECT_EQ(CFakeTerminal::Value(report, "arg 1"), "127.0.0.1") << report;
      EXPECT_EQ(CFakeTerminal::Value(report, "arg 3"), "");
      EXPECT_EQ(CFakeTerminal::Value(report, "arg 4"), "1001");
      EXPECT_EQ(CFakeTerminal::Value(report, "announce"), "same login, notice posted");
    }
    EXPECT_TRUE(PumpUntil([&] { return label(1001, kAlice) == "alice(会议中)"; }));
    // An unknown code: the standard box.
    server.Push(kAlice, testkit::Bytes{0x99, 0x08, 0, 0});
    EXPECT_TRUE(PumpUntil([&] { return !standard.empty(); }));
    checked = true;
    server.CloseClient(kAlice);
  };
  BOOL result = app->InitInstance({});
  EXPECT_FALSE(result);
  EXPECT_TRUE(checked);
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), std::string(kTextConnectionLost)), 1);
  EXPECT_EQ(standard, (std::vector<std::string>{kTextUnknownCommand}));
  EXPECT_EQ(app->ExitInstance(), 1) << "lobby ended because its server was lost";
  EXPECT_TRUE(app->GetBlock().IsOpened() == false);
  SetPresenceMessageBoxHandler(nullptr);
  Pump();
}

}  // namespace
