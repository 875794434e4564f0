/*
 * Hosts the screen broadcast inside a scrolling child dialog with a strip of two size buttons on
 * top. Starting and stopping go to the deskcast interface, and the collaboration host, when there
 * is one, is told of the change. While sending or receiving, the interface paints the area under
 * the strip; otherwise the dialog draws a framed white panel with a caption. Scrolling and the two
 * size modes are passed on so that the picture matches the scroll bars.
 */
#include "screen_broadcast_dlg.h"

#include <string>

#include "collab_host.h"
#include "login_info.h"
#include "skin_resources.h"
#include "terminal_config.h"
#include "ui_dc.h"
#include "ui_gdi.h"
#include "ui_resources.h"
#include "ui_std_dialogs.h"

namespace {

constexpr COLORREF kStripColour = RGB(0xE2, 0xE2, 0xE2);
constexpr COLORREF kFrameColour = RGB(0x80, 0x80, 0x80);
const char* const kCaption = "提示";
const char* const kStartBroadcastFailed = "开始屏幕广播失败";
const char* const kStartReceiveFailed = "接收屏幕广播失败";

void Notice(const char* text) {
  // Without a host or an owner window the message box still appears, just with no owner.
  ICollabHost* host = CollabHost();
  CWnd* owner = host ? host->MessageBoxOwner() : nullptr;
  MessageBox(owner ? owner->GetSafeHwnd() : nullptr, text, kCaption, MB_OK);
}

}  // namespace

void RegisterScreenBroadcastResources() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterSkinResources();
  const DWORD button = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW;
  RegisterDialogTemplate(DialogTemplate{IDD_SCREEN_BROADCAST, 0, 0, 320, 200,
                                        WS_CHILD | WS_CLIPCHILDREN | DS_SETFONT, 0, "", "宋体", 9,
                                        {{"Button", static_cast<int>(IDC_SCREEN_FIT), "自适应尺寸", 2, 2, 50, 12, button},
                                         {"Button", static_cast<int>(IDC_SCREEN_ORIGINAL), "原始尺寸大小", 56, 2, 56, 12,
                                          button}}});
  RegisterStringResource(IDS_SCREEN_BROADCAST, "屏幕广播");
}

// A null api selects the real library. Only a reference is kept, so an api passed in must outlive
// the dialog.
CDlgScreenBroadcast::CDlgScreenBroadcast(CWnd* parent, IDeskcastApi* api)
    : CScrollingDialog(IDD_SCREEN_BROADCAST, parent), m_api(api ? *api : DeskcastLibrary()) {
  // The template has to be registered before Create looks it up by its id.
  RegisterScreenBroadcastResources();
}

BOOL CDlgScreenBroadcast::Create(CWnd* parent) { return CDialog::Create(IDD_SCREEN_BROADCAST, parent); }

BOOL CDlgScreenBroadcast::OnInitDialog() {
  CScrollingDialog::OnInitDialog();
  m_api.Listen(kDeskcastListenPort);
  // Has to wait until here, since the window handle does not exist in the constructor.
  m_api.SetHwnd(m_hWnd);
  for (CFlatIconButton* b : {&m_btnFit, &m_btnOriginal}) {
    b->SubclassDlgItem(b == &m_btnFit ? IDC_SCREEN_FIT : IDC_SCREEN_ORIGINAL, this);
    b->SetFlat(TRUE);
    b->SetCursorResource(static_cast<int>(IDC_HAND_CURSOR));
    b->SetColor(CFlatIconButton::BTNST_COLOR_BK_IN, kStripColour);
    b->SetColor(CFlatIconButton::BTNST_COLOR_FG_IN, RGB(0xFF, 0xFF, 0xFF));
    b->SetColor(CFlatIconButton::BTNST_COLOR_BK_OUT, kStripColour);
    b->SetColor(CFlatIconButton::BTNST_COLOR_BK_FOCUS, kStripColour);
  }
  return TRUE;
}

// True for either direction; it decides whether the interface or the dialog paints the area under
// the strip.
bool CDlgScreenBroadcast::Active() { return m_api.IsBroadCast() || m_api.IsRecvBroadCast(); }

BOOL CDlgScreenBroadcast::StartBroadcast() {
  // A local copy, because the call takes a writable char pointer and the login record should not
  // be handed out for that.
  std::string server = g_LoginInfo.serverAddress;
  if (!m_api.StartBroadCast(g_LoginInfo.conferenceId, g_LoginInfo.ownUserId, server.data(),
                            static_cast<unsigned short>(g_Settings.deskcastPort))) {
    Notice(kStartBroadcastFailed);
    return FALSE;
  }
  if (ICollabHost* host = CollabHost()) host->OnScreenBroadcastChanged(TRUE);
  return TRUE;
}

void CDlgScreenBroadcast::StopBroadcast() {
  // The test keeps the host from being told of an end when nothing was being sent. The repaint
  // below happens either way.
  if (m_api.IsBroadCast()) {
    m_api.StopBroadCast();
    if (ICollabHost* host = CollabHost()) host->OnScreenBroadcastChanged(FALSE);
  }
  Invalidate();
}

BOOL CDlgScreenBroadcast::StartReceive() {
  std::string server = g_LoginInfo.serverAddress;
  if (!m_api.StartRecv(g_LoginInfo.conferenceId, g_LoginInfo.ownUserId, server.data(),
                       static_cast<unsigned short>(g_Settings.deskcastPort))) {
    Notice(kStartReceiveFailed);
    return FALSE;
  }
  // Receiving brings the screen tab to the front but, unlike sending, does not report a broadcast
  // change to the host.
  if (ICollabHost* host = CollabHost()) host->SelectDataTab(kDataTabScreen);
  return TRUE;
}

void CDlgScreenBroadcast::StopReceive() {
  if (m_api.IsRecvBroadCast()) m_api.StopRecv();
  Invalidate();
}

BOOL CDlgScreenBroadcast::IsBroadcasting() { return m_api.IsBroadCast() ? TRUE : FALSE; }

void CDlgScreenBroadcast::OnFit() {
  // The mode is set before the ranges are recomputed, and the interface is switched last, once the
  // scroll state is settled.
  m_bFitMode = TRUE;
  ResetPositions();
  RecomputeRanges();
  m_api.SetAutoFit(1);
}

void CDlgScreenBroadcast::OnOriginalSize() {
  int width = 0;
  int height = 0;
  m_api.GetScreenInfo(width, height);
  // A width of 0 means no screen size is known yet, so the current mode and scroll ranges stay as
  // they are.
  if (width == 0) return;
  m_bFitMode = FALSE;
  // The content takes the size of the remote screen before the ranges are recomputed from it; a
  // 1024 x 768 screen gives a rectangle of 0, 0, 1024, 768.
  m_rcContent.SetRect(0, 0, width, height);
  ResetPositions();
  RecomputeRanges();
  m_api.SetAutoFit(0);
}

void CDlgScreenBroadcast::OnScrollPositionChanged() {
  // Scroll positions count in units, so they are multiplied back: position 3 across becomes 3 *
  // kHorzScrollUnit.
  m_api.SetLeftTop(POINT{m_nHorzPos * kHorzScrollUnit, m_nVertPos * kVertScrollUnit});
}

void CDlgScreenBroadcast::OnSize(UINT type, int cx, int cy) {
  CScrollingDialog::OnSize(type, cx, cy);
  // Size messages can arrive before the dialog is initialised. When idle, there is no picture to
  // clear.
  if (!m_bInitialized || !Active()) return;
  CClientDC dc(this);
  const CRect area = AreaUnderStrip();
  dc.FillSolidRect(&area, RGB(0xFF, 0xFF, 0xFF));
  // FALSE asks for a repaint without erasing, as the area has just been filled white.
  InvalidateRect(nullptr, FALSE);
}

BOOL CDlgScreenBroadcast::OnEraseBkgnd(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  dc->FillSolidRect(0, 0, client.Width(), kScrollStripHeight, kStripColour);
  if (Active()) {
    // The strip is already painted above; the rest is left to the interface, so the idle panel
    // never covers the picture.
    m_api.EraseBkgnd();
    return TRUE;
  }
  CRect rest = client;
  rest.top = kScrollStripHeight;
  // A window no taller than the strip has nothing left to draw.
  if (rest.IsRectEmpty()) return TRUE;
  dc->FillSolidRect(&rest, RGB(0xFF, 0xFF, 0xFF));
  CBrush frame(kFrameColour);
  dc->FrameRect(&rest, &frame);
  const CString text = LoadStringResource(IDS_SCREEN_BROADCAST);
  CFont* oldFont = dc->SelectObject(GetFont());
  const int oldMode = dc->SetBkMode(TRANSPARENT);
  const COLORREF oldColour = dc->SetTextColor(RGB(0, 0, 0));
  const CSize extent = dc->GetTextExtent(text);
  // Centred across: in a client area 400 wide, text 60 wide starts at 170. Its top lies 10 above
  // the middle of the panel.
  dc->TextOut((client.Width() - extent.cx) / 2, (rest.top + rest.bottom) / 2 - 10, text);
  dc->SetTextColor(oldColour);
  dc->SetBkMode(oldMode);
  // The dialog's font is taken out of the DC again, which gets back the state it came with.
  dc->SelectObject(oldFont);
  return TRUE;
}

BOOL CDlgScreenBroadcast::OnCommand(WPARAM wParam, LPARAM lParam) {
  // Only clicks are handled here; other notifications and ids go to the base class.
  if (HIWORD(static_cast<DWORD>(wParam)) == BN_CLICKED) {
    switch (LOWORD(static_cast<DWORD>(wParam))) {
      case IDC_SCREEN_FIT: OnFit(); return TRUE;
      case IDC_SCREEN_ORIGINAL: OnOriginalSize(); return TRUE;
      default: break;
    }
  }
  return CScrollingDialog::OnCommand(wParam, lParam);
}

LRESULT CDlgScreenBroadcast::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // A change reported by message reaches the host the same way as one made through the buttons'
  // own methods: non-zero lParam means running. The repaint then switches between picture and idle
  // panel.
  if (message == WM_SCREEN_BROADCAST_STATE) {
    if (ICollabHost* host = CollabHost()) host->OnScreenBroadcastChanged(lParam != 0 ? TRUE : FALSE);
    Invalidate();
    return 0;
  }
  return CScrollingDialog::WindowProc(message, wParam, lParam);
}

void CDlgScreenBroadcast::OnClose() {
  m_api.Close();
  CScrollingDialog::OnClose();
}

void CDlgScreenBroadcast::OnDestroy() {
  m_api.Close();
  CScrollingDialog::OnDestroy();
}
