/*
 * Builds the panes inside the main window and connects them to the frame and to each other.
 * RealFramePanes returns a factory; the set it makes owns the panes, and its Make creates the
 * windows, the video wall with its data pages first and the left panel after it. The frame then
 * calls the panes through the pointers in FramePaneTable, while the panes call back through small
 * link objects that hold a reference to the set. Parts that Make creates stay null until then or
 * when creation fails, so the forwarding methods test them before use.
 */
#include "real_frame_panes.h"

#include "camera_bar_host.h"
#include "collab_pane_sinks.h"
#include "command_manager.h"
#include "device_remote_dlg.h"
#include "dlg_chat.h"
#include "dlg_layout.h"
#include "dlg_left.h"
#include "dlg_right.h"
#include "doc_share_manager.h"
#include "doc_share_targets.h"
#include "doc_share_tree.h"
#include "audio_config_dlg.h"
#include "left_panel_links.h"
#include "left_panel_resources.h"
#include "local_device_switch.h"
#include "log_writer.h"
#include "login_info.h"
#include "meeting_recording.h"
#include "meeting_state.h"
#include "member_table.h"
#include "path_config_dlg.h"
#include "data_pane_pages.h"
#include "recording_links.h"
#include "room_layout.h"
#include "screen_broadcast_dlg.h"
#include "session_wall_host.h"
#include "settings_devices.h"
#include "settings_host.h"
#include "subtitle_command.h"
#include "subtitle_wnd.h"
#include "tapedeck_recorder_calls.h"
#include "terminal_config.h"
#include "video_config_dlg.h"
#include "video_library.h"
#include "video_polling.h"
#include "wb_frame.h"
#include "wb_history.h"
#include "wb_view.h"
#include "wb_view_man_view.h"
#include "web_frame.h"
#include "web_share_frame.h"

namespace {

// The layout chooser (CDlgLayout) on the room layout, as the left panel shows and hides it.
class CLayoutChooser final : public ILayoutChooser {
 public:
  // The dialog object exists from the start but its window is first made by Show, which is why the
  // other methods test m_hWnd.
  explicit CLayoutChooser(ILayoutChooserTarget& target) : m_dialog(target) {}
  BOOL IsVisible() override { return m_dialog.m_hWnd && m_dialog.IsWindowVisible(); }
  void Show() override {
    // If the window cannot be made the call ends quietly, and the next Show tries again.
    if (!m_dialog.m_hWnd && !m_dialog.Create()) return;
    m_dialog.ShowWindow(SW_SHOW);
  }
  void Hide() override {
    if (m_dialog.m_hWnd) m_dialog.ShowWindow(SW_HIDE);
  }
  void Activate() override {
    // Before the first Show there is no window to raise or to give the focus to.
    if (!m_dialog.m_hWnd) return;
    m_dialog.BringWindowToTop();
    m_dialog.SetFocus();
  }

 private:
  CDlgLayout m_dialog;
};

// Declared ahead because the links hold a reference to the set while the set holds the links by
// value. Link methods that call into the set therefore have their bodies after its definition.
class CRealFramePanes;

// What the room layout needs of the main frame.
class CLayoutFrameLink final : public IRoomLayoutFrame {
 public:
  explicit CLayoutFrameLink(CRealFramePanes& set) : m_set(set) {}
  CRect GetLeftOverRect() override;
  CRect GetFrameWindowRect() override;
  CRect GetLeftOverScreenRect() override;
  void MoveFrame(const CRect& windowRect) override;
  BOOL GetMaximisedRect(CRect* rect) override;
  BOOL IsFrameMaximised() override;
  ScreenGeometry GetScreens() override { return QtScreenGeometry(); }
  void PlaceLeftPanel(BOOL show, const CRect& rect) override;
  void PlaceWall(const CRect& rect) override;
  BOOL SendLayout(const LayoutRecord& record) override;

 private:
  CRealFramePanes& m_set;
};

// What the left panel and its member list need of the main frame.
class CPanelHostLink final : public ILeftPanelHost {
 public:
  explicit CPanelHostLink(CRealFramePanes& set) : m_set(set) {}
  BOOL IsRecording() override { return g_bRecording.load() ? TRUE : FALSE; }
  void StartRecord(int withBoardHistory) override;
  void StopRecord() override;
  void ToggleRoomLock() override;
  BOOL StartScreenBroadcast() override;
  BOOL IsVideoPolling() override;
  void ToggleVideoPolling() override;
  void OpenRemoteSettings(DWORD userId) override;
  CWnd* MenuOwner() override;
  void ShowTimedMessage(UINT stringId, UINT milliseconds) override;
  std::unique_ptr<ILayoutChooser> CreateLayoutChooser() override;
  std::unique_ptr<CWnd> CreateDocumentTree(CWnd* tabs) override;

 private:
  CRealFramePanes& m_set;
};

// What meeting recording and video polling need of the main frame and its panes.
class CRecordingHostLink final : public IRecordingHost {
 public:
  explicit CRecordingHostLink(CRealFramePanes& set) : m_set(set) {}
  void SetTimer(UINT id, UINT periodMs) override;
  void KillTimer(UINT id) override;
  void SyncRecording() override;
  void MirrorLayoutToRecorder(BOOL force) override;
  void ReplayBoardHistory() override;
  void SetRecordButtons(BOOL recording) override;
  void SetStatusRecording(BOOL recording, const std::string& failure) override;
  void ShowNotice(const std::string& text, int seconds) override;

 private:
  CRealFramePanes& m_set;
};

// What the settings dialogs need of the left panel and the video wall.
class CSettingsPanesLink final : public ISettingsPanes {
 public:
  explicit CSettingsPanesLink(CRealFramePanes& set) : m_set(set) {}
  void SetLocalVideoShown(BOOL shown) override;
  void RelayoutLeftPanel() override;
  void RefreshMember(DWORD userId) override;
  void RemoveVideo(DWORD userId) override;
  DWORD GetMaximisedUserId() override;
  void HideFirstVideoOf(DWORD userId) override;
  void SetCameraPort(DWORD port, DWORD baud) override;
  void SetCameraType(int cameraType) override;
  void ShowNotice(const char* text, UINT milliseconds) override;

 private:
  CRealFramePanes& m_set;
};

// Where the document tree opens its documents.
class CDocShareTargetsLink final : public IDocShareTargets {
 public:
  explicit CDocShareTargetsLink(CRealFramePanes& set) : m_set(set) {}
  void OpenWebDocument(DWORD itemId, const std::string& url, const std::string& name, const std::string& serverPath,
                       BYTE kind) override;
  BOOL OpenBoardDocument(DWORD itemId, BYTE compressed, WORD pageCount, DWORD width, DWORD height,
                         const std::string& title, const std::string& serverList,
                         const std::string& serverFolder) override;
  BOOL PrintBoardDocument(DWORD folderId) override;

 private:
  CRealFramePanes& m_set;
};

// The data pane's pages: the pane set makes and owns them.
class CFrameDataPages final : public IDataPanePages {
 public:
  explicit CFrameDataPages(CRealFramePanes& set) : m_set(set) {}
  CWnd* CreatePage(int tab, CDataTabCtrl& tabs, CWnd& wall) override;
  void CloseAll() override;

 private:
  CRealFramePanes& m_set;
};

// A device table supplied through the links takes the place of the real one; the supplier is
// called here, once for each set constructed.
SettingsDevices DevicesOf(const RealFramePaneLinks& links) {
  return links.devices ? links.devices() : RealSettingsDevices();
}

// The pane set: the frame-facing interfaces forward to the panes; the links above connect the
// panes to the frame and to each other. Members are made in the order they are declared: the
// wall's host and the wall before the layout that places them, both before the left panel.
class CRealFramePanes final : public IFramePaneSet,
                              public ILeftPanelControls,
                              public IVideoWallControls,
                              public ILayoutOperations,
                              public IRecordingCommands,
                              public ISettingsDialogs,
                              public ISubtitleCommands {
 public:
  // The initialisers depend on the order of the members below. m_settings binds to m_devices,
  // m_settingsPanes and m_settingsCommands, which are therefore declared before it. m_wallHost
  // receives a reference to m_layout before that object is constructed, so its constructor may
  // keep the reference but must not call through it.
  CRealFramePanes(CMainFrame& frame, const RealFramePaneLinks& links)
      : m_frame(frame),
        m_links(links),
        m_devices(DevicesOf(links)),
        m_settingsCommands(frame.CommandChannel()),
        m_settings{g_Settings, g_LoginInfo, g_MemberTable, m_devices, m_settingsPanes, m_settingsCommands, frame.Log()},
        m_wallHost(m_layout, frame.Log()),
        m_cameraHost(frame.Log()),
        m_wall(m_wallHost, links.video ? *links.video : VidlinkVideoLibrary(), RecorderCalls(), m_cameraHost,
               std::make_unique<CFrameDataPages>(*this)),
        m_layout(m_layoutFrame, m_wall, RecorderCalls()),
        m_audioDialog(m_settings),
        m_videoDialog(m_settings),
        m_pathDialog(g_Settings, frame.Log()),
        m_remoteDialog(m_settings),
        m_localDevices(m_videoDialog, m_audioDialog),
        m_pollCommands(frame.CommandChannel()),
        m_subtitle(&g_Settings) {
    m_layout.SetLog(frame.Log());
    // The wall's host exists before the left panel does, so a refresh asked for before Make has
    // built the panel is dropped here.
    m_wallHost.refreshMember = [this](DWORD id) {
      if (m_panel) m_panel->RefreshMember(id);
    };
    m_wallHost.openRemoteSettings = [this](DWORD id) { OpenRemoteSettings(id); };
  }

  ~CRealFramePanes() override {
    // The whiteboard's data history belongs to this main window's meeting.
    WBHistoryClear();
    // The document manager is a global that outlives this set, so it must not keep pointing at
    // this frame's notices.
    g_DocShareManager.SetNotices(nullptr);
  }

  // Returns FALSE when the wall or the left panel cannot be made, and then leaves the table as it
  // was, since it is filled at the very end. TRUE does not promise a full table: the board,
  // document, web, screen, chat and tree entries are null when their part could not be made.
  BOOL Make(FramePaneTable& panes) override {
    CLogWriter* log = m_frame.Log();
    // The video wall with its data pane's pages.
    if (!m_wall.Create(&m_frame)) {
      if (log) log->Log(1, "The video wall could not be made");
      return FALSE;
    }
    // Creating the wall has made the data pages through MakePage, so the adapters can be attached
    // now. A page that failed has left its pointer null and gets no adapter.
    if (m_web) m_webSink = std::make_unique<CWebFrameSink>(*m_web);
    if (m_screen) m_screenSink = std::make_unique<CScreenBroadcastSink>(*m_screen);
    g_DocShareManager.SetNotices(m_frame.Notices());

    // Meeting recording and polling (the panel's buttons reach them).
    RecordingState recording{g_LoginInfo, g_MemberTable, g_Settings,
                             m_links.clock ? *m_links.clock : CSystemClock::Instance(), log};
    // A recorder or audio switch passed in the links is used in place of the set's own. Such
    // objects are held by plain pointer and have to outlive the set. Recording is made before the
    // panel because the panel's buttons reach it through m_panelHost.
    m_recording = std::make_unique<CMeetingRecording>(
        recording, m_links.recorder ? *m_links.recorder : m_tapedeck,
        m_links.audioRecord ? *m_links.audioRecord : m_recordSwitch, m_recordingHost);

    // The left panel: member list, document tree, chat, local video box.
    LeftPanelLinks left;
    left.host = &m_panelHost;
    // The left panel gets a copy of the pane pointers as they stand now. The wall and its pages
    // are already in it, but the panel itself, the chat adapter and the document tree do not exist
    // yet, so those entries are null in this copy.
    FillDispatchPanes(left.panes);
    left.audio = m_links.audio ? m_links.audio() : RealLeftPanelAudio();
    left.log = log;
    m_panel = std::make_unique<CDlgLeft>(&m_frame, left);
    if (!m_panel->Create()) {
      if (log) log->Log(1, "The left panel could not be made");
      return FALSE;
    }
    // The chat belongs to the panel, so its adapter can be made only after the panel's Create, and
    // only if the chat window came up.
    if (m_panel->m_chat && m_panel->m_chat->m_hWnd) m_chatSink = std::make_unique<CChatPaneSink>(*m_panel->m_chat);
    // Polling takes the panel's pointer and therefore has to follow its creation.
    m_polling = std::make_unique<CVideoPolling>(PollingState{g_LoginInfo, g_MemberTable, g_Settings, log}, m_wall,
                                                m_panel.get(), m_pollCommands, m_recordingHost);
    // Joins the subtitle window with a modal dialog owned by the frame and with a sender over the
    // command channel; RunSubtitleCommand starts it.
    m_subtitleCommand = std::make_unique<CSubtitleCommand>(
        g_LoginInfo, g_MemberTable, g_Settings, m_subtitle, CSubtitleCommand::ModalDialog(&m_frame, g_Settings),
        CSubtitleCommand::OverChannel(m_frame.CommandChannel()));

    // Where an entry is `this`, the set implements the interface itself and forwards to the pane,
    // adding null checks or translating arguments on the way.
    panes.leftPanel = m_panel.get();
    panes.leftControls = this;
    panes.videoWall = &m_wall;
    panes.wallControls = this;
    panes.layoutControl = &m_layout;
    panes.layout = this;
    panes.board = m_board.get();
    panes.documentFrame = m_documents.get();
    panes.shareTree = m_tree;
    panes.shareManager = &g_DocShareManager;
    panes.subtitle = &m_subtitle;
    panes.subtitleCommands = this;
    panes.remoteSettings = &m_remoteDialog;
    panes.devices = &m_localDevices;
    panes.settings = this;
    panes.recording = this;
    panes.chat = m_chatSink.get();
    panes.webFrame = m_webSink.get();
    panes.screen = m_screenSink.get();
    return TRUE;
  }

  // Copies the pointers as they are at the moment of the call and does not keep them up to date.
  // Make calls it before the panel exists; a caller that needs the panel, chat and tree has to
  // call it after Make.
  void FillDispatchPanes(DispatchPanes& d) override {
    d.leftPanel = m_panel.get();
    d.videoWall = &m_wall;
    d.layout = &m_layout;
    d.chat = m_chatSink.get();
    d.board = m_board.get();
    d.documentFrame = m_documents.get();
    d.webFrame = m_webSink.get();
    d.shareTree = m_tree;
    d.shareManager = &g_DocShareManager;
    d.screen = m_screenSink.get();
    d.remoteSettings = &m_remoteDialog;
    d.subtitle = &m_subtitle;
    d.devices = &m_localDevices;
  }

  CDlgChat* Chat() override { return m_panel ? m_panel->m_chat.get() : nullptr; }
  // A size change lays the panes out again and then lets the subtitle window follow; a mere move
  // needs the second step alone.
  void OnFrameSize() override {
    m_layout.OnFrameSize();
    m_subtitle.FollowFrame();
  }
  void OnFrameMove() override { m_subtitle.FollowFrame(); }
  void OnFrameClosing() override { g_DocShareManager.StopUpload(); }

  // ILeftPanelControls
  CWnd* PanelWindow() override { return m_panel && m_panel->m_hWnd ? m_panel.get() : nullptr; }
  CWnd* ChatParent() override { return PanelWindow(); }
  HWND LocalVideoWindow() override { return m_panel && m_panel->m_videoBox ? m_panel->m_videoBox->m_hWnd : nullptr; }
  // Refuses with FALSE when the tabs have no window yet or the index is outside 0 to
  // GetItemCount() - 1. With three tabs, 2 is accepted and 3 is not.
  BOOL SelectTab(int tab) override {
    if (!m_panel || !m_panel->m_tabs.m_hWnd || tab < 0 || tab >= m_panel->m_tabs.GetItemCount()) return FALSE;
    m_panel->m_tabs.SelectPage(tab);
    return TRUE;
  }
  void OnFloorButton() override { ClickPanelButton(IDC_REQUEST_FLOOR); }
  void OnDataControlButton() override { ClickPanelButton(IDC_REQUEST_CONTROL); }
  // The panel keeps the shown state in its own flag, and Relayout must follow the change for it to
  // take effect on the screen.
  void FlipChatVisible() override {
    if (!m_panel) return;
    m_panel->m_bChatShown = !m_panel->m_bChatShown;
    m_panel->Relayout();
  }
  BOOL IsChatVisible() override { return m_panel && m_panel->m_bChatShown; }
  void FlipLocalVideoVisible() override {
    if (!m_panel) return;
    m_panel->m_bLocalVideoShown = !m_panel->m_bLocalVideoShown;
    m_panel->Relayout();
  }
  BOOL IsLocalVideoVisible() override { return m_panel && m_panel->m_bLocalVideoShown; }
  // Slider 0 is the speaker and another number is the microphone; the sign of `delta` gives the
  // direction.
  void StepVolume(int slider, int delta) override {
    if (!m_panel) return;
    if (slider == 0) m_panel->StepSpeakerVolume(delta);
    else m_panel->StepMicVolume(delta);
  }
  void ToggleLayoutChooser() override {
    if (m_panel) m_panel->ToggleLayoutChooser();
  }

  // IVideoWallControls
  CWnd* WallWindow() override { return m_wall.m_hWnd ? &m_wall : nullptr; }
  CWnd* DataPaneParent() override { return m_wall.GetDataTabCtrl().m_hWnd ? &m_wall.GetDataTabCtrl() : nullptr; }
  // The first split (the room layout's record starts with the same count).
  void SetSplitCount(int count) override { m_wall.SetSplit(count); }
  void CloseAll() override { m_wall.CloseAll(); }

  // ILayoutOperations
  void RecalcPaneLayout(BOOL send) override { m_layout.RecalcPaneLayout(send ? FALSE : TRUE); }
  void SetSplit(int count) override { m_layout.OnSplit(count); }
  // While one video fills the screen the answer is 1, although the current layout record may still
  // hold another count, such as 9.
  int GetSplit() override {
    return m_layout.IsVideoFullScreen() ? 1 : m_layout.Current().splitCount;
  }
  void EnterFullScreen() override { m_layout.OnCommand(ID_LAYOUT_FULL_SCREEN_MODE); }
  void LeaveFullScreen() override { m_layout.LeaveFullScreen(); }
  BOOL IsFullScreen() override { return m_layout.IsFullScreenMode(); }
  void ToggleDataPane() override { m_layout.OnCommand(ID_LAYOUT_DATA_PANE); }
  BOOL IsDataPaneVisible() override { return m_wall.m_hWnd && m_wall.IsDataPaneVisible(); }
  void ShowOrStepDataPane() override { m_layout.OnShowDataPaneKey(); }
  void ShowDataPane() override { m_layout.OnShowDataPaneKey(); }
  void SelectDataTab(int tab) override { m_wall.SelectDataTab(tab); }
  void OnPaneButton(UINT id) override { m_layout.OnCommand(id); }
  // Ctrl+5 and Ctrl+6: the shown whiteboard page's previous or next sub-page, while the data pane
  // shows the whiteboard tab.
  void PreviousSubPage() override { TurnSubPage(-1); }
  void NextSubPage() override { TurnSubPage(+1); }
  void EnableLayoutMaster() override { m_layout.EnableLayoutMaster(); }
  void DisableLayoutMaster() override { m_layout.DisableLayoutMaster(); }
  int BroadcastLayout() override { return m_layout.BroadcastLayout(); }
  void OnScreenBroadcastChanged(BOOL broadcasting) override {
    if (m_panel && m_panel->m_hWnd) m_panel->SetScreenBroadcastButtons(broadcasting);
  }

  // IRecordingCommands
  void StopRecord() override {
    if (m_recording) m_recording->StopRecord();
  }
  // The recording timers run on the frame's window. This call and WatchRecorder hand a tick back
  // to the recording object under the timer id it tells its jobs apart by.
  void SplitRecordFile() override {
    if (m_recording) m_recording->OnTimer(kRecordSplitTimer);
  }
  void WatchRecorder() override {
    if (m_recording) m_recording->OnTimer(kRecordWatchTimer);
  }
  BOOL IsPolling() override { return m_polling && m_polling->IsPolling(); }
  void TogglePolling() override {
    if (m_polling) m_polling->TogglePolling();
  }
  void PollNextVideo() override {
    if (m_polling) m_polling->OnTimer(kVideoPollTimer);
  }

  // ISettingsDialogs
  void CreateDialogs(CWnd* frame) override {
    CLogWriter* log = m_frame.Log();
    if (!m_videoDialog.Create(frame) && log) log->Log(1, "The video settings dialog could not be made");
    if (!m_audioDialog.Create(frame) && log) log->Log(1, "The audio settings dialog could not be made");
    if (!m_pathDialog.Create(frame) && log) log->Log(1, "The path settings dialog could not be made");
    if (!m_remoteDialog.Create(frame) && log) log->Log(1, "The remote device settings dialog could not be made");
    // The remote dialog is given the two local dialogs after their creation has been tried; the
    // pointers are to members and hold even if a window is missing.
    m_remoteDialog.SetLocalDialogs(&m_audioDialog, &m_videoDialog);
  }
  // Flips between shown and hidden without destroying the window; a dialog whose window could not
  // be made is left alone.
  void Toggle(Which which) override {
    CWnd* dialog = Dialog(which);
    if (!dialog->m_hWnd) return;
    dialog->ShowWindow(dialog->IsWindowVisible() ? SW_HIDE : SW_SHOW);
  }
  BOOL IsVisible(Which which) override {
    CWnd* dialog = Dialog(which);
    return dialog->m_hWnd && dialog->IsWindowVisible();
  }
  void ApplyAll() override { m_audioDialog.ApplyAll(); }
  void StartAndReport() override { m_videoDialog.StartAndReport(); }
  BYTE HasAudio() override { return m_localDevices.HasAudio(); }
  BYTE HasVideo() override { return m_localDevices.HasVideo(); }
  BYTE VideoDeviceCount() override { return m_localDevices.VideoDeviceCount(); }
  BYTE VideoDeviceIndex() override {
    // The result has to fit a BYTE. Indexes 1 to 255 pass unchanged, while a negative one or one
    // from 256 up becomes 0; a bare cast would turn 257 into 1 and name a different device.
    const int index = m_videoDialog.GetSelectedDevice();
    return index > 0 && index < 256 ? static_cast<BYTE>(index) : 0;
  }
  void DestroyDialogs() override {
    // The casts give the list a common element type. The dialog objects are members of the set, so
    // only their windows go here, and a repeated call finds no window left to destroy.
    for (CWnd* dialog : {static_cast<CWnd*>(&m_videoDialog), static_cast<CWnd*>(&m_audioDialog),
                         static_cast<CWnd*>(&m_pathDialog), static_cast<CWnd*>(&m_remoteDialog)})
      if (dialog->m_hWnd) dialog->DestroyWindow();
  }

  // ISubtitleCommands
  void CreateSubtitleWindow() override {
    if (!m_subtitle.Create(&m_frame) && m_frame.Log()) m_frame.Log()->Log(1, "The subtitle window could not be made");
  }
  BOOL AskSubtitle(std::string&) override { return FALSE; }
  void DestroySubtitleWindow() override {
    if (m_subtitle.m_hWnd) m_subtitle.DestroyWindow();
  }
  // Answers TRUE even if Make has not created the command, so the result does not tell whether a
  // subtitle was set.
  BOOL RunSubtitleCommand() override {
    if (m_subtitleCommand) m_subtitleCommand->OnSubtitleSettings();
    return TRUE;
  }

  // For the links.
  CMainFrame& Frame() { return m_frame; }
  // Null until Make has built the panel, which is why the links test the result each time. Wall()
  // and Layout() return references because those two are plain members.
  CDlgLeft* Panel() { return m_panel.get(); }
  CDlgRight& Wall() { return m_wall; }
  CRoomLayout& Layout() { return m_layout; }
  CMeetingRecording* Recording() { return m_recording.get(); }
  CVideoPolling* Polling() { return m_polling.get(); }
  CDlgScreenBroadcast* ScreenPage() { return m_screen.get(); }
  CWBFrame* Board() { return m_board.get(); }
  CWebShareFrame* Documents() { return m_documents.get(); }
  CDocShareTargetsLink& DocTargets() { return m_docTargets; }
  void SetTree(CDocShareTree* tree) { m_tree = tree; }
  // Does nothing until CreateDialogs has given the remote dialog its window.
  void OpenRemoteSettings(DWORD userId) {
    if (m_remoteDialog.m_hWnd) m_remoteDialog.OpenForUser(userId);
  }
  // The way to the frame's notices for the links. Without a notices object the text is dropped.
  void Notice(const std::string& text, int seconds) {
    if (!m_frame.Notices()) return;
    DispatchNotice notice;
    notice.text = text;
    notice.seconds = seconds;
    m_frame.Notices()->ShowNotice(notice);
  }

 private:
  // Called from the constructor's initialiser list for the wall and the layout, so it may use only
  // members declared before them; m_links is one.
  IRecorderCalls& RecorderCalls() { return m_links.recorderCalls ? *m_links.recorderCalls : TapedeckRecorderCalls(); }

 public:
  // The data pane's pages as the wall makes them (tabs 0-3): the whiteboard (its records go out
  // through WBSendRecord with the wall as context), the document pages, web browsing and the
  // screen broadcast. They are ours, so none deletes itself when its window goes.
  CWnd* MakePage(int tab, CDataTabCtrl& tabs, CWnd& wall) {
    const CRect start(0, 0, 10, 10);
    switch (tab) {
      case 0:
        m_board = std::make_unique<CWBFrame>();
        m_board->m_bAutoDelete = FALSE;
        // On failure PageFailed empties the member again, so a page pointer that is not null after
        // MakePage belongs to a page whose window was made.
        if (!m_board->CreateFrame(&tabs, start)) return PageFailed(m_board, "whiteboard");
        // The wall is the context handed back to the callback, so it has to live as long as the
        // board can still send.
        m_board->SetSendCallback(&WBSendRecord, &wall);
        return m_board.get();
      case 1:
        m_documents = std::make_unique<CWebShareFrame>();
        m_documents->m_bAutoDelete = FALSE;
        if (!m_documents->CreateFrame(&tabs, start)) return PageFailed(m_documents, "document pages");
        return m_documents.get();
      case 2:
        m_web = std::make_unique<CWebFrame>();
        m_web->m_bAutoDelete = FALSE;
        if (!m_web->CreateFrame(&tabs, start)) return PageFailed(m_web, "web browsing");
        return m_web.get();
      case 3:
        m_screen = std::make_unique<CDlgScreenBroadcast>(&tabs);
        if (!m_screen->Create(&tabs)) return PageFailed(m_screen, "screen broadcast");
        // The screen page is a dialog; its caption and sizing border are taken off so that it sits
        // in the tab like the other pages.
        m_screen->ModifyStyle(WS_CAPTION | WS_THICKFRAME, 0);
        return m_screen.get();
      // A tab number outside 0 to 3 has no page.
      default: return nullptr;
    }
  }

  // The wall's close: every page's window, then the pages.
  void ClosePages() {
    // The windows are destroyed while their objects still exist, so the messages sent during
    // destruction reach living handlers. Pages that were never made, or whose window is already
    // gone, are passed over.
    for (CWnd* page : {static_cast<CWnd*>(m_board.get()), static_cast<CWnd*>(m_documents.get()),
                       static_cast<CWnd*>(m_web.get()), static_cast<CWnd*>(m_screen.get())})
      if (page && page->m_hWnd) page->DestroyWindow();
    // The objects go after the last window has gone, in the reverse of the tab order. A second
    // call finds null pointers and does nothing.
    m_screen.reset();
    m_web.reset();
    m_documents.reset();
    m_board.reset();
  }

 private:
  // A template because the pages have different types. It takes the owning pointer by reference
  // and empties it, so later null checks treat the page as absent, and the null it returns tells
  // the wall that the tab has no page.
  template <typename T>
  CWnd* PageFailed(std::unique_ptr<T>& page, const char* what) {
    page.reset();
    if (m_frame.Log()) m_frame.Log()->Log(1, "The data pane's %s page could not be made", what);
    return nullptr;
  }

  // Values other than kVideo and kAudio give the path dialog, so the result is never null and
  // callers need to test only m_hWnd.
  CWnd* Dialog(Which which) {
    switch (which) {
      case kVideo: return &m_videoDialog;
      case kAudio: return &m_audioDialog;
      default: return &m_pathDialog;
    }
  }

  // A click on one of the panel's command buttons (its pair button does the same).
  void ClickPanelButton(UINT id) {
    if (!m_panel || !m_panel->m_hWnd) return;
    // The button's handle goes into the message as its sender, so a missing button means no click.
    CSkinButton* button = m_panel->Button(id);
    if (!button || !button->m_hWnd) return;
    // SendMessage returns after the panel has handled the click, so the menu and hot key route
    // runs the same handler as the mouse and is finished when this call ends.
    m_panel->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button->m_hWnd));
  }

  void TurnSubPage(int step) {
    // Tab 0 is the whiteboard; while another tab is in front the keys change nothing.
    if (!m_board || !m_board->m_hWnd || !m_wall.m_hWnd || m_wall.GetDataTab() != 0) return;
    CWBViewManView* pages = m_board->GetManView();
    CWBView* view = pages ? pages->GetActiveView() : nullptr;
    if (!view) return;
    const int target = view->GetCurSubPage() + step;
    // There is no wrapping round. With three sub-pages, stepping on from 2 gives 3 and stepping
    // back from 0 gives -1, and both are ignored.
    if (target >= 0 && target < view->GetSubPageCount()) view->SetCurSubPage(target);
  }

  CMainFrame& m_frame;
  // Declared near the top because the initialisers of the wall and the layout already read it
  // through RecorderCalls().
  RealFramePaneLinks m_links;
  SettingsDevices m_devices;
  // The links receive *this while the set is still being constructed. They merely store the
  // reference; calls through them must wait until the members they use exist.
  CLayoutFrameLink m_layoutFrame{*this};
  CPanelHostLink m_panelHost{*this};
  CRecordingHostLink m_recordingHost{*this};
  CSettingsPanesLink m_settingsPanes{*this};
  CDocShareTargetsLink m_docTargets{*this};
  CChannelSettingsCommands m_settingsCommands;
  SettingsContext m_settings;
  // The data pane's pages (made by the wall's Create, gone with its CloseAll).
  std::unique_ptr<CWBFrame> m_board;
  std::unique_ptr<CWebShareFrame> m_documents;
  std::unique_ptr<CWebFrame> m_web;
  std::unique_ptr<CDlgScreenBroadcast> m_screen;
  // These two adapters refer to the pages above and stay null when the page is missing.
  std::unique_ptr<CWebFrameSink> m_webSink;
  std::unique_ptr<CScreenBroadcastSink> m_screenSink;
  CSessionVideoWallHost m_wallHost;
  CSessionCameraBarHost m_cameraHost;
  // Members are destroyed in reverse order, so the wall goes before the page pointers declared
  // above it.
  CDlgRight m_wall;
  CRoomLayout m_layout;
  CDlgAudioConfig m_audioDialog;
  CDlgVideoConfig m_videoDialog;
  CDlgPathConfig m_pathDialog;
  CDlgDeviceRemote m_remoteDialog;
  CLocalDeviceSwitch m_localDevices;
  // This recorder and the record switch below serve when the links supply none. They stand before
  // m_recording, which refers to them, and so are destroyed after it.
  CTapedeckRecorder m_tapedeck;
  CSndlinkRecordSwitch m_recordSwitch;
  CChannelPollCommands m_pollCommands;
  CSubtitleWnd m_subtitle;
  std::unique_ptr<CMeetingRecording> m_recording;
  std::unique_ptr<CDlgLeft> m_panel;
  CDocShareTree* m_tree = nullptr;  // owned by the panel
  // Holds the panel's plain pointer, so it is declared after the panel and destroyed before it.
  std::unique_ptr<CVideoPolling> m_polling;
  std::unique_ptr<CSubtitleCommand> m_subtitleCommand;
  // Refers to the chat inside the panel and, as the last member, is the first to be destroyed.
  std::unique_ptr<CChatPaneSink> m_chatSink;
};

// ---- CFrameDataPages

CWnd* CFrameDataPages::CreatePage(int tab, CDataTabCtrl& tabs, CWnd& wall) { return m_set.MakePage(tab, tabs, wall); }
void CFrameDataPages::CloseAll() { m_set.ClosePages(); }

// ---- CLayoutFrameLink

CRect CLayoutFrameLink::GetLeftOverRect() { return m_set.Frame().PaneArea(); }

CRect CLayoutFrameLink::GetFrameWindowRect() {
  CRect r;
  m_set.Frame().GetWindowRect(&r);
  return r;
}

CRect CLayoutFrameLink::GetLeftOverScreenRect() {
  CRect r = m_set.Frame().PaneArea();
  // PaneArea is in the frame's client coordinates; this converts both corners to screen
  // coordinates.
  m_set.Frame().ClientToScreen(&r);
  return r;
}

void CLayoutFrameLink::MoveFrame(const CRect& windowRect) { m_set.Frame().MoveWindow(&windowRect); }

BOOL CLayoutFrameLink::IsFrameMaximised() { return m_set.Frame().IsZoomed(); }

// Asks the frame itself, as maximising does: the work area grown by a pixel on each side.
BOOL CLayoutFrameLink::GetMaximisedRect(CRect* rect) {
  CRect work;
  SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  MINMAXINFO info{};
  // The work area is the starting value, so fields the frame does not change still hold a usable
  // rectangle.
  info.ptMaxPosition = CPoint(work.left, work.top);
  info.ptMaxSize = CPoint(work.Width(), work.Height());
  // A result other than 0 counts as no answer, and `rect` is left untouched. Otherwise position
  // and size become a rectangle: (-1, -1) with 1922 x 1042 gives -1, -1, 1921, 1041.
  if (m_set.Frame().SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)) != 0) return FALSE;
  *rect = CRect(CPoint(info.ptMaxPosition), CSize(info.ptMaxSize.x, info.ptMaxSize.y));
  return TRUE;
}

void CLayoutFrameLink::PlaceLeftPanel(BOOL show, const CRect& rect) {
  CDlgLeft* panel = m_set.Panel();
  if (!panel || !panel->m_hWnd) return;
  // The panel is moved even when it is about to be hidden, so it already has its place when it is
  // shown again.
  panel->MoveWindow(&rect);
  panel->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void CLayoutFrameLink::PlaceWall(const CRect& rect) {
  CDlgRight& wall = m_set.Wall();
  // The layout may run while the wall has no window, before its creation or after its destruction.
  if (!wall.m_hWnd) return;
  wall.MoveWindow(&rect);
  wall.ShowWindow(SW_SHOW);
}

BOOL CLayoutFrameLink::SendLayout(const LayoutRecord& record) { return m_set.Frame().CommandChannel().SendLayout(record); }

// ---- CPanelHostLink

void CPanelHostLink::StartRecord(int withBoardHistory) {
  // A nonzero argument is narrowed to TRUE. Until Make has created the recording object the
  // request is dropped.
  if (CMeetingRecording* r = m_set.Recording()) r->StartRecord(withBoardHistory ? TRUE : FALSE);
}

void CPanelHostLink::StopRecord() {
  if (CMeetingRecording* r = m_set.Recording()) r->StopRecord();
}

void CPanelHostLink::ToggleRoomLock() { m_set.Frame().ToggleRoomLock(); }

BOOL CPanelHostLink::StartScreenBroadcast() {
  CDlgScreenBroadcast* screen = m_set.ScreenPage();
  // FALSE covers two cases: there is no page to broadcast from, or StartBroadcast itself refused.
  return screen && screen->m_hWnd ? screen->StartBroadcast() : FALSE;
}

BOOL CPanelHostLink::IsVideoPolling() { return m_set.Polling() && m_set.Polling()->IsPolling(); }

void CPanelHostLink::ToggleVideoPolling() {
  if (CVideoPolling* p = m_set.Polling()) p->TogglePolling();
}

void CPanelHostLink::OpenRemoteSettings(DWORD userId) { m_set.OpenRemoteSettings(userId); }

CWnd* CPanelHostLink::MenuOwner() { return &m_set.Frame(); }

void CPanelHostLink::ShowTimedMessage(UINT stringId, UINT milliseconds) {
  // Notices are timed in whole seconds, so the time is rounded up: 1500 ms gives 2499 / 1000 = 2
  // s, and 1000 ms stays 1 s.
  m_set.Notice(LoadStringResource(stringId).GetString(), static_cast<int>((milliseconds + 999) / 1000));
}

std::unique_ptr<ILayoutChooser> CPanelHostLink::CreateLayoutChooser() {
  // The chooser acts on the set's layout by reference, so the panel that owns it must not outlive
  // the set.
  return std::make_unique<CLayoutChooser>(m_set.Layout());
}

std::unique_ptr<CWnd> CPanelHostLink::CreateDocumentTree(CWnd* tabs) {
  auto tree = std::make_unique<CDocShareTree>();
  // On failure the set's tree pointer stays null, and the panes that would use the tree see none.
  if (!tree->Create(tabs, CRect(0, 0, 10, 10), IDC_DOC_TREE)) return nullptr;
  tree->EnableEdit(FALSE);
  tree->SetTargets(&m_set.DocTargets());
  tree->SetNotices(m_set.Frame().Notices());
  // Ownership goes to the caller with the return value; the set keeps a plain pointer, which Make
  // and FillDispatchPanes hand out as the share tree.
  m_set.SetTree(tree.get());
  return tree;
}

// ---- CRecordingHostLink

void CRecordingHostLink::SetTimer(UINT id, UINT periodMs) { m_set.Frame().SetTimer(id, periodMs); }
void CRecordingHostLink::KillTimer(UINT id) { m_set.Frame().KillTimer(id); }
void CRecordingHostLink::SyncRecording() { m_set.Wall().SyncRecording(); }
void CRecordingHostLink::MirrorLayoutToRecorder(BOOL force) { m_set.Layout().MirrorLayoutToRecorder(force); }

void CRecordingHostLink::ReplayBoardHistory() {
  // Without a whiteboard page there is no board to replay the history from, and the recording goes
  // on without it.
  if (CWBFrame* board = m_set.Board()) WBHistoryReplayToRecorder(board);
}

void CRecordingHostLink::SetRecordButtons(BOOL) {
  // The flag is not passed on, because the panel's method takes no state; the panel can ask its
  // host's IsRecording, which reads g_bRecording.
  if (CDlgLeft* panel = m_set.Panel(); panel && panel->m_hWnd) panel->SetRecordButtons();
}

void CRecordingHostLink::SetStatusRecording(BOOL recording, const std::string& failure) {
  // Recording can change state while the status bar has no window, and then there is nothing to
  // write to.
  if (m_set.Frame().StatusBar().m_hWnd) m_set.Frame().StatusBar().SetRecording(recording, failure);
}

void CRecordingHostLink::ShowNotice(const std::string& text, int seconds) { m_set.Notice(text, seconds); }

// ---- CSettingsPanesLink

void CSettingsPanesLink::SetLocalVideoShown(BOOL shown) {
  // Sets the flag without a new layout, unlike FlipLocalVideoVisible; RelayoutLeftPanel has to
  // follow for the change to be seen.
  if (CDlgLeft* panel = m_set.Panel()) panel->m_bLocalVideoShown = shown;
}

void CSettingsPanesLink::RelayoutLeftPanel() {
  if (CDlgLeft* panel = m_set.Panel(); panel && panel->m_hWnd) panel->Relayout();
}

void CSettingsPanesLink::RefreshMember(DWORD userId) {
  if (CDlgLeft* panel = m_set.Panel(); panel && panel->m_hWnd) panel->RefreshMember(userId);
}

void CSettingsPanesLink::RemoveVideo(DWORD userId) { m_set.Wall().RemoveVideo(userId); }
DWORD CSettingsPanesLink::GetMaximisedUserId() { return m_set.Wall().GetMaximisedUserId(); }

void CSettingsPanesLink::HideFirstVideoOf(DWORD userId) {
  // Hides the one item the wall finds for the user; further videos of the same user stay as they
  // are, and an unknown user changes nothing.
  if (CVideoItem* item = m_set.Wall().FindItem(userId)) item->Show(FALSE);
}

void CSettingsPanesLink::SetCameraPort(DWORD port, DWORD baud) { m_set.Wall().SetCameraPort(port, baud); }
void CSettingsPanesLink::SetCameraType(int cameraType) { m_set.Wall().SetCameraType(cameraType); }

void CSettingsPanesLink::ShowNotice(const char* text, UINT milliseconds) {
  // A null text becomes an empty one, since a std::string must not be built from a null pointer.
  // The time is rounded up to whole seconds: 2001 ms becomes 3 s.
  m_set.Notice(text ? text : "", static_cast<int>((milliseconds + 999) / 1000));
}

// ---- CDocShareTargetsLink

void CDocShareTargetsLink::OpenWebDocument(DWORD itemId, const std::string& url, const std::string& name,
                                           const std::string& serverPath, BYTE kind) {
  // The document is dropped without a message when the page or its window is missing.
  if (CWebShareFrame* documents = m_set.Documents(); documents && documents->m_hWnd)
    documents->OpenDocument(itemId, url.c_str(), name.c_str(), serverPath.c_str(), kind);
}

BOOL CDocShareTargetsLink::OpenBoardDocument(DWORD itemId, BYTE compressed, WORD pageCount, DWORD width, DWORD height,
                                             const std::string& title, const std::string& serverList,
                                             const std::string& serverFolder) {
  CWBFrame* board = m_set.Board();
  if (!board) return FALSE;
  // The casts are written out because brace initialisation does not accept the narrowing from
  // DWORD to a signed 32-bit value.
  const WBSize size{static_cast<int32_t>(width), static_cast<int32_t>(height)};
  return board->OpenMcuFile(itemId, compressed, pageCount, size, title.c_str(), serverList.c_str(),
                            serverFolder.c_str());
}

BOOL CDocShareTargetsLink::PrintBoardDocument(DWORD folderId) {
  CWBFrame* board = m_set.Board();
  // FALSE also stands for a missing whiteboard page.
  return board ? board->PrintDocument(folderId) : FALSE;
}

}  // namespace

FramePaneFactory RealFramePanes(RealFramePaneLinks links) {
  // The links are captured by copy, so the caller's struct may be gone when the factory runs, but
  // the objects its pointers name must still exist. This step constructs the set alone; the pane
  // windows come with the later call of Make.
  return [links](CMainFrame& frame) -> std::unique_ptr<IFramePaneSet> {
    return std::make_unique<CRealFramePanes>(frame, links);
  };
}
