// CMainFrame: the terminal's main window for the time the user is in a room. It hands the sign-in
// over to lobby, carries the menu bar of menu 128 and the six-pane status bar, connects the audio
// channel, makes the panes (in MakePanes, the one place), applies the stored device settings once,
// drains the command channel's queue every 10 ms into the server event dispatcher (re-entered only
// inside a loop one of its handlers opened, and boxes its handlers open do not stop it), sends the heartbeat every 2 s and treats a server silent for 30 s as lost, answers
// the menu's commands and their enable and tick states, the hot keys and the exit question, and
// closes everything in a fixed order, once. It is the collaboration panes' host (ICollabHost).
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "collab_host.h"
#include "db_frame.h"
#include "frame_notices.h"
#include "frame_pane_set.h"
#include "frame_pane_interfaces.h"
#include "image_menu.h"
#include "lobby_hand_over.h"
#include "main_status_bar.h"
#include "menu_bar.h"
#include "server_dispatcher.h"
#include "session_inhibitor.h"
#include "win32_time.h"

class CCommandManager;
class CDlgChat;
class CWebFrame;
class CDlgScreenBroadcast;
class CChatPaneSink;
class CWebFrameSink;
class CScreenBroadcastSink;
class CKnockQuestions;

// The panes as the main frame reaches them.
struct FramePaneTable {
  ILeftPanel* leftPanel = nullptr;
  ILeftPanelControls* leftControls = nullptr;
  IVideoWall* videoWall = nullptr;
  IVideoWallControls* wallControls = nullptr;
  ILayoutControl* layoutControl = nullptr;
  ILayoutOperations* layout = nullptr;
  IBoardFrame* board = nullptr;
  ISharedPageFrame* documentFrame = nullptr;
  IDocShareTree* shareTree = nullptr;
  IDocShareManager* shareManager = nullptr;
  ISubtitleWindow* subtitle = nullptr;
  ISubtitleCommands* subtitleCommands = nullptr;
  IRemoteSettings* remoteSettings = nullptr;
  ILocalDevices* devices = nullptr;
  ISettingsDialogs* settings = nullptr;
  IRecordingCommands* recording = nullptr;
  IChatPane* chat = nullptr;
  ISharedPageFrame* webFrame = nullptr;
  IScreenBroadcast* screen = nullptr;
  IKnockHandler* knock = nullptr;
};

// The audio manager's and video sender's calls the frame makes itself (start-up and close).
struct FrameEntryPoints {
  std::function<int(uint32_t conferenceId, uint32_t userId, const char* server, int port)> AudioConnect;
  std::function<int()> AudioDisconnect;
  std::function<int()> AudioStopCapture;
  std::function<int()> AudioStopPlay;
  std::function<void()> VideoStopSend;
  std::function<void()> VideoStopCapture;
  std::function<void(HWND)> VideoSetLocalWindow;  // VIDEO_SMGR_SetLoclaHwnd
};
FrameEntryPoints RealFrameEntryPoints();

// A server that has sent nothing for `limitMs` or more (u32 milliseconds, wrap-safe) is gone.
inline bool IsServerSilent(DWORD now, DWORD lastReceive, DWORD limitMs) { return now - lastReceive >= limitMs; }

struct MainFrameOptions {
  CCommandManager* channel = nullptr;  // null: g_CommandManager
  IClock* clock = nullptr;             // the clock the channel stamps receptions with; null: the system's
  DWORD silenceMs = 30000;
  FrameEntryPoints entries;            // empty members are skipped
  DispatchEntryPoints dispatchEntries;
  DWORD ownPid = 0;                    // 0: this process
  LobbyNoticePoster postToLobby;       // empty: PostProgramMessage to lobby
  std::function<void()> onAbout;       // command 33000
  std::function<void()> onInvite;      // command 33044
  bool holdOffSleep = true;            // the logind and screen-saver inhibitors
  CLogWriter* log = nullptr;
};

class CMainFrame : public CDBFrame, public ICollabHost {
 public:
  // `panes` makes the frame's panes when the window is created (the program: RealFramePanes()).
  CMainFrame(FramePaneFactory panes, MainFrameOptions options);
  ~CMainFrame() override;

  // Creates the window (menu 128, caption "视讯终端"); the frame deletes itself when destroyed.
  BOOL CreateMainFrame(const char* title);

  // Operations other parts of the terminal call.
  void DispatchServerMessage(const BYTE* message, size_t length);
  void OnConnectionLost();
  void ApplyStartupSettings();
  void OnSysClose() override;
  // The chairman's room lock flipped (command 32782, the left panel's lock buttons); nothing for
  // a member who is not chairman.
  void ToggleRoomLock();

  // ICollabHost (BroadcastLayout also for the data pane's tab strip)
  int BroadcastLayout() override;
  void SelectDataTab(int tab) override;
  void ShowDataPane() override;
  void OnScreenBroadcastChanged(BOOL broadcasting) override;
  CWnd* MessageBoxOwner() override { return this; }

  // The panes as the frame reaches them: the set its pane factory made.
  using Panes = FramePaneTable;
  const Panes& GetPanes() const { return m_panes; }
  CMainStatusBar& StatusBar() { return m_wndStatusBar; }
  CMenuBar& MenuBar() { return m_wndMenuBar; }
  CFrameNotices* Notices() { return m_notices.get(); }
  const LobbyHandOver& HandOver() const { return m_handOver; }
  CDlgChat* Chat() { return m_pChat; }
  // The pane set the factory made (null before the window is created).
  IFramePaneSet* PaneSet() { return m_paneSet.get(); }
  // The client rectangle left between the menu bar and the status bar.
  CRect PaneArea();
  CCommandManager& CommandChannel() { return Channel(); }
  CLogWriter* Log() { return m_options.log; }
  // The exit question while it is open.
  HWND ExitQuestion() const { return m_hExitQuestion; }
  // The deepest nesting of the queue's drain seen (1 when it never re-entered; more only inside
  // loops its own handlers opened).
  int MaxDrainDepth() const { return m_nMaxDrainDepth; }
  bool IsClosed() const { return m_bClosed; }

 protected:
  int OnCreate(LPCREATESTRUCT cs) override;
  void OnTimer(UINT_PTR id) override;
  void OnClose() override;
  void OnDestroy() override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnMove(int x, int y) override;
  // The first activation gives the chat's input the keyboard: after sign-in a member types there.
  void OnActivate(UINT state, CWnd* other, BOOL minimized) override;
  void OnGetMinMaxInfo(MINMAXINFO* info) override;
  void OnSysCommand(UINT id, LPARAM lParam) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnUpdateCommandUI(CCmdUI* cmdUI) override;
  BOOL HasCommandHandler(UINT id) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PostNcDestroy() override;

 private:
  // Makes every pane through the pane set; FALSE without one.
  BOOL MakePanes();
  void DrainServerMessages();
  void OnHeartbeat();
  void OnHotKey(int id);
  void AskExit();
  void OnSubtitleSettings();
  BOOL CanSetSubtitle() const;
  void CloseStep(const char* step);
  void Notice(UINT stringId, int seconds);
  CCommandManager& Channel();

  FramePaneFactory m_paneFactory;
  MainFrameOptions m_options;
  CMenuBar m_wndMenuBar;
  CMainStatusBar m_wndStatusBar;
  CImageMenu m_menuPainter;
  Panes m_panes;
  std::unique_ptr<IFramePaneSet> m_paneSet;
  std::unique_ptr<CDlgChat> m_chat;
  CDlgChat* m_pChat = nullptr;
  std::unique_ptr<CWebFrame> m_webFrame;
  std::unique_ptr<CDlgScreenBroadcast> m_screen;
  std::unique_ptr<CChatPaneSink> m_chatSink;
  std::unique_ptr<CWebFrameSink> m_webSink;
  std::unique_ptr<CScreenBroadcastSink> m_screenSink;
  std::unique_ptr<CKnockQuestions> m_knock;
  std::unique_ptr<CFrameNotices> m_notices;
  std::unique_ptr<CChannelDispatchCommands> m_commands;
  std::unique_ptr<CServerDispatcher> m_dispatcher;
  CSessionInhibitor m_inhibitor;
  LobbyHandOver m_handOver;
  HWND m_hExitQuestion = nullptr;
  DWORD m_dwStartMs = 0;
  std::vector<int> m_drainLevels;  // the loop level of each drain running, outermost first
  int m_nMaxDrainDepth = 0;
  bool m_bConnectionLost = false;
  bool m_bClosed = false;
  bool m_bHotKeys = false;
  bool m_bActivated = false;  // the frame was activated once
};

// The main window; null before it is made and after it is destroyed.
extern CMainFrame* g_pMainFrame;

// Whether a main window of this process lost its server (the program then exits with a failure
// status); the application clears it when it starts.
bool WasServerConnectionLost();
void ClearServerConnectionLost();
