#include "prompt_key_hold.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <set>

#include "ui.h"

namespace {

bool IsAnswerKey(int key) {
  return key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

// An application-wide event filter: it sees every key before any window does, the window layer's
// dialog manager and Qt's own edits alike, in whichever top-level window the focus went to.
class CPromptKeyHold final : public QObject {
 public:
  // The application's one filter, made on first use; it goes with the application.
  static CPromptKeyHold& Instance() {
    static QPointer<CPromptKeyHold> hold;
    if (!hold) {
      hold = new CPromptKeyHold(qApp);
      qApp->installEventFilter(hold);
    }
    return *hold;
  }

  void Start() {
    m_since = UiGetClock()->NowMs();
    m_holding = true;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
      return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (!IsAnswerKey(key->key())) return false;
    const bool held = m_held.count(key->key()) > 0;
    if (type == QEvent::KeyRelease) {
      if (!held) return false;
      if (!key->isAutoRepeat()) m_held.erase(key->key());
      return true;
    }
    if (!held) {
      if (!m_holding) return false;
      if (UiGetClock()->NowMs() - m_since >= kPromptKeyHoldMs) {
        m_holding = false;
        return false;
      }
      if (type == QEvent::KeyPress) m_held.insert(key->key());
    }
    // Taken here: no shortcut acts on it either.
    event->accept();
    return true;
  }

 private:
  explicit CPromptKeyHold(QObject* parent) : QObject(parent) {}

  bool m_holding = false;
  DWORD m_since = 0;     // when the last prompt that had the keyboard closed itself
  std::set<int> m_held;  // keys pressed while holding, dropped until they are released
};

}  // namespace

void HoldPromptKeysAfterTimeOut(CWnd* prompt) {
  CWnd* active = CWnd::GetActiveWindow();
  if (!prompt || !qApp || !active || active->GetSafeHwnd() != prompt->GetSafeHwnd()) return;
  CPromptKeyHold::Instance().Start();
}
