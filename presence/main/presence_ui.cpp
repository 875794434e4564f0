/*
 * Runs lobby's login dialog, main window and boxes for the program core, and moves the core's
 * reports onto the UI thread. SetApp has to come first, since both dialogs are built on the core
 * and do not open without it. RunMainWindow blocks in the modal loop and points m_main at its
 * stack object for that time.
 */
#include "presence_ui.h"

#include "dlg_presence_login.h"
#include "dlg_presence_msgbox.h"

void CPresenceUi::SetApp(CPresenceApp* app) {
  // The old core is unhooked before the pointer changes, so SetApp(nullptr) also stops its
  // reports.
  if (m_app) m_app->SetPresenceObserver(nullptr);
  m_app = app;
  if (m_app) m_app->SetPresenceObserver(this);
}

bool CPresenceUi::RunLoginDialog() {
  if (!m_app) return false;
  CDlgPresenceLogin dlg(*m_app);
  return dlg.DoModal() == IDOK;
}

void CPresenceUi::RunMainWindow() {
  if (!m_app) return;
  CDlgPresenceMain dlg(*m_app, &m_queue);
  m_main = &dlg;
  if (onMainWindow) {
    // Offered once the window exists: posted, so it runs inside the window's modal loop.
    PostToUi([this] {
      if (m_main && onMainWindow) onMainWindow(*m_main);
    });
  }
  dlg.DoModal();
  m_main = nullptr;
}

void CPresenceUi::EndMainWindow() {
  if (m_main && m_main->m_hWnd) m_main->EndDialog(IDCANCEL);
}

void CPresenceUi::ShowMainWindow() {
  if (m_main && m_main->m_hWnd) m_main->ShowPanel();
}

void CPresenceUi::MessageBox(const std::string& text) { PresenceMessageBox(m_main, text, false); }

void CPresenceUi::StandardMessageBox(const std::string& text) { AfxMessageBox(text.c_str(), MB_OK | MB_ICONWARNING); }

bool CPresenceUi::AskOkCancel(const std::string& text) { return PresenceMessageBox(m_main, text, true) == IDOK; }

void CPresenceUi::SetMemberStatus(const PresenceStatus& status) {
  if (m_main && m_main->m_hWnd) m_main->OnStatus(status);
}

void CPresenceUi::PostToUi(std::function<void()> task) { m_queue.Post(std::move(task)); }

void CPresenceUi::OnGroupList(const PresenceGroupList& list) {
  // The task holds its own copy, because the caller's list may be gone when it runs; m_main is
  // read only then.
  PostToUi([this, list] {
    if (m_main) m_main->OnGroupList(list);
  });
}

void CPresenceUi::OnStatus(const PresenceStatus& status) {
  PostToUi([this, status] {
    if (m_main) m_main->OnStatus(status);
  });
}

void CPresenceUi::OnTextMessage(std::vector<uint8_t> message) {
  PostToUi([this, message = std::move(message)] {
    if (m_main) m_main->OnTextMessage(message);
  });
}
