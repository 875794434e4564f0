// The screen-broadcast pane (template 434), tab 3 of the data pane: starts and stops broadcasting
// the own screen and receiving the conference's broadcast through deskcast, gives deskcast its
// window to draw into, keeps the scroll bars and the fit mode, and tells the main window
// (ICollabHost) when broadcasting begins or ends.
#pragma once
#include "deskcast_api.h"
#include "flat_icon_button.h"
#include "scrolling_dialog.h"

inline constexpr UINT IDD_SCREEN_BROADCAST = 434;
inline constexpr UINT IDC_SCREEN_FIT = 1036;
inline constexpr UINT IDC_SCREEN_ORIGINAL = 1038;
inline constexpr UINT IDS_SCREEN_BROADCAST = 61577;
// Posted by deskcast with the broadcast state (0 or 1) in lParam.
inline constexpr UINT WM_SCREEN_BROADCAST_STATE = WM_USER + 100;
// deskcast used to listen here; it is passed on as it always was.
inline constexpr unsigned short kDeskcastListenPort = 7777;

class CDlgScreenBroadcast : public CScrollingDialog {
 public:
  // api: the deskcast calls (null: the library).
  explicit CDlgScreenBroadcast(CWnd* parent = nullptr, IDeskcastApi* api = nullptr);
  BOOL Create(CWnd* parent);

  // deskcast_StartBroadCast with the sign-in data and "deskcastPort"; the failure box, or the
  // host told that broadcasting began.
  BOOL StartBroadcast();
  void StopBroadcast();
  BOOL StartReceive();
  void StopReceive();
  BOOL IsBroadcasting();

 protected:
  BOOL OnInitDialog() override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  void OnSize(UINT type, int cx, int cy) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnClose() override;
  void OnDestroy() override;
  void OnScrollPositionChanged() override;

 private:
  void OnFit();
  void OnOriginalSize();
  bool Active();

  IDeskcastApi& m_api;
  CFlatIconButton m_btnFit;
  CFlatIconButton m_btnOriginal;
};

// Registers template 434 and string 61577 (done by the constructor; tools may call it earlier).
void RegisterScreenBroadcastResources();
