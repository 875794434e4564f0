// Notices the server event dispatcher raises. They are modeless: the dispatcher never waits for
// one, and the next message is handled while it is open. A notice that ends the meeting closes the
// main window when it ends (answered or timed out).
#pragma once
#include <string>

struct DispatchNotice {
  std::string text;
  int seconds = 5;           // closes itself after this long
  bool question = false;     // a question box (its answer does not matter) instead of a message
  bool endsMeeting = false;  // close the main window when the notice ends
};

class INotices {
 public:
  virtual ~INotices() = default;
  virtual void ShowNotice(const DispatchNotice& notice) = 0;
};
