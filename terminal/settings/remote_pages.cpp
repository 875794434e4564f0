/*
 * Implements the audio and video pages, which serve both ends of the remote settings. On the
 * asking side ShowParams fills the controls from a member's answer and ReadParams collects the
 * edited values. On the answering side ApplyParams works on the stored settings and the device
 * callbacks, not on the controls, and restarts a stream only when a value that needs it has
 * changed. The start results stay in m_bAudioOk and m_bCaptureOk, where the owning dialog reads
 * them for its report.
 */
#include "remote_pages.h"

#include <string>

#include "device_starts.h"
#include "log_writer.h"
#include "login_info.h"
#include "member_table.h"
#include "settings_controls.h"
#include "settings_devices.h"
#include "settings_edits.h"
#include "settings_ids.h"
#include "settings_lists.h"

namespace {

// A frame size is packed as width * 10000 + height: 6400480 is 640 by 480. The height must
// therefore stay below 10000.
constexpr DWORD kSizeFactor = 10000;
constexpr int kSliderMaxBitRate = 2048, kSliderStep = 10;

// The row comes from another terminal and may lie outside the list; row 3 of a 3-row list clears
// the selection.
void SelectRow(CComboBox& list, int row) { list.SetCurSel(row >= 0 && row < list.GetCount() ? row : -1); }

}  // namespace

// Only direct children are switched; a null page or one without a window is left alone.
void EnablePageControls(CWnd* page, BOOL enable) {
  if (!page || !page->m_hWnd) return;
  for (CWnd* child = page->GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT))
    child->EnableWindow(enable);
}

// ---- CRemotePage ---------------------------------------------------------------------------------

CRemotePage::CRemotePage(UINT templateId, const char* name, SettingsContext& ctx)
    : CNamedDialog(templateId, name, nullptr), m_ctx(ctx) {
  RegisterSettingsResources();
}

CRemotePage::~CRemotePage() {
  if (m_hWnd) DestroyWindow();
}

BOOL CRemotePage::Create(CWnd* container) { return CDialog::Create(m_nIDTemplate, container); }

BOOL CRemotePage::OnEraseBkgnd(CDC* dc) {
  CRect rc;
  GetClientRect(&rc);
  dc->FillSolidRect(&rc, kRemotePageColour);
  // TRUE tells Windows that the background is done, so it does not erase again with the class
  // brush.
  return TRUE;
}

HBRUSH CRemotePage::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  HBRUSH hbr = CNamedDialog::OnCtlColor(dc, wnd, ctlColor);
  // Statics and the dialog itself get the page's colour and brush; other controls keep what the
  // base class chose.
  if (ctlColor != CTLCOLOR_STATIC && ctlColor != CTLCOLOR_DLG) return hbr;
  dc->SetBkColor(kRemotePageColour);
  return m_brPage;
}

// ---- CDlgAudioConfigRemote -------------------------------------------------------------------------

CDlgAudioConfigRemote::CDlgAudioConfigRemote(SettingsContext& ctx)
    : CRemotePage(IDD_AUDIO_CONFIG_REMOTE, "CDlgAudioConfigRemote", ctx) {}

BOOL CDlgAudioConfigRemote::OnInitDialog() {
  CRemotePage::OnInitDialog();
  m_cmbCapture.SubclassDlgItem(IDC_AUDIO_CAPTURE, this);
  m_cmbPlay.SubclassDlgItem(IDC_AUDIO_PLAY, this);
  m_cmbFormat.SubclassDlgItem(IDC_AUDIO_FORMAT, this);
  m_cmbAgc.SubclassDlgItem(IDC_AGC_LEVEL, this);
  m_cmbDenoise.SubclassDlgItem(IDC_DENOISE_LEVEL, this);
  m_sliderFec.SubclassDlgItem(IDC_FEC_SLIDER, this);
  m_group.SubclassDlgItem(IDC_FEC_GROUP, this);
  int levels = 0;
  if (!m_ctx.devices.GetProcesserParam || !m_ctx.devices.GetProcesserParam(PROCESSER_FEC_COUNT, levels)) levels = 0;
  // With 4 levels the slider runs from 0 to 3. A missing or failing callback leaves the single
  // position 0. The count comes from this terminal's own processer.
  m_sliderFec.SetRange(0, levels > 0 ? levels - 1 : 0);
  for (CComboBox* list : {static_cast<CComboBox*>(&m_cmbAgc), static_cast<CComboBox*>(&m_cmbDenoise)}) {
    // The selected row is saved and set again, as refilling the list may drop it.
    const int row = list->GetCurSel();
    FillList(*list, LevelEntries());
    list->SetCurSel(row);
  }
  return TRUE;
}

// Changes only the controls: automatic mode greys the slider and its two labels, and the stored
// settings stay as they are. ReadParams later takes the mode from the radio button.
void CDlgAudioConfigRemote::ShowFecMode(BOOL automatic) {
  CheckDlgButton(this, IDC_FEC_AUTO, automatic ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(this, IDC_FEC_MANUAL, automatic ? BST_UNCHECKED : BST_CHECKED);
  for (UINT id : {IDC_FEC_SLIDER, IDC_FEC_LOW_LABEL, IDC_FEC_HIGH_LABEL})
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(!automatic);
}

// Device and format rows are indexes into the answering terminal's own lists, so each list is
// filled before its row is selected. The denoise and AGC lists were filled in OnInitDialog.
void CDlgAudioConfigRemote::ShowParams(const RemoteParamData& data) {
  const TerminalSettings& v = data.values;
  FillList(m_cmbPlay, data.lists[LIST_AUDIO_PLAY]);
  SelectRow(m_cmbPlay, v.AudioPlay);
  FillList(m_cmbCapture, data.lists[LIST_AUDIO_CAPTURE]);
  SelectRow(m_cmbCapture, v.AudioCapture);
  FillList(m_cmbFormat, data.lists[LIST_AUDIO_FORMATS]);
  SelectRow(m_cmbFormat, v.AudioFormat);
  CheckDlgButton(this, IDC_AEC, v.AEC ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(this, IDC_PLAY_LOCAL, v.PlayLocal ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(this, IDC_ASC, v.ASC ? BST_CHECKED : BST_UNCHECKED);
  SelectRow(m_cmbDenoise, v.Denoise);
  SelectRow(m_cmbAgc, v.AGC);
  m_sliderFec.SetPos(v.FECType);
  m_sliderFec.Invalidate();
  ShowFecMode(v.AutoFEC != 0);
}

void CDlgAudioConfigRemote::ReadParams(TerminalSettings& out) {
  // An unselected row travels as 0xFFFFFFFF (-1).
  out.AudioCapture = m_cmbCapture.GetCurSel();
  out.AudioPlay = m_cmbPlay.GetCurSel();
  out.AudioFormat = m_cmbFormat.GetCurSel();
  out.PlayLocal = IsDlgButtonChecked(this, IDC_PLAY_LOCAL) ? 1 : 0;
  out.ASC = IsDlgButtonChecked(this, IDC_ASC) ? 1 : 0;
  out.AEC = IsDlgButtonChecked(this, IDC_AEC) ? 1 : 0;
  out.Denoise = m_cmbDenoise.GetCurSel();
  out.AGC = m_cmbAgc.GetCurSel();
  // The slider position is sent in automatic mode too, so the manual level is not lost.
  out.FECType = m_sliderFec.GetPos();
  out.AutoFEC = IsDlgButtonChecked(this, IDC_FEC_AUTO) ? 1 : 0;
}

// Expects values that are already validated. Each setting is stored before its device call,
// because the restart functions read the stored settings and take no values of their own.
void CDlgAudioConfigRemote::ApplyParams(const TerminalSettings& v) {
  TerminalSettings& s = m_ctx.settings;
  CSettingsEdit edit(s);  // the chair's
  SettingsDevices& d = m_ctx.devices;
  // The flag starts from the member table, so an apply that does not restart capture shows no
  // change in the later report.
  m_bAudioOk = m_ctx.members.HasAudio(m_ctx.login.ownUserId);
  if (v.AudioPlay != s.AudioPlay) {
    s.AudioPlay = v.AudioPlay;
    RestartAudioPlay(m_ctx);
  }
  // A new format alone also restarts capture, since RestartAudioCapture is what sends the format's
  // code to the processer.
  if (v.AudioCapture != s.AudioCapture || v.AudioFormat != s.AudioFormat) {
    s.AudioCapture = v.AudioCapture;
    s.AudioFormat = v.AudioFormat;
    m_bAudioOk = RestartAudioCapture(m_ctx);
  }
  if (v.Denoise != s.Denoise) {
    s.Denoise = v.Denoise;
    if (d.SetProcesserParam) d.SetProcesserParam(PROCESSER_DENOISE, s.Denoise);
  }
  if (v.PlayLocal != s.PlayLocal) {
    s.PlayLocal = v.PlayLocal;
    if (d.SetPlayLocal) d.SetPlayLocal(s.PlayLocal);
  }
  // Level and mode go out together when either changes, the level first and the automatic switch
  // after it.
  if (v.FECType != s.FECType || v.AutoFEC != s.AutoFEC) {
    s.FECType = v.FECType;
    s.AutoFEC = v.AutoFEC;
    if (d.SetProcesserParam) d.SetProcesserParam(PROCESSER_FEC_TYPE, s.FECType);
    if (d.AutoSetFEC) d.AutoSetFEC(s.AutoFEC);
  }
  if (v.ASC != s.ASC) {
    s.ASC = v.ASC;
    if (d.SetProcesserParam) d.SetProcesserParam(PROCESSER_SILENCE, s.ASC);
  }
  if (v.AEC != s.AEC) {
    s.AEC = v.AEC;
    if (d.SetAEC) d.SetAEC(s.AEC);
  }
  if (v.AGC != s.AGC) {
    s.AGC = v.AGC;
    if (d.SetProcesserParam) d.SetProcesserParam(PROCESSER_AGC, s.AGC);
  }
}

BOOL CDlgAudioConfigRemote::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(static_cast<DWORD>(wParam)), code = HIWORD(static_cast<DWORD>(wParam));
  if (code == BN_CLICKED && (id == IDC_FEC_AUTO || id == IDC_FEC_MANUAL)) {
    ShowFecMode(id == IDC_FEC_AUTO);
    return TRUE;
  }
  return CRemotePage::OnCommand(wParam, lParam);
}

// ---- CDlgVideoConfigRemote -------------------------------------------------------------------------

CDlgVideoConfigRemote::CDlgVideoConfigRemote(SettingsContext& ctx)
    : CRemotePage(IDD_VIDEO_CONFIG_REMOTE, "CDlgVideoConfigRemote", ctx) {}

BOOL CDlgVideoConfigRemote::OnInitDialog() {
  CRemotePage::OnInitDialog();
  struct Bind {
    CCJFlatComboBox& box;
    UINT id;
  } binds[] = {{m_cmbDevice, IDC_VIDEO_DEVICE},   {m_cmbInput, IDC_VIDEO_INPUT},
               {m_cmbSize, IDC_VIDEO_SIZE},       {m_cmbEncoder, IDC_VIDEO_ENCODER},
               {m_cmbMode, IDC_VIDEO_MODE},       {m_cmbQuality, IDC_VIDEO_QUALITY},
               {m_cmbFrameRate, IDC_VIDEO_FRAMERATE}, {m_cmbNetType, IDC_VIDEO_NETTYPE}};
  for (Bind& b : binds) b.box.SubclassDlgItem(b.id, this);
  m_sliderBitRate.SubclassDlgItem(IDC_REMOTE_BITRATE_SLIDER, this);
  // These three lists are fixed; the device, input, size, encoder and mode lists arrive with each
  // answer in ShowParams.
  FillList(m_cmbQuality, kQualityEntries);
  FillList(m_cmbNetType, kNetTypeEntries);
  FillList(m_cmbFrameRate, kFrameRateEntries);
  return TRUE;
}

void CDlgVideoConfigRemote::ShowParams(const RemoteParamData& data) {
  const TerminalSettings& v = data.values;
  // ReadParams falls back on this copy for the width and height when no size is selected.
  m_shown = v;
  FillList(m_cmbDevice, data.lists[LIST_VIDEO_DEVICES]);
  SelectRow(m_cmbDevice, v.VideoCaptureDev);
  FillList(m_cmbInput, data.lists[LIST_VIDEO_INPUTS]);
  SelectRow(m_cmbInput, v.VideoInput);
  m_cmbSize.ResetContent();
  for (const std::string& text : data.lists[LIST_VIDEO_SIZES]) {
    DWORD value = 0;
    if (!ParseSizeValue(text, value)) {
      if (m_ctx.log) m_ctx.log->Log(1, "remote size \"%s\" is not a number below 2^32; skipped\n", text.c_str());
      continue;
    }
    const std::string shown = std::to_string(value / kSizeFactor) + " * " + std::to_string(value % kSizeFactor);
    const int row = m_cmbSize.AddString(shown.c_str());
    // The packed size is kept with the row, so ReadParams needs neither the text nor the sender's
    // row number, which shifts once an unreadable entry is skipped.
    if (row >= 0) m_cmbSize.SetItemData(row, value);
  }
  // The text must have the same form as the rows above, for example "640 * 480", or no row is
  // found and the first is selected.
  const std::string wanted = std::to_string(v.VideoWidth) + " * " + std::to_string(v.VideoHeight);
  const int found = FindPrefix(m_cmbSize, wanted.c_str());
  if (m_ctx.log) m_ctx.log->Log(1, "Remote Video Size:%d, %d, %d", v.VideoWidth, v.VideoHeight, found);
  m_cmbSize.SetCurSel(found >= 0 ? found : 0);
  FillList(m_cmbEncoder, data.lists[LIST_VIDEO_ENCODERS]);
  SelectRow(m_cmbEncoder, v.VideoEncoder);
  FillList(m_cmbMode, data.lists[LIST_VIDEO_MODES]);
  SelectRow(m_cmbMode, v.VideoEncodeMode);
  // The quality list depends on the mode row, so this has to follow the mode's selection.
  UpdateQualityList();
  // The range is set before the position, so that a rate such as 1024 already lies inside it.
  m_sliderBitRate.SetRange(0, kSliderMaxBitRate);
  m_sliderBitRate.SetPageSize(kSliderStep);
  m_sliderBitRate.SetLineSize(kSliderStep);
  m_sliderBitRate.SetPos(v.BitRate);
  ShowBitRateLabel();
  const int rateRow = PrefixRow(kFrameRateEntries, v.FrameRate);
  m_cmbFrameRate.SetCurSel(rateRow < 0 ? kDefaultFrameRateRow : rateRow);
  // The two flags are set before RestoreChecks, which copies them to the check boxes.
  m_bDeinterlace = v.EnableAvertInterleaved != 0;
  m_bDenoise = v.VideoDeNoise != 0;
  SelectRow(m_cmbNetType, v.NetType);
  m_cmbQuality.SetCurSel(RowOfQuality(v.VideoQuality));
  RestoreChecks();
}

// The members hold the state last shown, read by ReadParams or taken during a slider move; the
// dialog's Cancel returns the boxes to it.
void CDlgVideoConfigRemote::RestoreChecks() {
  CheckDlgButton(this, IDC_VIDEO_DENOISE, m_bDenoise ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(this, IDC_VIDEO_DEINTERLACE, m_bDeinterlace ? BST_CHECKED : BST_UNCHECKED);
}

// Quality can be chosen only with the first mode row. Hiding the list keeps its selection, which
// ReadParams still sends.
void CDlgVideoConfigRemote::UpdateQualityList() { m_cmbQuality.ShowWindow(m_cmbMode.GetCurSel() == 0 ? SW_SHOW : SW_HIDE); }

void CDlgVideoConfigRemote::ShowBitRateLabel() {
  const std::string text = std::to_string(m_sliderBitRate.GetPos()) + "Kbps";
  if (CWnd* label = GetDlgItem(IDC_REMOTE_BITRATE_LABEL)) {
    label->SetWindowText(text.c_str());
    CRect rc;
    label->GetWindowRect(&rc);
    // InvalidateRect needs page coordinates, while GetWindowRect gives screen ones. Erasing the
    // page under the label clears the old text before the new one is drawn.
    ScreenToClient(&rc);
    InvalidateRect(&rc, TRUE);
  }
}

void CDlgVideoConfigRemote::OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
  // The base class handles the scroll first; the label is then written from the slider's position.
  CRemotePage::OnHScroll(code, pos, bar);
  m_bDenoise = IsDlgButtonChecked(this, IDC_VIDEO_DENOISE) ? 1 : 0;
  m_bDeinterlace = IsDlgButtonChecked(this, IDC_VIDEO_DEINTERLACE) ? 1 : 0;
  ShowBitRateLabel();
}

void CDlgVideoConfigRemote::ReadParams(TerminalSettings& out) {
  m_bDenoise = IsDlgButtonChecked(this, IDC_VIDEO_DENOISE) ? 1 : 0;
  m_bDeinterlace = IsDlgButtonChecked(this, IDC_VIDEO_DEINTERLACE) ? 1 : 0;
  out.VideoCaptureDev = m_cmbDevice.GetCurSel();
  out.VideoEncoder = m_cmbEncoder.GetCurSel();
  out.VideoEncodeMode = m_cmbMode.GetCurSel();
  out.VideoInput = m_cmbInput.GetCurSel();
  out.VideoWidth = m_shown.VideoWidth;
  out.VideoHeight = m_shown.VideoHeight;
  if (m_cmbSize.GetCurSel() >= 0) {
    const uintptr_t data = m_cmbSize.GetItemData(m_cmbSize.GetCurSel());
    // Unpacks the row's value: 6400480 gives width 640 and, below, height 480.
    out.VideoWidth = static_cast<int>(data / kSizeFactor);
    out.VideoHeight = static_cast<int>(data % kSizeFactor);
  }
  out.BitRate = m_sliderBitRate.GetPos();
  out.VideoDeNoise = m_bDenoise;
  out.EnableAvertInterleaved = m_bDeinterlace;
  out.VideoQuality = static_cast<WORD>(QualityOfRow(m_cmbQuality.GetCurSel()));
  // The rate is the number at the head of the entry's text, not the row; the quality is likewise
  // converted from its row.
  out.FrameRate = static_cast<WORD>(LeadingNumber(SelectedText(m_cmbFrameRate)));
  out.NetType = static_cast<WORD>(m_cmbNetType.GetCurSel());
}

// Starts the camera from the stored settings, so ApplyParams stores the new values first. Quality
// and denoising are set before the start; input, bandwidth and deinterlacing follow only once the
// camera runs.
BOOL CDlgVideoConfigRemote::StartCapture() {
  TerminalSettings& s = m_ctx.settings;
  SettingsDevices& d = m_ctx.devices;
  // The old camera's inputs are removed before the start. The list stays empty and disabled when
  // the start fails or the new camera names no inputs.
  if (m_hWnd) {
    m_cmbInput.EnableWindow(FALSE);
    m_cmbInput.ResetContent();
  }
  if (d.ImageQuality) d.ImageQuality(static_cast<short>(s.VideoQuality));
  if (d.EnableDeNoise) d.EnableDeNoise(s.VideoDeNoise);
  if (!d.StartCapture ||
      !d.StartCapture(s.VideoCaptureDev, s.VideoEncoder, s.VideoEncodeMode, s.BitRate, s.FrameRate, s.VideoWidth,
                      s.VideoHeight)) {
    if (m_ctx.log) m_ctx.log->Log(1, "camera %d did not start for the chair's settings\n", s.VideoCaptureDev);
    ShowSettingsNotice(m_ctx, IDS_VIDEO_CAPTURE_FAILED);
    return FALSE;
  }
  const std::vector<std::string> inputs = d.GetVideoSource ? d.GetVideoSource() : std::vector<std::string>{};
  if (!inputs.empty()) {
    // An input kept from another camera may not exist here: with 2 inputs a stored 5 becomes 0.
    if (s.VideoInput < 0 || s.VideoInput >= static_cast<int>(inputs.size())) s.VideoInput = 0;
    if (m_hWnd) {
      for (const std::string& name : inputs) m_cmbInput.AddString(name.c_str());
      m_cmbInput.EnableWindow(TRUE);
      m_cmbInput.SetCurSel(s.VideoInput);
    }
    if (d.SetVideoSourceIndex) d.SetVideoSourceIndex(s.VideoInput);
  }
  if (d.SetNetBandWidth) d.SetNetBandWidth(s.NetType);
  if (d.EnableAvertInterleaved) d.EnableAvertInterleaved(s.EnableAvertInterleaved);
  return TRUE;
}

void CDlgVideoConfigRemote::ApplyParams(const TerminalSettings& v) {
  TerminalSettings& s = m_ctx.settings;
  CSettingsEdit edit(s);  // the chair's
  SettingsDevices& d = m_ctx.devices;
  // Without a restart the flag keeps the member table's value, so the later report sees no change
  // in video.
  m_bCaptureOk = m_ctx.members.HasVideo(m_ctx.login.ownUserId);
  // Only a change in these values restarts the camera. Bit rate, input and the two picture flags
  // have calls of their own below and leave the stream running.
  if (v.VideoCaptureDev != s.VideoCaptureDev || v.VideoWidth != s.VideoWidth || v.VideoHeight != s.VideoHeight ||
      v.VideoEncoder != s.VideoEncoder || v.VideoEncodeMode != s.VideoEncodeMode || v.FrameRate != s.FrameRate ||
      v.VideoQuality != s.VideoQuality) {
    s.VideoCaptureDev = v.VideoCaptureDev;
    s.VideoWidth = v.VideoWidth;
    s.VideoHeight = v.VideoHeight;
    s.VideoEncoder = v.VideoEncoder;
    s.VideoEncodeMode = v.VideoEncodeMode;
    s.FrameRate = v.FrameRate;
    s.VideoQuality = v.VideoQuality;
    m_bCaptureOk = StartCapture();
    // The local picture follows the start result: a failed start hides it, and the left panel is
    // laid out after that.
    m_ctx.panes.SetLocalVideoShown(m_bCaptureOk);
    m_ctx.panes.RelayoutLeftPanel();
  }
  // Compared after the restart, because StartCapture may have reset the stored input to 0. A
  // kNoRow input is stored but not sent to the device.
  if (v.VideoInput != s.VideoInput) {
    s.VideoInput = v.VideoInput;
    if (static_cast<DWORD>(s.VideoInput) != kNoRow && d.SetVideoSourceIndex) d.SetVideoSourceIndex(s.VideoInput);
  }
  // Both flags go to the device without a comparison: a restart above still used the old ones.
  s.EnableAvertInterleaved = v.EnableAvertInterleaved;
  s.VideoDeNoise = v.VideoDeNoise;
  if (d.EnableAvertInterleaved) d.EnableAvertInterleaved(s.EnableAvertInterleaved);
  if (d.EnableDeNoise) d.EnableDeNoise(s.VideoDeNoise);
  // A restart above also used the old bit rate, so a new one is sent here in either case.
  if (v.BitRate != s.BitRate) {
    s.BitRate = v.BitRate;
    if (d.SetBitRate) d.SetBitRate(s.BitRate);
  }
  // The network type is stored only while the camera works; otherwise the old one stays and a
  // later apply finds the difference again.
  if (m_bCaptureOk && v.NetType != s.NetType) {
    s.NetType = v.NetType;
    if (d.SetNetBandWidth) d.SetNetBandWidth(s.NetType);
  }
}

BOOL CDlgVideoConfigRemote::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(static_cast<DWORD>(wParam)), code = HIWORD(static_cast<DWORD>(wParam));
  if (code == CBN_SELCHANGE && id == IDC_VIDEO_MODE) {
    UpdateQualityList();
    return TRUE;
  }
  return CRemotePage::OnCommand(wParam, lParam);
}
