/*
 * Copies and finishes a transfer's figures for polls; the poll hook is shared by the whole process
 * and guarded by a lock of its own.
 */
#include "transfer_progress.h"

#include <utility>

namespace {

std::mutex g_hookLock;
std::function<void()> g_pollHook;

}  // namespace

TransferFigures CTransferProgress::Get() const {
  TransferFigures figures;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    figures = m_figures;
  }
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> guard(g_hookLock);
    hook = g_pollHook;
  }
  // Runs with neither lock held, so the hook may itself update these figures or set another hook.
  if (hook) hook();
  return figures;
}

void CTransferProgress::Finish(int state) {
  Update([state](TransferFigures& f) {
    f.state = state;
    if (state == 1) {
      f.totalPercent = 100;
      f.pagePercent = 100;
    }
  });
}

void TransferProgress_SetPollHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> guard(g_hookLock);
  g_pollHook = std::move(hook);
}
