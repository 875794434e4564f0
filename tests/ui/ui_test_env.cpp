/*
 * Starts one offscreen QApplication and the window layer before the tests run, and supplies
 * windows that record what reaches them. The environment is registered during static
 * initialisation and installs the manual clock, so window timers move on when a test calls
 * Advance(), which also pumps. CSpyWnd logs each message before its hook or the base class sees
 * it, so Count(), Sequence() and Last() also report messages that a hook consumed.
 */
#include "ui_test_env.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <cstdlib>

namespace uitest {
namespace {

CManualClock g_clock(1000);

class UiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The last argument 0 keeps a platform already set in the environment, while the scale and DPI
    // settings below overwrite theirs, because the tests compare exact pixels.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    setenv("QT_SCALE_FACTOR", "1", 1);
    setenv("QT_FONT_DPI", "96", 1);
    // QApplication keeps references to argc and argv for its whole life, so these must be static.
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    UiInitialize();
    UiSetClock(&g_clock);
  }
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

}  // namespace

CManualClock& Clock() { return g_clock; }

void Pump() { UiPump(); }

void Advance(DWORD ms) {
  g_clock.Advance(ms);
  UiPump();
}

BOOL CSpyWnd::CreateTop(const CRect& r, DWORD style, const char* cls, DWORD exStyle) {
  return CreateEx(exStyle, cls, "spy", style, r, nullptr, 0);
}

BOOL CSpyWnd::CreateChild(CWnd* parent, const CRect& r, UINT id, DWORD style, const char* cls) {
  return CreateEx(0, cls, "child", style | WS_CHILD, r, parent, id);
}

LRESULT CSpyWnd::WindowProc(UINT m, WPARAM w, LPARAM l) {
  log.push_back(Logged{m_hWnd, m, w, l});
  LRESULT result = 0;
  if (onMessage && onMessage(m, w, l, &result)) return result;
  return CWnd::WindowProc(m, w, l);
}

BOOL CSpyWnd::PreTranslateMessage(MSG* m) {
  preTranslated.push_back(*m);
  return onPreTranslate ? onPreTranslate(m) : FALSE;
}

int CSpyWnd::Count(UINT message) const {
  return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const Logged& e) { return e.message == message; }));
}

std::vector<UINT> CSpyWnd::Sequence(std::initializer_list<UINT> only) const {
  std::vector<UINT> out;
  for (const Logged& e : log)
    if (std::find(only.begin(), only.end(), e.message) != only.end()) out.push_back(e.message);
  return out;
}

const Logged* CSpyWnd::Last(UINT message) const {
  // Searches from the newest entry back. The result points into the log vector, so it must not be
  // used after another message is logged or Clear() runs.
  for (auto it = log.rbegin(); it != log.rend(); ++it)
    if (it->message == message) return &*it;
  return nullptr;
}

BOOL CThickBar::CreateBar(CWnd* parent, DWORD barStyle, UINT id) {
  m_dwStyle = barStyle;
  return Create(nullptr, "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 1, 1), parent, id);
}

CSize CThickBar::CalcFixedLayout(BOOL stretch, BOOL horizontal) {
  if (horizontal) return CSize(stretch ? 32767 : 50, thickness);
  return CSize(thickness, stretch ? 32767 : 50);
}

void CThickBar::OnUpdateCmdUI(CWnd* target, BOOL disable) {
  CCmdUI state;
  state.m_pOther = this;
  state.m_nID = 7001;
  state.DoUpdate(target, disable);
  updated.push_back(state.m_nID);
}

CRect ChildRect(CWnd& parent, CWnd& child) {
  CRect r;
  child.GetWindowRect(&r);
  parent.ScreenToClient(&r);
  return r;
}

}  // namespace uitest
