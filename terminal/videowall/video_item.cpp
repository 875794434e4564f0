/*
 * Drives one member's picture through the video library, using the local preview calls for the own
 * user and the receiver calls for anyone else. Start opens the stream with an empty rectangle, and
 * ConnectToServer then points a receiver at the server's port. SetPos stores the rectangle, but it
 * reaches the library only once OnVideoArrived has marked the item connected. Methods that touch
 * the library hold the recursive item lock, so they can call one another; the record tap runs
 * without it.
 */
#include "video_item.h"

#include "meeting_state.h"
#include "ui.h"

namespace {
const CRect kNothing(0, 1, 0, 1);  // shows nothing until the wall places the item
}

CVideoItem::CVideoItem(const std::string& name, DWORD userId, CWnd* parent, const VideoItemContext& context,
                       uint32_t generation)
    : m_strName(name), m_dwUserId(userId), m_pParent(parent), m_context(context), m_generation(generation) {}

CVideoItem::~CVideoItem() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // The tap goes first: switching it off waits for a tap in progress, so none runs on a freed item.
  SetRecord(FALSE);
  if (IsLocal()) m_context.library->LocalStopPreview();
  else m_context.library->RemoteStopPreview(m_hReceiver);
}

BOOL CVideoItem::Start() {
  if (!m_pParent || !m_pParent->GetSafeHwnd()) {
    m_startFailure = "video window missing";
    return FALSE;
  }
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    IVideoLibrary& lib = *m_context.library;
    const HWND wall = m_pParent->GetSafeHwnd();
    if (IsLocal()) {
      if (!lib.LocalStartPreview(Context(), wall, WM_VIDEO_STATUS)) {
        m_startFailure = "video preview start failed";
        return FALSE;
      }
      // Given to the library directly, because SetPos would hold it back until the item is
      // connected.
      lib.LocalSetPreviewPos(kNothing);
    } else {
      m_hReceiver = lib.RemoteStartPreview(Context(), wall, WM_VIDEO_STATUS);
      if (!m_hReceiver) {
        m_startFailure = "video receiver start failed";
        return FALSE;
      }
      uint32_t port = 0;
      if (!lib.RemoteBindLocalPort(m_hReceiver, static_cast<int>(m_context.conferenceId),
                                   static_cast<int>(m_context.ownUserId), static_cast<int>(m_dwUserId), port)) {
        m_startFailure = "video receiver bind failed";  // the destructor releases the receiver
        return FALSE;
      }
      m_dwLocalPort = port;
      lib.RemoteSetPreviewPos(m_hReceiver, kNothing);
    }
  }
  // An item started while a recording runs joins it at once.
  SetRecord(g_bRecording.load());
  return TRUE;
}

void CVideoItem::SetPos(int left, int top, int right, int bottom) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_rect = CRect(left, top, right, bottom);
  // The rectangle is already stored, so an early placement is not lost: OnVideoArrived applies it
  // later. One with a negative coordinate is likewise only remembered, and the picture stays where
  // it was.
  if (!m_bConnected || left < 0 || top < 0 || right < 0 || bottom < 0) return;
  if (IsLocal()) m_context.library->LocalSetPreviewPos(m_rect);
  else m_context.library->RemoteSetPreviewPos(m_hReceiver, m_rect);
}

CRect CVideoItem::GetRect() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_rect;
}

BOOL CVideoItem::IsConnected() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_bConnected;
}

BOOL CVideoItem::IsShown() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_bShown;
}

void CVideoItem::Show(BOOL on) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_bShown = on;
  if (IsLocal()) m_context.library->LocalSetRender(on);
  else m_context.library->RemoteSetRender(m_hReceiver, on);
}

void CVideoItem::SetNameText(BOOL on) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_bNameText = on;
  if (IsLocal()) m_context.library->LocalDrawText(m_strName.c_str(), on);
  else m_context.library->RemoteDrawText(m_hReceiver, m_strName.c_str(), on);
}

void CVideoItem::OnVideoArrived() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // Must be set before SetPos, which otherwise returns without passing the stored rectangle on.
  m_bConnected = TRUE;
  SetPos(m_rect.left, m_rect.top, m_rect.right, m_rect.bottom);
  SetNameText(TRUE);
}

// The own video comes from the local preview and needs no server, so it succeeds at once. For
// others Start must have created the receiver. The SetPos at the end has an effect only if a
// picture had already arrived, as when the port changes later.
BOOL CVideoItem::ConnectToServer(WORD serverPort) {
  if (IsLocal()) return TRUE;
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!m_context.library->RemoteSendTo(m_hReceiver, m_context.serverAddress.c_str(), serverPort)) return FALSE;
  SetPos(m_rect.left, m_rect.top, m_rect.right, m_rect.bottom);
  return TRUE;
}

void CVideoItem::SetRecord(BOOL on) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_bRecordTap = on != FALSE;
  if (IsLocal()) m_context.library->LocalSetRecord(on, this, on ? &CVideoItem::RecordTap : nullptr);
  else m_context.library->RemoteSetRecord(m_hReceiver, on, this, on ? &CVideoItem::RecordTap : nullptr);
}

// Must not take m_lock: the destructor holds it while it waits for a tap in progress, and the two
// would block each other. It gets by with the recorder pointer and the user id, which do not
// change after construction.
void CVideoItem::RecordTap(void* context, BYTE* frame, DWORD length) {
  // Drops frames that still come in between the end of the recording and the removal of the tap.
  if (!g_bRecording.load() || !context) return;
  auto* item = static_cast<CVideoItem*>(context);
  if (item->m_context.recorder) item->m_context.recorder->WriteVideoData(frame, length, item->m_dwUserId);
}

int CVideoItem::SavePicture(const char* path) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (IsLocal()) return m_context.library->LocalSavePicture(path);
  return m_context.library->RemoteSavePicture(m_hReceiver, path);
}

// Fills the cell and writes the waiting text only until the first picture; the library's erase
// call follows in either case. The inset takes 8 pixels off each side, so a 100 x 80 cell is
// filled as 84 x 64.
void CVideoItem::PaintPlaceholder(CDC* dc, BOOL inset) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!m_bShown || !dc) return;
  CRect r = m_rect;
  if (inset) r.DeflateRect(8, 8);
  if (!m_bConnected) {
    dc->FillSolidRect(&r, kVideoWaitingColour);
    const CString text = LoadStringResource(IDS_VIDEO_CONNECTING);
    const CSize extent = dc->GetTextExtent(text);
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    const COLORREF oldColour = dc->SetTextColor(0xFFFFFF);
    // DT_TOP does not centre vertically, so the top is worked out here: a height of 100 and text
    // 16 high put it 42 below the cell's top.
    CRect t(r.left, r.top + (r.Height() - extent.cy) / 2, r.right, r.bottom);
    dc->DrawText(text, &t, DT_CENTER | DT_TOP | DT_SINGLELINE);
    // The caller's device context gets its colour and mode back for whatever is painted next.
    dc->SetTextColor(oldColour);
    dc->SetBkMode(oldMode);
  }
  if (IsLocal()) m_context.library->LocalOnEraseBk();
  else m_context.library->RemoteOnEraseBk(m_hReceiver);
}
