#include "video_control_dlg.h"

#include "camera_types.h"
#include "skin_colors.h"

namespace {

struct BarButton {
  UINT id;
  const char* skin;
  int command;  // -1: the close button
  short x;      // dialog units
};
constexpr BarButton kBarButtons[7] = {
    {IDC_CAMERA_LEFT, "Skins\\VideoControl_Left.bmp", CAMERA_LEFT, 4},
    {IDC_CAMERA_RIGHT, "Skins\\VideoControl_Right.bmp", CAMERA_RIGHT, 16},
    {IDC_CAMERA_UP, "Skins\\VideoControl_Up.bmp", CAMERA_UP, 28},
    {IDC_CAMERA_DOWN, "Skins\\VideoControl_Down.bmp", CAMERA_DOWN, 40},
    {IDC_CAMERA_ZOOM_IN, "Skins\\VideoControl_ZoomIn.bmp", CAMERA_ZOOM_IN, 56},
    {IDC_CAMERA_ZOOM_OUT, "Skins\\VideoControl_ZoomOut.bmp", CAMERA_ZOOM_OUT, 68},
    {IDC_CAMERA_CLOSE, "Skins\\VideoControl_Close.bmp", -1, 308},
};
constexpr short kButtonSize = 10;  // dialog units: 15 pixels, the height the wall gives the bar

}  // namespace

void RegisterVideoControlTemplate() {
  if (FindDialogTemplate(IDD_VIDEO_CONTROL)) return;
  std::vector<DialogItemTemplate> items;
  for (const BarButton& b : kBarButtons)
    items.push_back({"Button", static_cast<int>(b.id), "", b.x, 0, kButtonSize, kButtonSize,
                     WS_CHILD | WS_VISIBLE | BS_OWNERDRAW});
  // A child window with a border, 322 x 14 dialog units, created hidden.
  RegisterDialogTemplate(DialogTemplate{IDD_VIDEO_CONTROL, 0, 0, 322, 14, WS_CHILD | WS_BORDER | DS_SETFONT, 0, "",
                                        "宋体", 9, items});
}

VideoControl_Dlg::VideoControl_Dlg(ICameraBarHost& host)
    : CNamedDialog(IDD_VIDEO_CONTROL, "VideoControl_Dlg", nullptr), m_host(host) {
  RegisterVideoControlTemplate();
}

VideoControl_Dlg::~VideoControl_Dlg() {
  if (m_hWnd) DestroyWindow();
}

BOOL VideoControl_Dlg::Create(CWnd* wall) {
  m_pParentWnd = wall;
  return CDialog::Create(IDD_VIDEO_CONTROL, wall);
}

BOOL VideoControl_Dlg::OnInitDialog() {
  CNamedDialog::OnInitDialog();
  for (size_t i = 0; i < std::size(kBarButtons); ++i) {
    m_buttons[i].SubclassDlgItem(kBarButtons[i].id, this);
    m_buttons[i].LoadBitmap(kBarButtons[i].skin);
  }
  const CameraBarSettings settings = m_host.GetCameraSettings();
  CreateController(settings.cameraType);
  if (m_pController) OpenController(settings.port, settings.baud);
  return TRUE;
}

void VideoControl_Dlg::CreateController(int cameraType) {
  CameraControlOptions options = m_host.GetCameraSettings().options;
  if (!options.log) options.log = m_host.GetLog();
  m_pController = CreateCameraControl(cameraType, options);
}

int VideoControl_Dlg::CommandOfButton(HWND hwnd) const {
  for (size_t i = 0; i < std::size(kBarButtons); ++i)
    if (kBarButtons[i].command > 0 && m_buttons[i].m_hWnd && m_buttons[i].m_hWnd == hwnd) return kBarButtons[i].command;
  return -1;
}

BOOL VideoControl_Dlg::PreTranslateMessage(MSG* msg) {
  // The buttons are handled here, before the dialog's own processing: a press starts the repeat,
  // and a release anywhere on the bar (the close button included) ends it with a stop.
  if (msg->message == WM_LBUTTONDOWN && m_pController) {
    const int command = CommandOfButton(msg->hwnd);
    if (command > 0) {
      m_nHeldCommand = command;
      SetTimer(kRepeatTimer, kRepeatMs);
      SendCommand(command);
    }
  } else if (msg->message == WM_LBUTTONUP) {
    if (m_nHeldCommand != -1) KillTimer(kRepeatTimer);
    m_nHeldCommand = -1;
    SendCommand(CAMERA_STOP);
  }
  return CNamedDialog::PreTranslateMessage(msg);
}

void VideoControl_Dlg::OnTimer(UINT_PTR id) {
  if (id == kRepeatTimer && m_nHeldCommand != -1) {
    SendCommand(m_nHeldCommand);
    return;
  }
  CNamedDialog::OnTimer(id);
}

BOOL VideoControl_Dlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(static_cast<DWORD>(wParam)) == IDC_CAMERA_CLOSE &&
      HIWORD(static_cast<DWORD>(wParam)) == BN_CLICKED) {
    if (CWnd* parent = GetParent()) parent->SendMessage(WM_CAMERA_BAR_CLOSED);
    return TRUE;
  }
  return CNamedDialog::OnCommand(wParam, lParam);
}

void VideoControl_Dlg::SendCommand(int command) {
  if (!m_hWnd || !::IsWindow(m_hWnd)) return;
  if (m_dwTarget != kNoTarget && m_dwTarget != m_host.GetOwnUserId()) {
    const BYTE byte = static_cast<BYTE>(command);
    m_host.SendCameraControl(m_dwTarget, &byte, 1);
  } else {
    ExecuteCommand(command);
  }
}

void VideoControl_Dlg::ExecuteCommand(int command) {
  CCameraControl* c = m_pController.get();
  if (!c) return;
  switch (command) {
    case CAMERA_LEFT: c->PanLeft(); break;
    case CAMERA_RIGHT: c->PanRight(); break;
    case CAMERA_UP: c->TiltUp(); break;
    case CAMERA_DOWN: c->TiltDown(); break;
    case CAMERA_ZOOM_IN: c->ZoomIn(); break;
    case CAMERA_ZOOM_OUT: c->ZoomOut(); break;
    default: c->Stop(); break;  // 0, and any value a peer should not have sent
  }
}

void VideoControl_Dlg::OnRemoteCommand(const BYTE* data, DWORD length) {
  if (!data || length == 0) return;
  ExecuteCommand(data[0]);
}

void VideoControl_Dlg::OpenController(DWORD port, DWORD baud) {
  if (!m_pController) return;
  m_pController->Close();
  if (!m_pController->Open(port, baud)) {
    if (CLogWriter* log = m_host.GetLog()) log->Log(1, "Camera controler create failed\n");
  }
}

void VideoControl_Dlg::ChangeCameraType(int cameraType) {
  // The old controller goes first, so that its port is free for the new one.
  m_pController.reset();
  CreateController(cameraType);
  if (!m_pController) return;
  const CameraBarSettings settings = m_host.GetCameraSettings();
  OpenController(settings.port, settings.baud);
}

void VideoControl_Dlg::OnSize(UINT type, int cx, int cy) {
  CNamedDialog::OnSize(type, cx, cy);
  // The wall gives the bar the width of the video it sits on: the six direction and zoom buttons
  // keep their places from the left, the close button stays at the right end, and every button
  // is as tall as the bar.
  const int side = cy > 0 ? cy : 1;
  for (size_t i = 0; i < std::size(kBarButtons); ++i) {
    if (!m_buttons[i].m_hWnd) continue;
    const int x = kBarButtons[i].command > 0 ? DialogUnitsToPixelsX(kBarButtons[i].x) : cx - side - 4;
    m_buttons[i].SetWindowPos(nullptr, x, 0, side, side, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

BOOL VideoControl_Dlg::OnEraseBkgnd(CDC* dc) {
  CRect rc;
  GetClientRect(&rc);
  dc->FillSolidRect(&rc, SKIN_COLOR_DIALOG);  // RGB (210, 234, 252)
  return TRUE;
}

void VideoControl_Dlg::OnDestroy() {
  KillTimer(kRepeatTimer);
  m_nHeldCommand = -1;
  m_pController.reset();  // closes its port or library (a TAC camera sends its stop first)
  CNamedDialog::OnDestroy();
}
