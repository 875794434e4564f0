// The two pages of the remote device settings: CDlgAudioConfigRemote (template 538) and
// CDlgVideoConfigRemote (template 244), children of the dialog's page container. On the chair's
// terminal they show a member's answer (ShowParams) and read the edited values back
// (ReadParams); on the member's terminal, hidden, they apply the received values (ApplyParams).
#pragma once
#include "flat_combo_box.h"
#include "remote_records.h"
#include "settings_host.h"
#include "skin_dialog.h"
#include "skin_plain_controls.h"
#include "trans_slider_ctrl.h"

inline constexpr COLORREF kRemotePageColour = 0xFFF4EF;

// What both pages share: the page colour behind the page and its static texts.
class CRemotePage : public CNamedDialog {
 public:
  CRemotePage(UINT templateId, const char* name, SettingsContext& ctx);
  ~CRemotePage() override;
  BOOL Create(CWnd* container);

 protected:
  BOOL OnEraseBkgnd(CDC* dc) override;
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override;
  // Enter and Escape belong to the dialog around the page.
  void OnOK() override {}
  void OnCancel() override {}

  SettingsContext& m_ctx;
  CBrush m_brPage{kRemotePageColour};
};

class CDlgAudioConfigRemote : public CRemotePage {
 public:
  explicit CDlgAudioConfigRemote(SettingsContext& ctx);
  void ShowParams(const RemoteParamData& data);
  void ReadParams(TerminalSettings& out);
  // Applies what differs from the stored settings, in the settings' order of effects.
  void ApplyParams(const TerminalSettings& values);

  int m_bAudioOk = FALSE;

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void ShowFecMode(BOOL automatic);
  CCJFlatComboBox m_cmbCapture, m_cmbPlay, m_cmbFormat, m_cmbAgc, m_cmbDenoise;
  CTransSliderCtrl m_sliderFec;
  CSkinGroupBox m_group;
};

class CDlgVideoConfigRemote : public CRemotePage {
 public:
  explicit CDlgVideoConfigRemote(SettingsContext& ctx);
  void ShowParams(const RemoteParamData& data);
  void ReadParams(TerminalSettings& out);
  void ApplyParams(const TerminalSettings& values);
  // Restarts the camera with the stored settings (their size, and the denoise filter).
  BOOL StartCapture();
  // The quality list is shown only for "恒定质量".
  void UpdateQualityList();
  // The check boxes back from the two members (Cancel).
  void RestoreChecks();

  int m_bDenoise = FALSE, m_bDeinterlace = FALSE;
  int m_bCaptureOk = FALSE;

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnHScroll(UINT code, UINT pos, CScrollBar* bar) override;

 private:
  void ShowBitRateLabel();
  CCJFlatComboBox m_cmbDevice, m_cmbInput, m_cmbSize, m_cmbEncoder, m_cmbMode, m_cmbQuality, m_cmbFrameRate,
      m_cmbNetType;
  CTransSliderCtrl m_sliderBitRate;
  TerminalSettings m_shown;  // the answer shown: what ReadParams keeps for fields without a control
};

// Enables or disables every child window of a page.
void EnablePageControls(CWnd* page, BOOL enable);
