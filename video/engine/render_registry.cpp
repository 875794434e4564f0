/*
 * Keeps renderers by handle and hands out shared references to them. Destroy, SetPostProc and the
 * destructor gather references under m_lock and call the renderers after releasing it. Create sets
 * up the renderer first and takes the lock only to apply the post-processing value and link the
 * entry.
 */
#include "render_registry.h"

#include <new>

CVideoRenderRegistry::~CVideoRenderRegistry() {
  std::vector<std::shared_ptr<CVideoRenderDec>> left;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto& chain : m_chains) {
      for (auto& e : chain) left.push_back(std::move(e.renderer));
      chain.clear();
    }
  }
  for (auto& r : left) r->Destroy();
}

uint32_t CVideoRenderRegistry::Create(HWND window) {
  std::shared_ptr<CVideoRenderDec> renderer;
  try {
    renderer = std::make_shared<CVideoRenderDec>(m_clock, m_host);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // Construction can fail without throwing, so validity is asked separately.
  if (!renderer->IsValid()) return 0;
  renderer->SetWindow(window);
  std::lock_guard<std::mutex> lock(m_lock);
  // Done under the same lock as the insertion: a concurrent SetPostProc either finds the new entry
  // or has already stored the value read here.
  renderer->SetPostProc(m_postProc);
  const uint32_t handle = m_next++;
  try {
    m_chains[handle % kChains].push_back(Entry{handle, 1, renderer});
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return handle;
}

void CVideoRenderRegistry::Destroy(uint32_t handle) {
  std::shared_ptr<CVideoRenderDec> renderer;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    auto& chain = m_chains[handle % kChains];
    for (auto it = chain.begin(); it != chain.end(); ++it) {
      if (it->handle == handle) {
        // Moved out before the erase, so the entry's reference is not released under the lock.
        renderer = std::move(it->renderer);
        chain.erase(it);
        break;
      }
    }
  }
  if (renderer) renderer->Destroy();
}

std::shared_ptr<CVideoRenderDec> CVideoRenderRegistry::Find(uint32_t handle) {
  if (handle == 0) return nullptr;
  std::lock_guard<std::mutex> lock(m_lock);
  for (auto& e : m_chains[handle % kChains])
    if (e.handle == handle) return e.renderer;
  return nullptr;
}

bool CVideoRenderRegistry::SetRenderSwitch(uint32_t handle, int on, std::shared_ptr<CVideoRenderDec>* renderer) {
  std::lock_guard<std::mutex> lock(m_lock);
  for (auto& e : m_chains[handle % kChains]) {
    if (e.handle != handle) continue;
    // On no change, *renderer is left untouched.
    if (e.render == on) return false;
    e.render = on;
    *renderer = e.renderer;
    return true;
  }
  return false;
}

void CVideoRenderRegistry::SetPostProc(int on) {
  std::vector<std::shared_ptr<CVideoRenderDec>> all;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Repeating the current value returns early, so it does not override what a single renderer
    // was given.
    if (on == m_postProc) return;
    m_postProc = on;
    for (auto& chain : m_chains)
      for (auto& e : chain) all.push_back(e.renderer);
  }
  for (auto& r : all) r->SetPostProc(on);
}

CVideoRenderRegistry& VideoRenderRegistry() {
  // Built once, at the first call, even when threads race for it.
  static CVideoRenderRegistry registry;
  return registry;
}
