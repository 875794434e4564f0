/*
 * Runs the main window of a meeting from creation to close. OnCreate hands the sign-in over to
 * lobby, connects the audio, has the panes made and starts the timers; the start-up timer applies
 * the settings and then starts the drain timer, which carries messages from the command channel to
 * the dispatcher built in MakePanes. Menu commands and hot keys go to the pane interfaces in
 * m_panes, judged by the state in g_LoginInfo and g_MemberTable. m_bClosed stops the drain, the
 * heartbeat and a second close; m_bConnectionLost has a lost connection reported once.
 */
#include "main_frame.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "auto_dialog.h"
#include "collab_pane_sinks.h"
#include "command_manager.h"
#include "dlg_chat.h"
#include "login_info.h"
#include "login_share_block.h"
#include "main_frame_resources.h"
#include "meeting_state.h"
#include "member_table.h"
#include "operate_rules.h"
#include "screen_broadcast_dlg.h"
#include "sndlink.h"
#include "terminal_config.h"
#include "vidlink.h"
#include "web_frame.h"

// PostNcDestroy and the destructor clear this only while it still points at the frame that is
// going, so a frame that goes late does not wipe the pointer to another one.
CMainFrame* g_pMainFrame = nullptr;

namespace {

constexpr int kNoticeSeconds = 5;
constexpr int kExitQuestionSeconds = 15;
constexpr int kInitialSplit = 6;  // the layout record's first split count
constexpr int kVolumeStep = 10;
// How deep the drain may run inside loops its own handlers opened.
constexpr size_t kMaxDrainNesting = 4;

// The hot keys: id, key (all with Ctrl).
constexpr struct {
  int id;
  UINT vk;
} kHotKeys[] = {{kHotKeyLayoutChooser, '3'}, {kHotKeyMembersTab, '1'},   {kHotKeyDocumentsTab, '2'},
                {kHotKeyDataPane, '4'},      {kHotKeyPreviousPage, '5'}, {kHotKeyNextPage, '6'},
                {kHotKeySpeakerUp, 'A'},     {kHotKeySpeakerDown, 'B'},  {kHotKeyMicrophoneUp, 'C'},
                {kHotKeyMicrophoneDown, 'D'}, {kHotKeyVideoWall, '7'}};

// The split count of each split command.
constexpr struct {
  UINT id;
  int split;
} kSplits[] = {{ID_SPLIT_1, 1}, {ID_SPLIT_4, 4},   {ID_SPLIT_6, 6},  {ID_SPLIT_8, 8},
               {ID_SPLIT_9, 9}, {ID_SPLIT_12, 12}, {ID_SPLIT_16, 16}};

// Answers 0 for an id that is no split command. No row of the table has the split 0, so callers
// use the result directly as a condition.
int SplitOf(UINT id) {
  for (const auto& s : kSplits)
    if (s.id == id) return s.split;
  return 0;
}

// Takes null, because no window need have the focus when a hot key arrives.
bool IsTextControl(CWnd* wnd) {
  return wnd != nullptr && (dynamic_cast<CEdit*>(wnd) != nullptr || dynamic_cast<CRichEditCtrl*>(wnd) != nullptr);
}

}  // namespace

// Binds the entries to the audio and video libraries. The frame tests each entry before it calls
// it, so an entry left empty just drops that step.
FrameEntryPoints RealFrameEntryPoints() {
  FrameEntryPoints e;
  e.AudioConnect = [](uint32_t conference, uint32_t user, const char* server, int port) {
    return AUDIO_MGR_Connect(conference, user, server, port);
  };
  e.AudioDisconnect = [] { return AUDIO_MGR_Disconnect(); };
  e.AudioStopCapture = [] { return AUDIO_MGR_StopCapture(); };
  e.AudioStopPlay = [] { return AUDIO_MGR_StopPlay(); };
  e.VideoStopSend = [] { VIDEO_SMGR_StopSend(); };
  e.VideoStopCapture = [] { VIDEO_SMGR_StopCapture(); };
  e.VideoSetLocalWindow = [](HWND window) { VIDEO_SMGR_SetLoclaHwnd(window); };
  return e;
}

CMainFrame::CMainFrame(FramePaneFactory panes, MainFrameOptions options)
    : m_paneFactory(std::move(panes)), m_options(std::move(options)) {
  RegisterMainFrameResources();
  // OnCreate and the heartbeat use the clock without testing it, so it has to be set before the
  // window is created.
  if (!m_options.clock) m_options.clock = &CSystemClock::Instance();
}

CMainFrame::~CMainFrame() {
  if (CollabHost() == this) SetCollabHost(nullptr);
  if (g_pMainFrame == this) g_pMainFrame = nullptr;
}

// The channel from the options goes before the global one. Sending, draining, the knock questions
// and the dispatcher's commands all get it from here, so they work on the same connection.
CCommandManager& CMainFrame::Channel() { return m_options.channel ? *m_options.channel : g_CommandManager; }

BOOL CMainFrame::CreateMainFrame(const char* title) {
  return Create(nullptr, title, WS_OVERLAPPEDWINDOW, rectDefault, nullptr, MAKEINTRESOURCE(IDR_MAINFRAME_MENU));
}

void CMainFrame::CloseStep(const char* step) {
  if (m_paneSet) m_paneSet->OnCloseStep(step);
}

// Needs m_notices, which OnCreate makes before the first step that has something to tell the user.
void CMainFrame::Notice(UINT stringId, int seconds) {
  DispatchNotice notice;
  notice.text = LoadStringResource(stringId).str();
  notice.seconds = seconds;
  m_notices->ShowNotice(notice);
}

// With reposQuery the bars are not moved: RepositionBars only takes their space off the rectangle,
// and what is left, in client coordinates, belongs to the panes.
CRect CMainFrame::PaneArea() {
  CRect area;
  GetClientRect(&area);
  RepositionBars(0, 0xFFFF, AFX_IDW_PANE_FIRST, reposQuery, &area);
  return area;
}

// An answer of -1 makes the creation of the window fail; a missing port or a failed audio channel
// only gives a notice. The panes must exist before the timers are set, since the start-up timer's
// handler uses m_panes without testing it.
int CMainFrame::OnCreate(LPCREATESTRUCT cs) {
  // 1.
  if (CDBFrame::OnCreate(cs) == -1) return -1;
  // The heartbeat measures the server's silence from here until a first message has arrived.
  m_dwStartMs = m_options.clock->NowMs();
  m_notices = std::make_unique<CFrameNotices>(this);
  // 2. The hand-over with lobby.
  m_handOver = HandOverToLobby(g_ShareMemory, g_LoginInfo, m_options.ownPid ? m_options.ownPid : getpid(),
                               m_options.log, m_options.postToLobby);
  // 3. The menu bar; a member who is not chairman has no "管理".
  if (!m_wndMenuBar.CreateEx(this, TBSTYLE_FLAT | TBSTYLE_LIST, WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP,
                             CRect(0, 0, 0, 0), AFX_IDW_TOOLBAR))
    return -1;
  if (g_LoginInfo.ownRole != 1) m_wndMenuBar.GetToolBarCtrl().HideButton(kManageButtonId, TRUE);
  // 4.
  if (!m_wndStatusBar.Create(this) || !m_wndStatusBar.SetMainIndicators()) return -1;
  // 5, 6. The audio channel goes on port A even when port B is missing.
  if (g_LoginInfo.audioPortA == 0 || g_LoginInfo.audioPortB == 0) Notice(IDS_INVALID_AUDIO_PORT, kNoticeSeconds);
  // A result of 0 counts as failure. An empty entry skips the connection without a notice.
  if (m_options.entries.AudioConnect &&
      m_options.entries.AudioConnect(g_LoginInfo.conferenceId, g_LoginInfo.ownUserId,
                                     g_LoginInfo.serverAddress.c_str(), g_LoginInfo.audioPortA) == 0) {
    if (m_options.log) m_options.log->Log(1, "The audio channel to port %u failed", g_LoginInfo.audioPortA);
    Notice(IDS_AUDIO_CHANNEL_FAILED, kNoticeSeconds);
  }
  // 7, 8. The panes and the hidden dialogs.
  if (!MakePanes()) return -1;
  SetCollabHost(this);
  // 9.
  m_bHotKeys = true;
  // A key that another program holds is logged and left out. m_bHotKeys is set for the table as a
  // whole, so closing also unregisters an id that was refused, which merely fails.
  for (const auto& k : kHotKeys)
    if (!RegisterHotKey(m_hWnd, k.id, MOD_CONTROL, k.vk) && m_options.log)
      m_options.log->Log(1, "The hot key Ctrl+%c is taken", static_cast<char>(k.vk));
  if (m_options.holdOffSleep) m_inhibitor.Acquire("会议进行中", m_options.log);
  // 10.
  SetTimer(kHeartbeatTimer, 2000);
  // The settings are applied from the message loop, after the creation has returned. The drain
  // timer is not set here but at the end of that step, so its first tick finds the devices
  // reported and the member table filled in for the own user.
  SetTimer(kStartupTimer, 10);
  return 0;
}

// The one place where the panes are made: the pane set of the frame's factory (the program's real
// panes, or the tests' stand-ins); each Panes member is the interface the real pane implements.
BOOL CMainFrame::MakePanes() {
  // The real panes keep the chat in the left panel, web browsing and screen broadcast in the video
  // wall's data pane.
  if (m_paneFactory) m_paneSet = m_paneFactory(*this);
  // Make fills m_panes; without a pane set, or when it fails, OnCreate answers -1. The interfaces
  // used untested below, such as leftControls, wallControls and layout, therefore have to come
  // from the set.
  if (!m_paneSet || !m_paneSet->Make(m_panes)) return FALSE;
  m_pChat = m_paneSet->Chat();
  // The chat, web browsing and screen broadcast panes the set did not make.
  if (!m_panes.chat) {
    m_chat = std::make_unique<CDlgChat>(m_panes.leftControls->ChatParent(), Channel(), g_MemberTable);
    if (m_chat->Create()) {
      m_pChat = m_chat.get();
      m_chatSink = std::make_unique<CChatPaneSink>(*m_chat);
      m_panes.chat = m_chatSink.get();
    }
  }
  // May be null. The web and screen objects are then still made but get no window, and their
  // entries in m_panes stay empty.
  CWnd* dataPane = m_panes.wallControls->DataPaneParent();
  if (!m_panes.webFrame) {
    m_webFrame = std::make_unique<CWebFrame>();
    // m_webFrame owns the object, so it must not delete itself along with its window, or it would
    // be deleted twice.
    m_webFrame->m_bAutoDelete = FALSE;
    if (dataPane && m_webFrame->CreateFrame(dataPane, CRect(0, 0, 320, 240))) {
      m_webFrame->ShowWindow(SW_HIDE);
      m_webSink = std::make_unique<CWebFrameSink>(*m_webFrame);
      m_panes.webFrame = m_webSink.get();
    }
  }
  if (!m_panes.screen) {
    m_screen = std::make_unique<CDlgScreenBroadcast>(dataPane);
    if (dataPane && m_screen->Create(dataPane)) {
      m_screen->ShowWindow(SW_HIDE);
      m_screenSink = std::make_unique<CScreenBroadcastSink>(*m_screen);
      m_panes.screen = m_screenSink.get();
    }
  }
  // Made here whatever the pane set did: it replaces any knock entry Make may have filled, unlike
  // the chat, web and screen panes, which are made only where the set left a gap.
  m_knock = std::make_unique<CKnockQuestions>(Channel(), this);
  m_panes.knock = m_knock.get();
  m_panes.wallControls->SetSplitCount(kInitialSplit);
  m_panes.layout->RecalcPaneLayout(FALSE);
  m_panes.settings->CreateDialogs(this);
  m_panes.subtitleCommands->CreateSubtitleWindow();

  // Filled only now because the pointers are copied as they stand: a pane made after this point
  // would not reach the dispatcher. FillDispatchPanes comes last, so the pane set sees the
  // complete record before the dispatcher is built from it.
  DispatchPanes d;
  d.leftPanel = m_panes.leftPanel;
  d.videoWall = m_panes.videoWall;
  d.layout = m_panes.layoutControl;
  d.chat = m_panes.chat;
  d.board = m_panes.board;
  d.documentFrame = m_panes.documentFrame;
  d.webFrame = m_panes.webFrame;
  d.shareTree = m_panes.shareTree;
  d.shareManager = m_panes.shareManager;
  d.screen = m_panes.screen;
  d.knock = m_panes.knock;
  d.remoteSettings = m_panes.remoteSettings;
  d.subtitle = m_panes.subtitle;
  d.statusBar = &m_wndStatusBar;
  d.notices = m_notices.get();
  d.devices = m_panes.devices;
  m_commands = std::make_unique<CChannelDispatchCommands>(Channel());
  d.commands = m_commands.get();
  m_paneSet->FillDispatchPanes(d);
  m_dispatcher = std::make_unique<CServerDispatcher>(
      DispatchState{g_LoginInfo, g_MemberTable, g_Settings, m_options.log}, d, m_options.dispatchEntries);
  return TRUE;
}

void CMainFrame::ApplyStartupSettings() {
  ISettingsDialogs& settings = *m_panes.settings;
  // 1.
  settings.ApplyAll();
  settings.StartAndReport();
  // 2.-4.
  const BYTE hasAudio = settings.HasAudio(), hasVideo = settings.HasVideo();
  const BYTE count = settings.VideoDeviceCount(), index = settings.VideoDeviceIndex();
  // The same four values go out over the channel and into the own row of the member table.
  // OnUpdateCommandUI later reads that row to enable the floor and local video commands, so the
  // two must not differ.
  Channel().ReportDeviceInfo(hasVideo, hasAudio, count, index);
  const DWORD own = g_LoginInfo.ownUserId;
  g_MemberTable.SetHasAudio(own, hasAudio);
  g_MemberTable.SetHasVideo(own, hasVideo);
  g_MemberTable.SetVideoDeviceIndex(own, index);
  g_MemberTable.SetVideoDeviceCount(own, count);
  // 5. The floor holders are heard; the own voice is never played back here.
  for (int i = 0, n = g_MemberTable.GetCount(); i < n; ++i) {
    MemberInfo m;
    // State 2 means that the member holds the floor. With members 5, 6 and 7 in states 2, 0 and 2
    // and the own id 7, only 5 is added as a source.
    if (!g_MemberTable.GetAt(i, &m) || m.floorState != 2 || m.userId == own) continue;
    if (m_options.dispatchEntries.audio.AddSource) m_options.dispatchEntries.audio.AddSource(m.userId);
    // A recording that already runs needs the voice as a source of its own; adding it for playback
    // does not put it into the file.
    if (g_bRecording.load() && m_options.dispatchEntries.recorder.AddAudio)
      m_options.dispatchEntries.recorder.AddAudio(static_cast<int>(m.userId));
  }
}

void CMainFrame::OnTimer(UINT_PTR id) {
  switch (id) {
    case kStartupTimer:
      // Stopped before the work starts, so that the step runs once even if the work lets another
      // timer message in.
      KillTimer(kStartupTimer);
      ApplyStartupSettings();
      if (m_options.entries.VideoSetLocalWindow) m_options.entries.VideoSetLocalWindow(m_panes.leftControls->LocalVideoWindow());
      m_panes.leftPanel->RefreshMember(g_LoginInfo.ownUserId);
      SetTimer(kDrainTimer, 10);
      break;
    case kDrainTimer: DrainServerMessages(); break;
    case kHeartbeatTimer: OnHeartbeat(); break;
    case kRecordSplitTimer: m_panes.recording->SplitRecordFile(); break;
    case kRecordWatchTimer: m_panes.recording->WatchRecorder(); break;
    case kPollTimer: m_panes.recording->PollNextVideo(); break;
    default: break;
  }
  CDBFrame::OnTimer(id);
}

void CMainFrame::DrainServerMessages() {
  if (m_bClosed) return;
  // A handler that waits in a loop it opened (a question, a modal dialog) has the drain go on
  // inside that loop, so the server is still read and answered while it is up; a drain re-entered
  // without such a loop between, or nested too deep, leaves the messages to the one running.
  const int level = ModalLoopLevel();
  // Say a drain runs at loop level 1. A tick at level 1 returns here; if a handler opens a dialog
  // and the level becomes 2, a tick inside it drains and the stack holds 1 and 2. With four
  // entries on the stack, a further drain returns whatever its level.
  if (!m_drainLevels.empty() && (level <= m_drainLevels.back() || m_drainLevels.size() >= kMaxDrainNesting)) return;
  m_drainLevels.push_back(level);
  m_nMaxDrainDepth = std::max(m_nMaxDrainDepth, static_cast<int>(m_drainLevels.size()));
  // A message box a handler opens shows in line and the drain goes on at once.
  CBoxesDoNotWait boxesDoNotWait;
  CCommandManager& channel = Channel();
  // Local to this call, so a nested drain does not overwrite the bytes that an outer handler is
  // still reading.
  std::vector<BYTE> message;
  // Tested before each message, because the handler of the last one may have closed the frame.
  while (!m_bClosed) {
    CDataBuffer* buffer = channel.GetFull(0);
    if (!buffer) break;
    message.assign(buffer->GetData(), buffer->GetData() + buffer->GetLength());
    // The receive thread has its buffer back while the message is handled.
    channel.PutFree(buffer);
    // An empty buffer is taken as the end of the connection. The loop goes on after it, and
    // further empty buffers have no effect because OnConnectionLost acts once.
    if (!message.empty()) DispatchServerMessage(message.data(), message.size());
    else OnConnectionLost();
  }
  m_drainLevels.pop_back();
}

void CMainFrame::DispatchServerMessage(const BYTE* message, size_t length) {
  if (m_dispatcher) m_dispatcher->DispatchServerMessage(message, length);
}

void CMainFrame::OnHeartbeat() {
  if (m_bConnectionLost || m_bClosed) return;
  const DWORD last = Channel().GetLastReceiveTime();
  // A last receive time of 0 means that nothing has come in yet. Measuring from that 0 instead of
  // from the frame's creation could make a connection that has only just begun look silent.
  if (IsServerSilent(m_options.clock->NowMs(), last != 0 ? last : m_dwStartMs, m_options.silenceMs)) {
    if (m_options.log) m_options.log->Log(1, "The server sent nothing for %u ms: the connection counts as lost",
                                          m_options.silenceMs);
    OnConnectionLost();
    return;
  }
  Channel().SendHeartbeat();
}

namespace {
// Kept outside the frame so that the answer outlives it. It stays set until
// ClearServerConnectionLost is called; destroying the frame does not reset it.
std::atomic<bool> g_bServerConnectionLost{false};
}  // namespace

bool WasServerConnectionLost() { return g_bServerConnectionLost; }
void ClearServerConnectionLost() { g_bServerConnectionLost = false; }

namespace {

// What the user reads when the command channel ended.
std::string ChannelEndText(const CommandChannelEnd& end) {
  // snprintf cuts a longer text to 511 bytes and still ends it with a zero, so the returned string
  // is complete in form whatever the format yields.
  char text[512];
  switch (end.kind) {
    case CommandChannelEnd::TooLong:
      std::snprintf(text, sizeof text, kServerMessageTooLongText, end.length, CCommandManager::kBufferSize);
      return text;
    case CommandChannelEnd::TooShort:
      std::snprintf(text, sizeof text, kServerMessageTooShortText, end.length);
      return text;
    case CommandChannelEnd::BadFrame: return kServerFrameBrokenText;
    default: return kConnectionLostText;
  }
}

}  // namespace

// Reached from the drain, on an empty message, and from the heartbeat, on silence, whichever is
// first. The flag goes up before the notice is shown, so a second report that arrives while the
// notice is up returns at once. A frame that is closing reports nothing, since it ends the
// connection itself.
void CMainFrame::OnConnectionLost() {
  if (m_bConnectionLost || m_bClosed) return;
  m_bConnectionLost = true;
  g_bServerConnectionLost = true;
  const CommandChannelEnd end = Channel().GetChannelEnd();
  if (m_options.log)
    m_options.log->Log(1, "The connection to the server %s:%u is %s", g_LoginInfo.serverAddress.c_str(),
                       g_LoginInfo.serverPort & 0xFFFF,
                       end.kind == CommandChannelEnd::Lost ? "lost" : ("closed: " + end.Describe()).c_str());
  DispatchNotice notice;
  notice.text = ChannelEndText(end);
  notice.seconds = 0;  // waits for OK
  notice.endsMeeting = true;
  m_notices->ShowNotice(notice);
}

// This and the next three calls test the layout pane, so that a call made before MakePanes has
// filled it does nothing; here the answer is then 0.
int CMainFrame::BroadcastLayout() { return m_panes.layout ? m_panes.layout->BroadcastLayout() : 0; }
void CMainFrame::SelectDataTab(int tab) {
  if (m_panes.layout) m_panes.layout->SelectDataTab(tab);
}
void CMainFrame::ShowDataPane() {
  if (m_panes.layout) m_panes.layout->ShowDataPane();
}
void CMainFrame::OnScreenBroadcastChanged(BOOL broadcasting) {
  if (m_panes.layout) m_panes.layout->OnScreenBroadcastChanged(broadcasting);
}

void CMainFrame::OnSize(UINT type, int cx, int cy) {
  CDBFrame::OnSize(type, cx, cy);
  // A minimized window reports a client size of 0 by 0; laying the panes out for that would lose
  // their proportions.
  if (type == SIZE_MINIMIZED) return;
  // Size messages already arrive while the window is being created, before there is a pane set or
  // a layout, and then neither branch runs.
  if (m_paneSet) m_paneSet->OnFrameSize();
  else if (m_panes.layout) m_panes.layout->RecalcPaneLayout(FALSE);
}

void CMainFrame::OnMove(int x, int y) {
  CDBFrame::OnMove(x, y);
  if (m_paneSet) m_paneSet->OnFrameMove();
}

void CMainFrame::OnActivate(UINT state, CWnd* other, BOOL minimized) {
  CDBFrame::OnActivate(state, other, minimized);
  // Only the first real activation puts the focus into the chat input. The flag is set even when
  // the input is hidden, so a later activation does not pull the focus away from where the user is
  // working.
  if (state == WA_INACTIVE || minimized || m_bActivated) return;
  m_bActivated = true;
  if (m_pChat && m_pChat->m_editInput.m_hWnd && m_pChat->m_editInput.IsWindowVisible()) m_pChat->m_editInput.SetFocus();
}

void CMainFrame::OnGetMinMaxInfo(MINMAXINFO* info) {
  CDBFrame::OnGetMinMaxInfo(info);
  info->ptMinTrackSize.x = 640;
  info->ptMinTrackSize.y = 480;
}

void CMainFrame::OnSysClose() { AskExit(); }

void CMainFrame::OnSysCommand(UINT id, LPARAM lParam) {
  // The system uses the low four bits of the command for itself, so they are masked off before
  // comparing: 0xF063 becomes 0xF060, which is SC_CLOSE.
  switch (id & 0xFFF0) {
    case SC_SCREENSAVE:
    case SC_MONITORPOWER: return;  // no screen saver, no monitor power-off in a meeting
    case SC_CLOSE:
      if (lParam == 0) {
        AskExit();
        return;
      }
      break;
    default: break;
  }
  CDBFrame::OnSysCommand(id, lParam);
}

// Works as a toggle: a request made while the question is up takes the question away instead of
// opening a second one. The answer comes back as WM_AUTODIALOG_RESULT, and only a wParam of 1
// leads on to WM_CLOSE.
void CMainFrame::AskExit() {
  if (m_hExitQuestion) {
    // The window may have gone without its result having been handled yet, so the handle is
    // checked before it is used.
    if (IsWindow(m_hExitQuestion)) ::PostMessage(m_hExitQuestion, WM_CLOSE, 0, 0);
    m_hExitQuestion = nullptr;
    return;
  }
  auto* question = new CAutoDialog(kExitQuestionSeconds, LoadStringResource(IDS_ASK_EXIT), this);
  if (!question->Create(IDD_AUTO_DIALOG, this)) {
    // Without a window there is no later message on which the object could be freed, so it is
    // deleted here. After success only its window handle is kept.
    delete question;
    return;
  }
  m_hExitQuestion = question->m_hWnd;
}

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_HOTKEY: OnHotKey(static_cast<int>(wParam)); return 0;
    case WM_AUTODIALOG_RESULT:
      m_hExitQuestion = nullptr;
      // Posted, so that the handling of the result is finished before OnClose starts to destroy
      // windows.
      if (wParam == 1) PostMessage(WM_CLOSE);
      return 0;
    case WM_INITMENUPOPUP: {
      const LRESULT r = CDBFrame::WindowProc(message, wParam, lParam);
      CMenu* popup = CMenu::FromHandle(reinterpret_cast<HMENU>(wParam));
      // Runs after the base class has had the message, and before the conversion, so that the
      // painter converts a menu whose items are already enabled and checked as they should appear.
      m_menuPainter.UpdateMenuUI(popup, this);
      m_menuPainter.ConvertMenu(popup);
      return r;
    }
    case WM_UNINITMENUPOPUP: {
      const LRESULT r = CDBFrame::WindowProc(message, wParam, lParam);
      // Undoes the conversion made when this popup opened; wParam carries the same menu handle in
      // both messages.
      m_menuPainter.RestoreMenu(reinterpret_cast<HMENU>(wParam));
      return r;
    }
    case WM_MEASUREITEM:
      if (m_menuPainter.MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam))) return TRUE;
      break;
    case WM_DRAWITEM:
      if (m_menuPainter.DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam))) return TRUE;
      break;
    default: break;
  }
  return CDBFrame::WindowProc(message, wParam, lParam);
}

BOOL CMainFrame::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE && (msg->hwnd == m_hWnd || IsChild(CWnd::FromHandle(msg->hwnd)))) {
    // Escape is used up whether or not the user may operate; CanOperate only decides if full
    // screen is left. For a window that is neither the frame nor inside it, the key goes on to the
    // base class.
    if (CanOperate() && m_panes.layout) m_panes.layout->LeaveFullScreen();
    return TRUE;
  }
  return CDBFrame::PreTranslateMessage(msg);
}

void CMainFrame::OnHotKey(int id) {
  ILeftPanelControls& left = *m_panes.leftControls;
  // Slider 0 is the speaker and 1 the microphone. Both values are worked out for every id but used
  // only by the four volume keys: kHotKeyMicrophoneDown gives slider 1 and step -10.
  const int slider = id == kHotKeySpeakerUp || id == kHotKeySpeakerDown ? 0 : 1;
  const int step = id == kHotKeySpeakerUp || id == kHotKeyMicrophoneUp ? kVolumeStep : -kVolumeStep;
  switch (id) {
    case kHotKeyLayoutChooser: left.ToggleLayoutChooser(); break;
    case kHotKeyMembersTab: left.SelectTab(0); break;
    case kHotKeyDocumentsTab: left.SelectTab(1); break;
    case kHotKeyDataPane:
      if (CanOperate()) m_panes.layout->ShowOrStepDataPane();
      break;
    case kHotKeyPreviousPage: m_panes.layout->PreviousSubPage(); break;
    case kHotKeyNextPage: m_panes.layout->NextSubPage(); break;
    case kHotKeySpeakerUp:
    case kHotKeySpeakerDown:
    case kHotKeyMicrophoneUp:
    case kHotKeyMicrophoneDown: {
      // In a text control the keys keep their editing meaning (select all, copy).
      CWnd* focus = CWnd::FromHandle(::GetFocus());
      if (IsTextControl(focus)) {
        // A registered hot key does not reach the control as a key press, so select all (0 to -1)
        // and copy are sent by hand. Ctrl+B and Ctrl+D do nothing here, and the volume stays as it
        // is in all four cases.
        if (id == kHotKeySpeakerUp) focus->SendMessage(EM_SETSEL, 0, -1);
        else if (id == kHotKeyMicrophoneUp) focus->SendMessage(WM_COPY, 0, 0);
        break;
      }
      left.StepVolume(slider, step);
      break;
    }
    case kHotKeyVideoWall:
      if (CWnd* wall = m_panes.wallControls->WallWindow()) wall->SetFocus();
      break;
    default: break;
  }
}

// Role 1, the chairman, may in every mode. Another member needs meeting mode 2 and data control
// state 2 together; in mode 0, holding the data control is not enough.
BOOL CMainFrame::CanSetSubtitle() const {
  BYTE data = 0;
  return g_LoginInfo.ownRole == 1 ||
         (g_LoginInfo.meetingMode == 2 && g_MemberTable.GetDataControlState(g_LoginInfo.ownUserId, &data) && data == 2);
}

void CMainFrame::OnSubtitleSettings() {
  if (!CanSetSubtitle()) return;
  // A true answer means that the command has been dealt with, and nothing is asked or sent from
  // here.
  if (m_panes.subtitleCommands->RunSubtitleCommand()) return;
  std::string text;
  if (!m_panes.subtitleCommands->AskSubtitle(text)) return;
  // Shown on this terminal before it is sent, so the own subtitle does not depend on the channel;
  // a failed send is only logged.
  m_panes.subtitle->ShowSubtitle(text);
  RelaySubtitle subtitle;
  subtitle.textColour = g_Settings.TitleFontColor;
  subtitle.backColour = g_Settings.TitleBackColor;
  subtitle.scrollRepeats = static_cast<int16_t>(g_Settings.TitleRollCount);
  subtitle.holdSeconds = static_cast<int16_t>(g_Settings.TitleDelayTime);
  subtitle.text = text;
  if (!Channel().SendSubtitle(subtitle) && m_options.log) m_options.log->Log(1, "The subtitle could not be sent");
}

// Lists the ids that OnCommand handles itself. A new command has to be added in both places, or
// this answer and the handling disagree.
BOOL CMainFrame::HasCommandHandler(UINT id) {
  switch (id) {
    case ID_SHOW_WHOLE_SCREEN: case ID_RESTORE_SCREEN: case ID_APP_ABOUT_BOX: case ID_VIDEO_PARAM:
    case ID_AUDIO_PARAM: case ID_PATH_PARAM: case ID_DISCUSS_MODE: case ID_CHAIR_MODE: case ID_LOCK_ROOM:
    case ID_VIDEO_POLLING: case ID_REQUEST_FLOOR: case ID_RELEASE_FLOOR: case ID_REQUEST_DATA:
    case ID_RELEASE_DATA: case ID_SUBTITLE: case ID_SHOW_CHAT: case ID_SHOW_LOCAL_VIDEO: case ID_DATA_WINDOW:
    case ID_INVITE: case ID_FULL_SCREEN: case ID_EXIT_ROOM: return TRUE;
    default: return SplitOf(id) != 0 || CDBFrame::HasCommandHandler(id);
  }
}

BOOL CMainFrame::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(static_cast<DWORD>(wParam));
  // The cases below use m_panes without further tests, so until the layout pane exists every
  // command goes to the base class.
  if (!m_panes.layout) return CDBFrame::OnCommand(wParam, lParam);
  const bool chair = g_LoginInfo.ownRole == 1;
  if (const int split = SplitOf(id)) {
    m_panes.layout->SetSplit(split);
    return TRUE;
  }
  switch (id) {
    case ID_SHOW_WHOLE_SCREEN:
    case ID_RESTORE_SCREEN: m_panes.layout->OnPaneButton(id); return TRUE;
    case ID_VIDEO_PARAM: m_panes.settings->Toggle(ISettingsDialogs::kVideo); return TRUE;
    case ID_AUDIO_PARAM: m_panes.settings->Toggle(ISettingsDialogs::kAudio); return TRUE;
    case ID_PATH_PARAM: m_panes.settings->Toggle(ISettingsDialogs::kPath); return TRUE;
    case ID_DISCUSS_MODE:
      // For anyone but the chairman the command is still taken, with TRUE, but has no effect.
      if (chair) {
        m_panes.layout->DisableLayoutMaster();
        Channel().SetMeetingMode(0);
      }
      return TRUE;
    case ID_CHAIR_MODE:
      if (chair) {
        Channel().SetMeetingMode(2);
        DWORD holder = 0;
        // The chairman becomes layout master only when nobody else holds the data control. With
        // the own id 3 and member 7 as holder, the layout is left to 7.
        if (!g_MemberTable.FindDataControlHolder(&holder) || holder == g_LoginInfo.ownUserId)
          m_panes.layout->EnableLayoutMaster();
        g_LoginInfo.meetingMode = 2;
      }
      return TRUE;
    case ID_LOCK_ROOM: ToggleRoomLock(); return TRUE;
    case ID_VIDEO_POLLING: m_panes.recording->TogglePolling(); return TRUE;
    case ID_REQUEST_FLOOR:
    case ID_RELEASE_FLOOR: m_panes.leftControls->OnFloorButton(); return TRUE;
    case ID_REQUEST_DATA:
    case ID_RELEASE_DATA: m_panes.leftControls->OnDataControlButton(); return TRUE;
    case ID_SUBTITLE: OnSubtitleSettings(); return TRUE;
    case ID_SHOW_CHAT: m_panes.leftControls->FlipChatVisible(); return TRUE;
    case ID_SHOW_LOCAL_VIDEO: m_panes.leftControls->FlipLocalVideoVisible(); return TRUE;
    case ID_DATA_WINDOW: m_panes.layout->ToggleDataPane(); return TRUE;
    case ID_INVITE:
      if (m_options.onInvite) m_options.onInvite();
      return TRUE;
    case ID_FULL_SCREEN: m_panes.layout->EnterFullScreen(); return TRUE;
    case ID_APP_ABOUT_BOX:
      if (m_options.onAbout) m_options.onAbout();
      return TRUE;
    case ID_EXIT_ROOM: AskExit(); return TRUE;
    default: break;
  }
  return CDBFrame::OnCommand(wParam, lParam);
}

void CMainFrame::ToggleRoomLock() {
  if (g_LoginInfo.ownRole != 1) return;
  // Flipped at once, without waiting for the server to confirm. It has to come first, because the
  // message, the buttons and the status bar below all take the new value from here.
  g_LoginInfo.roomLocked = g_LoginInfo.roomLocked ? 0 : 1;
  Channel().LockRoom(static_cast<BYTE>(g_LoginInfo.roomLocked));
  m_panes.leftPanel->SetLockButtons(g_LoginInfo.roomLocked != 0);
  m_wndStatusBar.SetLocked(g_LoginInfo.roomLocked != 0);
}

BOOL CMainFrame::OnUpdateCommandUI(CCmdUI* cmd) {
  if (!m_panes.layout) return CDBFrame::OnUpdateCommandUI(cmd);
  const UINT id = cmd->m_nID;
  const DWORD own = g_LoginInfo.ownUserId;
  const bool chair = g_LoginInfo.ownRole == 1;
  MemberInfo me;
  const bool exists = g_MemberTable.GetById(own, &me) != FALSE;
  // Role 3 may ask for neither the floor nor the data control, and nor may a user who has no row
  // in the member table.
  const bool speaker = exists && g_LoginInfo.ownRole != 3;
  if (const int split = SplitOf(id)) {
    cmd->Enable(CanOperate());
    cmd->SetCheck(m_panes.layout->GetSplit() == split);
    return TRUE;
  }
  switch (id) {
    case ID_FULL_SCREEN:
      cmd->Enable(CanOperate());
      cmd->SetCheck(m_panes.layout->IsFullScreen() ? 1 : 0);
      return TRUE;
    case ID_CHAIR_MODE:
      cmd->Enable(chair);
      cmd->SetCheck(g_LoginInfo.meetingMode == 2);
      return TRUE;
    case ID_DISCUSS_MODE:
      cmd->Enable(chair);
      cmd->SetCheck(g_LoginInfo.meetingMode == 0);
      return TRUE;
    case ID_LOCK_ROOM:
      cmd->Enable(chair);
      cmd->SetCheck(g_LoginInfo.roomLocked != 0);
      return TRUE;
    case ID_REQUEST_FLOOR:
    case ID_RELEASE_FLOOR: {
      const bool holds = exists && me.floorState == 2;
      // At most one of the two commands is enabled: with floor state 2 the release, with any other
      // state the request, and without audio neither.
      cmd->Enable(speaker && g_MemberTable.HasAudio(own) && (id == ID_RELEASE_FLOOR ? holds : !holds));
      return TRUE;
    }
    case ID_REQUEST_DATA:
    case ID_RELEASE_DATA: {
      const bool holds = exists && me.dataControlState == 2;
      // The same pairing as for the floor, but a member without audio may hold the data control.
      cmd->Enable(speaker && (id == ID_RELEASE_DATA ? holds : !holds));
      return TRUE;
    }
    case ID_VIDEO_PARAM: cmd->SetCheck(m_panes.settings->IsVisible(ISettingsDialogs::kVideo) ? 1 : 0); return TRUE;
    case ID_AUDIO_PARAM: cmd->SetCheck(m_panes.settings->IsVisible(ISettingsDialogs::kAudio) ? 1 : 0); return TRUE;
    case ID_PATH_PARAM: cmd->SetCheck(m_panes.settings->IsVisible(ISettingsDialogs::kPath) ? 1 : 0); return TRUE;
    case ID_DATA_WINDOW:
      cmd->Enable(CanOperate());
      cmd->SetCheck(m_panes.layout->IsDataPaneVisible() ? 1 : 0);
      return TRUE;
    case ID_SHOW_CHAT: cmd->SetCheck(m_panes.leftControls->IsChatVisible() ? 1 : 0); return TRUE;
    case ID_SHOW_LOCAL_VIDEO:
      cmd->Enable(g_MemberTable.HasVideo(own) != 0);
      cmd->SetCheck(m_panes.leftControls->IsLocalVideoVisible() ? 1 : 0);
      return TRUE;
    case ID_SUBTITLE: cmd->Enable(CanSetSubtitle()); return TRUE;
    case ID_VIDEO_POLLING: cmd->SetCheck(m_panes.recording->IsPolling() ? 1 : 0); return TRUE;
    case ID_INVITE:
      // With the login block closed, the item keeps the state it had.
      if (g_ShareMemory.IsOpened()) cmd->Enable(g_LoginInfo.ownRole != 3);
      return TRUE;
    default: break;
  }
  return CDBFrame::OnUpdateCommandUI(cmd);
}

void CMainFrame::OnClose() {
  if (m_bClosed) return;
  // Set before anything is taken down: destroying windows can bring in further messages, and a
  // drain still running further up the call stack ends its loop on this flag. Closing relies on
  // the panes having been made, as m_panes is used untested below.
  m_bClosed = true;
  // 1. (and the start-up and polling timers, which must not run on a closing frame)
  for (UINT_PTR t : {kDrainTimer, kHeartbeatTimer, kRecordSplitTimer, kRecordWatchTimer, kPollTimer, kStartupTimer})
    KillTimer(t);
  if (m_bHotKeys)
    for (const auto& k : kHotKeys) UnregisterHotKey(m_hWnd, k.id);
  m_bHotKeys = false;
  if (m_paneSet) m_paneSet->OnFrameClosing();
  // 2.
  const FrameEntryPoints& e = m_options.entries;
  // CloseStep tells the pane set of each step before it is carried out, including steps whose
  // entry is empty.
  CloseStep("VIDEO_SMGR_StopSend");
  if (e.VideoStopSend) e.VideoStopSend();
  CloseStep("AUDIO_MGR_Disconnect");
  if (e.AudioDisconnect) e.AudioDisconnect();
  CloseStep("AUDIO_MGR_StopCapture");
  if (e.AudioStopCapture) e.AudioStopCapture();
  CloseStep("AUDIO_MGR_StopPlay");
  if (e.AudioStopPlay) e.AudioStopPlay();
  // The start-up step gave the video library a window of the left panel, so capture ends before
  // that panel is destroyed.
  CloseStep("VIDEO_SMGR_StopCapture");
  if (e.VideoStopCapture) e.VideoStopCapture();
  // 3.
  if (g_bRecording.load()) m_panes.recording->StopRecord();
  // 4.
  CloseStep("channel.Close");
  // Comes after the recording has been stopped and before the windows go, so the connection is
  // already closed while the panes are being destroyed.
  Channel().Close();
  // 5.
  m_panes.wallControls->CloseAll();
  // 6.
  m_panes.settings->DestroyDialogs();
  CloseStep("destroy left panel");
  if (CWnd* left = m_panes.leftControls->PanelWindow()) left->DestroyWindow();
  CloseStep("destroy video wall");
  if (CWnd* wall = m_panes.wallControls->WallWindow()) wall->DestroyWindow();
  m_panes.subtitleCommands->DestroySubtitleWindow();
  CloseStep("destroy menu bar");
  // The two bars belong to the frame itself and not to the pane set; one that has no window is
  // skipped.
  if (m_wndMenuBar.m_hWnd) m_wndMenuBar.DestroyWindow();
  CloseStep("destroy status bar");
  if (m_wndStatusBar.m_hWnd) m_wndStatusBar.DestroyWindow();
  if (m_paneSet) m_paneSet->OnFrameClosed();
  m_inhibitor.Release();
  if (CollabHost() == this) SetCollabHost(nullptr);
  // 7.
  CDBFrame::OnClose();
}

void CMainFrame::OnDestroy() {
  // A frame destroyed without its close still lets go of the hot keys and the host role.
  if (m_bHotKeys)
    for (const auto& k : kHotKeys) UnregisterHotKey(m_hWnd, k.id);
  m_bHotKeys = false;
  // After a normal close this is already set and the hot keys are already released, so nothing is
  // undone twice. Without one, it ends a drain that is still running.
  m_bClosed = true;
  if (CollabHost() == this) SetCollabHost(nullptr);
  CDBFrame::OnDestroy();
}

void CMainFrame::PostNcDestroy() {
  // Cleared as soon as the window is gone, since the object itself may live on until its
  // destructor runs.
  if (g_pMainFrame == this) g_pMainFrame = nullptr;
  CDBFrame::PostNcDestroy();
}
