// Fuzz entry over the whiteboard's page view: page records as the member holding data control
// sends them, applied to a shown page view as the whiteboard frame applies them (view operations,
// zoom, sub-page), each followed by a paint of what it repainted; then the select tool hit-tests
// the page with a band, moves the selection and drags a handle of it, and the delete tool removes
// what a band touches. Whatever coordinates the records carry, no sanitizer may report.
#include <QApplication>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_entry.h"
#include "ui_app.h"
#include "wb_extreme_records.h"
#include "wb_log.h"
#include "wb_paint.h"
#include "wb_record_policy.h"
#include "wb_records.h"
#include "wb_view.h"

namespace {

constexpr DWORD kPage = 0x01010101;  // a page id random bytes easily repeat
constexpr int kWidth = 200;
constexpr int kHeight = 150;

// The process's application and the window the views live in, made once.
CWnd& Parent() {
  static int argc = 1;
  static char name[] = "fuzz_wb_view_records";
  static char* argv[] = {name, nullptr};
  static const bool offscreen = (setenv("QT_QPA_PLATFORM", "offscreen", 0), true);
  (void)offscreen;
  static QApplication app(argc, argv);
  static CWnd* parent = [] {
    WBLog().SetFlags(0);  // bad input is the point here
    UiInitialize();
    RegisterWhiteboardIcons();
    RegisterWhiteboardCursors();
    auto* wnd = new CWnd;  // lives as long as the process
    wnd->CreateEx(0, AfxRegisterWndClass(0), "fuzz", WS_POPUP | WS_VISIBLE, CRect(0, 0, kWidth, kHeight), nullptr, 0);
    return wnd;
  }();
  return *parent;
}

// Operations the view builds are taken and dropped.
int DropOp(void*, CWBView*, const BYTE*, int) { return 0; }

// Paints what the view has to repaint into its picture.
void Paint(CWBView& view) { GetBackingStore(&view); }

void Mouse(CWBView& view, UINT message, UINT flags, int x, int y) {
  view.SendMessage(message, flags, MAKELPARAM(x, y));
  Paint(view);
}

void Drag(CWBView& view, int x1, int y1, int x2, int y2) {
  Mouse(view, WM_LBUTTONDOWN, MK_LBUTTON, x1, y1);
  Mouse(view, WM_MOUSEMOVE, MK_LBUTTON, (x1 + x2) / 2, (y1 + y2) / 2);
  Mouse(view, WM_MOUSEMOVE, MK_LBUTTON, x2, y2);
  Mouse(view, WM_LBUTTONUP, 0, x2, y2);
}

// Applies one page record as the frame does; the view's own page only.
void Apply(CWBView& view, WBToolSettings& settings, const WBPageRecord& record) {
  switch (record.kind) {
    case WBREC_VIEW_OP:
      if (record.pageId == kPage)
        view.OnRemoteOp(reinterpret_cast<const BYTE*>(record.viewOp.data()), static_cast<int>(record.viewOp.size()));
      break;
    case WBREC_ZOOM:
      if (WBAcceptZoom(record.zoomNumerator, record.zoomDenominator)) {
        settings.zoomNumerator = record.zoomNumerator;
        settings.zoomDenominator = record.zoomDenominator;
        view.OnZoomChanged();
      }
      break;
    case WBREC_SUB_PAGE:
      if (record.pageId == kPage) view.SetCurSubPage(record.subPage);
      break;
    default:
      break;
  }
}

}  // namespace

// Each case of records with extreme coordinates on its own, and all of them in a row.
std::vector<std::string> FuzzSeeds() {
  std::vector<std::string> seeds;
  std::string all;
  for (const WBExtremeCase& c : WBExtremeRecordCases(kPage)) {
    seeds.push_back(c.records);
    all += c.records;
  }
  seeds.push_back(all);
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CWnd& parent = Parent();
  WBToolSettings settings;
  settings.zoomNumerator = 100;
  settings.opCallback = &DropOp;
  auto view = std::make_unique<CWBView>();
  if (!view->CreateView(&settings, CRect(0, 0, kWidth, kHeight), &parent) ||
      !view->InitForDownload("fuzz", kPage, WBSize{800, 600}, 2, 0))
    std::abort();  // the entry's own set-up never fails
  view->ShowWindow(SW_SHOW);
  Paint(*view);
  // Record by record as the frame applies a block: a record that does not parse stops the block,
  // and the rest is taken as the next block, one byte further.
  size_t at = 0;
  while (at < size) {
    WBPageRecord record;
    const size_t used = ParsePageRecord(data + at, size - at, record);
    if (used == 0) {
      ++at;
      continue;
    }
    Apply(*view, settings, record);
    Paint(*view);
    at += used;
  }
  // The select tool: a band over the window, a move of what it selected, a drag of a handle.
  settings.tool = WBTOOL_SELECT;
  view->OnToolChanged();
  Drag(*view, 1, 1, kWidth - 2, kHeight - 2);
  Drag(*view, kWidth / 2, kHeight / 2, kWidth / 2 + 17, kHeight / 2 - 9);
  for (CDrawObj* obj : view->GetSelection()) {
    if (obj->GetPointCount() == 0) continue;
    const CPoint handle = view->LogicalToDevice(obj->GetPoints()[0]);
    if (handle.x < 0 || handle.x >= kWidth || handle.y < 0 || handle.y >= kHeight) continue;
    Drag(*view, handle.x, handle.y, handle.x - 23, handle.y + 11);
    break;
  }
  // The delete tool: what a band over the window touches goes.
  settings.tool = WBTOOL_DELETE;
  view->OnToolChanged();
  Drag(*view, 1, 1, kWidth - 2, kHeight - 2);
  view->DestroyWindow();
  return 0;
}
