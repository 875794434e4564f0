// Recording fakes of what the room layout drives: the main window (its rectangles, screens and the
// layout it sends) and the video wall with its data pane.
#pragma once
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "afx_constants.h"
#include "layout_frame.h"
#include "layout_wall.h"
#include "recorder_calls.h"

namespace layouttest {

// A frame whose bars take 30 pixels above (caption and menu bar), 20 below and 5 at each side.
struct FakeFrame : IRoomLayoutFrame {
  // Outer size 1010 by 750; without the bars the client area is 1000 by 700, the size the pane
  // tests expect.
  CRect window{100, 50, 1110, 800};
  ScreenGeometry screens{1280, 1024, 1280};
  BOOL answersMinMax = TRUE;
  // Different from window, so a test can tell which of the two the frame came back to.
  CRect maximised{-1, -1, 1281, 995};
  BOOL maximisedState = FALSE;  // the frame is maximised
  std::vector<LayoutRecord> sent;
  std::vector<CRect> moves;
  BOOL leftShown = TRUE;
  CRect leftRect, wallRect;

  CRect ClientOnScreen() const { return CRect(window.left + 5, window.top + 30, window.right - 5, window.bottom - 20); }
  CRect GetLeftOverRect() override {
    const CRect c = ClientOnScreen();
    // The same size as on screen but moved to the origin, because panes are placed in client
    // coordinates.
    return CRect(0, 0, c.Width(), c.Height());
  }
  CRect GetFrameWindowRect() override { return window; }
  CRect GetLeftOverScreenRect() override { return ClientOnScreen(); }
  void MoveFrame(const CRect& r) override {
    moves.push_back(r);
    // Takes effect at once, so later client rectangles follow. For a client area of
    // (0,0,1280,1024) the frame must be moved to (-5,-30,1285,1044).
    window = r;
  }
  BOOL GetMaximisedRect(CRect* r) override {
    // On FALSE the caller's rectangle is not written.
    if (answersMinMax) *r = maximised;
    return answersMinMax;
  }
  BOOL IsFrameMaximised() override { return maximisedState; }
  ScreenGeometry GetScreens() override { return screens; }
  void PlaceLeftPanel(BOOL show, const CRect& r) override {
    leftShown = show;
    leftRect = r;
  }
  void PlaceWall(const CRect& r) override { wallRect = r; }
  BOOL SendLayout(const LayoutRecord& record) override {
    // Stores a copy, so later changes to the layout's own record do not alter what was sent.
    sent.push_back(record);
    return TRUE;
  }
};

// Setters log their call and, apart from the main video, also change what the getters answer, so
// the layout under test sees the results of its own calls.
struct FakeWall : IRoomLayoutWall {
  std::vector<DWORD> users;
  // 0xFFFFFFFF stands for no user here and in GetFirstUserId, while focused uses 0.
  DWORD maximised = 0xFFFFFFFF;
  DWORD focused = 0;  // 0: none
  DWORD single = 0;
  int tab = 0;
  BOOL pane = FALSE;
  int split = 6;
  std::vector<std::string> calls;

  DWORD GetFirstUserId() override { return users.empty() ? 0xFFFFFFFF : users.front(); }
  DWORD GetMaximisedUserId() override { return maximised; }
  BOOL HasVideo(DWORD id) override { return std::find(users.begin(), users.end(), id) != users.end(); }
  BOOL GetFocusedOrFirstUserId(DWORD* id) override {
    // An empty wall leaves *id unwritten; callers must check the result first.
    if (users.empty()) return FALSE;
    *id = focused ? focused : users.front();
    return TRUE;
  }
  void SetSingleUser(DWORD id) override {
    single = id;
    calls.push_back("single " + std::to_string(id));
  }
  void SetSplit(int n) override {
    split = n;
    calls.push_back("split " + std::to_string(n));
  }
  // Only logged: the order of users stays, so the first user is the same afterwards.
  void SetMainVideo(DWORD id) override { calls.push_back("main " + std::to_string(id)); }
  BOOL MaximiseVideo(DWORD id, BOOL on) override {
    // Logged before the refusal below, so a missing "maximise 99 1" proves that the layout never
    // asked.
    calls.push_back("maximise " + std::to_string(id) + " " + std::to_string(on));
    if (on && !HasVideo(id)) return FALSE;
    // Switching off clears the maximised user whatever id is passed.
    maximised = on ? id : 0xFFFFFFFF;
    return TRUE;
  }
  void Relayout() override { calls.push_back("relayout"); }
  void RepaintAndRelayout() override { calls.push_back("repaint"); }
  BOOL IsDataPaneVisible() override { return pane; }
  void ShowDataPane(int command) override {
    // Any command except SW_HIDE counts as showing.
    pane = command != SW_HIDE;
    calls.push_back(std::string("pane ") + (pane ? "show" : "hide"));
  }
  int GetDataTab() override { return tab; }
  void SelectDataTab(int t) override {
    tab = t;
    calls.push_back("tab " + std::to_string(t));
  }
  bool Called(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
};

// Every call may come from a video thread (the frame taps): one lock around the list.
struct FakeRecorder : IRecorderCalls {
  std::mutex lock;
  std::vector<std::string> calls;
  // Every recorder method goes through here, which keeps the locking in one place.
  void Add(std::string call) {
    std::lock_guard<std::mutex> g(lock);
    calls.push_back(std::move(call));
  }
  // Returns a copy, so a test can compare it while another thread adds calls.
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> g(lock);
    return calls;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(lock);
    calls.clear();
  }
  void AddVideo(DWORD id) override { Add("AddVideo " + std::to_string(id)); }
  void DelVideo(DWORD id) override { Add("DelVideo " + std::to_string(id)); }
  void MainVideo(DWORD id) override { Add("MainVideo " + std::to_string(id)); }
  void FullVideo(DWORD id, int on) override {
    Add("FullVideo " + std::to_string(id) + " " + std::to_string(on));
  }
  // The user id comes before the length: 10 bytes for user 1 read "Write 1 10". The frame's
  // content is not looked at.
  void WriteVideoData(const BYTE*, DWORD length, DWORD id) override {
    Add("Write " + std::to_string(id) + " " + std::to_string(length));
  }
  void SplitVideoWnd(int n) override { Add("Split " + std::to_string(n)); }
  void ShowVideoWnd(int on) override { Add("Video " + std::to_string(on)); }
  void ShowBoardWnd(int on) override { Add("Board " + std::to_string(on)); }
  void ShowChatWnd(int on) override { Add("Chat " + std::to_string(on)); }
};

}  // namespace layouttest
