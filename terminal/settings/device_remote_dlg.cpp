/*
 * Runs both ends of the remote settings exchange in one dialog. On the asking side OpenForUser
 * sends a query and locks the pages, OnParamData fills and unlocks them, and OnOK gathers both
 * pages into one message for the same member. On the answering side OnParamQuery and OnParamApply
 * check the sender's role before they read or change the stored settings. m_targetUserId and
 * m_bReady tie an answer to the member last asked, so OK sends nothing until that member's values
 * are on the pages.
 */
#include "device_remote_dlg.h"

#include "audio_config_dlg.h"
#include "device_starts.h"
#include "log_writer.h"
#include "login_info.h"
#include "member_table.h"
#include "settings_devices.h"
#include "settings_ids.h"
#include "video_config_dlg.h"

namespace {

constexpr int kOffsetFromMainWindow = 100;  // pixels right of and below the main window's corner
constexpr BYTE kChairRole = 1;

}  // namespace

// The pages are declared before m_ctx and are built first, so they take the ctx parameter; the
// m_ctx reference is not bound yet at that point.
CDlgDeviceRemote::CDlgDeviceRemote(SettingsContext& ctx)
    : CSkinDialog(IDD_DEVICE_REMOTE, "CDlgDeviceRemote", nullptr), m_pageAudio(ctx), m_pageVideo(ctx), m_ctx(ctx) {
  RegisterSettingsResources();
}

CDlgDeviceRemote::~CDlgDeviceRemote() {
  // The window has to go while the pages and controls still exist; the base destructor runs after
  // these members are gone.
  if (m_hWnd) DestroyWindow();
}

BOOL CDlgDeviceRemote::Create(CWnd* parent) { return CSkinDialog::Create(IDD_DEVICE_REMOTE, parent); }

BOOL CDlgDeviceRemote::OnInitDialog() {
  CSkinDialog::OnInitDialog();
  if (CWnd* main = AfxGetMainWnd(); main && main != this && main->m_hWnd) {
    CRect mainRect, rect;
    main->GetWindowRect(&mainRect);
    GetWindowRect(&rect);
    SetWindowPos(nullptr, mainRect.left + kOffsetFromMainWindow, mainRect.top + kOffsetFromMainWindow, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  m_btnOK.SubclassDlgItem(IDOK, this);
  m_btnCancel.SubclassDlgItem(IDCANCEL, this);
  m_selector.SubclassDlgItem(IDC_REMOTE_SELECTOR, this);
  m_container.SubclassDlgItem(IDC_REMOTE_CONTAINER, this);
  // The pages become children of the container, so it must be attached to its control first.
  m_pageAudio.Create(&m_container);
  m_pageVideo.Create(&m_container);
  const CString audio = LoadStringResource(IDS_AUDIO_PAGE), video = LoadStringResource(IDS_VIDEO_PAGE);
  // Rows and pages are added in the same order, because SelectPage uses one index for both.
  m_selector.AddItem(audio);
  m_selector.AddItem(video);
  m_container.AddPage(audio, &m_pageAudio);
  m_container.AddPage(video, &m_pageVideo);
  m_selector.SetCurSel(0);
  m_container.ShowPage(0);
  // The plain caption is kept so that OpenForUser builds each title from it; member names would
  // otherwise pile up.
  m_strTitle = GetWindowText();
  return TRUE;
}

HBRUSH CDlgDeviceRemote::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  CSkinDialog::OnCtlColor(dc, wnd, ctlColor);
  if (ctlColor == CTLCOLOR_STATIC) {
    dc->SetTextColor(0x000000);
    dc->SetBkMode(TRANSPARENT);
  }
  return m_brWhite;
}

// A sender the member table does not know is refused in the same way as one with another role.
BOOL CDlgDeviceRemote::FromChair(DWORD senderId, const char* what) const {
  BYTE role = 0;
  if (m_ctx.members.GetRole(senderId, &role) && role == kChairRole) return TRUE;
  if (m_ctx.log) m_ctx.log->Log(1, "remote settings: %s from %u, who is not the chair; ignored\n", what, senderId);
  return FALSE;
}

void CDlgDeviceRemote::OpenForUser(DWORD userId) {
  MemberInfo member;
  if (!m_ctx.members.GetById(userId, &member)) return;
  if (m_ctx.log) m_ctx.log->Log(1, "开始取远端音视频参数");
  if (userId == m_ctx.login.ownUserId) return;
  const std::vector<BYTE> query = BuildParamQuery();
  if (m_ctx.commands.SendToUser(userId, query.data(), query.size())) {
    EnablePageControls(&m_pageAudio, FALSE);
    EnablePageControls(&m_pageVideo, FALSE);
  }
  // What the pages show belongs to the previous target until the new one answers: OK sends
  // nothing before that.
  m_bReady = FALSE;
  SetWindowText((std::string(m_strTitle.GetString()) + "--" + member.name).c_str());
  m_targetUserId = userId;
  ShowWindow(SW_SHOW);
}

void CDlgDeviceRemote::OnParamQuery(DWORD senderId, std::span<const BYTE> payload) {
  if (payload.size() < kParamQueryBytes || !FromChair(senderId, "query")) return;
  const std::vector<BYTE> data = BuildParamData(m_ctx.settings, CollectRemoteLists(m_ctx.devices, m_ctx.settings));
  m_ctx.commands.SendToUser(senderId, data.data(), data.size());
}

void CDlgDeviceRemote::OnParamData(DWORD senderId, std::span<const BYTE> payload) {
  // A late answer from an earlier target fails the id test and cannot overwrite the pages of the
  // present one.
  if (payload.size() < kParamDataBytes || senderId != m_targetUserId) {
    if (m_ctx.log) m_ctx.log->Log(1, "remote settings: answer of %zu bytes from %u ignored\n", payload.size(), senderId);
    return;
  }
  RemoteParamData data;
  if (!ParseParamData(payload, data)) return;
  // Enabling comes before ShowParams, which disables the FEC slider again in automatic mode; the
  // reverse order would leave the slider usable.
  EnablePageControls(&m_pageAudio, TRUE);
  EnablePageControls(&m_pageVideo, TRUE);
  m_pageAudio.ShowParams(data);
  m_pageVideo.ShowParams(data);
  m_bReady = TRUE;
}

void CDlgDeviceRemote::OnParamApply(DWORD senderId, std::span<const BYTE> payload) {
  if (!FromChair(senderId, "apply")) return;
  TerminalSettings received;
  if (!ReadParamApply(payload, m_ctx.settings, received)) {
    if (m_ctx.log) m_ctx.log->Log(1, "remote settings: apply of %zu bytes ignored\n", payload.size());
    return;
  }
  SettingsDevices& d = m_ctx.devices;
  const TerminalSettings values = ValidateApply(received, m_ctx.settings, CollectApplyLimits(d),
                                                [&d](int device) { return OfferedSizes(d, device); }, m_ctx.log);
  // Each page compares the values with the stored settings and leaves its start result in
  // m_bAudioOk or m_bCaptureOk, which are read below.
  m_pageAudio.ApplyParams(values);
  m_pageVideo.ApplyParams(values);

  const DWORD own = m_ctx.login.ownUserId;
  const DWORD maximised = m_ctx.panes.GetMaximisedUserId();
  if (maximised != kNoTarget && maximised != own) m_ctx.panes.HideFirstVideoOf(own);

  const BYTE audioOk = m_pageAudio.m_bAudioOk ? 1 : 0, videoOk = m_pageVideo.m_bCaptureOk ? 1 : 0;
  const BYTE device = static_cast<BYTE>(m_ctx.settings.VideoCaptureDev);
  // An apply that changes only the bit rate, say, matches the member table in all three values and
  // sends no report.
  if (audioOk != m_ctx.members.HasAudio(own) || videoOk != m_ctx.members.HasVideo(own) ||
      device != m_ctx.members.GetVideoDeviceIndex(own)) {
    const size_t count = d.EnumDevices ? d.EnumDevices().size() : 0;
    ReportOwnDevices(m_ctx, videoOk, audioOk, static_cast<BYTE>(count), device);
  }
  // The local dialogs still hold the values from before the apply and would show them until
  // refilled.
  if (m_pLocalVideo) m_pLocalVideo->LoadFromSettings();
  if (m_pLocalAudio) m_pLocalAudio->LoadFromSettings();
}

void CDlgDeviceRemote::OnOK() {
  if (m_bReady) {
    TerminalSettings edited;
    m_pageAudio.ReadParams(edited);
    m_pageVideo.ReadParams(edited);
    const std::vector<BYTE> apply = BuildParamApply(edited);
    MemberInfo member;
    // The member may have left since the dialog opened, so it is looked up again before sending.
    if (m_ctx.members.GetById(m_targetUserId, &member))
      m_ctx.commands.SendToUser(m_targetUserId, apply.data(), apply.size());
  }
  m_bReady = FALSE;
  ShowWindow(SW_HIDE);
}

void CDlgDeviceRemote::OnCancel() {
  // The other controls keep their edits until the next answer reaches ShowParams.
  m_pageVideo.RestoreChecks();
  m_bReady = FALSE;
  ShowWindow(SW_HIDE);
}

void CDlgDeviceRemote::SelectPage(int index) {
  if (index < 0 || index >= m_container.GetPageCount()) return;
  m_selector.SetCurSel(index);
  m_container.ShowPage(index);
}

BOOL CDlgDeviceRemote::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(static_cast<DWORD>(wParam)), code = HIWORD(static_cast<DWORD>(wParam));
  if (id == IDC_REMOTE_SELECTOR && code == BN_CLICKED) {
    const int row = m_selector.HitTest();
    if (row != -1) SelectPage(row);
    return TRUE;
  }
  return CSkinDialog::OnCommand(wParam, lParam);
}
