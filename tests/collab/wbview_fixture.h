// A page view on an offscreen parent, with the operations it sends collected, objects placed
// directly into its document, and mouse and key helpers in window coordinates.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "draw_obj.h"
#include "generated_skins.h"
#include "ui_test_env.h"
#include "wb_paint.h"
#include "wb_records.h"
#include "wb_view.h"

namespace wbtest {

struct SentOps {
  std::vector<std::string> ops;
  // The fixture sets `context` to its own `sent`, so the cast gets back the SentOps. The bytes are
  // copied with an explicit length, so an operation containing zero bytes arrives whole and
  // outlives the caller's buffer.
  static int Collect(void* context, CWBView*, const BYTE* op, int length) {
    static_cast<SentOps*>(context)->ops.emplace_back(reinterpret_cast<const char*>(op), static_cast<size_t>(length));
    return 0;
  }
};

inline WBViewOp Parse(const std::string& bytes) {
  WBViewOp op;
  // A failed parse marks the test as failed but does not stop it, so the caller goes on with
  // whatever `op` holds.
  EXPECT_TRUE(ParseViewOp(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), op));
  return op;
}

inline void PrepareOnce() {
  // The initialiser of a function-local static runs once per process, so later tests reuse the
  // icons and cursors registered by the first.
  static bool done = [] {
    uitest::MakeGeneratedSkinFolder("wbview");
    RegisterWhiteboardIcons();
    RegisterWhiteboardCursors();
    return true;
  }();
  (void)done;
}

class ViewFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    PrepareOnce();
    settings.opCallback = &SentOps::Collect;
    settings.opContext = &sent;
    ASSERT_TRUE(parent.CreateTop(CRect(0, 0, 1000, 1000)));
  }
  void TearDown() override {
    // The view is a child of `parent`, so it goes first.
    view.reset();
    parent.DestroyWindow();
  }
  // A view over an empty downloaded page of `subPages` sub-pages, window `rect`, shown.
  void MakeView(const CRect& rect = CRect(0, 0, 700, 900), WBSize page = {600, 800}, int subPages = 2) {
    view = std::make_unique<CWBView>();
    ASSERT_TRUE(view->CreateView(&settings, rect, &parent));
    ASSERT_TRUE(view->InitForDownload("page", 0x11223344, page, subPages, 0));
    view->ShowWindow(SW_SHOW);
    uitest::Pump();
  }
  CDrawObj* AddFilledRect(DWORD id, const WBRect& r, int subPage = 0) {
    auto obj = CreateDrawObj(WBOBJ_RECTFILL, id);
    obj->SetRect(r);
    obj->SetColor(0x00C000);
    // Taken before the move empties `obj`. The document owns the object, so the returned pointer
    // is good only until the object is deleted there.
    CDrawObj* raw = obj.get();
    view->GetDocument().AddObject(subPage, std::move(obj));
    return raw;
  }
  void SetTool(int tool) {
    settings.tool = tool;
    view->OnToolChanged();
  }
  void Down(int x, int y, UINT flags = MK_LBUTTON) { view->SendMessage(WM_LBUTTONDOWN, flags, MAKELPARAM(x, y)); }
  void Move(int x, int y, UINT flags = MK_LBUTTON) { view->SendMessage(WM_MOUSEMOVE, flags, MAKELPARAM(x, y)); }
  void Up(int x, int y, UINT flags = 0) { view->SendMessage(WM_LBUTTONUP, flags, MAKELPARAM(x, y)); }
  void Click(int x, int y, UINT flags = 0) {
    Down(x, y, flags | MK_LBUTTON);
    Up(x, y, flags);
  }
  void RClick(int x, int y) {
    view->SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(x, y));
    view->SendMessage(WM_RBUTTONUP, 0, MAKELPARAM(x, y));
  }
  // A drag in `steps` mouse moves.
  void Drag(int x1, int y1, int x2, int y2, int steps = 6, UINT flags = 0) {
    Down(x1, y1, flags | MK_LBUTTON);
    // Multiplying before dividing makes the last step land exactly on the end point. From x 175 to
    // 205 in 17 steps, the first move goes to 175 + 30 / 17 = 176 and the last to 205.
    for (int i = 1; i <= steps; ++i) Move(x1 + (x2 - x1) * i / steps, y1 + (y2 - y1) * i / steps, flags | MK_LBUTTON);
    Up(x2, y2, flags);
  }
  // A key as the layer offers it: WM_KEYDOWN to PreTranslateMessage of the window and its parents.
  BOOL Key(HWND target, UINT vk) {
    MSG msg{};
    msg.hwnd = target;
    msg.message = WM_KEYDOWN;
    msg.wParam = vk;
    msg.lParam = 1;
    return AfxPreTranslateInput(&msg);
  }
  void Type(const char* text) {
    // The cast through unsigned char keeps characters above 0x7F from turning into negative
    // values.
    for (const char* p = text; *p; ++p) view->GetTextEdit().SendMessage(WM_CHAR, static_cast<unsigned char>(*p), 1);
  }
  std::vector<DWORD> SelectionIds() {
    std::vector<DWORD> ids;
    for (CDrawObj* obj : view->GetSelection()) ids.push_back(obj->GetId());
    return ids;
  }

  WBToolSettings settings;
  SentOps sent;
  uitest::CSpyWnd parent;
  // Declared last and therefore destroyed first: the view was given the addresses of `settings`
  // and `parent`.
  std::unique_ptr<CWBView> view;
};

}  // namespace wbtest
