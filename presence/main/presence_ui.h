// The Qt program's windows for the presence program core: CPresenceUi gives CPresenceApp its login
// dialog, main window and boxes, and carries the presence client's reports (group lists, statuses,
// texts, which come on the receive thread) to the main window as posted tasks, in arrival order.
// Tasks left when the main window is gone are dropped with the copies they hold.
#pragma once
#include <functional>
#include <memory>

#include "dlg_presence_main.h"
#include "presence_app.h"
#include "presence_task_queue.h"

class CPresenceUi : public IPresenceAppWindows, public IPresenceObserver {
 public:
  CPresenceUi() = default;
  // The program core, which forwards its presence events here. Destroy the program core first
  // (its client thread reports here).
  void SetApp(CPresenceApp* app);

  // IPresenceAppWindows.
  bool RunLoginDialog() override;
  void RunMainWindow() override;
  void EndMainWindow() override;
  void ShowMainWindow() override;
  void MessageBox(const std::string& text) override;
  void StandardMessageBox(const std::string& text) override;
  bool AskOkCancel(const std::string& text) override;
  void SetMemberStatus(const PresenceStatus& status) override;
  void PostToUi(std::function<void()> task) override;

  // IPresenceObserver: copies posted to the main window.
  void OnGroupList(const PresenceGroupList& list) override;
  void OnStatus(const PresenceStatus& status) override;
  void OnTextMessage(std::vector<uint8_t> message) override;

  // The main window while it runs (UI thread), else null.
  CDlgPresenceMain* GetMainWindow() const { return m_main; }
  // A main window made by the caller (modeless, in tests) with GetQueue() as its queue.
  void SetMainWindow(CDlgPresenceMain* main) { m_main = main; }
  CPresenceTaskQueue& GetQueue() { return m_queue; }
  // Called with the main window once it is made, before it runs (tests and the screenshot run).
  std::function<void(CDlgPresenceMain&)> onMainWindow;

 private:
  CPresenceApp* m_app = nullptr;
  CPresenceTaskQueue m_queue;
  CDlgPresenceMain* m_main = nullptr;
};
