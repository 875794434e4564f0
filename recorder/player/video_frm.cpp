/*
 * Keeps an ordered array of engine renderers and the whiteboard frame, and turns changes to them
 * into window layouts. Operations change the array under the lock and mostly just post a relayout;
 * the window procedure later runs Layout, which feeds the array's order, the split count and the
 * board's visibility to ComputeVideoLayout and applies the answer. Position in the array therefore
 * decides which cell a video gets. Frame data takes a shorter path: WriteFrame finds the renderer
 * by id and hands the bytes to the engine at once.
 */
#include "video_frm.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "log_writer.h"
#include "player_commands.h"
#include "twb_frame.h"
#include "vidcore.h"

// ---- CPlayVideoRender ----

CPlayVideoRender::CPlayVideoRender(IPlayerMedia& media, uint32_t id, TVideoFrm* owner, HWND window)
    : m_media(media), m_id(id), m_owner(owner) {
  // A result of 0 is kept as it is: the object still takes a place in the layout, and its methods
  // then skip the engine calls.
  m_handle = m_media.RenderCreate(window, kVideoAccessString);
  m_rect = CRect(0, 0, 1, 1);
}

CPlayVideoRender::~CPlayVideoRender() {
  if (m_handle) m_media.RenderDestroy(m_handle);
}

void CPlayVideoRender::SetPos(const RECT& rect) {
  // A refused rectangle is dropped whole, so m_rect keeps the last accepted one.
  if (!m_enabled || rect.left < 0 || rect.top < 0 || rect.right < 0 || rect.bottom < 0) return;
  m_rect = rect;
  if (m_handle) m_media.RenderSetWindowPos(m_handle, rect);
}

void CPlayVideoRender::Enable(bool on) {
  if (m_handle) m_media.RenderEnable(m_handle, on ? 1 : 0);
  m_enabled = on;
}

void CPlayVideoRender::Write(uint8_t* frame, uint32_t length) {
  if (m_handle) m_media.RenderWrite(m_handle, frame, length);
}

uint32_t CPlayVideoRender::Queued() const { return m_handle ? m_media.RenderQueued(m_handle) : 0; }

void CPlayVideoRender::OnEraseBk() {
  if (m_handle) m_media.RenderOnEraseBk(m_handle);
}

// ---- TVideoFrm ----

namespace {
constexpr UINT_PTR kOlderRelayoutTimer = 100;
}

TVideoFrm::TVideoFrm(IPlayerMedia& media, IReplayFiles* files, CLogWriter* log, PlayerWindowsVariant variant)
    : m_media(media), m_files(files), m_log(log), m_variant(variant) {}

TVideoFrm::~TVideoFrm() {
  // Destroying the window here, while the object is still a TVideoFrm, lets the virtual OnDestroy
  // reach this class; from the base destructor it no longer would.
  if (m_hWnd && CWnd::FromHandle(m_hWnd) == this) DestroyWindow();
  DestroyRenderers();
  m_board.reset();
}

BOOL TVideoFrm::CreateFrame(CWnd* host) {
  return CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, CRect(0, 0, 0, 0), host, kVideoFrameId);
}

int TVideoFrm::OnCreate(LPCREATESTRUCT cs) {
  // Returning -1 makes window creation fail, so a frame that was created successfully has its
  // board frame.
  if (CWnd::OnCreate(cs) == -1) return -1;
  m_board = std::make_unique<TWBFrame>(m_files, m_log, m_variant.boardPlacedByMessage);
  if (!m_board->CreateFrame(this)) {
    m_board.reset();
    return -1;
  }
  return 0;
}

std::vector<TVideoFrm::RenderPtr>::iterator TVideoFrm::Find(uint32_t id) {
  // Returns the first match in array order. AddVideo does not reject a repeated id, so with
  // duplicates the other operations act on the frontmost one. The lock must be held for as long as
  // the iterator is used.
  return std::find_if(m_renderers.begin(), m_renderers.end(), [id](const RenderPtr& r) { return r->GetId() == id; });
}

void TVideoFrm::PostRelayout() {
  // The exchange tests and sets in one step, so of several threads asking at once just one posts.
  // If the post fails, or there is no window yet, the flag is taken back; otherwise later requests
  // would be swallowed.
  if (m_relayoutPending.exchange(true)) return;
  if (!m_hWnd || !::PostMessage(m_hWnd, kMsgVideoRelayout, 0, 0)) m_relayoutPending = false;
}

void TVideoFrm::AddVideo(uint32_t id) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_renderers.size() >= kMaxPlayerRenderers) {
      if (m_log) m_log->Log(1, "video %u: already %zu renderers, not added\n", id, m_renderers.size());
      return;
    }
    auto r = std::make_unique<CPlayVideoRender>(m_media, id, this, m_hWnd);
    // The flag already starts as true; the call is there to tell the engine.
    r->Enable(true);
    m_renderers.push_back(std::move(r));
  }
  PostRelayout();
}

void TVideoFrm::DelVideo(uint32_t id) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    auto it = Find(id);
    if (it != m_renderers.end()) {
      // m_full is a plain pointer into the array's objects, so it must be dropped before its
      // renderer is destroyed.
      if (m_full == it->get()) m_full = nullptr;
      RenderPtr gone = std::move(*it);
      m_renderers.erase(it);
    }
  }
  PostRelayout();
}

void TVideoFrm::MoveToFront(uint32_t id) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    auto it = Find(id);
    // Rotating keeps the order of the others: moving C to the front of A B C D gives C A B D,
    // where a swap would give C B A D.
    if (it != m_renderers.end()) std::rotate(m_renderers.begin(), it, it + 1);
  }
  PostRelayout();
}

bool TVideoFrm::SetFullVideo(uint32_t id, bool flag) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  auto it = Find(id);
  if (it == m_renderers.end()) return false;
  if (flag) {
    m_full = it->get();
    // Only the enable flags change here; the full-size rectangle comes with the next Layout, which
    // in full mode leaves the flags alone.
    for (auto& r : m_renderers) r->Enable(r.get() == m_full);
  } else {
    // The id merely has to exist: full mode ends for whichever renderer had it.
    for (auto& r : m_renderers) r->Enable(true);
    m_full = nullptr;
    // Repainting is the user-interface thread's: the relayout invalidates the frame.
    PostRelayout();
  }
  return true;
}

void TVideoFrm::SwapVideos(uint32_t a, uint32_t b) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    auto ia = Find(a), ib = Find(b);
    if (ia != m_renderers.end() && ib != m_renderers.end()) std::iter_swap(ia, ib);
  }
  PostRelayout();
}

void TVideoFrm::MoveToBack(uint32_t id) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  auto it = Find(id);
  if (it == m_renderers.end()) return;
  // The mirror of MoveToFront: moving B in A B C D gives A C D B.
  std::rotate(it, it + 1, m_renderers.end());
  PostRelayout();
}

void TVideoFrm::SetSplitCount(int count, bool post) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_splitCount = count;
  }
  if (post) PostRelayout();
}

bool TVideoFrm::WriteFrame(uint32_t id, uint8_t* frame, uint32_t length) {
  // Held through the engine call, so another thread cannot delete the renderer while it takes the
  // frame.
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  auto it = Find(id);
  if (it == m_renderers.end()) return false;
  (*it)->Write(frame, length);
  return true;
}

uint32_t TVideoFrm::QueuedFrames(uint32_t id) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  auto it = Find(id);
  return it == m_renderers.end() ? 0 : (*it)->Queued();
}

void TVideoFrm::DestroyRenderers() {
  std::vector<RenderPtr> gone;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // The member array is emptied before any renderer is destroyed, so it never exposes
  // half-destroyed entries. Reset calls this with the lock already held, which the recursive mutex
  // allows.
  gone.swap(m_renderers);
  m_full = nullptr;
  gone.clear();
}

void TVideoFrm::Reset() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    DestroyRenderers();
    m_splitCount = 0;
  }
  if (m_board && m_board->m_hWnd) ::PostMessage(m_board->m_hWnd, kMsgBoardRemoveAll, 0, 0);
}

void TVideoFrm::Layout() {
  if (!m_hWnd) return;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  CRect client;
  GetClientRect(&client);
  VideoLayoutInput in;
  in.client = client;
  in.splitCount = m_splitCount;
  in.boardShown = m_board && m_board->m_hWnd && m_board->IsWindowVisible();
  in.count = static_cast<int>(m_renderers.size());
  // The layout function knows positions, not pointers; without a match fullIndex stays at -1.
  for (size_t i = 0; i < m_renderers.size(); ++i)
    if (m_renderers[i].get() == m_full) in.fullIndex = static_cast<int>(i);
  const VideoLayoutResult out = ComputeVideoLayout(in);
  if (!out.changes) return;
  for (size_t i = 0; i < out.renderers.size() && i < m_renderers.size(); ++i) {
    const VideoLayoutCell& c = out.renderers[i];
    // Enable has to come first, because SetPos ignores a disabled renderer and one being switched
    // back on would keep its old rectangle.
    if (c.enable) m_renderers[i]->Enable(*c.enable);
    if (c.rect) m_renderers[i]->SetPos(*c.rect);
  }
  if (out.placeBoard && m_board && m_board->m_hWnd) {
    if (m_variant.boardPlacedByMessage)
      ::PostMessage(m_board->m_hWnd, kMsgBoardPlace, static_cast<WPARAM>(out.boardWidth),
                    static_cast<LPARAM>(out.boardHeight));
    else
      m_board->MoveWindow(client.left, client.top, out.boardWidth, out.boardHeight);
  }
}

LRESULT TVideoFrm::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kMsgVideoRelayout:
      // Cleared before the layout, so that a change arriving while it runs posts a new message;
      // clearing it afterwards could lose that change.
      m_relayoutPending = false;
      Layout();
      // Layout has released the lock by now, so the pause does not hold up threads writing frames.
      if (m_relayoutPause) std::this_thread::sleep_for(std::chrono::milliseconds(m_relayoutPause));
      Invalidate();
      return 0;
    case kMsgShowBoard: {
      const bool show = wParam != 0;
      if (m_board && m_board->m_hWnd && (m_board->IsWindowVisible() != FALSE) != show)
        m_board->ShowWindow(show ? SW_SHOW : SW_HIDE);
      Layout();
      return 0;
    }
    default:
      return CWnd::WindowProc(message, wParam, lParam);
  }
}

void TVideoFrm::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  PostRelayout();
}

BOOL TVideoFrm::OnEraseBkgnd(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  dc->FillSolidRect(&client, RGB(0, 0, 0));
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  for (auto& r : m_renderers) r->OnEraseBk();
  return TRUE;
}

void TVideoFrm::OnTimer(UINT_PTR id) {
  if (m_variant.relayoutTimer100 && id == kOlderRelayoutTimer) {
    PostRelayout();
    return;
  }
  CWnd::OnTimer(id);
}

void TVideoFrm::OnDestroy() {
  // The renderers go first, while the window they draw in still exists.
  DestroyRenderers();
  if (m_variant.destroyLogLine) {
    if (m_log) m_log->Log(1, "void TVideoFrm::OnDestroy()");
  } else if (m_board && m_board->m_hWnd) {
    m_board->DestroyWindow();
  }
  CWnd::OnDestroy();
}

std::vector<TVideoFrm::RendererState> TVideoFrm::Renderers() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  std::vector<RendererState> out;
  for (auto& r : m_renderers) out.push_back(RendererState{r->GetId(), r->GetHandle(), r->IsEnabled(), r->GetRect()});
  return out;
}

int TVideoFrm::GetSplitCount() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_splitCount;
}

bool TVideoFrm::IsFullMode() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_full != nullptr;
}
