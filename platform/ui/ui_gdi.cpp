/*
 * Implements GDI-style brushes, pens, fonts, regions and bitmaps on top of Qt types, along with
 * system colours, metrics and parameters. A handle is a pointer to a GdiObject that GdiCreate
 * enters in a locked set of live objects; validity checks look the pointer up there before its
 * fields are read. The free functions create and delete handles, and the C++ classes attach the
 * result, letting go of the handle they held before. FromHandle instead gives shared wrappers kept
 * in a map, which DeleteObject clears of a handle's entries before it frees the object. Stock
 * objects and system colour brushes are made on first use, cached and refused by DeleteObject.
 */
#include "ui_gdi.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QStyleHints>
#include <cstring>
#include <map>
#include <mutex>
#include <typeindex>
#include <unordered_set>

#include "ui_bmp.h"
#include "ui_dc.h"

namespace {

// Guards the set of live objects. The mutex is not recursive, so it must be released before
// calling anything that may come back to GdiIsValid or DeleteObject.
std::mutex g_gdiLock;
// Registries live until the process ends (never destroyed), so objects destroyed at exit can
// still use them.
std::unordered_set<GdiObject*>& LiveObjects() {
  static auto* live = new std::unordered_set<GdiObject*>;
  return *live;
}
// Wrapper objects handed out by FromHandle; they never own the handle.
// One wrapper per handle and wrapper class, so a wrapper is always of the class asked for.
using WrapperKey = std::pair<HGDIOBJ, std::type_index>;
std::map<WrapperKey, std::unique_ptr<CGdiObject>>& TempWrappers() {
  static auto* m = new std::map<WrapperKey, std::unique_ptr<CGdiObject>>;
  return *m;
}

// A bitmap that LoadBitmap can find by id. With a non-empty path the file is read at each load;
// otherwise the image held here is the source.
struct BitmapResource {
  std::string path;
  QImage image;
};
std::map<UINT, BitmapResource>& BitmapResources() {
  static auto* m = new std::map<UINT, BitmapResource>;
  return *m;
}

// The classic Windows colour scheme, fixed so that drawing does not depend on the desktop.
const COLORREF kSysColors[31] = {
    RGB(212, 208, 200),  // COLOR_SCROLLBAR
    RGB(58, 110, 165),   // COLOR_BACKGROUND
    RGB(10, 36, 106),    // COLOR_ACTIVECAPTION
    RGB(128, 128, 128),  // COLOR_INACTIVECAPTION
    RGB(212, 208, 200),  // COLOR_MENU
    RGB(255, 255, 255),  // COLOR_WINDOW
    RGB(0, 0, 0),        // COLOR_WINDOWFRAME
    RGB(0, 0, 0),        // COLOR_MENUTEXT
    RGB(0, 0, 0),        // COLOR_WINDOWTEXT
    RGB(255, 255, 255),  // COLOR_CAPTIONTEXT
    RGB(212, 208, 200),  // COLOR_ACTIVEBORDER
    RGB(212, 208, 200),  // COLOR_INACTIVEBORDER
    RGB(128, 128, 128),  // COLOR_APPWORKSPACE
    RGB(10, 36, 106),    // COLOR_HIGHLIGHT
    RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
    RGB(212, 208, 200),  // COLOR_BTNFACE
    RGB(128, 128, 128),  // COLOR_BTNSHADOW
    RGB(128, 128, 128),  // COLOR_GRAYTEXT
    RGB(0, 0, 0),        // COLOR_BTNTEXT
    RGB(212, 208, 200),  // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
    RGB(64, 64, 64),     // COLOR_3DDKSHADOW
    RGB(212, 208, 200),  // COLOR_3DLIGHT
    RGB(0, 0, 0),        // COLOR_INFOTEXT
    RGB(255, 255, 225),  // COLOR_INFOBK
    RGB(181, 181, 181),  // 25 (unused)
    RGB(0, 0, 128),      // COLOR_HOTLIGHT
    RGB(166, 202, 240),  // COLOR_GRADIENTACTIVECAPTION
    RGB(192, 192, 192),  // COLOR_GRADIENTINACTIVECAPTION
    RGB(10, 36, 106),    // COLOR_MENUHILIGHT
    RGB(212, 208, 200),  // COLOR_MENUBAR
};

// The stock flag makes DeleteObject refuse the handle, so one object can be shared by many users.
// The caller fills in the drawing fields.
HGDIOBJ MakeStock(GdiKind kind) {
  HGDIOBJ h = GdiCreate(kind);
  h->stock = true;
  return h;
}

}  // namespace

// Only the kind is set here; each creator fills in the fields its kind needs. The object stays in
// the live set until DeleteObject removes and frees it.
HGDIOBJ GdiCreate(GdiKind kind) {
  auto* o = new GdiObject;
  o->kind = kind;
  std::lock_guard<std::mutex> lock(g_gdiLock);
  LiveObjects().insert(o);
  return o;
}

// Stock objects and system colour brushes count too. They appear on first use and stay, so a count
// taken before and after such a first use differs by one.
size_t GdiLiveCount() {
  std::lock_guard<std::mutex> lock(g_gdiLock);
  return LiveObjects().size();
}

// Compares the pointer without dereferencing it, so it can be asked about a handle that was
// deleted earlier. It does not check the kind; callers that need a certain kind test that
// afterwards.
bool GdiIsValid(HGDIOBJ h) {
  if (!h) return false;
  std::lock_guard<std::mutex> lock(g_gdiLock);
  return LiveObjects().count(h) != 0;
}

BOOL DeleteObject(HGDIOBJ h) {
  if (!h) return FALSE;
  {
    // The lock covers only the lookup and removal. The set is searched before h->stock is read, so
    // an unknown pointer is not dereferenced.
    std::lock_guard<std::mutex> lock(g_gdiLock);
    auto it = LiveObjects().find(h);
    if (it == LiveObjects().end() || h->stock) return FALSE;
    LiveObjects().erase(it);
  }
  auto& wrappers = TempWrappers();
  // The handle has already left the live set and the lock is released, so a nested DeleteObject
  // for the same handle from a wrapper being destroyed would find nothing and return FALSE. One
  // handle may have several wrappers, one per class, hence the walk over the whole map.
  for (auto it = wrappers.begin(); it != wrappers.end();) it = it->first.first == h ? wrappers.erase(it) : std::next(it);
  delete h;
  return TRUE;
}

HGDIOBJ GetStockObject(int index) {
  // Each index gets one object, made at the first request and returned again afterwards. An
  // unknown index returns null and is not cached.
  static std::map<int, HGDIOBJ> stock;
  auto it = stock.find(index);
  if (it != stock.end()) return it->second;
  HGDIOBJ h = nullptr;
  switch (index) {
    case WHITE_BRUSH: case LTGRAY_BRUSH: case GRAY_BRUSH: case DKGRAY_BRUSH: case BLACK_BRUSH: {
      // Indexed by the stock constant itself, so the order must follow WHITE_BRUSH (0) to
      // BLACK_BRUSH (4): DKGRAY_BRUSH is 3 and gives RGB(64, 64, 64).
      static const COLORREF colors[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128),
                                        RGB(64, 64, 64), RGB(0, 0, 0)};
      h = MakeStock(GdiKind::Brush);
      h->style = BS_SOLID;
      h->color = colors[index];
      break;
    }
    case NULL_BRUSH:
      h = MakeStock(GdiKind::Brush);
      h->style = BS_NULL;
      break;
    case WHITE_PEN: case BLACK_PEN: case NULL_PEN:
      h = MakeStock(GdiKind::Pen);
      h->style = index == NULL_PEN ? PS_NULL : PS_SOLID;
      h->color = index == WHITE_PEN ? RGB(255, 255, 255) : RGB(0, 0, 0);
      h->width = 1;
      break;
    case OEM_FIXED_FONT: case ANSI_FIXED_FONT: case ANSI_VAR_FONT: case SYSTEM_FONT: case DEVICE_DEFAULT_FONT:
    case SYSTEM_FIXED_FONT: case DEFAULT_GUI_FONT:
      h = MakeStock(GdiKind::Font);
      // The stock fonts share one description, so asking for a fixed-pitch one gives the same face
      // and size as the GUI font.
      h->font = DefaultLogFont();
      break;
    case DEFAULT_PALETTE:
      h = MakeStock(GdiKind::Palette);
      break;
    default:
      return nullptr;
  }
  stock[index] = h;
  return h;
}

HBRUSH GetSysColorBrush(int index) {
  static std::map<int, HGDIOBJ> brushes;
  // Null for an index outside the colour table, whose last entry is COLOR_MENUBAR.
  if (index < 0 || index > COLOR_MENUBAR) return nullptr;
  auto it = brushes.find(index);
  if (it != brushes.end()) return it->second;
  HGDIOBJ h = MakeStock(GdiKind::Brush);
  h->style = BS_SOLID;
  h->color = GetSysColor(index);
  // Records which system colour the brush stands for, next to the colour value itself. The brush
  // is a stock object, so callers share it and cannot delete it.
  h->sysColor = index;
  brushes[index] = h;
  return h;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  HGDIOBJ h = GdiCreate(GdiKind::Brush);
  h->style = BS_SOLID;
  // Keeps the three colour bytes and drops the top one: 0xFFFFFFFF becomes 0xFFFFFF, plain white.
  h->color = color & 0xFFFFFF;
  return h;
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return nullptr;
  HGDIOBJ h = GdiCreate(GdiKind::Brush);
  h->style = BS_HATCHED;
  h->hatch = hatch;
  h->color = color & 0xFFFFFF;
  return h;
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  // The order of the tests matters: kind and image may be read only once the handle is known to be
  // live.
  if (!GdiIsValid(bitmap) || bitmap->kind != GdiKind::Bitmap || !bitmap->image) return nullptr;
  HGDIOBJ h = GdiCreate(GdiKind::Brush);
  h->style = BS_PATTERN;
  // The brush keeps its own copy: deleting or drawing into the bitmap later does not change it.
  h->image = std::make_shared<QImage>(bitmap->image->copy());
  return h;
}

HPEN CreatePen(int style, int width, COLORREF color) {
  HGDIOBJ h = GdiCreate(GdiKind::Pen);
  h->style = style;
  // Width 0 or less becomes 1, so a pen is at least one pixel wide.
  h->width = width < 1 ? 1 : width;
  h->color = color & 0xFFFFFF;
  return h;
}

HFONT CreateFontIndirect(const LOGFONT* lf) {
  if (!lf) return nullptr;
  HGDIOBJ h = GdiCreate(GdiKind::Font);
  h->font = *lf;
  return h;
}

// Builds a rounded rectangle with r and b exclusive; w and h are the full width and height of the
// corner ellipse, not its radii. An empty or reversed rectangle gives an empty region.
QRegion RoundRectRegion(int l, int t, int r, int b, int w, int h) {
  if (r <= l || b <= t) return QRegion();
  int width = r - l, height = b - t;
  // Limiting the ellipse to the rectangle keeps the top and bottom arcs from overlapping, so each
  // row belongs to at most one of them.
  w = std::min(std::max(w, 0), width);
  h = std::min(std::max(h, 0), height);
  // Corners less than 2 pixels across or high are treated as square.
  if (w < 2 || h < 2) return QRegion(l, t, width, height);
  // Row by row: each row is inset by the ellipse of the corners; rows are merged into a region.
  QRegion region;
  double rx = w / 2.0, ry = h / 2.0;
  for (int y = 0; y < height; ++y) {
    // Distance of the row's centre (hence the 0.5) from the centre line of the nearest corner
    // ellipse; 0 for the straight rows between the arcs.
    double cy;
    if (y < ry) cy = ry - (y + 0.5);
    else if (y >= height - ry) cy = (y + 0.5) - (height - ry);
    else cy = 0;
    int inset = 0;
    if (cy > 0) {
      // The ellipse equation gives the inset. For a 4 by 4 ellipse rx and ry are 2: row 0 has cy
      // 1.5 and dy 0.75, so dx is about 0.34 and the inset rounds to 1; row 1 has dy 0.25 and
      // inset 0. The rows are 2, 4, 4 and 2 pixels wide.
      double dy = cy / ry;
      double dx = dy >= 1.0 ? 1.0 : 1.0 - std::sqrt(1.0 - dy * dy);
      inset = static_cast<int>(std::lround(dx * rx));
    }
    // The two insets can use up a narrow row, which is then left out: an ellipse 2 wide and 8 high
    // has inset 1 in its first row, leaving 0 pixels.
    if (width - 2 * inset > 0) region += QRect(l + inset, t + y, width - 2 * inset, 1);
  }
  return region;
}

// Classifies by the number of rectangles Qt needs: none, one, or several.
int RegionComplexity(const QRegion& r) {
  if (r.isEmpty()) return NULLREGION;
  return r.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

HRGN CreateRectRgn(int l, int t, int r, int b) {
  HGDIOBJ h = GdiCreate(GdiKind::Region);
  CRect rc(l, t, r, b);
  // The corners may come in any order. A rectangle without area still yields a valid handle,
  // holding an empty region.
  rc.NormalizeRect();
  if (!rc.IsRectEmpty()) h->region = QRegion(rc.left, rc.top, rc.Width(), rc.Height());
  return h;
}

HRGN CreateRoundRectRgn(int l, int t, int r, int b, int w, int h) {
  HGDIOBJ o = GdiCreate(GdiKind::Region);
  // The corners are not normalised here, so r <= l or b <= t gives a valid handle with an empty
  // region.
  o->region = RoundRectRegion(l, t, r, b, w, h);
  return o;
}

HRGN CreateEllipticRgn(int l, int t, int r, int b) {
  HGDIOBJ o = GdiCreate(GdiKind::Region);
  // An ellipse is a rounded rectangle whose corner ellipse is as large as the box.
  o->region = RoundRectRegion(l, t, r, b, r - l, b - t);
  return o;
}

int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode) {
  if (!GdiIsValid(dest) || !GdiIsValid(a)) return ERROR;
  // Both sources are copied before dest is written, so dest may be the same handle as a or b. On
  // ERROR dest keeps its old region.
  QRegion ra = a->region;
  QRegion rb = (mode != RGN_COPY && GdiIsValid(b)) ? b->region : QRegion();
  // Only RGN_COPY works without b; the other modes need a live second region.
  if (mode != RGN_COPY && !GdiIsValid(b)) return ERROR;
  switch (mode) {
    case RGN_AND: dest->region = ra & rb; break;
    case RGN_OR: dest->region = ra | rb; break;
    case RGN_XOR: dest->region = ra ^ rb; break;
    case RGN_DIFF: dest->region = ra - rb; break;
    case RGN_COPY: dest->region = ra; break;
    default: return ERROR;
  }
  return RegionComplexity(dest->region);
}

HBITMAP CreateBitmapOfSize(int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  auto img = std::make_shared<QImage>(width, height, QImage::Format_RGB32);
  // Qt gives a null image when the size is too large or the memory cannot be had.
  if (img->isNull()) return nullptr;
  // A new QImage has undefined pixels; opaque black gives every bitmap a known start.
  img->fill(0xFF000000u);
  HGDIOBJ h = GdiCreate(GdiKind::Bitmap);
  h->image = std::move(img);
  return h;
}

HBITMAP CreateBitmapFromImage(const QImage& image) {
  if (image.isNull()) return nullptr;
  HGDIOBJ h = GdiCreate(GdiKind::Bitmap);
  // Bitmaps are kept as RGB32 whatever the source format, which lets GetObjectBitmap report 32
  // bits per pixel and CreateBitmap write whole 32-bit words.
  h->image = std::make_shared<QImage>(image.convertToFormat(QImage::Format_RGB32));
  return h;
}

int GetObjectBitmap(HBITMAP h, BITMAP* out) {
  if (!GdiIsValid(h) || h->kind != GdiKind::Bitmap || !h->image || !out) return 0;
  out->bmType = 0;
  out->bmWidth = h->image->width();
  out->bmHeight = h->image->height();
  out->bmWidthBytes = h->image->bytesPerLine();
  out->bmPlanes = 1;
  out->bmBitsPixel = 32;
  // Points into the image's own pixels, not a copy, so it must not be used after the bitmap's
  // image is gone.
  out->bmBits = h->image->bits();
  return static_cast<int>(sizeof(BITMAP));
}

LOGFONT DefaultLogFont() {
  LOGFONT lf;
  // Negative means character height: FontFromLogFont turns -12 into 12 pixels.
  lf.lfHeight = -12;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = GB2312_CHARSET;
  CopyTextBounded(lf.lfFaceName, sizeof(lf.lfFaceName), "宋体");
  return lf;
}

// Maps the listed faces, without regard to ASCII case, to one face that covers Chinese text. Other
// names go to Qt unchanged, read as UTF-8.
QString ResolveFontFace(const char* face) {
  static const char* const kCjkAliases[] = {"", "宋体", "新宋体", "System", "MS Sans Serif", "MS Shell Dlg",
                                            "MS Shell Dlg 2", "Tahoma", "SimSun", "NSimSun", "黑体", "SimHei",
                                            "微软雅黑", "Microsoft YaHei", "Arial", "Verdana"};
  std::string f = face ? face : "";
  for (const char* alias : kCjkAliases) {
    if (strcasecmp(f.c_str(), alias) == 0) return QStringLiteral("WenQuanYi Micro Hei");
  }
  return QString::fromUtf8(f.c_str());
}

QFont FontFromLogFont(const LOGFONT& lf) {
  QFont font(ResolveFontFace(lf.lfFaceName));
  // Heights come from peers and files too: formed in 64 bits (INT_MIN negates) and bounded.
  const int64_t height = lf.lfHeight;
  // Negative heights are used as they are, positive ones lose an eighth: -16 gives 16 pixels, 16
  // gives 14, and 1 would round down to 0 but is raised to 1.
  int64_t pixels;
  if (height < 0) pixels = -height;
  else if (height > 0) pixels = std::max<int64_t>(1, height * 7 / 8);  // cell height includes the leading
  else pixels = 12;
  font.setPixelSize(static_cast<int>(std::min<int64_t>(pixels, kMaxFontPixels)));
  int weight = lf.lfWeight == 0 ? FW_NORMAL : lf.lfWeight;
  // Rounds down to a multiple of ten and keeps the result in 100 to 900: 455 becomes 450, 1000
  // becomes 900.
  font.setWeight(static_cast<QFont::Weight>(std::clamp(weight / 10 * 10, 100, 900)));
  font.setItalic(lf.lfItalic != 0);
  font.setUnderline(lf.lfUnderline != 0);
  font.setStrikeOut(lf.lfStrikeOut != 0);
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

// ---------------------------------------------------------------------------------------------

BOOL CGdiObject::Attach(HGDIOBJ h) {
  // A null handle leaves the present object in place, so a failed creation passed straight to
  // Attach does not lose the old one. Otherwise the old object is released first and this one
  // takes over h.
  if (!h) return FALSE;
  DeleteObject();
  m_hObject = h;
  return TRUE;
}

// Hands the handle to the caller, who must now delete it.
HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ h = m_hObject;
  m_hObject = nullptr;
  return h;
}

BOOL CGdiObject::DeleteObject() {
  if (!m_hObject) return FALSE;
  // The member is cleared before the handle is freed. For a stock handle the free function returns
  // FALSE, yet this object has let go of it all the same.
  HGDIOBJ h = Detach();
  return ::DeleteObject(h);
}

// The stock object is shared; releasing it later has no effect on it, because DeleteObject refuses
// stock handles.
BOOL CGdiObject::CreateStockObject(int index) { return Attach(GetStockObject(index)); }

// Finds or makes the wrapper of class T for a live handle; null for a dead one. Repeated calls
// return the same pointer, which is good until the handle is deleted. The handle's kind is not
// compared with T.
template <typename T>
static T* TempWrapper(HGDIOBJ h) {
  if (!GdiIsValid(h)) return nullptr;
  auto& m = TempWrappers();
  WrapperKey key(h, std::type_index(typeid(T)));
  auto it = m.find(key);
  if (it == m.end()) {
    auto w = std::make_unique<T>();
    w->m_hObject = h;
    it = m.emplace(key, std::move(w)).first;
  }
  return static_cast<T*>(it->second.get());
}

// Temporary wrappers are never destroyed, so they never delete the handle they wrap.

CGdiObject* CGdiObject::FromHandle(HGDIOBJ h) { return TempWrapper<CGdiObject>(h); }
CBitmap* CBitmap::FromHandle(HBITMAP h) { return TempWrapper<CBitmap>(h); }
CBrush* CBrush::FromHandle(HBRUSH h) { return TempWrapper<CBrush>(h); }
CPen* CPen::FromHandle(HPEN h) { return TempWrapper<CPen>(h); }
CFont* CFont::FromHandle(HFONT h) { return TempWrapper<CFont>(h); }
CRgn* CRgn::FromHandle(HRGN h) { return TempWrapper<CRgn>(h); }

// Registering an id again replaces its entry. The file is not opened here, so a bad path shows
// only when LoadBitmap fails.
void RegisterBitmapResource(UINT id, const std::string& path) { BitmapResources()[id] = BitmapResource{path, QImage()}; }
void RegisterBitmapResource(UINT id, const QImage& image) { BitmapResources()[id] = BitmapResource{"", image}; }

// Handles bitmaps only. The requested size and the flags are ignored, so the result has the file's
// own size; an unresolved name or unreadable file gives null.
HBITMAP LoadImage(HINSTANCE, const char* name, UINT type, int, int, UINT) {
  if (type != IMAGE_BITMAP) return nullptr;
  std::string path = ResolveSkinPath(name);
  if (path.empty()) return nullptr;
  QImage img = ReadBmpFile(path);
  if (img.isNull()) return nullptr;
  return CreateBitmapFromImage(img);
}

BOOL CBitmap::LoadBitmap(UINT resourceId) {
  auto it = BitmapResources().find(resourceId);
  if (it == BitmapResources().end()) return FALSE;
  // Each load makes a new bitmap, so deleting or drawing into one leaves the registered image and
  // other loads as they were.
  HBITMAP h = it->second.path.empty() ? CreateBitmapFromImage(it->second.image)
                                      : LoadImage(nullptr, it->second.path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
  return h ? Attach(h) : FALSE;
}

BOOL CBitmap::LoadBitmap(const char* name) {
  HBITMAP h = LoadImage(nullptr, name, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
  return h ? Attach(h) : FALSE;
}

// The device context is not consulted, since bitmaps have one format whatever the device.
BOOL CBitmap::CreateCompatibleBitmap(CDC*, int width, int height) {
  HBITMAP h = CreateBitmapOfSize(width, height);
  return h ? Attach(h) : FALSE;
}

BOOL CBitmap::CreateBitmap(int width, int height, UINT, UINT bitsPerPixel, const void* bits) {
  HBITMAP h = CreateBitmapOfSize(width, height);
  if (!h) return FALSE;
  // Pixels are taken for depths 32 and 1. With null bits or another depth the bitmap stays black.
  if (bits && bitsPerPixel == 32) {
    for (int y = 0; y < height; ++y) {
      // Source rows are packed at width * 4 bytes, while the target row is found through scanLine,
      // so the two strides need not match.
      std::memcpy(h->image->scanLine(y), static_cast<const uint8_t*>(bits) + static_cast<size_t>(y) * width * 4,
                  static_cast<size_t>(width) * 4);
      auto* row = reinterpret_cast<uint32_t*>(h->image->scanLine(y));
      // Forces the top byte to opaque, as callers' 32-bit pixels often leave it 0.
      for (int x = 0; x < width; ++x) row[x] |= 0xFF000000u;
    }
  } else if (bits && bitsPerPixel == 1) {
    // Monochrome rows padded to 16 bits: a set bit is white, a clear bit black.
    int stride = ((width + 15) / 16) * 2;
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(h->image->scanLine(y));
      const auto* src = static_cast<const uint8_t*>(bits) + static_cast<size_t>(y) * stride;
      // The top bit of a byte is its leftmost pixel. With width 20 the stride is ((20 + 15) / 16)
      // * 2 = 4 bytes, and x = 10 tests mask 0x20 of byte 1.
      for (int x = 0; x < width; ++x) row[x] = (src[x / 8] & (0x80 >> (x % 8))) ? 0xFFFFFFFFu : 0xFF000000u;
    }
  }
  return Attach(h);
}

int CBitmap::GetBitmap(BITMAP* bm) const { return GetObjectBitmap(m_hObject, bm); }

CSize CBitmap::GetBitmapDimension() const {
  auto img = Image();
  return img ? CSize(img->width(), img->height()) : CSize(0, 0);
}

// Returns the bitmap's own image, not a copy: drawing into it changes the bitmap, and holding the
// pointer keeps the pixels after the handle is deleted.
std::shared_ptr<QImage> CBitmap::Image() const {
  if (!GdiIsValid(m_hObject) || m_hObject->kind != GdiKind::Bitmap) return nullptr;
  return m_hObject->image;
}

BOOL CBrush::CreateSolidBrush(COLORREF color) { return Attach(::CreateSolidBrush(color)); }
BOOL CBrush::CreateHatchBrush(int hatch, COLORREF color) { return Attach(::CreateHatchBrush(hatch, color)); }
BOOL CBrush::CreatePatternBrush(CBitmap* bitmap) {
  return bitmap ? Attach(::CreatePatternBrush(bitmap->m_hObject)) : FALSE;
}
// Unlike GetSysColorBrush this makes a separate, deletable brush that belongs to this object.
BOOL CBrush::CreateSysColorBrush(int index) {
  if (index < 0 || index > COLOR_MENUBAR) return FALSE;
  HGDIOBJ h = ::CreateSolidBrush(GetSysColor(index));
  h->sysColor = index;
  return Attach(h);
}

BOOL CPen::CreatePen(int style, int width, COLORREF color) { return Attach(::CreatePen(style, width, color)); }

BOOL CFont::CreateFontIndirect(const LOGFONT* lf) { return Attach(::CreateFontIndirect(lf)); }

BOOL CFont::CreatePointFont(int pointSizeTenths, const char* face, CDC*) {
  LOGFONT lf;
  // Tenths of a point to pixels at 96 dpi, negative for character height: 90 (9 points) gives -12.
  // The device context is not used.
  lf.lfHeight = -MulDiv(pointSizeTenths, 96, 720);
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  CopyTextBounded(lf.lfFaceName, sizeof(lf.lfFaceName), face ? face : "");
  return CreateFontIndirect(&lf);
}

BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                       BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision,
                       BYTE quality, BYTE pitchAndFamily, const char* face) {
  // The whole description is stored and GetLogFont returns it, but FontFromLogFont reads only the
  // height, weight, italic, underline, strikeout and face.
  LOGFONT lf;
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  lf.lfUnderline = underline;
  lf.lfStrikeOut = strikeOut;
  lf.lfCharSet = charSet;
  lf.lfOutPrecision = outPrecision;
  lf.lfClipPrecision = clipPrecision;
  lf.lfQuality = quality;
  lf.lfPitchAndFamily = pitchAndFamily;
  CopyTextBounded(lf.lfFaceName, sizeof(lf.lfFaceName), face ? face : "");
  return CreateFontIndirect(&lf);
}

int CFont::GetLogFont(LOGFONT* lf) const {
  if (!GdiIsValid(m_hObject) || m_hObject->kind != GdiKind::Font || !lf) return 0;
  *lf = m_hObject->font;
  return static_cast<int>(sizeof(LOGFONT));
}

BOOL CRgn::CreateRectRgn(int l, int t, int r, int b) { return Attach(::CreateRectRgn(l, t, r, b)); }
BOOL CRgn::CreateRectRgnIndirect(const RECT* r) { return r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : FALSE; }
BOOL CRgn::CreateRoundRectRgn(int l, int t, int r, int b, int w, int h) {
  return Attach(::CreateRoundRectRgn(l, t, r, b, w, h));
}
BOOL CRgn::CreateEllipticRgn(int l, int t, int r, int b) { return Attach(::CreateEllipticRgn(l, t, r, b)); }
int CRgn::CombineRgn(CRgn* a, CRgn* b, int mode) {
  // The result goes into the region this object already holds; without one the call returns ERROR
  // and creates nothing.
  return ::CombineRgn(m_hObject, a ? a->m_hObject : nullptr, b ? b->m_hObject : nullptr, mode);
}
int CRgn::CopyRgn(CRgn* src) { return CombineRgn(src, nullptr, RGN_COPY); }
void CRgn::SetRectRgn(int l, int t, int r, int b) {
  if (!GdiIsValid(m_hObject)) return;
  CRect rc(l, t, r, b);
  rc.NormalizeRect();
  // Replaces the contents in place, so the handle stays the same for anyone who holds it.
  m_hObject->region = rc.IsRectEmpty() ? QRegion() : QRegion(rc.left, rc.top, rc.Width(), rc.Height());
}
int CRgn::OffsetRgn(int dx, int dy) {
  if (!GdiIsValid(m_hObject)) return ERROR;
  m_hObject->region.translate(dx, dy);
  return RegionComplexity(m_hObject->region);
}
// Region() is empty when there is no live region, so the answer is then FALSE.
BOOL CRgn::PtInRegion(int x, int y) const { return Region().contains(QPoint(x, y)) ? TRUE : FALSE; }
BOOL CRgn::RectInRegion(const RECT* r) const {
  if (!r) return FALSE;
  CRect rc(*r);
  return Region().intersects(QRect(rc.left, rc.top, rc.Width(), rc.Height())) ? TRUE : FALSE;
}
int CRgn::GetRgnBox(RECT* r) const {
  if (!GdiIsValid(m_hObject) || !r) return ERROR;
  // QRect::right() is the last column inside, one less than a RECT's right. Adding the width to
  // the left edge gives the exclusive edge: a region over columns 0 to 9 gives 10.
  QRect b = m_hObject->region.boundingRect();
  *r = b.isEmpty() ? CRect() : CRect(b.left(), b.top(), b.left() + b.width(), b.top() + b.height());
  return RegionComplexity(m_hObject->region);
}
// Compares shapes, not handles. Two objects without a region both count as empty and so compare
// equal.
BOOL CRgn::EqualRgn(CRgn* other) const { return other && Region() == other->Region() ? TRUE : FALSE; }
QRegion CRgn::Region() const {
  return GdiIsValid(m_hObject) && m_hObject->kind == GdiKind::Region ? m_hObject->region : QRegion();
}

// ---------------------------------------------------------------------------------------------

COLORREF GetSysColor(int index) {
  // An index outside the table returns 0, which is also the value of black, so the result alone
  // does not reveal a bad index.
  if (index < 0 || index >= static_cast<int>(std::size(kSysColors))) return 0;
  return kSysColors[index];
}

// The work area set with SPI_SETWORKAREA (tests and screenshots); empty: the screen's own.
static QRect g_workAreaOverride;
// The wheel lines set with SPI_SETWHEELSCROLLLINES; until then Qt's setting is answered.
static bool g_wheelLinesSet = false;
// Answered as it stands only when nothing was set and there is no GUI application to ask.
static UINT g_wheelLines = 3;

// The override replaces only the available area; the full screen size still comes from Qt. Without
// a GUI application or a screen, a 1024 by 768 screen is assumed.
static QRect PrimaryScreenRect(bool available) {
  if (available && !g_workAreaOverride.isEmpty()) return g_workAreaOverride;
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    if (QScreen* s = app->primaryScreen()) return available ? s->availableGeometry() : s->geometry();
  }
  return QRect(0, 0, 1024, 768);
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: case SM_CXVIRTUALSCREEN: case SM_CXMAXIMIZED: case SM_CXMAXTRACK:
      return PrimaryScreenRect(false).width();
    case SM_CYSCREEN: case SM_CYVIRTUALSCREEN: case SM_CYMAXIMIZED: case SM_CYMAXTRACK:
      return PrimaryScreenRect(false).height();
    case SM_CXFULLSCREEN: return PrimaryScreenRect(true).width();
    // Takes off the caption height, the same 19 as SM_CYCAPTION: a work area 768 high gives 749.
    case SM_CYFULLSCREEN: return PrimaryScreenRect(true).height() - 19;
    case SM_XVIRTUALSCREEN: case SM_YVIRTUALSCREEN: return 0;
    case SM_CXVSCROLL: case SM_CYHSCROLL: case SM_CYVSCROLL: case SM_CXHSCROLL: return 16;
    case SM_CYVTHUMB: case SM_CXHTHUMB: return 16;
    case SM_CYCAPTION: return 19;
    case SM_CXBORDER: case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME: case SM_CYDLGFRAME: return 3;
    case SM_CXFRAME: case SM_CYFRAME: return 4;
    case SM_CXEDGE: case SM_CYEDGE: return 2;
    case SM_CXICON: case SM_CYICON: case SM_CXCURSOR: case SM_CYCURSOR: return 32;
    case SM_CXSMICON: case SM_CYSMICON: return 16;
    case SM_CYMENU: return 19;
    case SM_CXMIN: case SM_CXMINTRACK: return 112;
    case SM_CYMIN: case SM_CYMINTRACK: return 27;
    case SM_CXSIZE: case SM_CYSIZE: case SM_CXMENUSIZE: case SM_CYMENUSIZE: return 18;
    case SM_CYSMCAPTION: return 15;
    case SM_CXDOUBLECLK: case SM_CYDOUBLECLK: case SM_CXDRAG: case SM_CYDRAG: return 4;
    case SM_CXMENUCHECK: case SM_CYMENUCHECK: return 13;
    case SM_CMONITORS: return 1;
    // An index not listed gives 0, which cannot be told from a metric that really is 0.
    default: return 0;
  }
}

// The action decides what type out points to, so the caller must pass the matching structure.
// Actions not handled, and queries with a null out, return FALSE and change nothing.
BOOL SystemParametersInfo(UINT action, UINT param, void* out, UINT) {
  switch (action) {
    case SPI_GETWORKAREA: {
      if (!out) return FALSE;
      QRect r = PrimaryScreenRect(true);
      *static_cast<RECT*>(out) = CRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
      return TRUE;
    }
    case SPI_SETWORKAREA: {
      // A null or empty rectangle gives the screen's own work area back.
      CRect r = out ? CRect(*static_cast<const RECT*>(out)) : CRect();
      // Stays in force for the whole process, for SPI_GETWORKAREA and the SM_CXFULLSCREEN and
      // SM_CYFULLSCREEN metrics alike.
      g_workAreaOverride = r.IsRectEmpty() ? QRect() : QRect(r.left, r.top, r.Width(), r.Height());
      return TRUE;
    }
    case SPI_GETICONTITLELOGFONT:
      if (!out) return FALSE;
      *static_cast<LOGFONT*>(out) = DefaultLogFont();
      return TRUE;
    case SPI_GETNONCLIENTMETRICS: {
      if (!out) return FALSE;
      auto* m = static_cast<NONCLIENTMETRICS*>(out);
      m->iBorderWidth = 1;
      m->iScrollWidth = m->iScrollHeight = 16;
      m->iCaptionWidth = m->iCaptionHeight = 18;
      m->iSmCaptionWidth = m->iSmCaptionHeight = 14;
      m->iMenuWidth = m->iMenuHeight = 18;
      m->lfCaptionFont = m->lfSmCaptionFont = m->lfMenuFont = m->lfStatusFont = m->lfMessageFont = DefaultLogFont();
      // Set after the shared assignment, so only the main caption font is bold.
      m->lfCaptionFont.lfWeight = FW_BOLD;
      return TRUE;
    }
    case SPI_GETMOUSEHOVERTIME:
      if (!out) return FALSE;
      *static_cast<UINT*>(out) = 400;
      return TRUE;
    case SPI_GETMOUSEHOVERWIDTH: case SPI_GETMOUSEHOVERHEIGHT:
      if (!out) return FALSE;
      *static_cast<UINT*>(out) = 4;
      return TRUE;
    case SPI_GETWHEELSCROLLLINES: {
      if (!out) return FALSE;
      UINT lines = g_wheelLines;
      // Qt's setting is asked at each query until a value has been set, so a change on the desktop
      // is seen; a negative answer becomes 0.
      if (!g_wheelLinesSet && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        lines = static_cast<UINT>(std::max(0, QGuiApplication::styleHints()->wheelScrollLines()));
      *static_cast<UINT*>(out) = lines;
      return TRUE;
    }
    case SPI_SETWHEELSCROLLLINES:
      // The lines come in param, as on Windows; WHEEL_PAGESCROLL asks for a page per notch.
      g_wheelLines = param;
      // Needed as a separate flag because any value of param, 0 included, is a valid setting.
      g_wheelLinesSet = true;
      return TRUE;
    default:
      return FALSE;
  }
}
