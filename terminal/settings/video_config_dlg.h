// CDlgVideoConfig (template 539, "视频参数设置"): the local camera, video codec, picture settings,
// PTZ camera port and type, and the polling time. The main frame makes it once, hidden, and shows
// it from the menu. It also carries the camera (re)start of start-up (StartCapture,
// StartAndReport) and the device switch the chair and the member list ask for (SelectDevice);
// these work on the stored settings, with or without the dialog's window. UI thread only.
#pragma once
#include "flat_combo_box.h"
#include "settings_host.h"
#include "skin_button.h"
#include "skin_dialog.h"
#include "skin_plain_controls.h"

class CDlgVideoConfig : public CSkinDialog {
 public:
  explicit CDlgVideoConfig(SettingsContext& ctx);
  ~CDlgVideoConfig() override;

  // Makes the dialog hidden (modeless) as the main frame does.
  BOOL Create(CWnd* parent);
  void LoadFromSettings();
  // (Re)starts the camera with the settings; FALSE (with a notice) when it does not start.
  BOOL StartCapture();
  // StartCapture, its result into the left panel's local-video-shown flag, the panel re-laid out.
  void StartAndReport();
  // Switches the camera; FALSE when the index is not a listed device or is the one in use.
  BOOL SelectDevice(BYTE index);
  int GetDeviceCount() const;
  int GetSelectedDevice() const;
  // The OK button's work: FALSE (with a notice) for no device or a bit rate outside 30-2048.
  BOOL Apply();

  int m_bCaptureOk = FALSE;
  int m_nWidth = 352;
  int m_nHeight = 288;
  int m_bDeNoise = FALSE, m_bDeinterlace = FALSE, m_bDeGibbs = FALSE;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void FillSizes();
  void RefillInputsFromPins();
  void ReportIfChanged();

  SettingsContext& m_ctx;
  CCJFlatComboBox m_cmbDevice, m_cmbInput, m_cmbSize, m_cmbEncoder, m_cmbMode, m_cmbQuality, m_cmbBitRate,
      m_cmbFrameRate, m_cmbScale, m_cmbNetType, m_cmbCameraType, m_cmbPort, m_cmbBaud;
  CSkinEdit m_editRollTime;
  CCommonButton m_btnOK, m_btnCancel;
  CCommonButton m_btnProperties;  // "视频调节"
};
