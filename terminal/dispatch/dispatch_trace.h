// Recording stand-ins for everything the server event dispatcher reaches: each pane interface,
// the commands and the library entry points write one line per call ("wall.RemoveVideo(7)") into
// one ordered list. The tool prints the list; tests compare it; the fuzz entry drives it.
#pragma once
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "server_dispatcher.h"

class CDispatchTrace : public ILeftPanel,
                       public IVideoWall,
                       public ILayoutControl,
                       public IChatPane,
                       public IBoardFrame,
                       public IDocShareTree,
                       public IDocShareManager,
                       public IScreenBroadcast,
                       public IKnockHandler,
                       public IRemoteSettings,
                       public ISubtitleWindow,
                       public IStatusBar,
                       public INotices,
                       public ILocalDevices,
                       public IDispatchCommands {
 public:
  CDispatchTrace();

  // Every pane of this trace (the two page frames included).
  DispatchPanes Panes();
  // Entry points that record their calls and answer as the fields below say.
  DispatchEntryPoints EntryPoints();

  std::vector<std::string> calls;
  // Runs after each call is recorded, with its line (a test makes a pane do what a real one does).
  std::function<void(const std::string& call)> onCall;

  // Answers.
  BOOL addVideoResult = TRUE;
  BOOL broadcasting = FALSE;
  BOOL switchResult = TRUE;
  BYTE hasVideo = 1, hasAudio = 1, deviceCount = 2;
  int startSendResult = 1;
  // How many bytes a frame takes of the records it is given ('b' whiteboard, 'd' document pages,
  // 'w' web). The default takes every record of its own kind at the start, each being a kind
  // byte, a length byte and that many bytes.
  std::function<size_t(char frame, std::span<const BYTE> records)> consume;
  static size_t ConsumeOwnKind(char frame, std::span<const BYTE> records);

  // ILeftPanel
  void AddMember(DWORD userId) override;
  void RemoveMember(DWORD userId) override;
  void RefreshMember(DWORD userId) override;
  void SetFloorButtons(BYTE state) override;
  void SetDataControlButtons(BYTE state) override;
  void SetLockButtons(BOOL locked) override;
  // IVideoWall
  BOOL AddVideo(const std::string& name, DWORD userId) override;
  void RemoveVideo(DWORD userId) override;
  void SetVideoPort(DWORD userId, WORD port) override;
  void CloseNonBroadcastVideos() override;
  void OnRemoteCameraControl(std::span<const BYTE> commands) override;
  // ILayoutControl
  void EnableLayoutMaster() override;
  void DisableLayoutMaster() override;
  void ApplyLayout(std::span<const BYTE> record) override;
  // IChatPane
  void AddUser(DWORD userId) override;
  void RemoveUser(DWORD userId) override;
  void AddSystemMessage(const std::string& text, COLORREF colour) override;
  void OnChatMessage(DWORD toId, DWORD fromId, COLORREF colour, const std::string& text) override;
  // IBoardFrame
  size_t OnReceiveRecords(std::span<const BYTE> records) override;
  void EnableDrawing(BOOL enable) override;
  void SendCurrentSubPage() override;
  // IDocShareTree
  void EnableEdit(BOOL enable) override;
  void Refresh() override;
  void OnShareCreated(const ShareCreatedMsg& result) override;
  void OnShareDeleted(const ShareDeletedMsg& result) override;
  void OnShareRenamed(const ShareRenamedMsg& result) override;
  void OnShareList(const ShareListMsg& result) override;
  void OnShareMoved(const ShareMovedMsg& result) override;
  // IDocShareManager
  void OnFileOffer(DWORD senderId, DWORD value, DWORD transferId, const std::string& fileName) override;
  void StopUpload() override;
  // IScreenBroadcast
  void StartReceive() override;
  void StopReceive() override;
  BOOL IsBroadcasting() override;
  void StopBroadcast() override;
  // IKnockHandler
  void OnKnock(const KnockMsg& knock) override;
  // IRemoteSettings
  void OnParamQuery(DWORD senderId, std::span<const BYTE> payload) override;
  void OnParamData(DWORD senderId, std::span<const BYTE> payload) override;
  void OnParamApply(DWORD senderId, std::span<const BYTE> payload) override;
  // ISubtitleWindow
  void ShowSubtitle(const std::string& text) override;
  // IStatusBar
  void SetMemberCount(int count) override;
  void SetMeetingMode(BYTE mode) override;
  void SetRoomLocked(BOOL locked) override;
  // INotices
  void ShowNotice(const DispatchNotice& notice) override;
  // ILocalDevices
  BOOL SwitchCaptureDevice(int index) override;
  BYTE HasVideo() override;
  BYTE HasAudio() override;
  BYTE VideoDeviceCount() override;
  // IDispatchCommands
  void ReportDeviceInfo(BYTE hasVideo, BYTE hasAudio, BYTE deviceCount, BYTE deviceIndex) override;
  void SetScreenBroadcast(BYTE on) override;

 private:
  // The two page frames share one interface, so each is a small object of its own.
  class PageFrame : public ISharedPageFrame {
   public:
    PageFrame(CDispatchTrace& trace, char frame, const char* name) : m_trace(trace), m_frame(frame), m_name(name) {}
    size_t OnReceiveRecords(std::span<const BYTE> records) override;
    void EnableControl(BOOL enable) override;

   private:
    CDispatchTrace& m_trace;
    char m_frame;
    const char* m_name;
  };

  void Add(std::string line) {
    calls.push_back(line);
    if (onCall) onCall(line);
  }

  PageFrame m_document;
  PageFrame m_web;
};

// Bytes as lower-case hex without separators ("0102ff").
std::string HexBytes(std::span<const BYTE> bytes);
