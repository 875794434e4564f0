// The skin pages: a contact sheet of every skin file with its table index, the three-slice image
// drawn at several widths, and a 300-pixel skinned dialog in each caption-box style.
#include "gallery.h"
#include "skin_bitmap.h"
#include "skin_dialog.h"
#include "skin_path_table.h"

namespace {

// Paints the skin images in three ways. The sheet loads each table entry from disk on every paint
// and flows the images into rows, the three-slice window keeps one loaded bitmap and draws it at
// growing widths, and the dialogs are built from templates that differ only in id and caption-box
// style. Each registrar entry at the end pairs a page name with a factory for one of these
// windows.
class CSkinSheet : public CWnd {
 protected:
  void OnPaint() override {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(&rc, RGB(255, 255, 255));
    dc.SetBkMode(TRANSPARENT);
    int x = 6, y = 6, rowHeight = 0;
    for (int i = 0; i < SKIN_PATH_COUNT; ++i) {
      CBitmap bmp;
      // Zero sizes without LR_DEFAULTSIZE load the image at its own size. The CBitmap is local to
      // the loop, so each image is released before the next is loaded. A file that fails to load
      // leaves a null handle and shows as a red box of 40 x 20.
      bmp.Attach(LoadImage(nullptr, SkinPathTable[i], IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
      CSize size = bmp.m_hObject ? bmp.GetBitmapDimension() : CSize(40, 20);
      // Limits the drawn size to a width of 28 to 260 and a height of at most 70: a 500 x 100
      // image becomes 260 x 70, and a 10 x 10 one becomes 28 x 10.
      int w = std::min<int>(std::max<int>(size.cx, 28), 260), h = std::min<int>(size.cy, 70);
      if (x + w > rc.right - 6) {
        x = 6;
        // The extra 18 pixels leave room for the index labels under the finished row. After a row
        // 70 high, the next starts 88 lower.
        y += rowHeight + 18;
        rowHeight = 0;
      }
      if (bmp.m_hObject) dc.DrawState(CPoint(x, y), CSize(w, h), &bmp, DST_BITMAP);
      else dc.FillSolidRect(x, y, w, h, RGB(255, 0, 0));
      CString label;
      label.Format("%d", i);
      dc.TextOut(x, y + h + 1, label);
      x += w + 8;
      // Tracks the tallest image in the row, which decides where the next row can begin.
      rowHeight = std::max(rowHeight, h);
    }
  }
};

class CThreeSlice : public CWnd {
 public:
  CThreeSlice() { m_caption.Load(SkinPathTable[1], 60, 70, TRUE); }

 protected:
  void OnPaint() override {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(&rc, RGB(255, 255, 255));
    dc.SetBkMode(TRANSPARENT);
    int y = 8;
    for (int width : {60, 100, 150, 500}) {
      CString label;
      label.Format("%d px", width);
      dc.TextOut(8, y + 8, label);
      // The height passed is the bitmap's own, so the four copies differ in width alone.
      m_caption.Draw(&dc, 70, y, width, m_caption.GetHeight());
      y += m_caption.GetHeight() + 10;
    }
  }

 private:
  CSkinBitmap m_caption;
};

// This array and the two below are parallel: index n picks the template id, caption style and page
// name of one dialog, so they must keep the same order.
constexpr UINT kSkinTemplates[4] = {9101, 9102, 9103, 9104};
const DWORD kBoxStyles[4] = {WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, WS_SYSMENU | WS_MINIMIZEBOX, WS_SYSMENU, 0};
const char* const kNames[4] = {"skin_dialog_all_boxes", "skin_dialog_min_box", "skin_dialog_close_only",
                               "skin_dialog_no_sysmenu"};

class CGallerySkinDialog : public CSkinDialog {
 public:
  explicit CGallerySkinDialog(UINT id) : CSkinDialog(id, "CGallerySkinDialog", nullptr) {}
  // Both overrides do nothing, so Enter, Escape or the OK button does not end the dialog while it
  // is on display.
  void OnOK() override {}
  void OnCancel() override {}
};

std::unique_ptr<CWnd> MakeSkinDialog(int n, CPoint origin) {
  static const DWORD child = WS_CHILD | WS_VISIBLE;
  // The template must be registered before Create, which looks it up by id.
  RegisterDialogTemplate(DialogTemplate{kSkinTemplates[n], 0, 0, 190, 90, WS_POPUP | WS_CAPTION | kBoxStyles[n], 0,
                                        "视讯终端", "宋体", 9,
                                        {{"Static", -1, "会议服务器:", 10, 12, 60, 10, child},
                                         {"Edit", 100, "127.0.0.1", 75, 10, 100, 14, child | WS_BORDER | WS_TABSTOP},
                                         {"Button", IDOK, "确定", 75, 60, 50, 14, child | BS_DEFPUSHBUTTON | WS_TABSTOP}}});
  auto d = std::make_unique<CGallerySkinDialog>(kSkinTemplates[n]);
  d->Create(kSkinTemplates[n]);
  // The template has no WS_VISIBLE, so SWP_SHOWWINDOW is what shows the dialog. The pixel size
  // given here replaces the one that follows from the template's 190 x 90 dialog units.
  d->SetWindowPos(nullptr, origin.x, origin.y, 300, 180, SWP_NOZORDER | SWP_SHOWWINDOW);
  return d;
}

GalleryPageRegistrar g_sheet({"skin_sheet", [](CPoint origin) -> std::unique_ptr<CWnd> {
                                auto w = std::make_unique<CSkinSheet>();
                                w->CreateEx(0, nullptr, "Skin files", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                            CRect(origin, CSize(900, 820)), nullptr, 0);
                                return w;
                              }});
GalleryPageRegistrar g_slices({"three_slice", [](CPoint origin) -> std::unique_ptr<CWnd> {
                                 auto w = std::make_unique<CThreeSlice>();
                                 w->CreateEx(0, nullptr, "Three-slice caption", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                             CRect(origin, CSize(600, 200)), nullptr, 0);
                                 return w;
                               }});
// The number in each lambda must match the index into kNames, or a page would show another style
// than its name says.
GalleryPageRegistrar g_d0({kNames[0], [](CPoint o) { return MakeSkinDialog(0, o); }});
GalleryPageRegistrar g_d1({kNames[1], [](CPoint o) { return MakeSkinDialog(1, o); }});
GalleryPageRegistrar g_d2({kNames[2], [](CPoint o) { return MakeSkinDialog(2, o); }});
GalleryPageRegistrar g_d3({kNames[3], [](CPoint o) { return MakeSkinDialog(3, o); }});

}  // namespace
