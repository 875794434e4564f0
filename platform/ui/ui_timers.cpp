// Window timers and hover tracking over a replaceable clock: the system clock arms one real Qt timer
// for the nearest due time; a manual clock fires them only in UiRunDueTimers.
#include "ui_wnd_core.h"

#include <QGuiApplication>
#include <QTimer>
#include <algorithm>

// ================================================================================================
// Timers and the clock
// ================================================================================================

void WindowCore::ScheduleRealTimer() {
  // Only the system clock can be waited on with a real timer. With any other clock the function
  // leaves the timer alone.
  if (!g_realTimer || g_clock != &CSystemClock::Instance()) return;
  DWORD now = Clock()->NowMs();
  int64_t next = -1;
  auto consider = [&](DWORD due) {
    // The signed difference survives the wrap of the 32-bit counter: now 0xFFFFFFFB and due 5 give
    // 10. An overdue time comes out negative and is raised to 0.
    int64_t d = static_cast<int32_t>(due - now);
    if (d < 0) d = 0;
    if (next < 0 || d < next) next = d;
  };
  // A queued timer already has an event posted, so it must not cause another wake-up.
  for (const auto& t : g_timers)
    if (!t.queued) consider(t.due);
  for (auto& [id, rec] : g_windows)
    if (rec->trackHover) consider(rec->hoverDue);
  // A next of -1 means that nothing waits, whereas 0 is a real delay for something overdue.
  if (next < 0) g_realTimer->stop();
  else g_realTimer->start(static_cast<int>(next));
}

void UiRunDueTimers() {
  DWORD now = Clock()->NowMs();
  for (auto& t : g_timers) {
    if (t.queued || static_cast<int32_t>(now - t.due) < 0) continue;
    // One WM_TIMER however many periods went by; the next one is a period from now.
    t.queued = true;
    // Counting from now drops missed periods: with period 10, due 100 and now 135, one event is
    // posted and the next is due at 145.
    t.due = now + t.period;
    if (g_dispatcher) QCoreApplication::postEvent(g_dispatcher, new TimerFireEvent(t.hwnd, t.id, t.generation), Qt::LowEventPriority);
  }
  for (auto& [id, rec] : g_windows) {
    if (rec->trackHover && static_cast<int32_t>(now - rec->hoverDue) >= 0) {
      // Cleared before posting, so one tracking request gives one hover message.
      rec->trackHover = false;
      UINT mk = MkFlags(QGuiApplication::mouseButtons(), QGuiApplication::keyboardModifiers());
      PostMessage(Handle(id), WM_MOUSEHOVER, mk, MAKELPARAM(rec->hoverPoint.x, rec->hoverPoint.y));
    }
  }
  WindowCore::ScheduleRealTimer();
}

void UiSetClock(IClock* clock) {
  g_clock = clock ? clock : &CSystemClock::Instance();
  DWORD now = g_clock->NowMs();
  // The old due times were readings of another clock, so each timer starts a full period again.
  for (auto& t : g_timers) t.due = now + t.period;
  // Stopped here because ScheduleRealTimer returns without touching it when the new clock is a
  // manual one.
  if (g_realTimer) g_realTimer->stop();
  WindowCore::ScheduleRealTimer();
}

IClock* UiGetClock() { return Clock(); }

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, void*) {
  if (!Find(m_hWnd)) return 0;
  DWORD now = Clock()->NowMs();
  // A period of 0 would leave the timer due again at the very moment it fired.
  UINT period = std::max<UINT>(elapse, 1);
  for (auto& t : g_timers) {
    if (t.hwnd == m_hWnd && t.id == id) {
      // The same id replaces the period and starts counting again.
      t.period = period;
      t.due = now + period;
      t.queued = false;
      // A new generation sets this run apart from events posted before the restart.
      t.generation = ++g_timerGeneration;
      WindowCore::ScheduleRealTimer();
      return id;
    }
  }
  g_timers.push_back(TimerRecord{m_hWnd, id, period, now + period, false, ++g_timerGeneration});
  WindowCore::ScheduleRealTimer();
  return id;
}

BOOL CWnd::KillTimer(UINT_PTR id) {
  // The size tells whether a record was removed; an unknown id gives FALSE.
  auto before = g_timers.size();
  g_timers.erase(std::remove_if(g_timers.begin(), g_timers.end(),
                                [&](const TimerRecord& t) { return t.hwnd == m_hWnd && t.id == id; }),
                 g_timers.end());
  return before != g_timers.size();
}

CWnd* CWnd::SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
CWnd* CWnd::GetCapture() { return FromHandle(::GetCapture()); }
CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
CWnd* CWnd::GetFocus() { return FromHandle(::GetFocus()); }
BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }
