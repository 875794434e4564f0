// CDlgAudioConfig (template 243, "音频参数设置"): the local sound devices, the audio codec and the
// audio processing. The main frame makes it once, hidden, and shows it from the menu; OK applies
// only what changed and hides it. ApplyAll starts every audio setting at start-up and works on the
// stored settings, with or without the dialog's window. UI thread only.
#pragma once
#include "flat_combo_box.h"
#include "settings_host.h"
#include "skin_button.h"
#include "skin_dialog.h"
#include "skin_plain_controls.h"
#include "trans_slider_ctrl.h"

class CDlgAudioConfig : public CSkinDialog {
 public:
  explicit CDlgAudioConfig(SettingsContext& ctx);
  ~CDlgAudioConfig() override;

  // Makes the dialog hidden (modeless) as the main frame does.
  BOOL Create(CWnd* parent);
  // Fills the controls from the settings (nothing without a window).
  void LoadFromSettings();
  // The OK button's work: FALSE (with a notice) when a list has no selection.
  BOOL Apply();
  // Start-up: capture, echo cancelling, volume control, processing, FEC, playback, local play.
  void ApplyAll();

  int m_bAudioOk = FALSE;  // the last capture restart's result

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void ShowFecMode(BOOL automatic);

  SettingsContext& m_ctx;
  CCJFlatComboBox m_cmbCapture, m_cmbPlay, m_cmbFormat, m_cmbAgc, m_cmbDenoise;
  CTransSliderCtrl m_sliderFec;
  CSkinGroupBox m_groupFec;
  CCommonButton m_btnOK, m_btnCancel;
};
