/*
 * Shows one stream of I420 pictures in an optional local window and in a list of added windows.
 * SetFormat derives the I420 source format and restarts the displays; each one that starts reports
 * its output format into m_output and the converter is prepared for it. Draw then converts at most
 * once and hands the same bytes to every renderer, so m_output stands for all of them. The set's
 * recursive lock is taken first, and each renderer's own lock inside it.
 */
#include "video_render_set.h"

#include <algorithm>
#include <exception>

#include "bitmap_file.h"
#include "vidcore_log.h"

namespace {

// Room for 2,200,000 pixels at four bytes each. Convert is not told this size, so
// kRenderSetMaxPixels must not be raised without enlarging the buffer.
constexpr size_t kRenderSetBufferBytes = 8800000;

// Only the size and bit depth are asked for; callers read the format in use back with GetFormat
// after Create.
VIDEO_BITMAP_FORMAT RequestedFormat(const BITMAPINFOHEADER& source, WORD bitCount) {
  VIDEO_BITMAP_FORMAT f;
  f.bmiHeader = BITMAPINFOHEADER{};
  f.bmiHeader.biSize = 52;
  f.bmiHeader.biWidth = source.biWidth;
  f.bmiHeader.biHeight = source.biHeight;
  f.bmiHeader.biPlanes = 1;
  f.bmiHeader.biBitCount = bitCount;
  f.bmiHeader.biCompression = 0;
  f.bmiHeader.biSizeImage = 0;
  return f;
}

}  // namespace

// ---- CVideoRenderRaw ----

CVideoRenderRaw::CVideoRenderRaw(IVideoWindowHost* host) : m_host(host ? host : GetVideoWindowHost()), m_display(m_host) {}

CVideoRenderRaw::~CVideoRenderRaw() {
  std::lock_guard<std::mutex> g(m_lock);
  m_display.Destroy();
}

int CVideoRenderRaw::StartRender(HWND window, const BITMAPINFOHEADER& source) {
  try {
    if (!m_host->IsWindow(window)) return 0;
    std::lock_guard<std::mutex> g(m_lock);
    // Window and source are stored before Create, so a later Restart can try the same window again
    // if Create fails.
    m_window = window;
    m_source = source;
    const VIDEO_BITMAP_FORMAT requested = RequestedFormat(source, source.biBitCount);
    if (!m_display.Create(window, requested)) return 0;
    // m_target may have been set while no display existed, so it is applied to each new one.
    m_display.SetWindowPos(m_target);
    m_display.GetFormat(m_output);
    const BITMAPINFOHEADER& o = m_output.bmiHeader;
    vidcore::Log().Log(1,
                       "<CVideoRenderRaw::StartRender>,convert format,source format:biCompression = %u,biBitCount = "
                       "%d,biWidth = %d,biHeight = %d,biImageSize = %d\t\t\tdestination format:biCompression = "
                       "%u,biBitCount = %d,biWidth = %d,biHeight = %d,biImageSize = %d\n",
                       source.biCompression, source.biBitCount, source.biWidth, source.biHeight,
                       static_cast<int>(source.biSizeImage), o.biCompression, o.biBitCount, o.biWidth, o.biHeight,
                       static_cast<int>(o.biSizeImage));
    return 1;
  } catch (const std::exception&) {
    vidcore::Log().Print("<CVideoRenderRaw::StartRender> Error");
    return 0;
  }
}

void CVideoRenderRaw::StopRender() {
  std::lock_guard<std::mutex> g(m_lock);
  m_display.Destroy();
  vidcore::Log().Print("CVideoRenderRaw::StopRender()");
}

// StopRender leaves m_window and m_target in place, so the new display returns to the same window
// and position. Both calls take m_lock, which is not recursive, so it must not be held here.
int CVideoRenderRaw::Restart(const BITMAPINFOHEADER& source) {
  StopRender();
  return StartRender(m_window, source);
}

void CVideoRenderRaw::Draw(const BYTE* picture) {
  std::lock_guard<std::mutex> g(m_lock);
  if (m_render) m_display.Draw(picture);
  // A requested still is written from the next picture that arrives, even when drawing is off. The
  // request is cleared first, so a failed write is logged once and not repeated with each picture.
  if (m_saveRequested) {
    m_saveRequested = false;
    if (!WriteBitmapFile(m_display.GetRowsTopFirst(), picture, m_output, m_savePath.c_str()))
      vidcore::Log().Log(1, "preview: still picture %s not written", m_savePath.c_str());
  }
}

void CVideoRenderRaw::SetWindowPos(const RECT& rect) {
  std::lock_guard<std::mutex> g(m_lock);
  m_target = rect;
  if (m_target.right == m_target.left) m_target.right = m_target.left + 1;
  if (m_target.bottom == m_target.top) m_target.bottom = m_target.top + 1;
  m_display.SetWindowPos(m_target);
}

void CVideoRenderRaw::SetText(const char* text) {
  std::lock_guard<std::mutex> g(m_lock);
  m_display.SetText(text);
}

void CVideoRenderRaw::EnableRender(int on) {
  std::lock_guard<std::mutex> g(m_lock);
  m_render = on;
}

int CVideoRenderRaw::SavePicture(const char* path) {
  std::lock_guard<std::mutex> g(m_lock);
  // A null path cancels a waiting request, and a second path replaces the first. The result 1
  // means that the request was noted, not that a file exists.
  m_saveRequested = path != nullptr;
  m_savePath = path ? path : "";
  return 1;
}

void CVideoRenderRaw::SetRowsTopFirst(int topFirst) {
  std::lock_guard<std::mutex> g(m_lock);
  m_display.SetRowsTopFirst(topFirst);
}

void CVideoRenderRaw::GetFormat(VIDEO_BITMAP_FORMAT& format) {
  std::lock_guard<std::mutex> g(m_lock);
  format = m_output;
}

// ---- CVideoRenderLocal ----

int CVideoRenderLocal::Create(HWND window, const VIDEO_BITMAP_FORMAT& requested, const RECT& target, int topFirst) {
  std::lock_guard<std::mutex> g(m_lock);
  m_window = window;
  // The old display goes first in every case, so a null window simply clears the renderer and
  // returns 0.
  m_display.Destroy();
  if (!window || !m_display.Create(window, requested)) return 0;
  m_display.SetWindowPos(target);
  m_display.SetRowsTopFirst(topFirst);
  return 1;
}

void CVideoRenderLocal::Destroy() {
  std::lock_guard<std::mutex> g(m_lock);
  m_display.Destroy();
  m_window = nullptr;
}

void CVideoRenderLocal::Draw(const BYTE* picture) {
  std::lock_guard<std::mutex> g(m_lock);
  if (m_window) m_display.Draw(picture);
}

bool CVideoRenderLocal::IsSet() {
  std::lock_guard<std::mutex> g(m_lock);
  // Both parts are needed: Create stores m_window before it knows whether the display can be made.
  return m_window != nullptr && m_display.HasRoutine();
}

void CVideoRenderLocal::GetFormat(VIDEO_BITMAP_FORMAT& format) {
  std::lock_guard<std::mutex> g(m_lock);
  m_display.GetFormat(format);
}

// ---- CVideoRenderSet ----

CVideoRenderSet::CVideoRenderSet(IVideoWindowHost* host)
    : m_host(host ? host : GetVideoWindowHost()), m_local(m_host), m_buffer(kRenderSetBufferBytes) {}

CVideoRenderSet::~CVideoRenderSet() { Clear(); }

// The caller must hold m_lock, and may use the pointer only while holding it, because RemoveRender
// can destroy the renderer afterwards.
CVideoRenderRaw* CVideoRenderSet::FindLocked(uint32_t id) {
  for (Node& n : m_renders)
    if (n.id == id) return n.renderer.get();
  return nullptr;
}

// Has to run again after each change of m_output, since Draw converts to whatever format was
// prepared here. The source side is fixed: I420 at 12 bits per pixel.
void CVideoRenderSet::PrepareConverterLocked() {
  m_converterReady = m_converter.Init(FOURCC_I420, m_output.bmiHeader.biCompression, 12, m_output.bmiHeader.biBitCount);
}

uint32_t CVideoRenderSet::AddRender(HWND window) {
  auto renderer = std::make_unique<CVideoRenderRaw>(m_host);
  std::lock_guard<std::recursive_mutex> g(m_lock);
  const uint32_t id = m_nextId++;
  if (m_source.biWidth > 0 && !m_tooLarge && renderer->StartRender(window, m_source)) {
    renderer->SetRowsTopFirst(m_topFirst);
    renderer->GetFormat(m_output);
    PrepareConverterLocked();
  } else if (!m_host->IsWindow(window)) {
    vidcore::Log().Log(1, "preview: renderer %u has no window to draw into", id);
  }
  // Added even if no display was started, so the returned id works with SetRenderPos,
  // SetRenderText and RemoveRender either way.
  m_renders.push_back({id, std::move(renderer)});
  return id;
}

int CVideoRenderSet::RemoveRender(uint32_t id) {
  // Declared outside the locked block so that the renderer is destroyed after m_lock is released;
  // its display is already stopped by then.
  std::unique_ptr<CVideoRenderRaw> gone;
  {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    auto it = std::find_if(m_renders.begin(), m_renders.end(), [id](const Node& n) { return n.id == id; });
    // An unknown id counts as removed, so removing twice also returns 1, unlike the setters, which
    // return 0.
    if (it == m_renders.end()) return 1;
    it->renderer->EnableRender(0);
    gone = std::move(it->renderer);
    m_renders.erase(it);
    gone->StopRender();
  }
  return 1;
}

int CVideoRenderSet::SetRenderPos(uint32_t id, const RECT& rect) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  CVideoRenderRaw* r = FindLocked(id);
  if (!r) return 0;
  r->SetWindowPos(rect);
  return 1;
}

int CVideoRenderSet::EnableRender(uint32_t id, int on) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  CVideoRenderRaw* r = FindLocked(id);
  if (!r) return 0;
  r->EnableRender(on);
  return 1;
}

int CVideoRenderSet::SetRenderText(uint32_t id, const char* text) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  CVideoRenderRaw* r = FindLocked(id);
  if (!r) return 0;
  r->SetText(text);
  return 1;
}

int CVideoRenderSet::SavePicture(uint32_t id, const char* path) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  CVideoRenderRaw* r = FindLocked(id);
  return r ? r->SavePicture(path) : 0;
}

int CVideoRenderSet::HasRender(uint32_t id) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return FindLocked(id) ? 1 : 0;
}

void CVideoRenderSet::SetFormat(const BITMAPINFOHEADER& format, bool topFirst) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  m_topFirst = topFirst ? 1 : 0;
  // The pipeline converts every captured picture to I420 before it reaches the set.
  m_source = format;
  // A negative height marks a top-down bitmap. Only its magnitude is kept; the row order travels
  // separately in topFirst.
  const int height = format.biHeight < 0 ? -format.biHeight : format.biHeight;
  m_source.biHeight = height;
  m_source.biCompression = FOURCC_I420;
  m_source.biBitCount = 12;
  // Twelve bits per pixel: 640 x 480 gives 460,800 bytes. The 64-bit product keeps large sizes
  // from overflowing before the division.
  m_source.biSizeImage = static_cast<DWORD>(static_cast<uint64_t>(format.biWidth) * height * 12 / 8);
  m_tooLarge = static_cast<long long>(format.biWidth) * height > kRenderSetMaxPixels;
  if (m_tooLarge) {
    vidcore::Log().Log(1, "preview: pictures of %d x %d are above %ld pixels and are not shown", format.biWidth, height,
                       kRenderSetMaxPixels);
    // The renderers stay in the list and m_localWindow is kept, so a later format within the limit
    // can restart them. Until then m_tooLarge makes AddRender, CreateLocalLocked and Draw hold
    // back.
    for (Node& n : m_renders) n.renderer->StopRender();
    m_local.Destroy();
    m_converterReady = false;
    return;
  }
  for (Node& n : m_renders) {
    // A renderer that fails to restart stays listed and is tried again at the next SetFormat;
    // m_output then keeps the format of the last one that succeeded.
    if (n.renderer->Restart(m_source)) {
      n.renderer->SetRowsTopFirst(m_topFirst);
      n.renderer->GetFormat(m_output);
      PrepareConverterLocked();
    }
  }
  CreateLocalLocked();
}

void CVideoRenderSet::CreateLocalLocked() {
  // Called from both SetFormat and SetLocalWindow, so window and format may come in either order;
  // the display is made once both are known.
  if (!m_localWindow || m_source.biWidth <= 0 || m_tooLarge) return;
  VIDEO_BITMAP_FORMAT requested = RequestedFormat(m_source, 12);
  // Stays in use as a one-pixel target if GetClientRect does not fill it in.
  RECT client = {0, 0, 1, 1};
  m_host->GetClientRect(m_localWindow, &client);
  if (m_local.Create(m_localWindow, requested, client, m_topFirst)) {
    m_local.GetFormat(m_output);
    PrepareConverterLocked();
  }
}

void CVideoRenderSet::SetLocalWindow(HWND window) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  m_localWindow = window;
  if (!window) {
    m_local.Destroy();
    return;
  }
  CreateLocalLocked();
}

void CVideoRenderSet::Draw(const BYTE* picture) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (!picture || m_tooLarge || m_source.biWidth <= 0) return;
  // Skips the conversion when there is nowhere to show the result.
  if (!m_local.IsSet() && m_renders.empty()) return;
  const BYTE* shown = picture;
  // A display that takes a non-RGB format gets the caller's picture directly, without a copy.
  if (IsRgbCompression(m_output.bmiHeader.biCompression)) {
    // Without a usable conversion nobody gets the picture, so a still requested from a renderer
    // waits for a later one.
    if (!m_converterReady) return;
    if (!m_converter.Convert(m_buffer.data(), picture, m_source.biWidth, m_source.biHeight)) return;
    shown = m_buffer.data();
  }
  m_local.Draw(shown);
  for (Node& n : m_renders) n.renderer->Draw(shown);
}

void CVideoRenderSet::Clear() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  for (Node& n : m_renders) n.renderer->StopRender();
  // m_source and m_nextId survive, so a renderer added later can start at once and gets an id that
  // continues the count.
  m_renders.clear();
  m_local.Destroy();
  m_localWindow = nullptr;
}
