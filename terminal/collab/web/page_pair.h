// TPagePair: two frames of one shared page pane in one process, A and B, each in a top-level
// window of its own and joined by a loop of their records: what one frame sends, the other
// receives on the next turn of the event loop, as two terminals of one chaired meeting do through
// the server. The web and document pair tools and the WebEngine tests run on it. TFrame is
// CWebFrame or CWebShareFrame (SetRecordSender, CreateFrame, EnableControl, OnReceiveRecords and a
// page manager with its active view).
#pragma once
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser_view.h"
#include "ui.h"

template <class TFrame>
class TPagePair {
 public:
  TPagePair() = default;
  virtual ~TPagePair() {
    for (int i = 0; i < 2; ++i) {
      if (m_frames[i] && m_frames[i]->GetSafeHwnd()) m_frames[i]->DestroyWindow();
      m_frames[i].reset();
      if (m_tops[i] && m_tops[i]->GetSafeHwnd()) m_tops[i]->DestroyWindow();
      m_tops[i].reset();
    }
  }
  TPagePair(const TPagePair&) = delete;
  TPagePair& operator=(const TPagePair&) = delete;

  // Creates both windows and frames (A gets data control); FALSE when one cannot be made.
  BOOL Create(int width, int height, const char* titleA, const char* titleB) {
    const char* cls = AfxRegisterWndClass(CS_DBLCLKS, LoadCursor(nullptr, IDC_ARROW));
    const char* titles[2] = {titleA, titleB};
    for (int i = 0; i < 2; ++i) {
      m_tops[i] = std::make_unique<CWnd>();
      if (!m_tops[i]->CreateEx(0, cls, titles[i], WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 20 + i * (width + 30), 20,
                               width, height, nullptr, 0))
        return FALSE;
      m_frames[i] = std::make_unique<TFrame>();
      m_frames[i]->m_bAutoDelete = FALSE;
      m_frames[i]->SetRecordSender([this, i](const void* data, DWORD n) {
        m_sent[i].emplace_back(static_cast<const char*>(data), n);
        m_queue[i].emplace_back(static_cast<const char*>(data), n);
        return TRUE;
      });
      CRect client;
      m_tops[i]->GetClientRect(&client);
      if (!m_frames[i]->CreateFrame(m_tops[i].get(), client)) return FALSE;
    }
    A().EnableControl(TRUE);
    return TRUE;
  }
  TFrame& A() { return *m_frames[0]; }
  TFrame& B() { return *m_frames[1]; }
  // Runs the event loop, delivering records, until done() holds or ms passed; its last answer.
  bool RunUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
      Deliver();
      Idle();
      if (done()) return true;
      if (timer.elapsed() >= ms) return false;
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
  }
  void Run(int ms) { RunUntil([] { return false; }, ms); }
  // The records A sent, in order (each delivered to B too).
  const std::vector<std::string>& SentByA() const { return m_sent[0]; }
  // The active page's view of a frame, its browser and location ("" when none).
  static auto* ActiveView(TFrame& frame) { return frame.GetManView() ? frame.GetManView()->GetActiveView() : nullptr; }
  static IBrowserView* ActiveBrowser(TFrame& frame) {
    auto* view = ActiveView(frame);
    return view ? view->Browser() : nullptr;
  }
  static std::string Location(TFrame& frame) {
    auto* view = ActiveView(frame);
    return view ? view->GetLocationUrl() : std::string();
  }
  // The frame's window as shown (web content included).
  QImage Shot(TFrame& frame) {
    QWidget* top = frame.GetWidget() ? frame.GetWidget()->window() : nullptr;
    if (!top) return {};
    // The screen's pixels show the web content as drawn; a grab of the widgets is the fallback.
    if (QScreen* screen = top->screen()) {
      const QPoint origin = top->mapToGlobal(QPoint(0, 0));
      QPixmap pixels = screen->grabWindow(0, origin.x(), origin.y(), top->width(), top->height());
      if (!pixels.isNull()) return pixels.toImage();
    }
    return top->grab().toImage();
  }

 protected:
  // Each turn of RunUntil, after the records went: what the main window's idle pass would do.
  virtual void Idle() {}

 private:
  void Deliver() {
    for (int i = 0; i < 2; ++i) {
      std::vector<std::string> records;
      records.swap(m_queue[i]);
      TFrame& other = i == 0 ? B() : A();
      for (const std::string& r : records) other.OnReceiveRecords(reinterpret_cast<const uint8_t*>(r.data()), r.size());
    }
  }

  std::unique_ptr<CWnd> m_tops[2];
  std::unique_ptr<TFrame> m_frames[2];
  std::vector<std::string> m_sent[2];
  std::vector<std::string> m_queue[2];  // sent by frame i, not yet delivered to the other
};
