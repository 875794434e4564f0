/*
 * Shows the audio settings in a dialog and carries them to the audio devices. LoadFromSettings
 * fills the controls from the shared settings; Apply goes the other way and touches only what
 * differs, while ApplyAll sends the stored values without looking at the controls. The device
 * functions are optional, and each is tested before it is called here. OK and Cancel hide the
 * window instead of destroying it, so its controls keep their contents between showings.
 */
#include "audio_config_dlg.h"

#include "device_starts.h"
#include "settings_controls.h"
#include "settings_devices.h"
#include "settings_edits.h"
#include "settings_ids.h"
#include "settings_lists.h"
#include "terminal_config.h"

CDlgAudioConfig::CDlgAudioConfig(SettingsContext& ctx)
    : CSkinDialog(IDD_AUDIO_CONFIG, "CDlgAudioConfig", nullptr), m_ctx(ctx) {
  RegisterSettingsResources();
}

CDlgAudioConfig::~CDlgAudioConfig() {
  // The window goes while the control members subclassed onto its items still exist; they are
  // destroyed after this body.
  if (m_hWnd) DestroyWindow();
}

BOOL CDlgAudioConfig::Create(CWnd* parent) { return CSkinDialog::Create(IDD_AUDIO_CONFIG, parent); }

BOOL CDlgAudioConfig::OnInitDialog() {
  CSkinDialog::OnInitDialog();
  m_btnOK.SubclassDlgItem(IDOK, this);
  m_btnCancel.SubclassDlgItem(IDCANCEL, this);
  m_cmbCapture.SubclassDlgItem(IDC_AUDIO_CAPTURE, this);
  m_cmbPlay.SubclassDlgItem(IDC_AUDIO_PLAY, this);
  m_cmbFormat.SubclassDlgItem(IDC_AUDIO_FORMAT, this);
  m_cmbAgc.SubclassDlgItem(IDC_AGC_LEVEL, this);
  m_cmbDenoise.SubclassDlgItem(IDC_DENOISE_LEVEL, this);
  m_sliderFec.SubclassDlgItem(IDC_FEC_SLIDER, this);
  m_groupFec.SubclassDlgItem(IDC_FEC_GROUP, this);
  // A count of 4 gives slider positions 0 to 3; a missing or failing call gives the single
  // position 0. The range and the level lists must be ready before LoadFromSettings selects in
  // them.
  int levels = 0;
  if (!m_ctx.devices.GetProcesserParam || !m_ctx.devices.GetProcesserParam(PROCESSER_FEC_COUNT, levels)) levels = 0;
  m_sliderFec.SetRange(0, levels > 0 ? levels - 1 : 0);
  FillList(m_cmbAgc, LevelEntries());
  FillList(m_cmbDenoise, LevelEntries());
  LoadFromSettings();
  return TRUE;
}

// Sets both radio buttons and enables the slider with its labels only in manual mode. It changes
// the view alone; the settings follow in Apply.
void CDlgAudioConfig::ShowFecMode(BOOL automatic) {
  CheckDlgButton(this, IDC_FEC_AUTO, automatic ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(this, IDC_FEC_MANUAL, automatic ? BST_UNCHECKED : BST_CHECKED);
  for (UINT id : {IDC_FEC_SLIDER, IDC_FEC_LOW_LABEL, IDC_FEC_HIGH_LABEL})
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(!automatic);
}

void CDlgAudioConfig::LoadFromSettings() {
  if (!m_hWnd) return;
  TerminalSettings& s = m_ctx.settings;
  SettingsDevices& d = m_ctx.devices;
  CheckDlgButton(this, IDC_ASC, s.ASC ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(this, IDC_PLAY_LOCAL, s.PlayLocal ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(this, IDC_AEC, s.AEC ? BST_CHECKED : BST_UNCHECKED);
  m_cmbDenoise.SetCurSel(s.Denoise);
  m_cmbAgc.SetCurSel(s.AGC);
  // In automatic mode the stored level is refreshed from the device, so the slider shows the level
  // in use and Apply does not take it for a user's change. If the call fails, the stored level
  // stands.
  if (s.AutoFEC) {
    int level = 0;
    if (d.GetProcesserParam && d.GetProcesserParam(PROCESSER_FEC_TYPE, level)) s.FECType = level;
  }
  m_sliderFec.SetPos(s.FECType);
  ShowFecMode(s.AutoFEC != 0);

  struct Device {
    CComboBox& list;
    // A reference into the settings: the fallback below writes through it.
    int& stored;
    int count;
    std::function<BOOL(int, std::string&)> name;
  };
  // Only the low byte is the count: 0x0103 would give 3 formats.
  const int formats = d.GetEncodeFormatCount ? (d.GetEncodeFormatCount() & 0xFF) : 0;
  std::function<BOOL(int, std::string&)> formatName;
  // Brings the three-argument call into the shape of the device name functions; the format's code
  // is dropped.
  if (d.GetEncodeFormatName)
    formatName = [&d](int i, std::string& name) {
      BYTE code = 0;
      return d.GetEncodeFormatName(i, code, name);
    };
  Device lists[] = {
      {m_cmbPlay, s.AudioPlay, d.GetPlayDevicesCount ? d.GetPlayDevicesCount() : 0, d.GetPlayDeviceName},
      {m_cmbCapture, s.AudioCapture, d.GetCapDevicesCount ? d.GetCapDevicesCount() : 0, d.GetCapDeviceName},
      {m_cmbFormat, s.AudioFormat, formats, formatName},
  };
  for (Device& l : lists) {
    FillIndexedList(l.list, l.count, l.name);
    // When the stored value is not in the list, the first row is selected and its item data
    // stored, so settings and display agree. An empty list leaves the stored value alone and has
    // no selection, which Apply refuses.
    if (!SelectItemData(l.list, static_cast<uintptr_t>(l.stored)) && l.list.GetCount() > 0) {
      l.list.SetCurSel(0);
      l.stored = static_cast<int>(l.list.GetItemData(0));
    }
  }
}

BOOL CDlgAudioConfig::Apply() {
  TerminalSettings& s = m_ctx.settings;
  CSettingsEdit edit(s);
  SettingsDevices& d = m_ctx.devices;
  const int playRow = m_cmbPlay.GetCurSel(), captureRow = m_cmbCapture.GetCurSel(), formatRow = m_cmbFormat.GetCurSel();
  // All three selections are checked before the first setting is written, so a refusal changes
  // neither settings nor devices.
  if (playRow < 0) {
    m_ctx.panes.ShowNotice("没有选择音频播放设备", kSettingsNoticeMs);
    return FALSE;
  }
  if (captureRow < 0) {
    m_ctx.panes.ShowNotice("没有选择音频采集设备", kSettingsNoticeMs);
    return FALSE;
  }
  if (formatRow < 0) {
    m_ctx.panes.ShowNotice("没有选择音频编解码器", kSettingsNoticeMs);
    return FALSE;
  }
  // The settings hold the row's item data, not its position in the list.
  const int play = static_cast<int>(m_cmbPlay.GetItemData(playRow));
  const int capture = static_cast<int>(m_cmbCapture.GetItemData(captureRow));
  const int format = static_cast<int>(m_cmbFormat.GetItemData(formatRow));
  // No selection (-1) counts as level 0.
  const int denoise = m_cmbDenoise.GetCurSel() > 0 ? m_cmbDenoise.GetCurSel() : 0;
  const int agc = m_cmbAgc.GetCurSel() > 0 ? m_cmbAgc.GetCurSel() : 0;
  const int playLocal = IsDlgButtonChecked(this, IDC_PLAY_LOCAL) ? 1 : 0;
  const int asc = IsDlgButtonChecked(this, IDC_ASC) ? 1 : 0;
  const int aec = IsDlgButtonChecked(this, IDC_AEC) ? 1 : 0;
  const int autoFec = IsDlgButtonChecked(this, IDC_FEC_AUTO) ? 1 : 0;
  const int fecType = m_sliderFec.GetPos();

  // The new value is stored before the restart, which receives only the context.
  if (play != s.AudioPlay) {
    s.AudioPlay = play;
    RestartAudioPlay(m_ctx);
  }
  // Device and format share one capture restart, so changing both restarts once. m_bAudioOk keeps
  // the result of capture, not of playback.
  if (capture != s.AudioCapture || format != s.AudioFormat) {
    s.AudioCapture = capture;
    s.AudioFormat = format;
    m_bAudioOk = RestartAudioCapture(m_ctx);
  }
  if (denoise != s.Denoise) {
    s.Denoise = denoise;
    if (d.SetProcesserParam) d.SetProcesserParam(PROCESSER_DENOISE, denoise);
  }
  if (playLocal != s.PlayLocal) {
    s.PlayLocal = playLocal;
    if (d.SetPlayLocal) d.SetPlayLocal(playLocal);
  }
  // A change of either value sends both, the mode first: going from automatic to manual at level 2
  // calls AutoSetFEC(0), then sets level 2.
  if (fecType != s.FECType || autoFec != s.AutoFEC) {
    s.FECType = fecType;
    s.AutoFEC = autoFec;
    if (d.AutoSetFEC) d.AutoSetFEC(autoFec);
    if (d.SetProcesserParam) d.SetProcesserParam(PROCESSER_FEC_TYPE, fecType);
  }
  if (asc != s.ASC) {
    s.ASC = asc;
    if (d.SetProcesserParam) d.SetProcesserParam(PROCESSER_SILENCE, asc);
  }
  if (aec != s.AEC) {
    s.AEC = aec;
    if (d.SetAEC) d.SetAEC(aec);
  }
  if (agc != s.AGC) {
    s.AGC = agc;
    if (d.SetProcesserParam) d.SetProcesserParam(PROCESSER_AGC, agc);
  }
  return TRUE;
}

// Compares nothing, so it also brings devices into line that were never given these values. The
// controls are not read, so edits not yet applied have no effect.
void CDlgAudioConfig::ApplyAll() {
  TerminalSettings& s = m_ctx.settings;
  SettingsDevices& d = m_ctx.devices;
  m_bAudioOk = RestartAudioCapture(m_ctx);
  if (d.SetAEC) d.SetAEC(s.AEC);
  if (d.SetVolumeControl) d.SetVolumeControl(0);
  if (d.SetProcesserParam) {
    d.SetProcesserParam(PROCESSER_DENOISE, s.Denoise);
    d.SetProcesserParam(PROCESSER_SILENCE, s.ASC);
    d.SetProcesserParam(PROCESSER_AGC, s.AGC);
  }
  if (d.AutoSetFEC) d.AutoSetFEC(s.AutoFEC);
  if (d.SetProcesserParam) d.SetProcesserParam(PROCESSER_FEC_TYPE, s.FECType);
  RestartAudioPlay(m_ctx);
  if (d.SetPlayLocal) d.SetPlayLocal(s.PlayLocal);
}

// After a refusal the dialog stays open, so the user can choose the missing device.
void CDlgAudioConfig::OnOK() {
  if (Apply()) ShowWindow(SW_HIDE);
}

// Edits stay in the controls, unapplied, until LoadFromSettings fills them again.
void CDlgAudioConfig::OnCancel() { ShowWindow(SW_HIDE); }

BOOL CDlgAudioConfig::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(static_cast<DWORD>(wParam)), code = HIWORD(static_cast<DWORD>(wParam));
  if (code == BN_CLICKED && (id == IDC_FEC_AUTO || id == IDC_FEC_MANUAL)) {
    ShowFecMode(id == IDC_FEC_AUTO);
    return TRUE;
  }
  return CSkinDialog::OnCommand(wParam, lParam);
}
