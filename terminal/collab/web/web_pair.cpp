#include "web_pair.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QWidget>

#include "web_frame.h"
#include "web_view.h"
#include "web_view_man_view.h"

CWebPair::CWebPair() = default;

CWebPair::~CWebPair() {
  for (int i = 0; i < 2; ++i) {
    if (m_frames[i] && m_frames[i]->GetSafeHwnd()) m_frames[i]->DestroyWindow();
    m_frames[i].reset();
    if (m_tops[i] && m_tops[i]->GetSafeHwnd()) m_tops[i]->DestroyWindow();
    m_tops[i].reset();
  }
}

BOOL CWebPair::Create(int width, int height) {
  const char* cls = AfxRegisterWndClass(CS_DBLCLKS, LoadCursor(nullptr, IDC_ARROW));
  const char* titles[2] = {"A: 协同浏览 (数据控制)", "B: 协同浏览"};
  for (int i = 0; i < 2; ++i) {
    m_tops[i] = std::make_unique<CWnd>();
    if (!m_tops[i]->CreateEx(0, cls, titles[i], WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 20 + i * (width + 30), 20,
                             width, height, nullptr, 0))
      return FALSE;
    m_frames[i] = std::make_unique<CWebFrame>();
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

void CWebPair::Go(const std::string& url) {
  A().GetAddressBox().SetWindowText(url.c_str());
  A().OpenAddress();
}

void CWebPair::Deliver() {
  for (int i = 0; i < 2; ++i) {
    std::vector<std::string> records;
    records.swap(m_queue[i]);
    CWebFrame& other = i == 0 ? B() : A();
    for (const std::string& r : records) other.OnReceiveRecords(reinterpret_cast<const uint8_t*>(r.data()), r.size());
  }
}

bool CWebPair::RunUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    Deliver();
    // The buttons follow their states as the main window's idle pass would have them.
    for (auto& frame : m_frames) frame->GetToolBar().SendMessage(WM_IDLEUPDATECMDUI, TRUE);
    if (done()) return true;
    if (timer.elapsed() >= ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
}

CWebView* CWebPair::ActiveView(CWebFrame& frame) {
  return frame.GetManView() ? frame.GetManView()->GetActiveView() : nullptr;
}

IBrowserView* CWebPair::ActiveBrowser(CWebFrame& frame) {
  CWebView* view = ActiveView(frame);
  return view ? view->Browser() : nullptr;
}

std::string CWebPair::Location(CWebFrame& frame) {
  CWebView* view = ActiveView(frame);
  return view ? view->GetLocationUrl() : std::string();
}

QImage CWebPair::Shot(CWebFrame& frame) {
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
