// The camera control bar: seven small picture buttons (left, right, up, down, zoom in, zoom out,
// close) that the video wall lays over the bottom edge of one video. A held direction button
// repeats its command every 100 ms and any release of the mouse on the bar sends a stop. The bar
// steers the member whose video it sits on by sending one-byte CameraCommand codes through the
// conference server, or the own camera through the local controller of the configured camera type;
// commands that other members send to this terminal arrive through OnRemoteCommand. UI thread only.
//
// The wall creates the bar hidden as its child (Create), places it with SetWindowPos at
// kCameraBarHeight pixels, names the steered member (SetTarget) and hides it again when the bar
// sends it WM_CAMERA_BAR_CLOSED.
#pragma once
#include <memory>

#include "bitmap_buttons.h"
#include "camera_bar_host.h"
#include "camera_control.h"
#include "skin_dialog.h"

inline constexpr UINT IDD_VIDEO_CONTROL = 228;
inline constexpr UINT WM_CAMERA_BAR_CLOSED = WM_USER + 200;
inline constexpr int kCameraBarHeight = 15;  // pixels the wall gives the bar under a video

// The one-byte command of the bar and of the remote camera messages.
enum CameraCommand : int {
  CAMERA_STOP = 0,
  CAMERA_LEFT = 1,
  CAMERA_RIGHT = 2,
  CAMERA_UP = 3,
  CAMERA_DOWN = 4,
  CAMERA_ZOOM_IN = 5,
  CAMERA_ZOOM_OUT = 6,
};

// Button ids of template 228.
enum : UINT {
  IDC_CAMERA_UP = 602,
  IDC_CAMERA_LEFT = 603,
  IDC_CAMERA_RIGHT = 604,
  IDC_CAMERA_DOWN = 605,
  IDC_CAMERA_ZOOM_IN = 606,
  IDC_CAMERA_ZOOM_OUT = 607,
  IDC_CAMERA_CLOSE = 608,
};

class VideoControl_Dlg : public CNamedDialog {
 public:
  static constexpr UINT_PTR kRepeatTimer = 1000;
  static constexpr UINT kRepeatMs = 100;
  static constexpr DWORD kNoTarget = 0xFFFFFFFF;

  explicit VideoControl_Dlg(ICameraBarHost& host);
  ~VideoControl_Dlg() override;

  // Creates the bar as a hidden child of the wall.
  BOOL Create(CWnd* wall);

  void SetTarget(DWORD userId) { m_dwTarget = userId; }
  DWORD GetTarget() const { return m_dwTarget; }
  // To the target member when one is set and it is not the own user, else to the own camera.
  void SendCommand(int command);
  // On the local controller; values other than 1 to 6 stop.
  void ExecuteCommand(int command);
  // A remote camera message for this terminal: its first byte is executed; none does nothing.
  void OnRemoteCommand(const BYTE* data, DWORD length);
  // Closes and reopens the controller's port; logs when the open fails.
  void OpenController(DWORD port, DWORD baud);
  // Replaces the controller by one of the type and opens it with the host's port and baud rate.
  void ChangeCameraType(int cameraType);

  CCameraControl* GetController() const { return m_pController.get(); }
  int GetHeldCommand() const { return m_nHeldCommand; }

 protected:
  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnTimer(UINT_PTR id) override;
  void OnSize(UINT type, int cx, int cy) override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  void OnDestroy() override;
  // Enter and Escape do not end a bar.
  void OnOK() override {}
  void OnCancel() override {}

 private:
  // The command of a direction or zoom button's window, or -1.
  int CommandOfButton(HWND hwnd) const;
  void CreateController(int cameraType);

  ICameraBarHost& m_host;
  CHoverBitmapButton m_buttons[7];
  std::unique_ptr<CCameraControl> m_pController;  // null when the camera type has none
  DWORD m_dwTarget = kNoTarget;
  int m_nHeldCommand = -1;
};

// Registers template 228 (done by the constructor; tools may call it earlier).
void RegisterVideoControlTemplate();
