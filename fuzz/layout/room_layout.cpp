// Fuzz entry over received room layouts: the input is cut into pieces (the first byte of each
// gives its length) handed to CRoomLayout::ApplyLayout in a chaired meeting, as the dispatcher
// hands CMD_LAYOUT, with a main window and a wall that only keep state. Whatever arrives, the
// layout keeps a split the wall knows and a data tab of the four.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_entry.h"
#include "login_info.h"
#include "room_layout.h"

namespace {

struct Frame : IRoomLayoutFrame {
  CRect window{0, 0, 800, 600};
  CRect GetLeftOverRect() override { return CRect(0, 0, window.Width(), window.Height()); }
  CRect GetFrameWindowRect() override { return window; }
  CRect GetLeftOverScreenRect() override { return window; }
  void MoveFrame(const CRect& r) override { window = r; }
  BOOL GetMaximisedRect(CRect* r) override {
    *r = CRect(0, 0, 800, 600);
    return TRUE;
  }
  BOOL IsFrameMaximised() override { return FALSE; }
  ScreenGeometry GetScreens() override { return {800, 600, 1600}; }
  void PlaceLeftPanel(BOOL, const CRect&) override {}
  void PlaceWall(const CRect&) override {}
  BOOL SendLayout(const LayoutRecord&) override { return TRUE; }
};

struct Wall : IRoomLayoutWall {
  DWORD maximised = 0xFFFFFFFF;
  int tab = 0, split = 6;
  BOOL pane = FALSE;
  DWORD GetFirstUserId() override { return 7; }
  DWORD GetMaximisedUserId() override { return maximised; }
  BOOL HasVideo(DWORD id) override { return id == 7 || id == 8; }
  BOOL GetFocusedOrFirstUserId(DWORD* id) override {
    *id = 7;
    return TRUE;
  }
  void SetSingleUser(DWORD) override {}
  void SetSplit(int n) override {
    if (!IsWallSplit(n)) std::abort();  // the layout never hands the wall a code it cannot show
    split = n;
  }
  void SetMainVideo(DWORD) override {}
  BOOL MaximiseVideo(DWORD id, BOOL on) override {
    if (on && !HasVideo(id)) return FALSE;
    maximised = on ? id : 0xFFFFFFFF;
    return TRUE;
  }
  void Relayout() override {}
  void RepaintAndRelayout() override {}
  BOOL IsDataPaneVisible() override { return pane; }
  void ShowDataPane(int command) override { pane = command != 0; }
  int GetDataTab() override { return tab; }
  void SelectDataTab(int t) override {
    if (t < 0 || t > 3) std::abort();
    tab = t;
  }
};

std::string Piece(const LayoutRecord& r) {
  std::string s(1 + LayoutRecord::kSize, '\0');
  s[0] = static_cast<char>(LayoutRecord::kSize);
  r.Write(reinterpret_cast<BYTE*>(&s[1]));
  return s;
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  LayoutRecord four;
  four.splitCount = 4;
  four.mainVideoUserId = 8;
  four.dataPaneShown = 1;
  four.dataTabIndex = 2;
  LayoutRecord single = four;
  single.singleVideo = 1;
  single.mainVideoUserId = 7;
  LayoutRecord full = four;
  full.fullScreen = 1;
  full.splitCount = 16;
  return {Piece(four) + Piece(single) + Piece(full), Piece(full) + Piece(four)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_LoginInfo.meetingMode = 2;
  Frame frame;
  Wall wall;
  CRoomLayout layout(frame, wall, NoRecorderCalls());
  size_t at = 0;
  while (at < size) {
    const size_t n = data[at++];
    const size_t take = n < size - at ? n : size - at;
    layout.ApplyLayout(std::span<const BYTE>(data + at, take));
    at += take;
    if (!IsWallSplit(layout.Current().splitCount) || layout.Current().dataTabIndex > 3) std::abort();
  }
  return 0;
}
