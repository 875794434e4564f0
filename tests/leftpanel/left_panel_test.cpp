// The left panel hosted in a plain window offscreen, on the terminal's command channel (a fake
// conference server records every command), fake sound cards and recording panes: the sending of
// captured audio (floor x microphone), the floor and data-control buttons, the layout, the meters
// on a manual clock, the sliders bound to the mixer lines, and the layout chooser's toggle.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dlg_left.h"
#include "leftpanel_fixture.h"
#include "left_panel_resources.h"
#include "ui_app.h"

namespace {

using namespace leftpaneltest;
using uitest::Pump;

// The width divides evenly by three, giving button columns of 80 pixels.
constexpr int kPanelWidth = 240, kPanelHeight = 640;

// Builds the panel's surroundings afresh for each test while the fake server stays up for the
// suite. A test sets up the cards and table rows it needs, calls MakePanel, acts through window
// messages or the panel's own methods, and then reads what the fakes recorded.
class LeftPanelTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { PanelEnvironment::SetUpSuite("left_panel_test"); }
  static void TearDownTestSuite() { PanelEnvironment::TearDownSuite(); }

  void SetUp() override {
    ASSERT_NE(PanelEnvironment::s_mcu, nullptr);
    // The observer goes first, so that emptying the table does not notify a list left from an
    // earlier test.
    g_MemberTable.SetObserver(nullptr);
    g_MemberTable.RemoveAll();
    // These globals outlive a test, so each one is put back to a known start. The meeting mode of
    // 2 is the chaired mode some tests rely on.
    g_LoginInfo.ownRole = 2;
    g_LoginInfo.meetingMode = 2;
    g_bMicMuted = FALSE;
    g_bHoldFloor = FALSE;
    SetMixerDevices(&devices);
    links.host = &host;
    links.panes = trace.Panes();
    links.audio.SetSendAudio = [this](int on) { sendAudio.push_back(on); };
    // The energies are read from the fixture at each call, so a test can change them while the
    // panel is running.
    links.audio.GetCaptureEnergy = [this] { return captureEnergy; };
    links.audio.GetPlayEnergy = [this] { return playEnergy; };
    ASSERT_TRUE(frame.CreateTop(CRect(0, 0, kPanelWidth + 20, kPanelHeight + 20), WS_POPUP | WS_VISIBLE));
    // Called for its side effect: SentCodes hands over the codes recorded since the last call, so
    // this discards whatever came before the test.
    PanelEnvironment::SentCodes();
  }
  void TearDown() override {
    // The panel is a child of the frame and goes before it. The mixer devices are unhooked next,
    // since they are a member of this fixture, and the last Pump delivers messages still queued.
    panel.reset();
    frame.DestroyWindow();
    SetMixerDevices(nullptr);
    g_MemberTable.SetObserver(nullptr);
    g_MemberTable.RemoveAll();
    Pump();
  }

  // The role goes into both the login data and the member's own table row, and the row exists
  // before Create runs. `floor` and `control` are 0 for none, 1 for applying and 2 for held. A
  // loop that calls this again must first reset the panel and empty the table.
  void MakePanel(BYTE role, BYTE floor = 0, BYTE control = 0, BYTE audio = 1) {
    g_LoginInfo.ownRole = role;
    AddRow({Own(), "本机", role, floor, control, audio});
    panel = std::make_unique<CDlgLeft>(&frame, g_CommandManager, g_MemberTable, links);
    ASSERT_TRUE(panel->Create());
    panel->MoveWindow(0, 0, kPanelWidth, kPanelHeight);
    Pump();
  }
  void ClickButton(UINT id) {
    CWnd* b = panel->GetDlgItem(static_cast<int>(id));
    ASSERT_NE(b, nullptr);
    // The command goes straight to the panel, so it arrives even when the button is hidden or
    // disabled, and it does not toggle a check box as a mouse click would.
    panel->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(b->m_hWnd));
    Pump();
  }
  void SetMicButton(BOOL pressed) {
    // The check state is set by hand before the click, because the sent command does not change
    // it. Pressed means the microphone is muted.
    panel->m_btnMic.SetCheck(pressed ? BST_CHECKED : BST_UNCHECKED);
    ClickButton(IDC_MIC_MUTE);
  }
  bool Visible(UINT id) { return panel->GetDlgItem(static_cast<int>(id))->IsWindowVisible(); }
  bool Enabled(UINT id) { return panel->GetDlgItem(static_cast<int>(id))->IsWindowEnabled(); }
  CRect Place(CWnd& child) { return uitest::ChildRect(*panel, child); }
  CRect Place(UINT id) { return Place(*panel->GetDlgItem(static_cast<int>(id))); }
  void Drag(CDBSliderCtrl& slider, UINT code, int pos) {
    // Sends the notification a slider gives its parent, with the code in the low word and the
    // position in the high word. The helper itself does not move the slider's thumb.
    panel->SendMessage(WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(pos)), reinterpret_cast<LPARAM>(slider.m_hWnd));
    Pump();
  }

  CFakeMixer card;
  CFakeMixerDevices devices;
  CRecordingPanelHost host;
  CDispatchTrace trace;
  LeftPanelLinks links;
  std::vector<int> sendAudio;
  int captureEnergy = 0, playEnergy = 0;
  uitest::CSpyWnd frame;
  // Declared last, so it is destroyed first, while the host, the trace and the card its links
  // reach still exist.
  std::unique_ptr<CDlgLeft> panel;
};

// ---- audio sending ------------------------------------------------------------------------------

TEST_F(LeftPanelTest, CapturedAudioIsSentOnlyWithTheFloorAndTheMicrophoneOn) {
  // The steps build on each other: each starts from the floor and microphone state the one before
  // left, so their order matters.
  MakePanel(2);
  struct Step {
    const char* what;
    std::function<void()> act;
    int sent;
    BOOL hold;
  };
  const std::vector<Step> steps = {
      {"granted, microphone on", [&] { panel->SetFloorButtons(2); }, 1, TRUE},
      {"microphone pressed in while holding", [&] { SetMicButton(TRUE); }, 0, TRUE},
      {"released again: sending at once", [&] { SetMicButton(FALSE); }, 1, TRUE},
      {"muted, then the floor granted again", [&] { SetMicButton(TRUE); panel->SetFloorButtons(2); }, 0, TRUE},
      {"floor lost, microphone on", [&] { SetMicButton(FALSE); panel->SetFloorButtons(0); }, 0, FALSE},
      {"applying counts as not holding", [&] { panel->SetFloorButtons(1); }, 0, FALSE},
      {"microphone on without the floor", [&] { SetMicButton(FALSE); }, 0, FALSE},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    ASSERT_FALSE(sendAudio.empty());
    // A step may report more than once, as the two-part ones can, so just the last value counts: 1
    // means sending.
    EXPECT_EQ(sendAudio.back(), s.sent);
    EXPECT_EQ(g_bHoldFloor, s.hold);
    // The two buttons share the choice: release shows while the floor is held, request otherwise.
    EXPECT_EQ(Visible(IDC_RELEASE_FLOOR), s.hold == TRUE);
    EXPECT_EQ(Visible(IDC_REQUEST_FLOOR), s.hold == FALSE);
  }
}

// ---- buttons ------------------------------------------------------------------------------------

TEST_F(LeftPanelTest, TheFloorButtonRequestsWithdrawsOrReleases) {
  // The same button id is clicked in each case, and the member's own floor state decides what is
  // sent: 0 requests, 1 and 2 release. Without audio nothing goes out.
  struct Case {
    BYTE role, floor, audio;
    std::vector<uint16_t> codes;
  } cases[] = {
      {2, 0, 1, {CMD_REQUEST_FLOOR}},
      {2, 1, 1, {CMD_RELEASE_FLOOR}},  // a pending request is withdrawn
      {2, 2, 1, {CMD_RELEASE_FLOOR}},
      {2, 0, 0, {}},                   // no audio
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "floor " << int(c.floor) << " audio " << int(c.audio));
    MakePanel(c.role, c.floor, 0, c.audio);
    ClickButton(IDC_REQUEST_FLOOR);
    // Reading the codes also empties the record, so each case sees just its own.
    EXPECT_EQ(PanelEnvironment::SentCodes(), c.codes);
    // MakePanel adds the own row again for the next case, so the old panel and row have to go
    // first.
    panel.reset();
    g_MemberTable.RemoveAll();
  }
}

TEST_F(LeftPanelTest, AListenersButtonsStayDisabledAndSendNothing) {
  MakePanel(3);
  for (UINT id : {IDC_REQUEST_FLOOR, IDC_RELEASE_FLOOR, IDC_REQUEST_CONTROL, IDC_RELEASE_CONTROL, IDC_LOCK_ROOM})
    EXPECT_FALSE(Enabled(id)) << id;
  // State 2 would give another role a usable release button; for role 3 the update must leave the
  // buttons disabled.
  panel->SetFloorButtons(2);
  panel->SetDataControlButtons(2);
  for (UINT id : {IDC_REQUEST_FLOOR, IDC_RELEASE_FLOOR, IDC_REQUEST_CONTROL, IDC_RELEASE_CONTROL})
    EXPECT_FALSE(Enabled(id)) << id;
  // These commands reach the handlers despite the disabled buttons, so the handlers are tested for
  // refusing as well.
  ClickButton(IDC_RELEASE_FLOOR);
  ClickButton(IDC_RELEASE_CONTROL);
  EXPECT_TRUE(PanelEnvironment::SentCodes().empty());
}

TEST_F(LeftPanelTest, GivingUpDataControlWhileApplyingLeavesThePanesAlone) {
  // Control state 1 is a pending application. The request button then withdraws it, and since
  // nothing is being shared yet, no pane may be touched.
  MakePanel(2, 0, 1);
  ClickButton(IDC_REQUEST_CONTROL);
  EXPECT_EQ(PanelEnvironment::SentCodes(), (std::vector<uint16_t>{CMD_RELEASE_DATA_CONTROL}));
  EXPECT_TRUE(trace.calls.empty());
}

TEST_F(LeftPanelTest, GivingUpHeldDataControlStopsTheSharingInOrder) {
  MakePanel(2, 0, 2);
  panel->SetDataControlButtons(2);
  EXPECT_TRUE(Enabled(IDC_START_BROADCAST));  // chaired mode
  // Marks a broadcast as running, so giving up control has to end it first: the broadcast command
  // precedes the release in the codes below.
  panel->SetScreenBroadcastButtons(TRUE);
  ClickButton(IDC_RELEASE_CONTROL);
  EXPECT_EQ(PanelEnvironment::SentCodes(), (std::vector<uint16_t>{CMD_SCREEN_BROADCAST, CMD_RELEASE_DATA_CONTROL}));
  EXPECT_EQ(trace.calls, (std::vector<std::string>{"screen.StopBroadcast()", "share.StopUpload()",
                                                   "doc.EnableControl(0)", "web.EnableControl(0)",
                                                   "board.EnableDrawing(0)", "layout.DisableLayoutMaster()"}));
  // Stands in for the state change after the release: the broadcast button goes dead and the
  // request button returns.
  panel->SetDataControlButtons(0);
  EXPECT_FALSE(Enabled(IDC_START_BROADCAST));
  EXPECT_TRUE(Visible(IDC_REQUEST_CONTROL));
}

TEST_F(LeftPanelTest, BroadcastRecordLockAndChooserButtons) {
  // Role 1 is the chairman, who may lock the room. The host's calls add up over the whole test and
  // are compared once, in order, at the end.
  MakePanel(1, 0, 2);
  for (UINT id : {IDC_REQUEST_FLOOR, IDC_RELEASE_CONTROL, IDC_STOP_RECORD, IDC_LAYOUT_CHOOSER, IDC_UNLOCK_ROOM})
    EXPECT_EQ(panel->Button(id)->m_crText, kLeftButtonTextColour) << id;
  EXPECT_NE(panel->Button(IDC_START_BROADCAST)->m_crText, kLeftButtonTextColour);
  panel->SetDataControlButtons(2);
  ClickButton(IDC_START_BROADCAST);  // the holder in chaired mode: starts
  EXPECT_EQ(PanelEnvironment::SentCodes(), (std::vector<uint16_t>{CMD_SCREEN_BROADCAST}));
  panel->SetScreenBroadcastButtons(TRUE);
  EXPECT_TRUE(Visible(IDC_STOP_BROADCAST));
  ClickButton(IDC_STOP_BROADCAST);
  EXPECT_EQ(trace.calls, (std::vector<std::string>{"screen.StopBroadcast()"}));
  ClickButton(IDC_START_RECORD);
  // The buttons follow the host's recording flag when SetRecordButtons runs, so the flag is set
  // before the refresh.
  host.recording = TRUE;
  panel->SetRecordButtons();
  EXPECT_TRUE(Visible(IDC_STOP_RECORD));
  ClickButton(IDC_STOP_RECORD);
  EXPECT_TRUE(Enabled(IDC_LOCK_ROOM));  // the chairman
  ClickButton(IDC_LOCK_ROOM);
  // The test passes on the new lock state itself; the click above is recorded as a request to the
  // host.
  panel->SetLockButtons(TRUE);
  EXPECT_TRUE(Visible(IDC_UNLOCK_ROOM));
  EXPECT_FALSE(Visible(IDC_LOCK_ROOM));
  ClickButton(IDC_LAYOUT_CHOOSER);  // made and shown
  ClickButton(IDC_LAYOUT_CHOOSER);  // hidden
  panel->ToggleLayoutChooser();     // the frame's Ctrl+3: shown on top
  EXPECT_EQ(host.calls, (std::vector<std::string>{"StartScreenBroadcast", "StartRecord(1)", "StopRecord",
                                                  "ToggleRoomLock", "CreateLayoutChooser", "chooser.Show",
                                                  "chooser.Hide", "chooser.Show", "chooser.Activate"}));
}

TEST_F(LeftPanelTest, EnterAndEscapeNeverCloseOrUnlock) {
  MakePanel(1);
  // With the room locked the unlock button is the one showing, so a key that pressed a button by
  // default could unlock the room.
  panel->SetLockButtons(TRUE);
  for (WPARAM key : {VK_RETURN, VK_ESCAPE}) {
    MSG m{};
    m.hwnd = panel->m_hWnd;
    m.message = WM_KEYDOWN;
    m.wParam = key;
    // TRUE means the panel has consumed the key, so it never reaches the dialog's default
    // handling.
    EXPECT_TRUE(panel->PreTranslateMessage(&m));
  }
  // The dialog's default handler would close the panel on IDOK, so this checks that path apart
  // from the key filter.
  panel->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);  // IDOK without the button
  Pump();
  EXPECT_TRUE(panel->IsWindowVisible());
  EXPECT_TRUE(host.calls.empty());
}

// ---- layout -------------------------------------------------------------------------------------

TEST_F(LeftPanelTest, RelayoutPlacesTheBlocks) {
  MakePanel(2);
  const int W = kPanelWidth, H = kPanelHeight, w3 = W / 3;
  const int tabsShown = Place(panel->m_tabs).Height();
  // The tab control's height is measured, not assumed, and the blocks below it are checked
  // relative to it: two button rows of 21, the chat of 120, then the video box down to 45 above
  // the bottom edge.
  const int T = tabsShown;
  EXPECT_EQ(Place(IDC_REQUEST_FLOOR), CRect(0, T, w3, T + 21));
  EXPECT_EQ(Place(IDC_LOCK_ROOM), CRect(w3, T, 2 * w3, T + 21));
  EXPECT_EQ(Place(IDC_START_RECORD), CRect(2 * w3, T, 3 * w3, T + 21));
  EXPECT_EQ(Place(IDC_REQUEST_CONTROL), CRect(0, T + 21, w3, T + 42));
  EXPECT_EQ(Place(IDC_START_BROADCAST), CRect(w3, T + 21, 2 * w3, T + 42));
  EXPECT_EQ(Place(IDC_LAYOUT_CHOOSER), CRect(2 * w3, T + 21, 3 * w3, T + 42));
  EXPECT_EQ(Place(*panel->m_chat), CRect(0, T + 42, W - 1, T + 42 + 120));
  EXPECT_EQ(Place(*panel->m_videoBox), CRect(0, T + 42 + 120, W - 1, H - 45));
  // The bottom row: the meters beside the microphone button, the sliders under the meters.
  const CRect mic = Place(IDC_MIC_MUTE);
  EXPECT_EQ(mic.left, 10);
  EXPECT_EQ(mic.bottom, H - 24);
  EXPECT_EQ(Place(IDC_SOUND_MUTE).left, 100);
  const CRect inMeter = Place(panel->m_meterInput);
  EXPECT_EQ(inMeter, CRect(mic.right + 5, mic.top + 5, mic.right + 60, mic.top + 10));
  EXPECT_EQ(Place(panel->m_meterOutput).left, inMeter.left + 90);
  EXPECT_EQ(Place(panel->m_sliderMic), CRect(inMeter.left, inMeter.bottom + 15, inMeter.right, inMeter.bottom + 29));
  EXPECT_EQ(Place(panel->m_sliderSpeaker).left, inMeter.left + 90);
  // Chat and local video hidden: the tab control grows by 270 pixels.
  panel->m_bChatShown = FALSE;
  // The two flags take effect through Relayout. The 270 pixels gained by the tabs are the chat's
  // 120 plus the video box's 150.
  panel->m_bLocalVideoShown = FALSE;
  panel->Relayout();
  EXPECT_EQ(Place(panel->m_tabs).Height(), tabsShown + 270);
  EXPECT_FALSE(panel->m_chat->IsWindowVisible());
  EXPECT_FALSE(panel->m_videoBox->IsWindowVisible());
  EXPECT_EQ(Place(IDC_REQUEST_FLOOR).top, tabsShown + 270);
}

// At every height the panel takes in a window of 640 x 480 and up, the member list shows three
// whole rows: the local video box gives way first (smaller, then hidden), then the chat pane; from
// the height where everything fits up, the blocks keep their full heights. The heights: a tall
// window, the height where everything just fits, the panel of the 640 x 480 window, and shorter
// ones down to where both panes are hidden.
TEST_F(LeftPanelTest, ShortPanelsKeepThreeMemberRowsTheVideoBoxGivingWayFirst) {
  MakePanel(2);
  AddRow({Own() + 1, "甲", 2});
  AddRow({Own() + 2, "乙", 2});
  panel->FillMemberList();
  const int Hb = panel->m_nBottomHeight, least = panel->LeastTabHeight();
  // The tab control needs room beyond the three rows themselves, so its least height must exceed
  // theirs.
  ASSERT_GT(least, 3 * kMemberRowHeight);
  // Below this height the shortage comes out of the video box down to 60, then out of the chat
  // down to 60. At fits - 120 the video is 60 and the chat 90. At fits - 151 the video box is
  // hidden and its space returns to the chat: 270 - 151 = 119. At fits - 211 just 59 would remain,
  // below the least of 60, so the chat goes too.
  const int fits = Hb + 42 + least + 120 + 150;  // the shortest panel with everything at full height
  const struct {
    int height;
    int chat, video;  // expected heights; -1: shown, shorter than full but at least 60
  } cases[] = {{900, 120, 150},     {fits, 120, 150},    {fits - 1, 120, -1}, {fits - 90, 120, 60},
               {fits - 120, -1, 60}, {fits - 150, 60, 60}, {fits - 151, -1, 0}, {fits - 210, 60, 0},
               {fits - 211, 0, 0},   {Hb + 42 + least, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE("panel height " + std::to_string(c.height));
    panel->MoveWindow(0, 0, kPanelWidth, c.height);
    Pump();
    CRect rows;
    panel->m_memberList->GetClientRect(&rows);
    EXPECT_GE(rows.Height(), 3 * kMemberRowHeight) << "the member list shows fewer than three rows";
    CRect third;
    // Index 2 is the third row: the own member plus the two added above.
    ASSERT_NE(panel->m_memberList->GetItemRect(2, &third), LB_ERR);
    EXPECT_LE(third.bottom, rows.bottom) << "the third member's row is cut";
    const int T = Place(panel->m_tabs).Height();
    const int chat = panel->m_chat->IsWindowVisible() ? Place(*panel->m_chat).Height() : 0;
    // Taken as the space left between the chat and the bottom row, not from the video window's own
    // rectangle.
    const int video = panel->m_videoBox->IsWindowVisible() ? c.height - Hb - 42 - T - chat : 0;
    if (c.chat >= 0) {
      EXPECT_EQ(chat, c.chat);
    } else {
      EXPECT_TRUE(chat >= 60 && chat < 120) << "chat " << chat;
    }
    if (c.video >= 0) {
      EXPECT_EQ(video, c.video);
    } else {
      EXPECT_TRUE(video >= 60 && video < 150) << "video " << video;
    }
    // Above the height where everything fits, the tab control keeps T = H - Hb - V - C - 42.
    if (c.height >= fits) {
      EXPECT_EQ(T, c.height - Hb - 150 - 120 - 42);
    }
    EXPECT_EQ(Place(IDC_REQUEST_FLOOR).top, T);
  }
}

TEST_F(LeftPanelTest, TheMembersOfTheTableFillTheListAndFollowTheDispatcher) {
  AddRow({7, "张三", 2});
  AddRow({8, "_隐藏", 2});
  MakePanel(2);
  // The table has three members but the list shows two: the name starting with an underscore is
  // left out. The own row comes first although it was added last.
  ASSERT_EQ(panel->m_memberList->GetCount(), 2);
  EXPECT_EQ(panel->m_memberList->GetItemData(0), Own());
  g_MemberTable.AddMember(9, "李四", 2);  // as the dispatcher does on an arrival
  // The table is filled before the panel is told, because AddMember takes an id and needs the row
  // to exist; the unknown 99 adds nothing.
  panel->AddMember(9);
  panel->AddMember(99);  // not in the table
  EXPECT_EQ(panel->m_memberList->GetCount(), 3);
  panel->RemoveMember(7);
  EXPECT_EQ(panel->m_memberList->FindRow(7), -1);
  g_MemberTable.SetFloorState(9, 1);  // the panel's list is the table's observer
  // With 7 gone, the list holds the own member at row 0 and 9 at row 1.
  EXPECT_EQ(panel->m_memberList->FindRow(9), 1);
}

// ---- meters and keys ----------------------------------------------------------------------------

TEST_F(LeftPanelTest, MetersFollowTheEnergiesEvery100Ms) {
  MakePanel(2);
  captureEnergy = 37;
  playEnergy = 81;
  // One millisecond before the period ends the meter must still be at its start; the next one
  // fires the timer.
  uitest::Advance(99);
  EXPECT_EQ(panel->m_meterInput.SendMessage(PBM_GETPOS), 0);
  uitest::Advance(1);
  EXPECT_EQ(panel->m_meterInput.SendMessage(PBM_GETPOS), 37);
  EXPECT_EQ(panel->m_meterOutput.SendMessage(PBM_GETPOS), 81);
  captureEnergy = 5;
  // The message refreshes the input meter at once, without the clock moving.
  panel->SendMessage(WM_REFRESH_INPUT_METER);
  EXPECT_EQ(panel->m_meterInput.SendMessage(PBM_GETPOS), 5);
}

// ---- mixer lines --------------------------------------------------------------------------------

TEST_F(LeftPanelTest, SlidersFollowTheLinesWhoseRangeDoesNotStartAtZero) {
  UsualCard(card);
  // The card has to be in place before MakePanel, since the lines are looked up while the panel is
  // made.
  devices.cards = {&card};
  MakePanel(2);
  ASSERT_NE(panel->m_micLine, nullptr);
  EXPECT_EQ(panel->m_sliderMic.GetPos(), 50);      // 42 in 10..74
  EXPECT_EQ(panel->m_sliderSpeaker.GetPos(), 45);  // 40 in 0..87
  // Dragging the microphone below 20 % stores the 20 % value.
  Drag(panel->m_sliderMic, SB_THUMBTRACK, 5);
  // 20 percent of the range of 64 is 12.8; added to the minimum of 10 and cut to a whole number
  // this gives 22.
  EXPECT_EQ(card.Raw("Mic", MixerDirection::Capture), 22);
  Drag(panel->m_sliderSpeaker, SB_THUMBPOSITION, 100);
  EXPECT_EQ(card.Raw("Master", MixerDirection::Playback), 87);
  Drag(panel->m_sliderSpeaker, SB_ENDSCROLL, 0);  // other codes write nothing
  EXPECT_EQ(card.Raw("Master", MixerDirection::Playback), 87);
  // A change made by another program moves the slider and writes nothing back.
  const int sets = card.SetCount();
  card.SimulateOutsideChange("Mic", MixerDirection::Capture, 74);
  Pump();
  EXPECT_EQ(panel->m_sliderMic.GetPos(), 100);
  card.SimulateOutsideSwitch("Master", MixerDirection::Playback, 0);
  Pump();
  // A switch value of 0 means the line is muted, which the sound button shows as pressed.
  EXPECT_EQ(panel->m_btnSound.GetCheck(), BST_CHECKED);
  EXPECT_EQ(card.SetCount(), sets);
  // The sound button mutes the speakers.
  panel->m_btnSound.SetCheck(BST_UNCHECKED);
  ClickButton(IDC_SOUND_MUTE);
  EXPECT_EQ(card.Switch("Master", MixerDirection::Playback), 1);
}

TEST_F(LeftPanelTest, CtrlStepsMoveTheSlidersByTenClamped) {
  UsualCard(card);
  devices.cards = {&card};
  MakePanel(2);
  panel->m_sliderSpeaker.SetPos(95);
  // 95 + 10 is held at 100, and 100 percent of 0..87 is 87.
  panel->StepSpeakerVolume(10);
  Pump();
  EXPECT_EQ(panel->m_sliderSpeaker.GetPos(), 100);
  EXPECT_EQ(card.Raw("Master", MixerDirection::Playback), 87);
  panel->m_sliderMic.SetPos(5);
  panel->StepMicVolume(-10);
  Pump();
  EXPECT_EQ(panel->m_sliderMic.GetPos(), 0);
  // 5 - 10 stops at 0 on the slider, while the card keeps the raw value for 20 percent, so the two
  // differ here on purpose.
  EXPECT_EQ(card.Raw("Mic", MixerDirection::Capture), 22);  // the floor of 20 %
}

TEST_F(LeftPanelTest, WithoutACardOrARangeTheSlidersAreInert) {
  CFakeMixer flat;
  CFakeMixer::Element master;
  master.info.name = "Master";
  master.info.hasPlaybackVolume = true;
  // Equal limits leave a range of zero, which gives no scale to convert a percentage with.
  master.info.playbackMin = master.info.playbackMax = 3;
  flat.Add(master);
  // The first round has no card at all, the second the one with the flat line. In both, neither
  // dragging nor stepping may write to the card.
  for (std::vector<CFakeMixer*> cards : {std::vector<CFakeMixer*>{}, std::vector<CFakeMixer*>{&flat}}) {
    SCOPED_TRACE(cards.size());
    devices.cards = cards;
    MakePanel(2);
    EXPECT_EQ(panel->m_micLine, nullptr);
    Drag(panel->m_sliderSpeaker, SB_THUMBTRACK, 60);
    Drag(panel->m_sliderMic, SB_THUMBTRACK, 60);
    panel->StepSpeakerVolume(10);
    Pump();
    EXPECT_EQ(flat.SetCount(), 0);
    // The panel must be gone before the next round changes the cards, and before `flat` leaves
    // scope at the end of the test.
    panel.reset();
    g_MemberTable.RemoveAll();
  }
}

TEST_F(LeftPanelTest, TheMicrophoneBecomesTheRecordingSource) {
  UsualCard(card);
  CFakeMixer::Element list;
  list.info.name = "Input Source";
  // "Microphone" stands at index 1, so the check below passes when the panel has picked the entry
  // by its name rather than kept the first one.
  list.info.enumItems = {"Line", "Microphone"};
  card.Add(list);
  devices.cards = {&card};
  MakePanel(2);
  EXPECT_EQ(card.EnumSelected("Input Source"), 1);
}

TEST_F(LeftPanelTest, WithoutTheDocumentTreeThePanelIsNotMade) {
  host.failDocumentTree = TRUE;
  g_LoginInfo.ownRole = 2;
  AddRow({Own(), "本机", 2});
  // Built by hand because MakePanel asserts that Create succeeds. After the failure no window may
  // remain, and TearDown still has to cope with the panel object.
  panel = std::make_unique<CDlgLeft>(&frame, g_CommandManager, g_MemberTable, links);
  EXPECT_FALSE(panel->Create());
  EXPECT_EQ(panel->m_hWnd, nullptr);
}

}  // namespace
