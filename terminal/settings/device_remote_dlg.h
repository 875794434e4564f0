// CDlgDeviceRemote (template 537, "系统设置"): the remote device settings. On the chair's terminal
// OpenForUser asks a member for its settings and device lists (RELAY_PARAM_QUERY), shows the
// answer (RELAY_PARAM_DATA) on the audio and video pages and OK sends the edited values
// (RELAY_PARAM_APPLY). On every terminal the same object answers a query and applies received
// values (IRemoteSettings), serving only a sender with the chair role, and after applying refills
// the local settings dialogs. Made once, hidden, by the main frame; hidden, never destroyed, by OK
// and Cancel. UI thread only.
#pragma once
#include "local_devices_sink.h"
#include "page_container.h"
#include "remote_pages.h"
#include "remote_settings_sink.h"
#include "skin_button.h"

class CDlgAudioConfig;
class CDlgVideoConfig;

class CDlgDeviceRemote : public CSkinDialog, public IRemoteSettings {
 public:
  static constexpr DWORD kNoTarget = 0xFFFFFFFF;

  explicit CDlgDeviceRemote(SettingsContext& ctx);
  ~CDlgDeviceRemote() override;

  // Makes the dialog hidden (modeless) with its two pages.
  BOOL Create(CWnd* parent);
  // The local dialogs refilled after received values were applied (either may be null).
  void SetLocalDialogs(CDlgAudioConfig* audio, CDlgVideoConfig* video) {
    m_pLocalAudio = audio;
    m_pLocalVideo = video;
  }

  // Opens the dialog for a member: sends the query and shows the dialog with disabled pages.
  void OpenForUser(DWORD userId);

  // IRemoteSettings: the three relayed sub-commands.
  void OnParamQuery(DWORD senderId, std::span<const BYTE> payload) override;
  void OnParamData(DWORD senderId, std::span<const BYTE> payload) override;
  void OnParamApply(DWORD senderId, std::span<const BYTE> payload) override;

  // Selects the page's row and shows the page (what a click on the selector's row does).
  void SelectPage(int index);

  BOOL IsReady() const { return m_bReady; }
  DWORD GetTargetUserId() const { return m_targetUserId; }

  CDlgAudioConfigRemote m_pageAudio;
  CDlgVideoConfigRemote m_pageVideo;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override;

 private:
  BOOL FromChair(DWORD senderId, const char* what) const;

  SettingsContext& m_ctx;
  CDlgAudioConfig* m_pLocalAudio = nullptr;  // not owned
  CDlgVideoConfig* m_pLocalVideo = nullptr;  // not owned
  CPageSelector m_selector;
  CPageContainer m_container;
  CCommonButton m_btnOK, m_btnCancel;
  CBrush m_brWhite{0xFFFFFF};
  BOOL m_bReady = FALSE;
  CString m_strTitle;
  DWORD m_targetUserId = kNoTarget;
};
