// The DC sampler page: one cell per drawing operation of the layer.
#include "gallery.h"

namespace {

// Paints twelve labelled cells in two rows of six, all from OnPaint and afresh each time. The
// local function cell() draws the next frame and label and returns the area left for the sample,
// so the order of the blocks decides where each one lands. The blocks share one DC, and what a
// block selects or sets stays in force until it is changed back. The 16 x 16 bitmap made for the
// blit cell is used again by the transparent, DrawState and image list cells, so those must come
// after it.
class CDcSampler : public CWnd {
 protected:
  void OnPaint() override {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(&rc, GetSysColor(COLOR_BTNFACE));
    int col = 0, row = 0;
    // Frames are 120 x 100 on a pitch of 130 x 110; the seventh call has col 0, row 1 and gives
    // (10, 120) to (130, 220). The returned area is 108 x 72, clear of the label. Each call also
    // leaves the DC with a transparent background mode and black text.
    auto cell = [&](const char* label) {
      CRect c(10 + col * 130, 10 + row * 110, 10 + col * 130 + 120, 10 + row * 110 + 100);
      dc.FillSolidRect(&c, RGB(255, 255, 255));
      CRect text(c.left, c.bottom - 18, c.right, c.bottom);
      dc.SetBkMode(TRANSPARENT);
      dc.SetTextColor(RGB(0, 0, 0));
      dc.DrawText(label, &text, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_END_ELLIPSIS);
      if (++col == 6) { col = 0; ++row; }
      return CRect(c.left + 6, c.top + 6, c.right - 6, c.bottom - 22);
    };

    CRect r = cell("FillSolidRect");
    dc.FillSolidRect(r.left, r.top, r.Width() / 3, r.Height(), 0x0000FF);
    dc.FillSolidRect(r.left + r.Width() / 3, r.top, r.Width() / 3, r.Height(), 0x00FF00);
    dc.FillSolidRect(r.left + 2 * r.Width() / 3, r.top, r.Width() / 3, r.Height(), 0xFCEAD2);

    r = cell("Draw3dRect / DrawEdge");
    dc.Draw3dRect(CRect(r.left, r.top, r.left + 40, r.top + 30), RGB(255, 0, 0), RGB(0, 0, 255));
    CRect e1(r.left + 50, r.top, r.right, r.top + 30);
    // BF_MIDDLE fills the inside as well; the two edges below leave the white of the cell.
    dc.DrawEdge(&e1, EDGE_RAISED, BF_RECT | BF_MIDDLE);
    CRect e2(r.left, r.top + 38, r.left + 50, r.bottom);
    dc.DrawEdge(&e2, EDGE_SUNKEN, BF_RECT);
    CRect e3(r.left + 58, r.top + 38, r.right, r.bottom);
    dc.DrawEdge(&e3, EDGE_ETCHED, BF_RECT);

    r = cell("RoundRect / Ellipse");
    CPen pen(PS_SOLID, 1, RGB(0, 100, 0));
    CBrush yellow(RGB(255, 230, 0));
    // The old pen and brush are kept to be selected again below: a GDI object must not be deleted
    // while a DC holds it, and these are deleted when OnPaint returns.
    CPen* oldPen = dc.SelectObject(&pen);
    CBrush* oldBrush = dc.SelectObject(&yellow);
    dc.RoundRect(r.left, r.top, r.left + 50, r.bottom, 11, 11);
    dc.Ellipse(r.left + 56, r.top, r.right, r.bottom);
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);

    r = cell("Lines / Polygon / Arc");
    CPen thick(PS_SOLID, 3, RGB(200, 0, 0));
    CPen dash(PS_DASH, 1, RGB(0, 0, 200));
    oldPen = dc.SelectObject(&dash);
    dc.MoveTo(r.left, r.top);
    dc.LineTo(r.right, r.bottom);
    // The returned pen is dropped on purpose: oldPen already holds the one to restore, and this
    // would be the dashed one.
    dc.SelectObject(&thick);
    POINT tri[3] = {{r.left + 10, r.bottom}, {r.left + 40, r.top + 10}, {r.left + 70, r.bottom}};
    // The hollow brush keeps Polygon from filling the triangle.
    dc.SelectStockObject(NULL_BRUSH);
    dc.Polygon(tri, 3);
    dc.SelectObject(oldPen);
    // Arcs run counter-clockwise by default, so going from the right end to the left at mid-height
    // draws the upper half, here with the DC's original pen.
    dc.Arc(r.left + 60, r.top, r.right, r.top + 50, r.right, r.top + 25, r.left + 60, r.top + 25);

    r = cell("Hatch brushes");
    // The six styles run from 0 to 5 and fill three columns and two rows; style 4 gets column 1,
    // row 1, at offset (36, 36).
    for (int h = HS_HORIZONTAL; h <= HS_DIAGCROSS; ++h) {
      CBrush hb(h, RGB(0, 0, 160));
      CRect b(r.left + (h % 3) * 36, r.top + (h / 3) * 36, r.left + (h % 3) * 36 + 32, r.top + (h / 3) * 36 + 32);
      // The gaps of a hatch are painted in the background colour only in opaque mode, and cell()
      // has just set transparent.
      dc.SetBkMode(OPAQUE);
      dc.SetBkColor(RGB(255, 255, 255));
      dc.FillRect(&b, &hb);
    }

    r = cell("XOR rectangles");
    dc.FillSolidRect(&r, RGB(120, 160, 200));
    // XOR with white inverts: (120, 160, 200) becomes (135, 95, 55). Where the two outlines cross,
    // the second pass brings the background back. The mode must return to R2_COPYPEN, or later pen
    // lines would be combined with the cells as well.
    dc.SetROP2(R2_XORPEN);
    CPen white(PS_SOLID, 1, RGB(255, 255, 255));
    oldPen = dc.SelectObject(&white);
    dc.SelectStockObject(NULL_BRUSH);
    dc.Rectangle(r.left + 5, r.top + 5, r.right - 20, r.bottom - 10);
    dc.Rectangle(r.left + 20, r.top + 15, r.right - 5, r.bottom - 2);
    dc.SetROP2(R2_COPYPEN);
    dc.SelectObject(oldPen);

    r = cell("DrawText");
    dc.SetBkMode(TRANSPARENT);
    CRect t1(r.left, r.top, r.right, r.top + 16);
    dc.DrawText("left", &t1, DT_SINGLELINE | DT_LEFT);
    dc.DrawText("right", &t1, DT_SINGLELINE | DT_RIGHT);
    CRect t2(r.left, r.top + 16, r.right, r.top + 32);
    dc.DrawText("an ellipsis at the end of this line", &t2, DT_SINGLELINE | DT_END_ELLIPSIS);
    CRect t3(r.left, r.top + 34, r.right, r.bottom);
    dc.DrawText("视讯终端 wraps its words across lines", &t3, DT_WORDBREAK | DT_CENTER);

    r = cell("BitBlt / StretchBlt");
    CDC mem;
    mem.CreateCompatibleDC(&dc);
    CBitmap bmp;
    // Made from the window's DC, since a new memory DC holds a monochrome bitmap and a bitmap
    // compatible with it would have no colours.
    bmp.CreateCompatibleBitmap(&dc, 16, 16);
    CBitmap* oldBmp = mem.SelectObject(&bmp);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) mem.SetPixel(x, y, RGB(x * 16, y * 16, (x ^ y) * 16));
    // A black block inside the gradient; black is the transparent colour in the cells below.
    mem.FillSolidRect(5, 5, 6, 6, RGB(0, 0, 0));
    dc.BitBlt(r.left, r.top, 16, 16, &mem, 0, 0, SRCCOPY);
    dc.StretchBlt(r.left + 22, r.top, 48, 48, &mem, 0, 0, 16, 16, SRCCOPY);

    r = cell("TransparentBlt");
    dc.FillSolidRect(&r, RGB(255, 200, 200));
    // Scaled four times, the 6 x 6 block becomes a 24 x 24 hole through which the pink shows.
    dc.TransparentBlt(r.left, r.top, 64, 64, &mem, 0, 0, 16, 16, RGB(0, 0, 0));
    // A bitmap can be selected into only one DC at a time, so it is released before DrawState and
    // the image list use it.
    mem.SelectObject(oldBmp);

    r = cell("Icons / DrawState");
    dc.DrawIcon(r.left, r.top, LoadIcon(nullptr, IDI_INFORMATION));
    dc.DrawIcon(r.left + 36, r.top, LoadIcon(nullptr, IDI_WARNING));
    dc.DrawIcon(r.left + 72, r.top, LoadIcon(nullptr, IDI_ERROR));
    dc.DrawState(CPoint(r.left, r.top + 38), CSize(0, 0), LoadIcon(nullptr, IDI_QUESTION), DST_ICON | DSS_DISABLED);
    dc.DrawState(CPoint(r.left + 40, r.top + 38), CSize(20, 20), &bmp, DST_BITMAP | DSS_NORMAL);

    r = cell("Image list blend");
    CImageList list;
    list.Create(16, 16, ILC_COLOR24 | ILC_MASK, 1, 0);
    // Black pixels become the mask, so the list needs no separate mask bitmap.
    list.Add(&bmp, RGB(0, 0, 0));
    list.Draw(&dc, 0, CPoint(r.left, r.top), ILD_TRANSPARENT);
    list.Draw(&dc, 0, CPoint(r.left + 24, r.top), ILD_BLEND50);
    list.Draw(&dc, 0, CPoint(r.left + 48, r.top), ILD_BLEND25);

    r = cell("Clip region");
    CRgn round;
    CRect dev = r;
    // Clip regions are measured in device units, so the logical rectangle is converted first.
    dc.LPtoDP(&dev);
    round.CreateRoundRectRgn(dev.left, dev.top, dev.right, dev.bottom, 30, 30);
    dc.SaveDC();
    dc.SelectClipRgn(&round, RGN_AND);
    CBrush grid(HS_CROSS, RGB(0, 120, 0));
    dc.FillRect(&r, &grid);
    // -1 returns to the latest SaveDC, which drops the clip region.
    dc.RestoreDC(-1);
  }
};

GalleryPageRegistrar g_page({"dc_sampler", [](CPoint origin) -> std::unique_ptr<CWnd> {
                               auto w = std::make_unique<CDcSampler>();
                               w->CreateEx(0, nullptr, "DC sampler", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                           CRect(origin, CSize(800, 280)), nullptr, 0);
                               return w;
                             }});

}  // namespace
