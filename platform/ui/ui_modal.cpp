#include "ui_modal.h"

#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <deque>
#include <memory>

#include "ui_wnd_core.h"

CModalRunScope::CModalRunScope(HWND owner, std::function<void()> end) : m_id(g_nextModalRun++) {
  auto once = std::make_shared<bool>(false);
  g_modalRuns.push_back(ModalRun{m_id, owner, [once, end = std::move(end)] {
                                   if (*once || !end) return;
                                   *once = true;
                                   end();
                                 }});
}

CModalRunScope::~CModalRunScope() {
  g_modalRuns.erase(std::remove_if(g_modalRuns.begin(), g_modalRuns.end(),
                                   [this](const ModalRun& run) { return run.id == m_id; }),
                    g_modalRuns.end());
}

namespace {

int g_doNotWait = 0;

struct LineEntry {
  HWND owner;
  std::function<QWidget*()> show;
};

// The line: the box on screen and those waiting behind it. Never destroyed: a box may close while
// the program ends.
struct BoxLine {
  std::deque<LineEntry> waiting;
  QPointer<QWidget> shown;
  std::unique_ptr<CModalRunScope> ownerWatch;  // closes the shown box when its owner goes
  bool showing = false;                        // ShowNext runs (a box's show may pump events)
};

BoxLine& Line() {
  static auto* line = new BoxLine;
  return *line;
}

void ShowNext() {
  BoxLine& line = Line();
  if (line.shown || line.showing) return;
  line.ownerWatch.reset();
  line.showing = true;
  while (!line.waiting.empty() && !line.shown) {
    LineEntry entry = std::move(line.waiting.front());
    line.waiting.pop_front();
    // Its owner went while it waited: the box went with it.
    if (entry.owner && !IsWindow(entry.owner)) continue;
    QWidget* widget = entry.show ? entry.show() : nullptr;
    if (!widget) continue;
    line.shown = widget;
    QPointer<QWidget> box = widget;
    if (entry.owner)
      line.ownerWatch = std::make_unique<CModalRunScope>(entry.owner, [box] {
        if (box) box->close();
      });
    QObject::connect(widget, &QObject::destroyed, [] {
      Line().shown = nullptr;
      // Not from inside the closing box's destruction: the next one shows on the next turn.
      QTimer::singleShot(0, [] { ShowNext(); });
    });
  }
  line.showing = false;
}

}  // namespace

int ModalLoopLevel() { return QThread::currentThread()->loopLevel(); }

CBoxesDoNotWait::CBoxesDoNotWait() { ++g_doNotWait; }
CBoxesDoNotWait::~CBoxesDoNotWait() { --g_doNotWait; }

bool BoxesDoNotWait() { return g_doNotWait > 0 && OnUiThread(); }

void ShowBoxInLine(HWND owner, std::function<QWidget*()> show) {
  Line().waiting.push_back(LineEntry{owner, std::move(show)});
  ShowNext();
}

size_t BoxesInLine() { return Line().waiting.size() + (Line().shown ? 1 : 0); }
