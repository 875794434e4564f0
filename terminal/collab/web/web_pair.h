// Two web frames in one process, A and B, each in a top-level window of its own and joined by a
// loop of their records: what one frame sends, the other receives on the next turn of the event
// loop, as two terminals of one chaired meeting do through the server. The web pair tool and the
// WebEngine adapter's test run on it.
#pragma once
#include <QImage>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui.h"

class CWebFrame;
class CWebView;
class IBrowserView;

class CWebPair {
 public:
  CWebPair();
  ~CWebPair();
  CWebPair(const CWebPair&) = delete;
  CWebPair& operator=(const CWebPair&) = delete;

  // Creates both windows and frames (A gets data control); FALSE when one cannot be made.
  BOOL Create(int width, int height);
  CWebFrame& A() { return *m_frames[0]; }
  CWebFrame& B() { return *m_frames[1]; }
  // Types the address into A's box and presses go.
  void Go(const std::string& url);
  // Runs the event loop, delivering records, until done() holds or ms passed; its last answer.
  bool RunUntil(const std::function<bool()>& done, int ms);
  void Run(int ms) { RunUntil([] { return false; }, ms); }
  // The records A sent, in order (each delivered to B too).
  const std::vector<std::string>& SentByA() const { return m_sent[0]; }
  // The active page's view of a frame, its browser and location ("" when none).
  static CWebView* ActiveView(CWebFrame& frame);
  static IBrowserView* ActiveBrowser(CWebFrame& frame);
  static std::string Location(CWebFrame& frame);
  // The frame's window as shown (web content included).
  QImage Shot(CWebFrame& frame);

 private:
  void Deliver();

  std::unique_ptr<CWnd> m_tops[2];
  std::unique_ptr<CWebFrame> m_frames[2];
  std::vector<std::string> m_sent[2];
  std::vector<std::string> m_queue[2];  // sent by frame i, not yet delivered to the other
};
