/*
 * Runs the local video settings dialog and starts the camera from the stored settings.
 * LoadFromSettings puts the settings into the controls and corrects values that fit no row; Apply
 * takes the controls back, restarting the capture only when something it depends on changed.
 * StartAndReport wraps each start and updates the left panel, and ReportIfChanged tells the
 * channel when the camera state or device differs from the member table. Several methods also work
 * without a window, then using the settings and device functions instead of the lists. OK and
 * Cancel hide the window, so its controls live on.
 */
#include "video_config_dlg.h"

#include <algorithm>
#include <string>

#include "camera_types.h"
#include "device_starts.h"
#include "log_writer.h"
#include "login_info.h"
#include "member_table.h"
#include "remote_records.h"
#include "settings_controls.h"
#include "settings_devices.h"
#include "settings_edits.h"
#include "settings_ids.h"
#include "settings_lists.h"
#include "terminal_config.h"

namespace {

// For example, 640 x 480 becomes 6400480; dividing gives 640 and the remainder 480. This works
// only while the height stays below 10000, which FillSizes checks.
constexpr DWORD kSizeFactor = 10000;  // a size's item data: width * 10000 + height
constexpr int kMinRollTime = 1, kMaxRollTime = 3600;

// The list rows and the search for the stored size both use this text, so its format may only
// change for both together.
std::string SizeText(long long width, long long height) {
  return std::to_string(width) + " * " + std::to_string(height);
}

}  // namespace

CDlgVideoConfig::CDlgVideoConfig(SettingsContext& ctx)
    : CSkinDialog(IDD_VIDEO_CONFIG, "CDlgVideoConfig", nullptr), m_ctx(ctx) {
  // The template must be registered before Create looks it up by its id.
  RegisterSettingsResources();
}

CDlgVideoConfig::~CDlgVideoConfig() {
  // The window goes while the control members attached to it still exist; they are destroyed only
  // after this body.
  if (m_hWnd) DestroyWindow();
}

BOOL CDlgVideoConfig::Create(CWnd* parent) { return CSkinDialog::Create(IDD_VIDEO_CONFIG, parent); }

BOOL CDlgVideoConfig::OnInitDialog() {
  CSkinDialog::OnInitDialog();
  m_btnOK.SubclassDlgItem(IDOK, this);
  m_btnCancel.SubclassDlgItem(IDCANCEL, this);
  m_btnProperties.SubclassDlgItem(IDC_VIDEO_PROPERTIES, this);
  struct Bind {
    CCJFlatComboBox& box;
    UINT id;
  } binds[] = {{m_cmbDevice, IDC_VIDEO_DEVICE},       {m_cmbInput, IDC_VIDEO_INPUT},
               {m_cmbSize, IDC_VIDEO_SIZE},           {m_cmbEncoder, IDC_VIDEO_ENCODER},
               {m_cmbMode, IDC_VIDEO_MODE},           {m_cmbQuality, IDC_VIDEO_QUALITY},
               {m_cmbBitRate, IDC_VIDEO_BITRATE},     {m_cmbFrameRate, IDC_VIDEO_FRAMERATE},
               {m_cmbScale, IDC_VIDEO_SCALE},         {m_cmbNetType, IDC_VIDEO_NETTYPE},
               {m_cmbCameraType, IDC_CAMERA_TYPE},    {m_cmbPort, IDC_CAMERA_PORT},
               {m_cmbBaud, IDC_CAMERA_BAUD}};
  for (Bind& b : binds) b.box.SubclassDlgItem(b.id, this);
  m_editRollTime.SubclassDlgItem(IDC_ROLL_TIME, this);
  FillList(m_cmbBitRate, kBitRateEntries);
  m_cmbMode.ResetContent();
  // The item data equals the row, and the rest of the dialog uses the row itself as the encode
  // mode: 0 for constant quality, 1 for constant bit rate. The order of these two lines therefore
  // matters.
  m_cmbMode.SetItemData(m_cmbMode.AddString(LoadStringResource(IDS_MODE_CONSTANT_QUALITY)), 0);
  m_cmbMode.SetItemData(m_cmbMode.AddString(LoadStringResource(IDS_MODE_CONSTANT_BITRATE)), 1);
  FillList(m_cmbScale, kScaleEntries);
  FillList(m_cmbNetType, kNetTypeEntries);
  FillList(m_cmbFrameRate, kFrameRateEntries);
  // Comes last because it selects rows in the lists filled above.
  LoadFromSettings();
  return TRUE;
}

// Can be called again at any time to refresh the dialog, and does nothing without a window. It
// also writes to the settings: a zero bit rate and an unusable device, encoder, mode, port or
// camera type are replaced by defaults.
void CDlgVideoConfig::LoadFromSettings() {
  if (!m_hWnd) return;
  TerminalSettings& s = m_ctx.settings;
  SettingsDevices& d = m_ctx.devices;
  // 1. The bit rate.
  if (s.BitRate == 0) s.BitRate = 128;
  m_cmbBitRate.SetWindowText(std::to_string(s.BitRate).c_str());
  // 2. Devices, encoders, mode.
  FillList(m_cmbDevice, d.EnumDevices ? d.EnumDevices() : std::vector<std::string>{});
  FillList(m_cmbEncoder, d.EnumEncoders ? d.EnumEncoders() : std::vector<std::string>{});
  struct Stored {
    CComboBox& list;
    int& value;
  } stored[] = {{m_cmbDevice, s.VideoCaptureDev}, {m_cmbEncoder, s.VideoEncoder}, {m_cmbMode, s.VideoEncodeMode}};
  // A stored index outside its list becomes row 0: with two cameras, 2 turns into 0. When the list
  // is empty the stored value stays, so a missing camera does not erase the choice.
  for (Stored& st : stored) {
    if (st.value >= 0 && st.value < st.list.GetCount()) {
      st.list.SetCurSel(st.value);
    } else if (st.list.GetCount() > 0) {
      st.list.SetCurSel(0);
      st.value = 0;
    }
  }
  // 3. Inputs: only when the running capture has some.
  m_cmbInput.EnableWindow(m_cmbInput.GetCount() > 0);
  // 4. The filters.
  m_bDeGibbs = s.DeGibbs != 0;
  m_bDeinterlace = s.EnableAvertInterleaved != 0;
  m_bDeNoise = s.VideoDeNoise != 0;
  CheckDlgButton(this, IDC_VIDEO_DEGIBBS, m_bDeGibbs ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(this, IDC_VIDEO_DEINTERLACE, m_bDeinterlace ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(this, IDC_VIDEO_DENOISE, m_bDeNoise ? BST_CHECKED : BST_UNCHECKED);
  // 5. Sizes.
  FillSizes();
  // 6. Frame rate.
  const int rateRow = PrefixRow(kFrameRateEntries, s.FrameRate);
  // Only the display falls back to 12 here. The stored rate stays, so Apply sees a difference and
  // restarts the capture with the rate shown.
  m_cmbFrameRate.SetCurSel(rateRow < 0 ? kDefaultFrameRateRow : rateRow);
  // 7. Quality.
  FillList(m_cmbQuality, kQualityEntries);
  m_cmbQuality.SetCurSel(RowOfQuality(s.VideoQuality));
  // Mode 1 is constant bit rate, where a quality level cannot be chosen.
  m_cmbQuality.EnableWindow(s.VideoEncodeMode != 1);
  // 8. Display ratio.
  m_cmbScale.SetCurSel(s.ShowScale <= 2 ? s.ShowScale : 0);
  // 9. Port.
  FillList(m_cmbPort, kPortEntries);
  // Ports are stored from 1 and rows count from 0, so port 3 selects row 2, "COM3:".
  if (s.VideoControlPort < 1 || s.VideoControlPort > 4) s.VideoControlPort = 1;
  m_cmbPort.SetCurSel(s.VideoControlPort - 1);
  // 10. Camera type.
  m_cmbCameraType.ResetContent();
  for (const CameraTypeEntry& e : CameraTypeTable) m_cmbCameraType.AddString(e.name);
  if (s.CameraType < 0 || s.CameraType >= kCameraTypeCount) s.CameraType = 0;
  m_cmbCameraType.SetCurSel(s.CameraType);
  // 11. Baud rate.
  FillList(m_cmbBaud, kBaudEntries);
  const int baudRow = PrefixRow(kBaudEntries, s.VideoControlBaud);
  m_cmbBaud.SetCurSel(baudRow < 0 ? kDefaultBaudRow : baudRow);
  // 12. Network type and polling time.
  m_cmbNetType.SetCurSel(s.NetType);
  m_editRollTime.SetWindowText(std::to_string(s.RollTime).c_str());
}

// Lists the sizes of the stored device, not of the one currently picked in the device list, and
// settles which size the next start uses.
void CDlgVideoConfig::FillSizes() {
  TerminalSettings& s = m_ctx.settings;
  SettingsDevices& d = m_ctx.devices;
  m_cmbSize.ResetContent();
  const unsigned count = d.GetVideoSizesCount ? d.GetVideoSizesCount(static_cast<unsigned short>(s.VideoCaptureDev)) : 0;
  for (unsigned i = 0; i < count && d.GetVideoSize; ++i) {
    DWORD width = 0, height = 0;
    // The first size that is too wide ends the list, so a narrower one after it is not shown
    // either.
    if (!d.GetVideoSize(i, width, height) || width > static_cast<DWORD>(kMaxListedWidth) || height >= kSizeFactor)
      break;
    const int row = m_cmbSize.AddString(SizeText(width, height).c_str());
    m_cmbSize.SetItemData(row, width * kSizeFactor + height);
  }
  if (m_cmbSize.GetCount() > 0) {
    const int row = FindPrefix(m_cmbSize, SizeText(s.VideoWidth, s.VideoHeight).c_str());
    const std::pair<DWORD, DWORD> stored{static_cast<DWORD>(s.VideoWidth), static_cast<DWORD>(s.VideoHeight)};
    const auto offered = OfferedSizes(d, s.VideoCaptureDev);
    if (row >= 0) {
      m_cmbSize.SetCurSel(row);
    } else if (std::find(offered.begin(), offered.end(), stored) != offered.end()) {
      // A size the device offers beyond the listed ones (the chair's 704 x 576, set from the
      // remote settings) stays: no row shows it, and OK keeps it unless another row is chosen.
      m_cmbSize.SetCurSel(-1);
    } else {
      // The device offers no such size, so its first listed one replaces the stored size.
      const uintptr_t data = m_cmbSize.GetItemData(0);
      s.VideoWidth = static_cast<int>(data / kSizeFactor);
      s.VideoHeight = static_cast<int>(data % kSizeFactor);
      m_cmbSize.SetCurSel(0);
    }
  }
  // StartCapture takes its size from these two members while the window exists.
  m_nWidth = s.VideoWidth;
  m_nHeight = s.VideoHeight;
}

// Starts the camera with the stored settings and returns whether it runs. With a window the input
// list is emptied first, so after a failed start it stays empty and disabled. Without one the size
// comes straight from the settings.
BOOL CDlgVideoConfig::StartCapture() {
  TerminalSettings& s = m_ctx.settings;
  SettingsDevices& d = m_ctx.devices;
  if (m_hWnd) {
    m_cmbInput.EnableWindow(FALSE);
    m_cmbInput.ResetContent();
  } else {
    m_nWidth = s.VideoWidth;
    m_nHeight = s.VideoHeight;
  }
  // An absent or unlisted frame rate starts the camera at the rate the dialog lists for it.
  s.FrameRate = static_cast<WORD>(ListedFrameRate(s.FrameRate));
  // Quality and display ratio are handed over before the start, whether or not it then succeeds.
  if (d.ImageQuality) d.ImageQuality(static_cast<short>(s.VideoQuality));
  if (d.ShowScale) d.ShowScale(static_cast<short>(s.ShowScale));
  // A device table without this function counts as a failed start, with the same notice.
  if (!d.StartCapture ||
      !d.StartCapture(s.VideoCaptureDev, s.VideoEncoder, s.VideoEncodeMode, s.BitRate, s.FrameRate, m_nWidth,
                      m_nHeight)) {
    if (m_ctx.log) m_ctx.log->Log(1, "camera %d did not start at %d x %d\n", s.VideoCaptureDev, m_nWidth, m_nHeight);
    ShowSettingsNotice(m_ctx, IDS_VIDEO_CAPTURE_FAILED);
    return FALSE;
  }
  const std::vector<std::string> inputs = d.GetVideoSource ? d.GetVideoSource() : std::vector<std::string>{};
  if (!inputs.empty()) {
    // The inputs belong to the capture just started, so an index kept from another camera may be
    // too high and falls back to 0.
    if (s.VideoInput < 0 || s.VideoInput >= static_cast<int>(inputs.size())) s.VideoInput = 0;
    if (m_hWnd) {
      FillList(m_cmbInput, inputs);
      m_cmbInput.EnableWindow(TRUE);
      m_cmbInput.SetCurSel(s.VideoInput);
    }
    if (d.SetVideoSourceIndex) d.SetVideoSourceIndex(s.VideoInput);
  }
  if (d.EnableAvertInterleaved) d.EnableAvertInterleaved(s.EnableAvertInterleaved);
  if (d.SetNetBandWidth) d.SetNetBandWidth(s.NetType);
  return TRUE;
}

// Keeps the result in m_bCaptureOk, which ReportIfChanged later compares with the member table.
// The panel is laid out again after a failed start too, since the local video then disappears.
void CDlgVideoConfig::StartAndReport() {
  m_bCaptureOk = StartCapture();
  m_ctx.panes.SetLocalVideoShown(m_bCaptureOk);
  m_ctx.panes.RelayoutLeftPanel();
}

int CDlgVideoConfig::GetDeviceCount() const {
  // With a window this is the count from the last time the list was filled; without one the
  // devices are enumerated on each call.
  if (m_hWnd) return m_cmbDevice.GetCount();
  return m_ctx.devices.EnumDevices ? static_cast<int>(m_ctx.devices.EnumDevices().size()) : 0;
}

int CDlgVideoConfig::GetSelectedDevice() const {
  return m_hWnd ? m_cmbDevice.GetCurSel() : m_ctx.settings.VideoCaptureDev;
}

// Switches to another camera by index. FALSE means an unknown index or the camera already set;
// TRUE means the switch was made, even if the new camera did not start, which m_bCaptureOk tells.
BOOL CDlgVideoConfig::SelectDevice(BYTE index) {
  if (index >= GetDeviceCount() || index == m_ctx.settings.VideoCaptureDev) return FALSE;
  CSettingsEdit edit(m_ctx.settings);  // the chair's switch of the camera
  m_ctx.settings.VideoCaptureDev = index;
  StartAndReport();
  if (m_hWnd) m_cmbDevice.SetCurSel(index);
  return TRUE;
}

// Shows the inputs of the device picked in the list before it is started, which is why they come
// from its pins and not from the running capture. With no device picked the list ends up empty and
// disabled.
void CDlgVideoConfig::RefillInputsFromPins() {
  SettingsDevices& d = m_ctx.devices;
  m_cmbInput.ResetContent();
  const int device = m_cmbDevice.GetCurSel();
  const unsigned count = (device >= 0 && d.GetPinsCount) ? d.GetPinsCount(static_cast<unsigned short>(device)) : 0;
  for (unsigned i = 0; i < count && d.GetPinsName; ++i) {
    std::string name;
    if (d.GetPinsName(i, name)) m_cmbInput.AddString(name.c_str());
  }
  m_cmbInput.EnableWindow(m_cmbInput.GetCount() > 0);
  const int input = m_ctx.settings.VideoInput;
  if (m_cmbInput.GetCount() > 0) m_cmbInput.SetCurSel(input >= 0 && input < m_cmbInput.GetCount() ? input : 0);
}

// Takes the controls into the settings and the devices. The device and the bit rate are checked
// first, so a refused input returns FALSE before any setting has been written.
BOOL CDlgVideoConfig::Apply() {
  TerminalSettings& s = m_ctx.settings;
  CSettingsEdit edit(s);
  SettingsDevices& d = m_ctx.devices;
  // Begins with the state the member table knows; a restart below overwrites it. Without a restart
  // there is then no change of the video state to report.
  m_bCaptureOk = m_ctx.members.HasVideo(m_ctx.login.ownUserId);
  const int device = m_cmbDevice.GetCurSel();
  if (device < 0) {
    m_ctx.panes.ShowNotice("没有选择采集设备", kSettingsNoticeMs);
    return FALSE;
  }
  const long long bitRate = LeadingNumber(m_cmbBitRate.GetWindowText().GetString());
  if (bitRate < kMinBitRate || bitRate > kMaxBitRate) {
    m_ctx.panes.ShowNotice("码流超过范围，正确范围为：30~2048kbps", kSettingsNoticeMs);
    return FALSE;
  }
  // A list without a selection returns -1, which must not reach the settings as an index.
  auto rowOrZero = [](const CComboBox& list) { return list.GetCurSel() > 0 ? list.GetCurSel() : 0; };
  const int encoder = rowOrZero(m_cmbEncoder);
  const int mode = rowOrZero(m_cmbMode);
  const int input = rowOrZero(m_cmbInput);
  // The stored size stays when no row is selected, as for a 704 x 576 that the list does not show.
  int width = s.VideoWidth, height = s.VideoHeight;
  if (m_cmbSize.GetCurSel() >= 0) {
    const uintptr_t data = m_cmbSize.GetItemData(m_cmbSize.GetCurSel());
    width = static_cast<int>(data / kSizeFactor);
    height = static_cast<int>(data % kSizeFactor);
  }
  const int frameRate = static_cast<int>(LeadingNumber(SelectedText(m_cmbFrameRate)));
  const int quality = QualityOfRow(m_cmbQuality.GetCurSel());

  // These seven values need a new start of the capture. If they are all unchanged, a different
  // input is switched on the running capture without interrupting it.
  if (device == s.VideoCaptureDev && width == s.VideoWidth && height == s.VideoHeight && encoder == s.VideoEncoder &&
      mode == s.VideoEncodeMode && quality == s.VideoQuality && frameRate == s.FrameRate) {
    if (m_cmbInput.GetCount() > 0 && input != s.VideoInput) {
      s.VideoInput = input;
      if (d.SetVideoSourceIndex) d.SetVideoSourceIndex(input);
    }
  } else {
    s.VideoCaptureDev = device;
    s.VideoWidth = m_nWidth = width;
    s.VideoHeight = m_nHeight = height;
    s.VideoEncoder = encoder;
    s.VideoEncodeMode = mode;
    s.VideoQuality = static_cast<WORD>(quality);
    s.FrameRate = static_cast<WORD>(frameRate);
    s.VideoInput = input;
    StartAndReport();
  }
  // A restart above still used the old bit rate, so the new one has to be set after it.
  if (bitRate != s.BitRate) {
    s.BitRate = static_cast<int>(bitRate);
    if (d.SetBitRate) d.SetBitRate(s.BitRate);
  }
  // Row 0 is port 1, the reverse of the step in LoadFromSettings.
  const int port = m_cmbPort.GetCurSel() + 1;
  const int baud = static_cast<int>(LeadingNumber(SelectedText(m_cmbBaud)));
  if (port != s.VideoControlPort || baud != s.VideoControlBaud) {
    s.VideoControlPort = port;
    s.VideoControlBaud = baud;
    m_ctx.panes.SetCameraPort(static_cast<DWORD>(port), static_cast<DWORD>(baud));
  }
  const int cameraType = m_cmbCameraType.GetCurSel();
  if (cameraType != s.CameraType) {
    s.CameraType = cameraType;
    m_ctx.panes.SetCameraType(cameraType);
  }
  s.ShowScale = static_cast<WORD>(rowOrZero(m_cmbScale));
  s.NetType = static_cast<WORD>(rowOrZero(m_cmbNetType));
  // A restart above ran with the previous network type, so the new one is passed on again, but
  // only to a capture that is running.
  if (m_bCaptureOk && d.SetNetBandWidth) d.SetNetBandWidth(s.NetType);
  const long long roll = LeadingNumber(m_editRollTime.GetWindowText().GetString());
  // A polling time outside 1 to 3600 is replaced without a notice: 0 and 3601 both become 10.
  s.RollTime = static_cast<WORD>(roll < kMinRollTime || roll > kMaxRollTime ? kDefaultRollTime : roll);
  return TRUE;
}

// Sends a report only if the video state or the device index differs from the member table, so
// pressing OK without a change sends nothing. The audio state is passed on as the table has it.
void CDlgVideoConfig::ReportIfChanged() {
  const DWORD own = m_ctx.login.ownUserId;
  const int selected = m_cmbDevice.GetCurSel();
  if (static_cast<BYTE>(m_bCaptureOk ? 1 : 0) == m_ctx.members.HasVideo(own) &&
      selected == m_ctx.members.GetVideoDeviceIndex(own))
    return;
  ReportOwnDevices(m_ctx, m_bCaptureOk ? 1 : 0, m_ctx.members.HasAudio(own), static_cast<BYTE>(GetDeviceCount()),
                   static_cast<BYTE>(selected));
}

void CDlgVideoConfig::OnOK() {
  // A refused value leaves the dialog open with the user's input still in it.
  if (!Apply()) return;
  ReportIfChanged();
  ShowWindow(SW_HIDE);
}

// Drops nothing that already took effect: the display ratio and the check boxes stay as they were
// set.
void CDlgVideoConfig::OnCancel() { ShowWindow(SW_HIDE); }

BOOL CDlgVideoConfig::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(static_cast<DWORD>(wParam)), code = HIWORD(static_cast<DWORD>(wParam));
  TerminalSettings& s = m_ctx.settings;
  SettingsDevices& d = m_ctx.devices;
  CSettingsEdit edit(s);  // the scale and the check boxes take effect at once
  if (code == CBN_SELCHANGE) {
    switch (id) {
      case IDC_VIDEO_DEVICE:
        // Only the input list follows the new choice here; the camera itself changes on OK.
        RefillInputsFromPins();
        return TRUE;
      case IDC_VIDEO_MODE:
        // Follows the row just picked, before the mode is stored.
        m_cmbQuality.EnableWindow(m_cmbMode.GetCurSel() != 1);
        return TRUE;
      case IDC_VIDEO_SCALE:
        s.ShowScale = static_cast<WORD>(m_cmbScale.GetCurSel() > 0 ? m_cmbScale.GetCurSel() : 0);
        if (d.ShowScale) d.ShowScale(static_cast<short>(s.ShowScale));
        return TRUE;
      default:
        break;
    }
  }
  if (code == BN_CLICKED) {
    // The check boxes toggle themselves before they notify, so this reads the new state, which is
    // then stored and passed to the engine at once.
    const int on = IsDlgButtonChecked(this, static_cast<int>(id)) ? 1 : 0;
    switch (id) {
      case IDC_VIDEO_DEGIBBS:
        m_bDeGibbs = s.DeGibbs = on;
        if (d.EnableDeGibbs) d.EnableDeGibbs(on);
        return TRUE;
      case IDC_VIDEO_DENOISE:
        m_bDeNoise = s.VideoDeNoise = on;
        if (d.EnableDeNoise) d.EnableDeNoise(on);
        return TRUE;
      case IDC_VIDEO_DEINTERLACE:
        m_bDeinterlace = s.EnableAvertInterleaved = on;
        if (d.EnableAvertInterleaved) d.EnableAvertInterleaved(on);
        return TRUE;
      case IDC_VIDEO_PROPERTIES:
        if (d.ShowPropertyPage) d.ShowPropertyPage(m_hWnd);
        return TRUE;
      default:
        break;
    }
  }
  // Whatever is not handled above, the OK and Cancel buttons among it, goes on to the base class.
  return CSkinDialog::OnCommand(wParam, lParam);
}
