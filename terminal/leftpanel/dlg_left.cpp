/*
 * Runs the left panel: tabs with the member list and document tree, two rows of command buttons,
 * chat, the local video box and the volume controls at the bottom. OnInitDialog builds the
 * children, and Relayout then places them on every size change. Clicks arrive in OnCommand and
 * leave as requests to the command manager, the host or the panes in m_links; separate Set methods
 * switch the button pairs. Slider moves go to the mixer lines, and the lines' callbacks move the
 * sliders back. A timer feeds the two meters.
 */
#include "dlg_left.h"

#include <algorithm>
#include <cstdarg>

#include "command_manager.h"
#include "left_panel_resources.h"
#include "log_writer.h"
#include "member_table.h"
#include "mixer_devices.h"
#include "skin_colors.h"
#include "volume_scale.h"

// The two flags decide together whether audio is sent: SetFloorButtons and OnMicButton turn
// sending on only when the floor is held and the microphone is not muted. Each writes one flag and
// reads the other.
BOOL g_bMicMuted = FALSE;
BOOL g_bHoldFloor = FALSE;

namespace {

// The position in this table is also the index into m_buttons, so InitButtons and Button rely on
// its order and on the count of 11.
constexpr UINT kCommandButtonIds[11] = {IDC_REQUEST_FLOOR,   IDC_RELEASE_FLOOR,  IDC_REQUEST_CONTROL, IDC_RELEASE_CONTROL,
                                        IDC_START_RECORD,    IDC_STOP_RECORD,    IDC_START_BROADCAST, IDC_STOP_BROADCAST,
                                        IDC_LAYOUT_CHOOSER,  IDC_LOCK_ROOM,      IDC_UNLOCK_ROOM};
// The "stop" halves of the pairs take the second strip.
bool IsStopButton(UINT id) {
  return id == IDC_RELEASE_FLOOR || id == IDC_RELEASE_CONTROL || id == IDC_STOP_RECORD || id == IDC_STOP_BROADCAST ||
         id == IDC_UNLOCK_ROOM;
}

constexpr const char* kStartStrip = "Skins\\DlgLeftBottomBtn0.bmp";
constexpr const char* kStopStrip = "Skins\\DlgLeftBottomBtn1.bmp";
constexpr const char* kMicStrip = "Skins\\DlgLeftBottomBtnMicrophone.bmp";
constexpr const char* kSoundStrip = "Skins\\DlgLeftBottomBtnSound.bmp";
constexpr const char* kBottomStrip = "Skins\\DlgLeftBottomBkgnd.bmp";
constexpr const char* kSplitterBar = "Skins\\LeftDBSpliterBarBk0.bmp";
constexpr const char* kChannelLeft = "Skins\\DBSliderCtrlChannelLeft.bmp";
constexpr const char* kChannelRight = "Skins\\DBSliderCtrlChannelRight.bmp";
constexpr const char* kThumbStrip = "Skins\\DBSliderCtrlThumb.bmp";
constexpr int kSplitterSlice1 = 10;
constexpr int kSplitterSlice2 = 20;

// The bottom strip's height when its picture is missing (the bottom controls still fit).
constexpr int kPlainBottomHeight = 64;

// Layout (pixels).
constexpr int kButtonRowHeight = 21;
// Two rows of 21 pixels give 42, the fixed part that GiveWay and Relayout take off the panel's
// height.
constexpr int kButtonBlockHeight = 2 * kButtonRowHeight;
constexpr int kChatHeight = 120;
constexpr int kLocalVideoHeight = 150;
// Where the panel is too short for everything (below), the member list keeps this many rows in
// view, and the chat pane and the local video box keep at least these heights while they are shown.
constexpr int kLeastMemberRows = 3;
constexpr int kLeastChatHeight = 60;       // the bottom bar and two lines of the history
constexpr int kLeastLocalVideoHeight = 60;
// Measured from the panel's lower edge, not from the top of the bottom strip, so the video box
// reaches into a strip taller than this.
constexpr int kVideoBoxBottomGap = 45;
constexpr int kMicButtonX = 10;
constexpr int kMicButtonBottomGap = 24;
// Shifts the sound button, the output meter and the speaker slider by the same distance to the
// right of their microphone counterparts, which keeps the two columns aligned.
constexpr int kBottomColumnGap = 90;
constexpr int kMeterGap = 5;
constexpr int kSliderBelowMeter = 15;
constexpr int kSliderWidth = 55, kSliderHeight = 14;
constexpr int kMeterWidth = 55, kMeterHeight = 5;

constexpr int kVolumeLo = 0, kVolumeHi = 100;
constexpr int kCaptureEnergyParam = 6;  // AUDIO_MGR_Processer_GetParam

// The sources tried as the recording source, after the microphone line's own name.
constexpr const char* kMicrophoneSourceNames[] = {"Microphone", "Mic Volume", "麦克风"};

}  // namespace

// ---- the local video box --------------------------------------------------------------------------

CVideoBox::CVideoBox(CWnd* parent) : CNamedDialog(IDD_VIDEO_BOX, "VideoDlg", parent) { RegisterLeftPanelResources(); }

// The window goes while the object is still a whole CVideoBox, before the base class destructor
// runs.
CVideoBox::~CVideoBox() {
  if (m_hWnd) DestroyWindow();
}

BOOL CVideoBox::Create() { return CDialog::Create(IDD_VIDEO_BOX, m_pParentWnd); }

BOOL CVideoBox::OnEraseBkgnd(CDC* dc) {
  CRect r;
  GetClientRect(&r);
  // The box paints its whole client area and returns TRUE, which tells Windows that no default
  // erasing is needed.
  dc->FillSolidRect(&r, kVideoBoxColour);
  return TRUE;
}

// ---- construction ------------------------------------------------------------------------------

CDlgLeft::CDlgLeft(CWnd* parent, const LeftPanelLinks& links) : CDlgLeft(parent, g_CommandManager, g_MemberTable, links) {}

CDlgLeft::CDlgLeft(CWnd* parent, CCommandManager& commands, CMemberTable& members, const LeftPanelLinks& links)
    : CNamedDialog(IDD_DLG_LEFT, "CDlgLeft", parent), m_commands(commands), m_members(members), m_links(links) {
  RegisterLeftPanelResources();
}

// Destroying the window runs OnDestroy, which frees the volume controls already. The second call
// covers a panel that has no window any more or never had one; freeing twice does nothing.
CDlgLeft::~CDlgLeft() {
  if (m_hWnd) DestroyWindow();
  FreeVolumeControls();
}

BOOL CDlgLeft::Create() { return CDialog::Create(IDD_DLG_LEFT, m_pParentWnd); }

void CDlgLeft::Log(const char* format, ...) {
  if (!m_links.log) return;
  va_list args;
  va_start(args, format);
  m_links.log->WriteV(format, args);
  va_end(args);
}

// Returns nullptr for an id outside the table, such as the 0 that fills the empty cell in
// Relayout. Callers that use the result unchecked must pass an id from kCommandButtonIds.
CSkinButton* CDlgLeft::Button(UINT id) {
  for (int i = 0; i < 11; ++i)
    if (kCommandButtonIds[i] == id) return &m_buttons[i];
  return nullptr;
}

BOOL CDlgLeft::OnInitDialog() {
  CNamedDialog::OnInitDialog();
  InitButtons();
  m_chat = std::make_unique<CDlgChat>(this, m_commands, m_members);
  m_chat->Create();
  m_videoBox = std::make_unique<CVideoBox>(this);
  m_videoBox->Create();
  if (!CreateTabs()) {
    // The initialisation fails: the panel goes, so that Create reports it.
    Log("left panel: the tab control, the member list or the document tree could not be made");
    DestroyWindow();
    return FALSE;
  }
  // The list takes the members already in the table first and observes the table from then on.
  // OnDestroy removes the observer again.
  FillMemberList();
  m_members.SetObserver(m_memberList.get());
  m_btnMic.LoadStrip(kMicStrip, FALSE);
  m_btnSound.LoadStrip(kSoundStrip, FALSE);
  m_btnMic.SubclassDlgItem(IDC_MIC_MUTE, this);
  m_btnSound.SubclassDlgItem(IDC_SOUND_MUTE, this);
  CreateVolumeControls();
  InitVolumeControls();
  SetTimer(kMeterTimerId, kMeterPeriodMs);
  // InitVolumeControls positions the speaker slider but not the microphone slider, so that is done
  // here. Without a usable line the slider keeps the position it was created with.
  long micValue = 0;
  if (m_micLine && m_micLine->IsAvailable() && m_micLine->GetValue(&micValue))
    m_sliderMic.SetPos(SliderFromLine(micValue, m_micLine->GetMin(), m_micLine->GetMax(), kVolumeLo, kVolumeHi));
  // The nine floor, data-control, recording, layout and lock buttons; the broadcast pair keeps
  // the skin's caption colour.
  for (UINT id : kCommandButtonIds)
    if (id != IDC_START_BROADCAST && id != IDC_STOP_BROADCAST) Button(id)->SetTextColor(kLeftButtonTextColour);
  // Size messages can arrive before the children exist, and Relayout then returns early. This call
  // places them once they are all made.
  Relayout();
  return TRUE;
}

void CDlgLeft::InitButtons() {
  for (int i = 0; i < 11; ++i) {
    m_buttons[i].LoadStrip(IsStopButton(kCommandButtonIds[i]) ? kStopStrip : kStartStrip, TRUE);
    m_buttons[i].SubclassDlgItem(kCommandButtonIds[i], this);
  }
  const BYTE role = m_commands.GetLoginInfo().ownRole;
  // Role 3 can ask for neither the floor nor data control. OnFloorButton and OnDataControlButton
  // test the role again before they send anything.
  for (UINT id : {IDC_REQUEST_FLOOR, IDC_RELEASE_FLOOR, IDC_REQUEST_CONTROL, IDC_RELEASE_CONTROL})
    Button(id)->EnableWindow(role != 3);
  // The broadcast pair starts disabled; SetDataControlButtons enables it once data control is
  // granted in meeting mode 2.
  Button(IDC_START_BROADCAST)->EnableWindow(FALSE);
  Button(IDC_STOP_BROADCAST)->EnableWindow(FALSE);
  ShowPair(IDC_LOCK_ROOM, IDC_UNLOCK_ROOM);
  Button(IDC_LOCK_ROOM)->EnableWindow(role == 1);
  Button(IDC_UNLOCK_ROOM)->EnableWindow(role == 1);
  // The pictures the panel paints itself.
  if (m_bmpBottom.LoadBitmap(kBottomStrip)) {
    BITMAP bm{};
    m_bmpBottom.GetBitmap(&bm);
    // The strip is as high as its picture, and this height enters the pane layout as well as the
    // painting. It must therefore be set before the first full Relayout.
    m_nBottomHeight = bm.bmHeight;
    m_brBottom.CreatePatternBrush(&m_bmpBottom);
  } else {
    m_nBottomHeight = kPlainBottomHeight;
    Log("left panel: cannot load %s; the bottom strip is painted plain", kBottomStrip);
  }
  m_splitter.Load(kSplitterBar, kSplitterSlice1, kSplitterSlice2, FALSE);
  if (m_splitter.IsEmpty()) Log("left panel: cannot load %s; no splitter bar is drawn", kSplitterBar);
}

BOOL CDlgLeft::CreateTabs() {
  if (!m_tabs.Create(WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | TCS_FIXEDWIDTH, CRect(0, 0, 100, 100), this,
                     IDC_LEFT_TABS))
    return FALSE;
  m_memberList = std::make_unique<CMemberListBox>(m_commands, m_members, m_links);
  if (!m_memberList->Create(&m_tabs, IDC_MEMBER_LIST)) return FALSE;
  m_tabs.AddPage(m_memberList->m_hWnd, 0, LoadStringResource(IDS_TAB_MEMBERS), nullptr);
  // The host makes the document tree as a child of the tab control. With no host, or a tree
  // without a window, CreateTabs fails and OnInitDialog takes the whole panel down.
  m_docTree = m_links.host ? m_links.host->CreateDocumentTree(&m_tabs) : nullptr;
  if (!m_docTree || !m_docTree->m_hWnd) return FALSE;
  m_tabs.AddPage(m_docTree->m_hWnd, 1, LoadStringResource(IDS_TAB_DOCUMENTS), nullptr);
  m_tabs.SelectPage(0);
  return TRUE;
}

// The controls are created at the origin with their final sizes; Relayout moves them into place.
// Sliders and meters share the range 0 to 100, and the Slider and Line conversions map it to the
// range of the mixer line.
void CDlgLeft::CreateVolumeControls() {
  const CRect slider(0, 0, kSliderWidth, kSliderHeight);
  m_sliderSpeaker.Create(kChannelLeft, kChannelRight, kThumbStrip, slider, this, IDC_SPEAKER_SLIDER, TRUE);
  m_sliderSpeaker.SetRange(kVolumeLo, kVolumeHi, FALSE);
  m_sliderMic.Create(kChannelLeft, kChannelRight, kThumbStrip, slider, this, IDC_MIC_SLIDER, TRUE);
  m_sliderMic.SetRange(kVolumeLo, kVolumeHi, FALSE);
  const CRect meter(0, 0, kMeterWidth, kMeterHeight);
  m_meterOutput.Create(WS_CHILD | WS_VISIBLE, meter, this, IDC_OUTPUT_METER);
  m_meterOutput.SetRange(kVolumeLo, kVolumeHi);
  m_meterInput.Create(WS_CHILD | WS_VISIBLE, meter, this, IDC_INPUT_METER);
  m_meterInput.SetRange(kVolumeLo, kVolumeHi);
}

// ---- volume lines ---------------------------------------------------------------------------------

int CDlgLeft::InitVolumeControls() {
  // The callbacks are static functions, so the panel's address travels as their user value and is
  // cast back there. The lines must be freed before the panel's memory goes.
  const auto self = reinterpret_cast<uintptr_t>(this);
  m_speakerLine = std::make_unique<CMasterOutputVolume>(0);
  m_speakerLine->Enable();
  m_speakerLine->SetChangeCallbacks(&CDlgLeft::OnSpeakerVolumeChanged, &CDlgLeft::OnSpeakerMuteChanged, self);
  long speakerValue = 0;
  if (m_speakerLine->IsAvailable() && m_speakerLine->GetValue(&speakerValue))
    m_sliderSpeaker.SetPos(
        SliderFromLine(speakerValue, m_speakerLine->GetMin(), m_speakerLine->GetMax(), kVolumeLo, kVolumeHi));
  m_btnSound.SetCheck(m_speakerLine->GetMute() ? BST_CHECKED : BST_UNCHECKED);

  int device = -1;
  uint32_t source = 0;
  // Stops at the first mixer device with a microphone line, so source belongs to the device that
  // is kept.
  for (int d = 0, n = MixerDevices().Count(); d < n && device < 0; ++d)
    if (FindMicrophoneLine(d, &source)) device = d;
  // With no microphone line, m_micLine and m_sourceSelector stay empty. The panel still works: the
  // microphone slider's messages then go to the base class.
  if (device < 0) {
    Log("left panel: no microphone line on any mixer device");
    return 0;
  }
  std::string lineName;
  auto mic = std::make_unique<CVolumeInXXX>(device, source);
  if (mic->IsAvailable()) {
    lineName = mic->GetLineName();
    m_micLine = std::move(mic);
  } else {
    // When the line found cannot be used, it is destroyed before another input line is tried.
    // lineName stays empty on this path, so the source is then chosen from the fixed names alone.
    mic.reset();
    auto any = std::make_unique<CVolumeInAny>(0);
    if (any->IsAvailable()) m_micLine = std::move(any);
  }
  if (m_micLine) m_micLine->SetChangeCallback(&CDlgLeft::OnMicVolumeChanged, self);
  m_sourceSelector = std::make_unique<CWaveInputLineVolume>(device);
  // The line's own name is tried first, then the fixed names in their order, up to the first that
  // can be selected. Failing to select a source does not count as an error: the result is 1 either
  // way.
  if (!lineName.empty() && m_sourceSelector->SelectSource(lineName)) return 1;
  for (const char* name : kMicrophoneSourceNames)
    if (m_sourceSelector->SelectSource(name)) return 1;
  return 1;
}

void CDlgLeft::FreeVolumeControls() {
  // Each reset clears the pointer before it deletes the object, so a volume callback that comes
  // during the deletion finds null and returns.
  m_sourceSelector.reset();
  m_micLine.reset();
  m_speakerLine.reset();
}

// Brings a change of the speaker line back to the slider, scaling it by the line's limits as they
// are now. The checks cover calls that come while the line or the slider does not exist.
void CDlgLeft::OnSpeakerVolumeChanged(long value, uintptr_t user) {
  auto* self = reinterpret_cast<CDlgLeft*>(user);
  CMasterOutputVolume* line = self->m_speakerLine.get();
  if (!line || !line->IsAvailable() || !self->m_sliderSpeaker.m_hWnd) return;
  self->m_sliderSpeaker.SetPos(SliderFromLine(value, line->GetMin(), line->GetMax(), kVolumeLo, kVolumeHi));
}

void CDlgLeft::OnSpeakerMuteChanged(long state, uintptr_t user) {
  auto* self = reinterpret_cast<CDlgLeft*>(user);
  // Keeps the button's check in step with the line, so a mute set elsewhere shows here too.
  if (self->m_btnSound.m_hWnd) self->m_btnSound.SetCheck(state ? BST_CHECKED : BST_UNCHECKED);
}

void CDlgLeft::OnMicVolumeChanged(long value, uintptr_t user) {
  auto* self = reinterpret_cast<CDlgLeft*>(user);
  CMixerVolume* line = self->m_micLine.get();
  if (!line || !line->IsAvailable() || !self->m_sliderMic.m_hWnd) return;
  self->m_sliderMic.SetPos(SliderFromLine(value, line->GetMin(), line->GetMax(), kVolumeLo, kVolumeHi));
}

// The slider serves only to tell which control moved, by its address. A microphone position below
// kMicSliderFloor is raised to that floor before the conversion to the line's range, while the
// speaker may go down to 0.
void CDlgLeft::ApplySlider(CDBSliderCtrl& slider, CMixerVolume* line, int pos) {
  if (!line || !line->IsAvailable()) return;
  if (&slider == &m_sliderMic && pos < kMicSliderFloor) pos = kMicSliderFloor;
  const long value = LineFromSlider(pos, line->GetMin(), line->GetMax(), kVolumeLo, kVolumeHi);
  line->SetValue(value);
}

void CDlgLeft::OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
  // The sender is one of the panel's own slider windows, not a real scroll bar, so it is
  // recognised by its window handle alone.
  HWND from = bar ? reinterpret_cast<CWnd*>(bar)->m_hWnd : nullptr;
  if (code == SB_THUMBPOSITION || code == SB_THUMBTRACK) {
    // The message carries the position in 16 bits, and the cast restores its sign: 65531 becomes
    // -5.
    const int position = static_cast<int16_t>(pos);
    if (from && from == m_sliderSpeaker.m_hWnd && m_speakerLine && m_speakerLine->IsAvailable()) {
      ApplySlider(m_sliderSpeaker, m_speakerLine.get(), position);
      return;
    }
    if (from && from == m_sliderMic.m_hWnd && m_micLine && m_micLine->IsAvailable()) {
      ApplySlider(m_sliderMic, m_micLine.get(), position);
      return;
    }
  }
  CNamedDialog::OnHScroll(code, pos, bar);
}

// Moves the slider by delta and stops at the ends of the range: from 95, a step of 10 gives 100.
// Nothing here sets the line; ApplySlider does that, reached through OnHScroll.
void CDlgLeft::StepSpeakerVolume(int delta) {
  if (!m_sliderSpeaker.m_hWnd) return;
  m_sliderSpeaker.SetPosNotify(std::clamp(m_sliderSpeaker.GetPos() + delta, kVolumeLo, kVolumeHi));
}

// The slider itself may be moved down to 0 here, because the microphone floor is applied only in
// ApplySlider.
void CDlgLeft::StepMicVolume(int delta) {
  if (!m_sliderMic.m_hWnd) return;
  m_sliderMic.SetPosNotify(std::clamp(m_sliderMic.GetPos() + delta, kVolumeLo, kVolumeHi));
}

// ---- meters -------------------------------------------------------------------------------------

void CDlgLeft::UpdateInputMeter() {
  if (!m_meterInput.m_hWnd) return;
  // Without the audio function the level counts as 0, so the meter shows silence.
  const int level = m_links.audio.GetCaptureEnergy ? m_links.audio.GetCaptureEnergy() : 0;
  // Treats the level as a percentage of the meter's range: 50 of 0 to 100 gives position 50.
  m_meterInput.SetPos(kVolumeLo + static_cast<int>((kVolumeHi - kVolumeLo) * level * 0.01));
}

void CDlgLeft::UpdateOutputMeter() {
  if (!m_meterOutput.m_hWnd) return;
  const int level = m_links.audio.GetPlayEnergy ? m_links.audio.GetPlayEnergy() : 0;
  m_meterOutput.SetPos(kVolumeLo + static_cast<int>((kVolumeHi - kVolumeLo) * level * 0.01));
}

void CDlgLeft::OnTimer(UINT_PTR id) {
  if (id != kMeterTimerId) {
    CNamedDialog::OnTimer(id);
    return;
  }
  UpdateInputMeter();
  UpdateOutputMeter();
}

LRESULT CDlgLeft::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // These two messages let a sender refresh one meter at once, without waiting for the next timer
  // tick.
  if (message == WM_REFRESH_INPUT_METER) {
    UpdateInputMeter();
    return 0;
  }
  if (message == WM_REFRESH_OUTPUT_METER) {
    UpdateOutputMeter();
    return 0;
  }
  return CNamedDialog::WindowProc(message, wParam, lParam);
}

// ---- button states ------------------------------------------------------------------------------

void CDlgLeft::ShowPair(UINT shown, UINT hidden) {
  // Both buttons of a pair occupy the same cell, so one is hidden before the other appears and
  // they never show together.
  if (CSkinButton* b = Button(hidden); b && b->m_hWnd) b->ShowWindow(SW_HIDE);
  if (CSkinButton* b = Button(shown); b && b->m_hWnd) b->ShowWindow(SW_SHOW);
}

void CDlgLeft::SetSendAudio(int on) {
  if (m_links.audio.SetSendAudio) m_links.audio.SetSendAudio(on);
}

// Only state 2 means that the floor is held. Any other state, a pending request included, stops
// the audio and shows the request button, which a second click then uses to withdraw the request.
// A mute set earlier still holds when the floor is granted.
void CDlgLeft::SetFloorButtons(BYTE state) {
  if (state == 2) {
    SetSendAudio(g_bMicMuted ? 0 : 1);
    ShowPair(IDC_RELEASE_FLOOR, IDC_REQUEST_FLOOR);
    g_bHoldFloor = TRUE;
  } else {
    SetSendAudio(0);
    ShowPair(IDC_REQUEST_FLOOR, IDC_RELEASE_FLOOR);
    g_bHoldFloor = FALSE;
  }
}

// The meeting mode is read only at the moment of this call, so a later change of mode reaches the
// broadcast buttons only through another call. Any state other than 2 disables them.
void CDlgLeft::SetDataControlButtons(BYTE state) {
  if (state == 2) {
    ShowPair(IDC_RELEASE_CONTROL, IDC_REQUEST_CONTROL);
    if (m_commands.GetLoginInfo().meetingMode == 2) {
      Button(IDC_START_BROADCAST)->EnableWindow(TRUE);
      Button(IDC_STOP_BROADCAST)->EnableWindow(TRUE);
    }
  } else {
    ShowPair(IDC_REQUEST_CONTROL, IDC_RELEASE_CONTROL);
    Button(IDC_START_BROADCAST)->EnableWindow(FALSE);
    Button(IDC_STOP_BROADCAST)->EnableWindow(FALSE);
  }
}

// This choice has effects beyond the display: OnBroadcastButton reads from the visible button
// whether a click starts or stops, and OnDataControlButton uses m_bBroadcasting to decide whether
// a broadcast must be ended.
void CDlgLeft::SetScreenBroadcastButtons(BOOL broadcasting) {
  m_bBroadcasting = broadcasting;
  if (broadcasting) ShowPair(IDC_STOP_BROADCAST, IDC_START_BROADCAST);
  else ShowPair(IDC_START_BROADCAST, IDC_STOP_BROADCAST);
}

void CDlgLeft::SetRecordButtons() {
  // Asks the host for the real state, so it can be called after any change; with no host it shows
  // the start button.
  if (m_links.host && m_links.host->IsRecording()) ShowPair(IDC_STOP_RECORD, IDC_START_RECORD);
  else ShowPair(IDC_START_RECORD, IDC_STOP_RECORD);
}

void CDlgLeft::SetLockButtons(BOOL locked) {
  if (locked) ShowPair(IDC_UNLOCK_ROOM, IDC_LOCK_ROOM);
  else ShowPair(IDC_LOCK_ROOM, IDC_UNLOCK_ROOM);
}

// ---- members ------------------------------------------------------------------------------------

void CDlgLeft::AddMember(DWORD userId) {
  // The record is read only to make sure that the table knows the member; unknown ids are ignored.
  MemberInfo m;
  if (m_memberList && m_members.GetById(userId, &m)) m_memberList->AddMember(userId);
}

void CDlgLeft::RemoveMember(DWORD userId) {
  // No look-up in the table here, since the member may already be gone from it.
  if (m_memberList) m_memberList->RemoveMember(userId);
}

void CDlgLeft::RefreshMember(DWORD userId) {
  MemberInfo m;
  if (m_memberList && m_members.GetById(userId, &m)) m_memberList->RefreshMember(userId);
}

void CDlgLeft::FillMemberList() {
  if (!m_memberList) return;
  // An entry that GetAt cannot deliver is skipped, and the rest are still added.
  for (int i = 0, n = m_members.GetCount(); i < n; ++i) {
    MemberInfo m;
    if (m_members.GetAt(i, &m)) m_memberList->AddMember(m.userId);
  }
}

// ---- commands -----------------------------------------------------------------------------------

BOOL CDlgLeft::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  // BN_CLICKED is 0, the same as the high word of a menu command, so lParam has to show that a
  // control sent the message. IDC_UNLOCK_ROOM is let through even without a control, so that the
  // switch swallows it instead of the base class acting on it.
  if (HIWORD(wParam) != BN_CLICKED || (lParam == 0 && id != IDC_UNLOCK_ROOM)) return CNamedDialog::OnCommand(wParam, lParam);
  switch (id) {
    case IDC_REQUEST_FLOOR: case IDC_RELEASE_FLOOR: OnFloorButton(); return TRUE;
    case IDC_REQUEST_CONTROL: case IDC_RELEASE_CONTROL: OnDataControlButton(); return TRUE;
    case IDC_START_BROADCAST: case IDC_STOP_BROADCAST: OnBroadcastButton(); return TRUE;
    case IDC_START_RECORD: case IDC_STOP_RECORD:
      if (m_links.host) {
        // The host's state decides between start and stop, not the button that was clicked, so a
        // button that lags behind cannot start a second recording.
        if (m_links.host->IsRecording()) m_links.host->StopRecord();
        else m_links.host->StartRecord(1);
      }
      return TRUE;
    case IDC_LAYOUT_CHOOSER: ToggleLayoutChooser(); return TRUE;
    case IDC_LOCK_ROOM: case IDC_UNLOCK_ROOM:
      // Only the button itself unlocks: Enter's IDOK (lParam 0) never reaches here as a click.
      if (lParam != 0 && m_links.host) m_links.host->ToggleRoomLock();
      return TRUE;
    case IDC_MIC_MUTE: OnMicButton(); return TRUE;
    case IDC_SOUND_MUTE: OnSoundButton(); return TRUE;
    default: return CNamedDialog::OnCommand(wParam, lParam);
  }
}

// One handler serves both buttons of the pair, because the member table's floor state decides what
// is sent. Nothing is sent for role 3, for a user without audio or for one the table does not
// know. The buttons themselves are switched in SetFloorButtons.
void CDlgLeft::OnFloorButton() {
  const LoginInfo& login = m_commands.GetLoginInfo();
  BYTE state = 0;
  if (login.ownRole == 3 || !m_members.HasAudio(login.ownUserId) || !m_members.GetFloorState(login.ownUserId, &state))
    return;
  if (state == 0) m_commands.RequestFloor();
  else m_commands.ReleaseFloor();  // applying (withdraws the request) or granted
}

void CDlgLeft::OnDataControlButton() {
  const LoginInfo& login = m_commands.GetLoginInfo();
  BYTE state = 0;
  if (login.ownRole == 3 || !m_members.GetDataControlState(login.ownUserId, &state)) return;
  if (state == 0) {
    m_commands.RequestDataControl();
    return;
  }
  if (state == 2) {
    const DispatchPanes& p = m_links.panes;
    // A broadcast counts as running if either the panel's flag or the screen pane says so, which
    // covers the time when only one of them has been updated.
    if (m_bBroadcasting || (p.screen && p.screen->IsBroadcasting())) {
      m_commands.SetScreenBroadcast(0);
      if (p.screen) p.screen->StopBroadcast();
    }
    // Uploads, page control, drawing and the layout master role all depend on data control, so
    // they are ended before the release at the bottom is sent.
    if (p.shareManager) p.shareManager->StopUpload();
    if (p.documentFrame) p.documentFrame->EnableControl(FALSE);
    if (p.webFrame) p.webFrame->EnableControl(FALSE);
    if (p.board) p.board->EnableDrawing(FALSE);
    if (p.layout) p.layout->DisableLayoutMaster();
  }
  m_commands.ReleaseDataControl();  // state 1 withdraws the request without touching the panes
}

void CDlgLeft::OnBroadcastButton() {
  DWORD holder = 0;
  const LoginInfo& login = m_commands.GetLoginInfo();
  // Only the current holder of data control may broadcast, and only in meeting mode 2. This is
  // checked at the click, since the state may have changed after the button was enabled.
  if (!m_members.FindDataControlHolder(&holder) || holder != login.ownUserId || login.meetingMode != 2) return;
  // The visible start button means that no broadcast runs yet, so the variable holds the wanted
  // state, not the present one. The command goes out before the local capture starts or stops.
  const BOOL broadcasting = Button(IDC_START_BROADCAST)->IsWindowVisible();
  m_commands.SetScreenBroadcast(broadcasting ? 1 : 0);
  if (broadcasting) {
    if (m_links.host) m_links.host->StartScreenBroadcast();
  } else if (m_links.panes.screen) {
    m_links.panes.screen->StopBroadcast();
  }
}

void CDlgLeft::OnMicButton() {
  // The choice is kept even while the floor is not held; SetFloorButtons reads it when the floor
  // is granted.
  g_bMicMuted = m_btnMic.GetCheck() == BST_CHECKED;
  SetSendAudio(g_bHoldFloor && !g_bMicMuted ? 1 : 0);
}

void CDlgLeft::OnSoundButton() {
  if (m_speakerLine) m_speakerLine->SetMute(m_btnSound.GetCheck() == BST_CHECKED ? 1 : 0);
}

void CDlgLeft::ToggleLayoutChooser() {
  // The chooser is made on the first click, then only hidden and shown, and it lives until
  // OnDestroy. If the host delivers none, the next click tries again.
  if (!m_layoutChooser) {
    if (m_links.host) m_layoutChooser = m_links.host->CreateLayoutChooser();
    if (m_layoutChooser) m_layoutChooser->Show();
    return;
  }
  if (m_layoutChooser->IsVisible()) {
    m_layoutChooser->Hide();
  } else {
    m_layoutChooser->Show();
    m_layoutChooser->Activate();
  }
}

BOOL CDlgLeft::PreTranslateMessage(MSG* msg) {
  // Enter and Escape are swallowed, because the dialog's default handling would turn them into
  // IDOK and IDCANCEL, and those can close the panel.
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) return TRUE;
  return CNamedDialog::PreTranslateMessage(msg);
}

// ---- layout and painting ------------------------------------------------------------------------

void CDlgLeft::OnSize(UINT type, int cx, int cy) {
  CNamedDialog::OnSize(type, cx, cy);
  Relayout();
}

// The smallest tab control that still shows kLeastMemberRows rows. Returns 0 before the tab
// control and the list have windows.
int CDlgLeft::LeastTabHeight() {
  if (!m_tabs.m_hWnd || !m_memberList || !m_memberList->m_hWnd) return 0;
  // The tab control's header and page frame, and the list's own frame, around the rows.
  CRect tabs, page, list, rows;
  m_tabs.GetClientRect(&tabs);
  m_tabs.GetPageRect(&page);
  m_memberList->GetWindowRect(&list);
  m_memberList->GetClientRect(&rows);
  // Only the differences count, not the current sizes: a tab control of 300 with a page of 270,
  // and a list of 270 with 266 inside, give 30 + 4 plus the rows.
  return tabs.Height() - page.Height() + list.Height() - rows.Height() + kLeastMemberRows * kMemberRowHeight;
}

// The heights the chat pane (C) and the local video box (V) get in a panel of height H; 0 hides
// one. As long as the tab control keeps room for kLeastMemberRows rows of the member list, they
// get their full heights (120 and 150, 0 for one switched off) and the tab control the rest:
// T = H - Hb - V - C - 42. A shorter panel takes the height the tab control lacks first from the
// local video box, down to kLeastLocalVideoHeight, then from the chat pane, down to
// kLeastChatHeight. Where that is not enough, the local video box is hidden and the chat pane
// takes what is left (up to its full height, at least kLeastChatHeight); shorter still, the chat
// pane is hidden too, as when both are switched off. The member list is where a person clicks a
// member to see him, so it is the part that never goes.
CDlgLeft::PaneHeights CDlgLeft::GiveWay(int H, int leastTabHeight) const {
  const int fullChat = m_bChatShown ? kChatHeight : 0;
  PaneHeights h{fullChat, m_bLocalVideoShown ? kLocalVideoHeight : 0};
  // May be negative in a very short panel; both panes then end at 0. With both shown at 120 and
  // 150, a room of 270 or more leaves them whole.
  const int room = H - m_nBottomHeight - kButtonBlockHeight - leastTabHeight;  // for the two panes
  if (h.chat + h.video <= room) return h;
  if (h.video > 0) {
    // A room of 250 gives the video 130 and leaves the chat 120. A room of 150 gives the video its
    // least 60, and the next line cuts the chat to 90.
    h.video = std::max(kLeastLocalVideoHeight, room - h.chat);
    if (h.chat > 0 && h.chat + h.video > room) h.chat = std::max(kLeastChatHeight, room - h.video);
    if (h.chat + h.video <= room) return h;
    // At a room of 100 even 60 + 60 does not fit, so the video goes and the chat starts again from
    // its full height; the step below cuts it to 100. At 50 the chat falls under its least height
    // and goes too.
    h = PaneHeights{fullChat, 0};
  }
  if (h.chat > 0) {
    h.chat = std::min(h.chat, room);
    if (h.chat >= kLeastChatHeight) return h;
  }
  return PaneHeights{};
}

void CDlgLeft::Relayout() {
  // One button of each pair is enough for this test, since InitButtons attaches all of them in one
  // loop.
  for (UINT id : {IDC_REQUEST_FLOOR, IDC_REQUEST_CONTROL, IDC_START_RECORD, IDC_START_BROADCAST, IDC_LOCK_ROOM,
                  IDC_LAYOUT_CHOOSER})
    if (!Button(id)->m_hWnd) return;
  if (!m_tabs.m_hWnd) return;
  CRect client;
  GetClientRect(&client);
  const int W = client.Width(), H = client.Height();
  const PaneHeights panes = GiveWay(H, LeastTabHeight());
  const int C = panes.chat;
  const int V = panes.video;
  const int S = m_splitter.GetWidth();
  // Whole-number division leaves up to two pixels free at the right: a width of 200 gives three
  // columns of 66.
  const int w3 = W / 3;
  // The tab control takes what the other parts leave. With H 600, a strip of 64 and both panes at
  // full height, T is 600 - 64 - 150 - 120 - 42 = 224.
  const int T = H - m_nBottomHeight - V - C - kButtonBlockHeight;
  // The extra pixel makes the tab control overlap the first column of the splitter bar.
  m_tabs.MoveWindow(0, 0, W - S + 1, T);
  // The two ids in a cell get the same rectangle, so ShowPair can swap them without a new layout.
  // The last cell has one button and a 0 that Button answers with nullptr.
  const UINT rows[2][3][2] = {
      {{IDC_REQUEST_FLOOR, IDC_RELEASE_FLOOR}, {IDC_LOCK_ROOM, IDC_UNLOCK_ROOM}, {IDC_START_RECORD, IDC_STOP_RECORD}},
      {{IDC_REQUEST_CONTROL, IDC_RELEASE_CONTROL}, {IDC_START_BROADCAST, IDC_STOP_BROADCAST}, {IDC_LAYOUT_CHOOSER, 0}}};
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < 3; ++col)
      for (UINT id : rows[row][col])
        if (CSkinButton* b = Button(id); b && b->m_hWnd) b->MoveWindow(col * w3, T + row * kButtonRowHeight, w3, kButtonRowHeight);
  if (m_chat && m_chat->m_hWnd) {
    m_chat->MoveWindow(0, T + kButtonBlockHeight, W - 1, C);
    m_chat->ShowWindow(C > 0 ? SW_SHOW : SW_HIDE);
  }
  if (m_videoBox && m_videoBox->m_hWnd) {
    const int top = T + kButtonBlockHeight + C;
    // The height works out as strip plus V minus 45: a strip of 64 and V of 150 give 169, so the
    // box covers the top 19 pixels of the strip.
    m_videoBox->MoveWindow(0, top, W - 1, std::max(0, H - kVideoBoxBottomGap - top));
    m_videoBox->ShowWindow(V > 0 ? SW_SHOW : SW_HIDE);
  }
  if (!m_btnMic.m_hWnd || !m_btnSound.m_hWnd) return;
  CRect mic;
  m_btnMic.GetWindowRect(&mic);
  const int micW = mic.Width(), micH = mic.Height();
  // The bottom controls hang from the panel's lower edge and ignore the pane heights. With H 600
  // and a button 20 high, the button's top is at 556, the meters are at 561 and the sliders at
  // 581.
  const CRect micAt(kMicButtonX, H - kMicButtonBottomGap - micH, kMicButtonX + micW, H - kMicButtonBottomGap);
  m_btnMic.MoveWindow(micAt.left, micAt.top, micW, micH);
  CRect sound;
  m_btnSound.GetWindowRect(&sound);
  m_btnSound.MoveWindow(micAt.left + kBottomColumnGap, micAt.top, sound.Width(), sound.Height());
  if (!m_meterInput.m_hWnd || !m_meterOutput.m_hWnd || !m_sliderMic.m_hWnd || !m_sliderSpeaker.m_hWnd) return;
  const CPoint meter(micAt.right + kMeterGap, micAt.top + kMeterGap);
  m_meterInput.MoveWindow(meter.x, meter.y, kMeterWidth, kMeterHeight);
  m_meterOutput.MoveWindow(meter.x + kBottomColumnGap, meter.y, kMeterWidth, kMeterHeight);
  const int sliderY = meter.y + kMeterHeight + kSliderBelowMeter;
  m_sliderMic.MoveWindow(meter.x, sliderY, kMeterWidth, kSliderHeight);
  m_sliderSpeaker.MoveWindow(meter.x + kBottomColumnGap, sliderY, kMeterWidth, kSliderHeight);
  // The strip and the splitter bar are painted at places that depend on the panel's size, so the
  // whole background has to be drawn again.
  Invalidate();
}

BOOL CDlgLeft::OnEraseBkgnd(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  const int W = client.Width(), H = client.Height();
  dc->FillSolidRect(&client, SKIN_COLOR_DIALOG);
  const CRect bottom(0, H - m_nBottomHeight, W, H);
  if (m_brBottom.GetSafeHandle()) {
    // A pattern brush is aligned to the window's origin by default. Moving the origin to the
    // strip's top makes the picture start with its first row there; the old origin is put back for
    // later drawing.
    const CPoint old = dc->SetBrushOrg(0, H - m_nBottomHeight);
    dc->FillRect(&bottom, &m_brBottom);
    dc->SetBrushOrg(old);
  }
  const int S = m_splitter.GetWidth();
  if (S > 0) m_splitter.Draw(dc, W - S, 0, S, H);
  return TRUE;
}

void CDlgLeft::OnDestroy() {
  if (m_hWnd) KillTimer(kMeterTimerId);
  m_members.SetObserver(nullptr);  // the list goes with the panel
  // Windows sends WM_DESTROY to the parent before its children go, so the lines and their
  // callbacks end while the sliders still exist.
  FreeVolumeControls();
  if (m_layoutChooser) m_layoutChooser->Hide();
  m_layoutChooser.reset();
  CNamedDialog::OnDestroy();
}
