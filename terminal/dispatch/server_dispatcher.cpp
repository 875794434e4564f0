#include "server_dispatcher.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <type_traits>
#include <variant>
#include <vector>

#include "command_codes.h"
#include "command_manager.h"
#include "log_writer.h"
#include "login_info.h"
#include "meeting_state.h"
#include "member_table.h"
#include "settings_edits.h"
#include "terminal_config.h"
#include "wire_bytes.h"
#include "wire_text.h"

namespace {

constexpr COLORREF kSystemMessageRed = 0x0000FF;
constexpr int kEndMeetingNoticeSeconds = 15;
constexpr int kNoticeSeconds = 5;

constexpr const char* kExpelledText = "你已被主持人请出会议室";  // string 61550
constexpr const char* kFloorFullText = "发言人数已满!";           // string 61556
constexpr const char* kVideoRefusedText = "接收用户%s视频失败!";  // string 61559

// A record kind is the high nibble of a data block's first byte.
constexpr BYTE kKindBoard = 0x00;
constexpr BYTE kKindDocument = 0x10;
constexpr BYTE kKindWeb = 0x20;

// The whiteboard's close-page record: kind byte 3, then the page id.
constexpr BYTE kBoardClosePage = 3;
constexpr size_t kClosePageSize = 5;

// Relayed payload lengths, sub-command included.
constexpr size_t kParamQuerySize = 2;
constexpr size_t kParamDataSize = 1260;
constexpr size_t kParamApplySize = 108;
constexpr size_t kPageQuerySize = 2;
constexpr size_t kSubtitleSize = 216;
constexpr size_t kSubtitleTextOffset = 16;
constexpr size_t kSubtitleTextField = 200;
// Who may send a subtitle, and the ranges of its values (those of the subtitle dialog).
constexpr BYTE kSubtitleChairman = 1;
constexpr BYTE kSubtitleChairedMode = 2;
constexpr BYTE kSubtitleGranted = 2;
constexpr int kSubtitleRollMax = 10000;
constexpr int kSubtitleHoldMaxSeconds = 3600;

// Codes handled whatever their length: the result stays FALSE for them.
bool HasLengthRule(WORD code) {
  switch (code) {
    case CMD_LOCK_ROOM:
    case CMD_KNOCK:
    case CMD_FLOOR_FULL:
    case CMD_STOP_SEND_VIDEO:
    case CMD_REMOTE_CAMERA:
    case CMD_HEARTBEAT:
    case CMD_SHARE_LIST:
      return false;
    default:
      return true;
  }
}

std::string Format(const char* format, const std::string& value) {
  std::vector<char> text(std::char_traits<char>::length(format) + value.size() + 1);
  std::snprintf(text.data(), text.size(), format, value.c_str());
  return text.data();
}

}  // namespace

CServerDispatcher::CServerDispatcher(DispatchState state, DispatchPanes panes, DispatchEntryPoints entries)
    : m_state(state), m_panes(panes), m_entries(std::move(entries)) {}

BOOL CServerDispatcher::DispatchServerMessage(const BYTE* message, size_t length) {
  if (!message || length < 2) {
    if (m_state.log) m_state.log->Log(1, "dropped a server message of %zu bytes\n", length);
    return FALSE;
  }
  const WORD code = GetU16(message, 0);
  if (code != CMD_HEARTBEAT && m_state.log) m_state.log->Print("命令:0X%x", code);

  ServerMessage decoded;
  const DecodeStatus status = DecodeServerMessage(message, length, decoded, m_state.log);
  if (status != DecodeStatus::Accepted) return FALSE;
  const BOOL result = HasLengthRule(code) ? TRUE : FALSE;

  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, UserLoginMsg>) {
          OnUserLogin(m);
        } else if constexpr (std::is_same_v<T, UserDeviceInfoMsg>) {
          OnUserDeviceInfo(m);
        } else if constexpr (std::is_same_v<T, UserLogoutMsg>) {
          OnUserLogout(m);
        } else if constexpr (std::is_same_v<T, MeetingModeMsg>) {
          OnMeetingMode(m);
        } else if constexpr (std::is_same_v<T, LockRoomMsg>) {
          OnLockRoom(m);
        } else if constexpr (std::is_same_v<T, ExpelMsg>) {
          Notice(kExpelledText, kEndMeetingNoticeSeconds, true, true);
        } else if constexpr (std::is_same_v<T, FloorStateMsg>) {
          OnFloorState(m);
        } else if constexpr (std::is_same_v<T, StartRecvVideoMsg>) {
          HandleStartRecvVideo(m);
        } else if constexpr (std::is_same_v<T, StopRecvVideoMsg>) {
          OnStopRecvVideo(m);
        } else if constexpr (std::is_same_v<T, DataControlStateMsg>) {
          HandleDataControlState(m);
        } else if constexpr (std::is_same_v<T, StartSendVideoMsg>) {
          OnStartSendVideo(m);
        } else if constexpr (std::is_same_v<T, FileOfferMsg>) {
          if (m_panes.shareManager) m_panes.shareManager->OnFileOffer(m.senderId, GetU32(message, 8), m.fileId, m.fileName);
        } else if constexpr (std::is_same_v<T, LayoutMsg>) {
          if (m_panes.layout) m_panes.layout->ApplyLayout(m.record);
        } else if constexpr (std::is_same_v<T, ScreenBroadcastStateMsg>) {
          if (m_panes.screen) {
            if (m.on)
              m_panes.screen->StartReceive();
            else
              m_panes.screen->StopReceive();
          }
        } else if constexpr (std::is_same_v<T, KnockMsg>) {
          if (m_panes.knock) m_panes.knock->OnKnock(m);
        } else if constexpr (std::is_same_v<T, FloorFullMsg>) {
          if (m_state.log) m_state.log->Log(3, "received speek user full info");
          Notice(kFloorFullText, kNoticeSeconds, false, false);
        } else if constexpr (std::is_same_v<T, StopSendVideoMsg>) {
          OnStopSendVideo();
        } else if constexpr (std::is_same_v<T, ChatMsg>) {
          if (m_panes.chat) m_panes.chat->OnChatMessage(m.toId, m.fromId, m.colour, m.text);
        } else if constexpr (std::is_same_v<T, RemoteCameraMsg>) {
          OnRemoteCamera(m);
        } else if constexpr (std::is_same_v<T, SelectVideoDeviceMsg>) {
          OnSelectVideoDevice(m);
        } else if constexpr (std::is_same_v<T, ServerErrorMsg>) {
          std::string text;
          CCommandManager::GetStatusText(m.status, text);
          Notice(text, kEndMeetingNoticeSeconds, false, true);
        } else if constexpr (std::is_same_v<T, VideoWidthChangedMsg>) {
          if (m_state.log)
            m_state.log->Log(3, "received video width change info,wOldWidth = %d,nNewWidth = %d\n", m.oldWidth,
                             m.newWidth);
        } else if constexpr (std::is_same_v<T, DataMsg>) {
          OnData(m.record);
        } else if constexpr (std::is_same_v<T, DataBatchMsg>) {
          OnDataBatch(m.records);
        } else if constexpr (std::is_same_v<T, RelayedDataMsg>) {
          OnRelayedData(m);
        } else if constexpr (std::is_same_v<T, ShareCreatedMsg>) {
          if (m_panes.shareTree) m_panes.shareTree->OnShareCreated(m);
        } else if constexpr (std::is_same_v<T, ShareDeletedMsg>) {
          if (m_panes.shareTree) m_panes.shareTree->OnShareDeleted(m);
        } else if constexpr (std::is_same_v<T, ShareRenamedMsg>) {
          if (m_panes.shareTree) m_panes.shareTree->OnShareRenamed(m);
        } else if constexpr (std::is_same_v<T, ShareListMsg>) {
          if (m_panes.shareTree) m_panes.shareTree->OnShareList(m);
        } else if constexpr (std::is_same_v<T, ShareMovedMsg>) {
          if (m_panes.shareTree) m_panes.shareTree->OnShareMoved(m);
        }
        // HeartbeatMsg: the connection is alive; nothing else to do.
      },
      decoded.body);
  return result;
}

BOOL CServerDispatcher::OnStartRecvVideo(const BYTE* message, size_t length) {
  ServerMessage decoded;
  if (DecodeServerMessage(message, length, decoded, m_state.log) != DecodeStatus::Accepted) return FALSE;
  const auto* m = std::get_if<StartRecvVideoMsg>(&decoded.body);
  if (!m) return FALSE;
  HandleStartRecvVideo(*m);
  return TRUE;
}

BOOL CServerDispatcher::OnDataControlState(const BYTE* message, size_t length) {
  ServerMessage decoded;
  if (DecodeServerMessage(message, length, decoded, m_state.log) != DecodeStatus::Accepted) return FALSE;
  const auto* m = std::get_if<DataControlStateMsg>(&decoded.body);
  if (!m) return FALSE;
  HandleDataControlState(*m);
  return TRUE;
}

void CServerDispatcher::UpdateMemberCount() {
  if (m_panes.statusBar) m_panes.statusBar->SetMemberCount(m_state.members.GetCount());
}

void CServerDispatcher::Notice(std::string text, int seconds, bool question, bool endsMeeting) {
  if (!m_panes.notices) return;
  DispatchNotice notice;
  notice.text = std::move(text);
  notice.seconds = seconds;
  notice.question = question;
  notice.endsMeeting = endsMeeting;
  m_panes.notices->ShowNotice(notice);
}

void CServerDispatcher::OnUserLogin(const UserLoginMsg& m) {
  MemberInfo known;
  const bool again = m_state.members.GetById(m.userId, &known);
  if (again) {
    // A member the table already holds (the server announced it twice): one row, brought up to
    // date; a second row would stay behind as a ghost when the member leaves.
    m_state.members.SetNameAndRole(m.userId, m.name, m.role);
    if (m_panes.leftPanel) m_panes.leftPanel->RefreshMember(m.userId);
  } else {
    m_state.members.AddMember(m.userId, m.name, m.role);
    if (m_panes.leftPanel) m_panes.leftPanel->AddMember(m.userId);
  }
  UpdateMemberCount();
  if (m_panes.chat) {
    if (again) m_panes.chat->RemoveUser(m.userId);
    m_panes.chat->AddUser(m.userId);
    m_panes.chat->AddSystemMessage(Format("用户(%s)登陆", m.name), kSystemMessageRed);
  }
}

void CServerDispatcher::OnUserDeviceInfo(const UserDeviceInfoMsg& m) {
  if (m_state.log)
    m_state.log->Log(3, "received user device info,dwUserID = %u,bHasAudio = %d,bHasVideo = %d\n", m.userId,
                     m.hasAudio, m.hasVideo);
  CMemberTable& members = m_state.members;
  members.SetHasAudio(m.userId, m.hasAudio);
  members.SetHasVideo(m.userId, m.hasVideo);
  members.SetVideoDeviceCount(m.userId, m.deviceCount);
  members.SetVideoDeviceIndex(m.userId, m.deviceIndex);
  BYTE videoState = 0;
  if (m.hasVideo == 0 && members.GetVideoState(m.userId, &videoState) && (videoState == 1 || videoState == 2)) {
    if (m_panes.videoWall) m_panes.videoWall->RemoveVideo(m.userId);
    members.SetVideoState(m.userId, 0);
    members.SetVideoBroadcast(m.userId, 0);
  }
  if (m_panes.leftPanel) m_panes.leftPanel->RefreshMember(m.userId);
}

void CServerDispatcher::OnUserLogout(const UserLogoutMsg& m) {
  MemberInfo member;
  if (!m_state.members.GetById(m.userId, &member)) return;
  if (member.floorState == 2) {
    if (m_entries.audio.DelSource) m_entries.audio.DelSource(m.userId);
    if (g_bRecording.load() && m_entries.recorder.DelAudio) m_entries.recorder.DelAudio(static_cast<int>(m.userId));
  }
  if ((member.videoState == 1 || member.videoState == 2) && m_panes.videoWall) m_panes.videoWall->RemoveVideo(m.userId);
  if (member.dataControlState == 2) {
    if (m_panes.documentFrame) m_panes.documentFrame->EnableControl(FALSE);
    if (m_panes.webFrame) m_panes.webFrame->EnableControl(FALSE);
    if (m_panes.screen) m_panes.screen->StopReceive();
  }
  if (m_panes.leftPanel) m_panes.leftPanel->RemoveMember(m.userId);
  m_state.members.RemoveMember(m.userId);
  UpdateMemberCount();
  if (m_panes.chat) {
    m_panes.chat->RemoveUser(m.userId);
    m_panes.chat->AddSystemMessage(Format("用户(%s)退出会议室", member.name), kSystemMessageRed);
  }
}

void CServerDispatcher::OnMeetingMode(const MeetingModeMsg& m) {
  if (m_state.log) m_state.log->Log(3, "received meeting mode change info,mode = %d", m.mode);
  if (m.mode == 2) {
    if (m_panes.videoWall) m_panes.videoWall->CloseNonBroadcastVideos();
    const DWORD own = m_state.login.ownUserId;
    BYTE ownData = 0;
    m_state.members.GetDataControlState(own, &ownData);
    DWORD holder = 0;
    const bool anyHolder = m_state.members.FindDataControlHolder(&holder);
    if (ownData == 2 || (!anyHolder && m_state.login.ownRole == 1)) {
      if (m_panes.layout) m_panes.layout->EnableLayoutMaster();
    }
  } else if (m_panes.layout) {
    m_panes.layout->DisableLayoutMaster();
  }
  m_state.login.meetingMode = m.mode;
  if (m_panes.statusBar) m_panes.statusBar->SetMeetingMode(m.mode);
}

void CServerDispatcher::OnLockRoom(const LockRoomMsg& m) {
  if (m_state.log) m_state.log->Log(3, "received lock meeting info,bLocked = %d", m.locked);
  m_state.login.roomLocked = m.locked;
  if (m_panes.leftPanel) m_panes.leftPanel->SetLockButtons(m.locked ? TRUE : FALSE);
  if (m_panes.statusBar) m_panes.statusBar->SetRoomLocked(m.locked ? TRUE : FALSE);
}

void CServerDispatcher::OnFloorState(const FloorStateMsg& m) {
  m_state.members.SetFloorState(m.userId, m.state);
  if (m_panes.leftPanel) m_panes.leftPanel->RefreshMember(m.userId);
  const bool recording = g_bRecording.load() != FALSE;
  if (m.userId == m_state.login.ownUserId) {
    // The own voice is sent, never played back here: no audio source for oneself.
    if (m_panes.leftPanel) m_panes.leftPanel->SetFloorButtons(m.state);
    if (recording && m.state == 2 && m_entries.recorder.AddAudio) m_entries.recorder.AddAudio(static_cast<int>(m.userId));
    if (recording && m.state == 0 && m_entries.recorder.DelAudio) m_entries.recorder.DelAudio(static_cast<int>(m.userId));
    return;
  }
  if (m.state == 2) {
    if (m_entries.audio.AddSource) m_entries.audio.AddSource(m.userId);
    if (recording && m_entries.recorder.AddAudio) m_entries.recorder.AddAudio(static_cast<int>(m.userId));
  } else if (m.state == 0) {
    if (m_entries.audio.DelSource) m_entries.audio.DelSource(m.userId);
    if (recording && m_entries.recorder.DelAudio) m_entries.recorder.DelAudio(static_cast<int>(m.userId));
  }
}

void CServerDispatcher::HandleStartRecvVideo(const StartRecvVideoMsg& m) {
  MemberInfo member;
  if (!m_state.members.GetById(m.userId, &member)) return;
  if (m_state.log)
    m_state.log->Log(3,
                     "received start recv video info, bResult = %d,dwUserID = %u,nServerport = %d,bBroadcast = %d\n",
                     m.result, m.userId, m.serverPort, m.broadcast);
  BYTE state = member.videoState;
  if (m.result != 0) {
    if (member.videoState == 1) {
      Notice(Format(kVideoRefusedText, member.name), kNoticeSeconds, false, false);
      if (m_panes.videoWall) m_panes.videoWall->RemoveVideo(m.userId);
      state = 0;
    }
  } else if (m.broadcast != 0) {
    if ((member.videoState == 1 || member.videoState == 2) && m_panes.videoWall) m_panes.videoWall->RemoveVideo(m.userId);
    state = 0;
    if (m_panes.videoWall && m_panes.videoWall->AddVideo(member.name, m.userId)) {
      m_panes.videoWall->SetVideoPort(m.userId, m.serverPort);
      state = 2;
    }
    m_state.members.SetVideoBroadcast(m.userId, 1);
  } else if (member.videoState == 1) {
    if (m_panes.videoWall) m_panes.videoWall->SetVideoPort(m.userId, m.serverPort);
    state = 2;
  }
  m_state.members.SetVideoState(m.userId, state);
  if (m_panes.leftPanel) m_panes.leftPanel->RefreshMember(m.userId);
}

void CServerDispatcher::OnStopRecvVideo(const StopRecvVideoMsg& m) {
  if (m_panes.videoWall) m_panes.videoWall->RemoveVideo(m.userId);
  m_state.members.SetVideoState(m.userId, 0);
  if (m.clearBroadcast) m_state.members.SetVideoBroadcast(m.userId, 0);
  if (m_panes.leftPanel) m_panes.leftPanel->RefreshMember(m.userId);
}

void CServerDispatcher::HandleDataControlState(const DataControlStateMsg& m) {
  BYTE old = 0;
  if (!m_state.members.GetDataControlState(m.userId, &old)) return;
  if (m_state.log)
    m_state.log->Log(3, "received user datacontrol status info, dwUserID = %u,nStatus = %d\n", m.userId, m.state);
  if (m.userId == m_state.login.ownUserId) {
    if (m.state == 2) {
      if (m_panes.documentFrame) m_panes.documentFrame->EnableControl(TRUE);
      if (m_panes.webFrame) m_panes.webFrame->EnableControl(TRUE);
      if (m_panes.board) m_panes.board->EnableDrawing(TRUE);
      if (m_panes.shareTree) {
        m_panes.shareTree->EnableEdit(TRUE);
        m_panes.shareTree->Refresh();
      }
      if (m_state.login.meetingMode == 2 && m_panes.layout) m_panes.layout->EnableLayoutMaster();
    } else if (m.state == 0 && old == 2) {
      if (m_panes.screen && m_panes.screen->IsBroadcasting()) {
        if (m_panes.commands) m_panes.commands->SetScreenBroadcast(0);
        m_panes.screen->StopBroadcast();
      }
      if (m_panes.shareManager) m_panes.shareManager->StopUpload();
      if (m_panes.documentFrame) m_panes.documentFrame->EnableControl(FALSE);
      if (m_panes.webFrame) m_panes.webFrame->EnableControl(FALSE);
      if (m_panes.board) m_panes.board->EnableDrawing(FALSE);
      if (m_panes.shareTree) m_panes.shareTree->EnableEdit(FALSE);
      if (m_panes.layout) m_panes.layout->DisableLayoutMaster();
    }
    if (m_panes.leftPanel) m_panes.leftPanel->SetDataControlButtons(m.state);
  } else if (old == 2 && m.state == 0) {
    if (m_panes.screen) m_panes.screen->StopReceive();
    if (m_panes.documentFrame) m_panes.documentFrame->EnableControl(FALSE);
    if (m_panes.webFrame) m_panes.webFrame->EnableControl(FALSE);
  }
  m_state.members.SetDataControlState(m.userId, m.state);
  if (m_panes.leftPanel) m_panes.leftPanel->RefreshMember(m.userId);
}

void CServerDispatcher::OnStartSendVideo(const StartSendVideoMsg& m) {
  if (m.serverPort == 0 || m.serverPort == m_sendPort) return;
  // The video sender takes one start at a time: a move to another port stops the old sending
  // first, or the new port would be refused and lost.
  if (m_sendPort != 0) OnStopSendVideo();
  if (!m_entries.video.StartSend) return;
  const int started = m_entries.video.StartSend(static_cast<int>(m_state.login.ownUserId),
                                                m_state.login.serverAddress.c_str(), m.serverPort);
  if (started == 1) {
    m_sendPort = m.serverPort;
  } else if (m_state.log) {
    m_state.log->Log(1, "starting to send the own video to %s:%d failed\n", m_state.login.serverAddress.c_str(),
                     m.serverPort);
  }
}

void CServerDispatcher::OnStopSendVideo() {
  if (m_entries.video.StopSend) m_entries.video.StopSend();
  m_sendPort = 0;
}

void CServerDispatcher::OnRemoteCamera(const RemoteCameraMsg& m) {
  if (m_state.log) m_state.log->Log(3, "received remote control camera info,len = %zu", m.data.size());
  // Without a command byte there is nothing to steer.
  if (m.data.empty()) return;
  if (m_panes.videoWall) m_panes.videoWall->OnRemoteCameraControl(m.data);
}

void CServerDispatcher::OnSelectVideoDevice(const SelectVideoDeviceMsg& m) {
  ILocalDevices* devices = m_panes.devices;
  if (!devices || !devices->SwitchCaptureDevice(m.deviceIndex)) return;
  const DWORD own = m_state.login.ownUserId;
  const BYTE hasVideo = devices->HasVideo();
  const BYTE hasAudio = devices->HasAudio();
  const BYTE count = devices->VideoDeviceCount();
  if (m_panes.commands) m_panes.commands->ReportDeviceInfo(hasVideo, hasAudio, count, m.deviceIndex);
  CMemberTable& members = m_state.members;
  members.SetHasAudio(own, hasAudio);
  members.SetHasVideo(own, hasVideo);
  members.SetVideoDeviceIndex(own, m.deviceIndex);
  members.SetVideoDeviceCount(own, count);
  BYTE videoState = 0;
  if (!hasVideo && members.GetVideoState(own, &videoState) && (videoState == 1 || videoState == 2)) {
    if (m_panes.videoWall) m_panes.videoWall->RemoveVideo(own);
    members.SetVideoState(own, 0);
    members.SetVideoBroadcast(own, 0);
  }
  if (m_panes.leftPanel) m_panes.leftPanel->RefreshMember(own);
}

void CServerDispatcher::OnRelayedData(const RelayedDataMsg& m) {
  if (m_state.log) m_state.log->Log(3, "接收广播数据，命令：%d", m.subCommand);
  struct Rule {
    WORD subCommand;
    size_t size;
  };
  static constexpr Rule kRules[] = {{RELAY_PARAM_QUERY, kParamQuerySize}, {RELAY_PARAM_DATA, kParamDataSize},
                                    {RELAY_PARAM_APPLY, kParamApplySize}, {RELAY_BOARD_PAGE_QUERY, kPageQuerySize},
                                    {RELAY_SUBTITLE, kSubtitleSize}};
  const Rule* rule = nullptr;
  for (const Rule& r : kRules)
    if (r.subCommand == m.subCommand) rule = &r;
  if (!rule) return;
  // Each reader takes its record at a fixed size: anything else is not what a peer sends.
  if (m.payload.size() != rule->size) {
    if (m_state.log)
      m_state.log->Log(1, "dropped relayed sub-command 0x%X from %u: %zu bytes, %zu expected\n", m.subCommand,
                       m.senderId, m.payload.size(), rule->size);
    return;
  }
  switch (m.subCommand) {
    case RELAY_PARAM_QUERY:
      if (m_state.log) m_state.log->Log(3, "接收到远程调节参数命令");
      if (m_panes.remoteSettings) m_panes.remoteSettings->OnParamQuery(m.senderId, m.payload);
      break;
    case RELAY_PARAM_DATA:
      if (m_state.log) m_state.log->Log(3, "远程参数");
      if (m_panes.remoteSettings) m_panes.remoteSettings->OnParamData(m.senderId, m.payload);
      break;
    case RELAY_PARAM_APPLY:
      if (m_panes.remoteSettings) m_panes.remoteSettings->OnParamApply(m.senderId, m.payload);
      break;
    case RELAY_BOARD_PAGE_QUERY:
      if (m_panes.board) m_panes.board->SendCurrentSubPage();
      break;
    case RELAY_SUBTITLE:
      OnSubtitle(m.senderId, m.payload);
      break;
    default:
      break;
  }
}

void CServerDispatcher::OnSubtitle(DWORD senderId, std::span<const BYTE> payload) {
  // Only the members who may send a subtitle change the settings it carries (they are saved at
  // exit): the chairman, and in a chaired meeting the holder of data control.
  BYTE role = 0, dataControl = 0;
  const bool chairman = m_state.members.GetRole(senderId, &role) && role == kSubtitleChairman;
  const bool holder = m_state.login.meetingMode == kSubtitleChairedMode &&
                      m_state.members.GetDataControlState(senderId, &dataControl) && dataControl == kSubtitleGranted;
  if (!chairman && !holder) {
    if (m_state.log) m_state.log->Log(1, "dropped a subtitle from %u: neither chairman nor data-control holder\n", senderId);
    return;
  }
  const BYTE* p = payload.data();
  TerminalSettings& s = m_state.settings;
  CSettingsEdit edit(s);
  s.TitleFontColor = GetU32(p, 4);
  s.TitleBackColor = GetU32(p, 8);
  // The subtitle dialog's ranges; a negative hold would last 49 days.
  s.TitleRollCount = std::clamp<int>(static_cast<int16_t>(GetU16(p, 12)), 0, kSubtitleRollMax);
  s.TitleDelayTime = std::clamp<int>(static_cast<int16_t>(GetU16(p, 14)), 0, kSubtitleHoldMaxSeconds);
  // The text ends at its NUL or at the end of its field.
  const std::string text = GetWireName(p + kSubtitleTextOffset, kSubtitleTextField);
  if (m_panes.subtitle) m_panes.subtitle->ShowSubtitle(text);
}

bool CServerDispatcher::BoardDataAllowed(size_t bytes) {
  DWORD holder = 0;
  const bool held = m_state.members.FindDataControlHolder(&holder);
  if (held && holder != m_state.login.ownUserId) return true;
  if (m_state.log)
    m_state.log->Log(1, "whiteboard data of %zu bytes dropped: %s\n", bytes,
                     held ? "this terminal holds data control itself" : "no member holds data control");
  return false;
}

void CServerDispatcher::OnData(std::span<const BYTE> block) {
  if (block.empty()) return;
  switch (block[0] & 0xF0) {
    case kKindBoard:
      if (!BoardDataAllowed(block.size())) break;
      if (m_panes.board) m_panes.board->OnReceiveRecords(block);
      HistoryStep(block);
      break;
    case kKindDocument:
      if (m_panes.documentFrame) m_panes.documentFrame->OnReceiveRecords(block);
      break;
    case kKindWeb:
      if (m_panes.webFrame) m_panes.webFrame->OnReceiveRecords(block);
      break;
    default:
      break;
  }
}

void CServerDispatcher::OnDataBatch(std::span<const BYTE> run) {
  ForEachBatchRecord(run, [&](std::span<const BYTE> rest) -> size_t {
    size_t used = 0;
    bool board = false;
    switch (rest[0] & 0xF0) {
      case kKindBoard:
        // Records nobody may have sent end the walk: the rest of the run cannot be split from them.
        if (!BoardDataAllowed(rest.size())) return 0;
        if (m_panes.board) used = m_panes.board->OnReceiveRecords(rest);
        board = true;
        break;
      case kKindDocument:
        if (m_panes.documentFrame) used = m_panes.documentFrame->OnReceiveRecords(rest);
        break;
      case kKindWeb:
        if (m_panes.webFrame) used = m_panes.webFrame->OnReceiveRecords(rest);
        break;
      default:
        return 0;  // a byte of another kind ends the walk
    }
    if (used > rest.size()) {
      // A handler that claims more than it was given: what it did take ends at the run's end, and
      // the walk stops there.
      if (m_state.log)
        m_state.log->Log(1, "data batch: a handler used %zu of %zu bytes left; the rest of the run is dropped\n", used,
                         rest.size());
      if (board) HistoryStep(rest);
      return used;
    }
    if (board && used > 0) HistoryStep(rest.first(used));
    return used;
  });
}

void CServerDispatcher::HistoryStep(std::span<const BYTE> records) {
  if (records.empty()) return;
  std::lock_guard<std::recursive_mutex> lock(ApplicationLock());
  if (records[0] == kBoardClosePage) {
    if (records.size() >= kClosePageSize && m_entries.history.RemovePage)
      m_entries.history.RemovePage(GetU32(records.data(), 1));
  } else if (m_entries.history.Add) {
    m_entries.history.Add(records.data(), records.size());
  }
  if (g_bRecording.load() && m_entries.recorder.WriteBoardData) {
    // The recorder copies what it needs; the buffer stays ours.
    std::vector<unsigned char> copy(records.begin(), records.end());
    m_entries.recorder.WriteBoardData(copy.data(), static_cast<int>(copy.size()));
  }
}
