// What a host's progress poll reads of a transfer: its state (0 running or stopped, 1 done,
// -1 failed), the percent of the whole transfer and, for whiteboard documents, the page under way
// and its percent. The transfer's thread changes them under one lock and a poll copies them under
// it, so a poll gets the figures of one moment, never some from before a change and some from
// after it: a transfer reported done reports 100 %.
#pragma once
#include <functional>
#include <mutex>

struct TransferFigures {
  int state = 0;
  int totalPercent = 0;
  int page = 0;
  int pagePercent = 0;
  int localError = 0;  // a download: the errno of the write of its own file that failed it (0: none)
};

class CTransferProgress {
 public:
  TransferFigures Get() const;
  // Applies change(TransferFigures&) as one step.
  template <typename Change>
  void Update(Change change) {
    std::lock_guard<std::mutex> guard(m_lock);
    change(m_figures);
  }
  void Reset() {
    Update([](TransferFigures& f) { f = {}; });
  }
  // Ends the transfer with state 1 (both percents become 100) or -1 (they stay as they are).
  void Finish(int state);
  // Keeps why a download's own file could not be written (the first reason given is kept).
  void SetLocalError(int error) {
    Update([error](TransferFigures& f) {
      if (f.localError == 0) f.localError = error;
    });
  }

 private:
  mutable std::mutex m_lock;
  TransferFigures m_figures;
};

// Test seam: called by every Get on the polling thread after it copied the figures and before it
// hands them back, where a poll may be preempted while the transfer goes on. Empty: none.
void TransferProgress_SetPollHook(std::function<void()> hook);
