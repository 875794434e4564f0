// wbview_demo: one whiteboard page view on a page holding all thirteen kinds of drawing objects
// (or a .wbf file, or a picture as background), driven by scripted gestures. Every view operation
// the view sends is printed as hex; --shot writes what the view shows. Runs offscreen unless a
// display is there (xvfb-run works).
//
//   wbview_demo [--wbf FILE | --background PICTURE] [--zoom N] [--size WxH]
//               [--tool N] [--drag X1 Y1 X2 Y2] [--click X Y] [--rclick X Y] [--move X Y]
//               [--type TEXT] [--key Enter|Escape|Delete|Left|Right|Up|Down] [--shot OUT.png] ...
//
// Actions run in the order given; coordinates are the view's window coordinates.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "program_usage.h"
#include "draw_obj_kinds.h"
#include "text_cp936.h"
#include "ui.h"
#include "wb_paint.h"
#include "wb_records.h"
#include "wb_view.h"

namespace {

// Hosts a CWBView in a popup frame, fills its document and replays the command line as window
// messages, so the view is driven through its ordinary message handling. The arguments are walked
// twice: page and window options are needed before the window exists, while actions run afterwards
// in their given order. The view and the main function share one WBToolSettings object, through
// which tools are switched and PrintOp is installed as the callback for outgoing operations.
// PrintOp numbers what it receives, and the closing line reports that total beside the object
// count.
const char kUsage[] =
    "usage: wbview_demo [--wbf FILE | --background PICTURE] [--zoom N] [--size WxH] ACTION...\n"
    "  --wbf FILE            show the first sub-page of a .wbf file\n"
    "  --background PICTURE  a page over this picture (JPEG, PNG, BMP, EMF, WMF) with all 13 kinds\n"
    "  --zoom N              zoom in percent (0 fits the page width; default 100)\n"
    "  --size WxH            the view's size in pixels (default 800x600)\n"
    "actions, in order:\n"
    "  --tool N              1 delete, 2 select, 3 stamp, 4 line, 5 arrow, 6 rectangle, 7 filled\n"
    "                        rectangle, 8 rounded, 9 filled rounded, 10 ellipse, 11 filled ellipse,\n"
    "                        12 text, 13 polygon, 14 polyline, 15 freehand\n"
    "  --drag X1 Y1 X2 Y2    press, ten moves, release\n"
    "  --click X Y           press and release; --rclick X Y the right button; --move X Y a move\n"
    "  --type TEXT           characters into the text editor\n"
    "  --key NAME            Enter, Escape, Delete, Left, Right, Up, Down\n"
    "  --shot OUT.png        write what the view shows (the folder is made)\n"
    "Every view operation sent is printed as \"op <n>: <hex>\".\n";

int g_opCount = 0;

// The raw bytes are printed before parsing, so an operation that ParseViewOp rejects still shows
// up, just without the summary in parentheses.
int PrintOp(void*, CWBView*, const BYTE* op, int length) {
  std::printf("op %d:", ++g_opCount);
  for (int i = 0; i < length; ++i) std::printf(" %02x", op[i]);
  WBViewOp parsed;
  if (ParseViewOp(op, static_cast<size_t>(length), parsed)) {
    std::printf("   (operation %d", parsed.op);
    if (!parsed.items.empty()) std::printf(", %zu object(s)", parsed.items.size());
    if (!parsed.ids.empty()) std::printf(", %zu id(s)", parsed.ids.size());
    if (parsed.op == WBOP_MOVE_OBJECTS || parsed.op == WBOP_MOVE_HANDLE)
      std::printf(", offset %d, %d", parsed.offset.x, parsed.offset.y);
    std::printf(")");
  }
  std::printf("\n");
  std::fflush(stdout);
  return 0;
}

// The caller owns the result and passes it on to the document with AddObject.
std::unique_ptr<CDrawObj> WithPoints(int type, DWORD id, std::vector<WBPoint> pts, COLORREF color) {
  auto obj = CreateDrawObj(type, id);
  obj->SetPoints(pts.data(), pts.size());
  obj->SetColor(color);
  obj->SetWidth(2);
  return obj;
}

// One object of each of the thirteen kinds, spread over the top of the page.
void AddEveryKind(CWBDocument& doc) {
  // Each object takes the next id, so the thirteen run from 0x100 to 0x10C without duplicates.
  DWORD id = 0x100;
  // A COLORREF keeps red in the low byte and blue in the high one: 0x0000C0 is a dark red,
  // 0xC00000 a dark blue.
  doc.AddObject(0, WithPoints(WBOBJ_LINE, id++, {{30, 30}, {180, 90}}, 0x0000C0));
  doc.AddObject(0, WithPoints(WBOBJ_ARROW, id++, {{30, 120}, {180, 100}}, 0xC00000));
  // Relies on the rectangle, rounded and ellipse kinds having consecutive type values.
  for (int type = WBOBJ_RECT; type <= WBOBJ_ELLIPSEFILL; ++type) {
    const int i = type - WBOBJ_RECT;
    auto obj = CreateDrawObj(type, id++);
    // A grid of three columns 110 apart and rows 100 apart, with boxes of 90 by 80. For i = 4 that
    // is column 1, row 1: {330, 130, 420, 210}.
    obj->SetRect({220 + (i % 3) * 110, 30 + (i / 3) * 100, 310 + (i % 3) * 110, 110 + (i / 3) * 100});
    obj->SetColor(i % 2 ? 0x008000 : 0xFF0000);
    obj->SetWidth(2);
    obj->SetFillStyle(static_cast<BYTE>(i % 4));
    doc.AddObject(0, std::move(obj));
  }
  doc.AddObject(0, WithPoints(WBOBJ_POLY, id++, {{30, 250}, {160, 240}, {120, 340}, {50, 320}}, 0x800080));
  auto text = CreateDrawObj(WBOBJ_TEXT, id++);
  text->SetLogFont(DefaultWhiteboardFont());
  text->SetText("白板 whiteboard");
  text->SetRect({220, 240, 420, 260});
  text->SetColor(0x000000);
  doc.AddObject(0, std::move(text));
  doc.AddObject(0, WithPoints(WBOBJ_PEN, id++, {{450, 250}, {520, 300}, {470, 340}, {540, 360}}, 0x0080FF));
  std::vector<WBPoint> curve;
  // A sawtooth of 26 points: the factor cycles through -1.5, -0.5, 0.5 and 1.5, so y repeats 355,
  // 385, 415, 445 while x goes from 30 to 180.
  for (int x = 0; x <= 150; x += 6) curve.push_back({30 + x, 400 + static_cast<int>(30 * ((x / 6) % 4 - 1.5))});
  doc.AddObject(0, WithPoints(WBOBJ_PENCIL, id++, curve, 0x00A000));
  auto stamp = std::make_unique<CIconObj>(id++);
  stamp->SetIcon(kStampIconId, {250, 400});
  doc.AddObject(0, std::move(stamp));
}

// Names match in either case; 0 means unknown, and the caller stops on it.
UINT KeyCode(const char* name) {
  struct {
    const char* name;
    UINT vk;
  } keys[] = {{"Enter", VK_RETURN}, {"Escape", VK_ESCAPE}, {"Delete", VK_DELETE}, {"Left", VK_LEFT},
              {"Right", VK_RIGHT},  {"Up", VK_UP},         {"Down", VK_DOWN}};
  for (const auto& k : keys)
    if (strcasecmp(k.name, name) == 0) return k.vk;
  return 0;
}

// Trailing characters make it fail, as in "12x", and out is then left untouched. The range also
// turns away values strtol had to clamp, and keeps the products in the drag steps well inside an
// int.
bool ToInt(const char* text, int& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!end || *end || v < -100000 || v > 100000) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string wbf, background;
  int zoom = 100, width = 800, height = 600;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) return PrintUsage(kUsage);
  }
  if (const std::string wrong = UnknownOption(argc, argv, {"--background", "--click", "--drag", "--draw", "--key", "--move",
                                                           "--rclick", "--select", "--shot", "--size", "--tool", "--type",
                                                           "--wbf", "--zoom"});
      !wrong.empty())
    return UsageError(argv[0], wrong, kUsage);
  // The environment must be set before QApplication is constructed, since Qt chooses its platform
  // there. An existing display or platform choice is respected.
  if (!getenv("DISPLAY") && !getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // With scaling off, the coordinates of the actions and the pixels of a shot correspond one to
  // one.
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  QApplication app(argc, argv);
  UiInitialize();
  RegisterWhiteboardIcons();
  RegisterWhiteboardCursors();

  // First pass: the page and the window.
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--wbf" && i + 1 < args.size()) wbf = args[++i];
    else if (args[i] == "--background" && i + 1 < args.size()) background = args[++i];
    else if (args[i] == "--zoom" && i + 1 < args.size()) {
      if (!ToInt(args[++i].c_str(), zoom) || zoom < 0 || zoom > 1000) {
        std::fprintf(stderr, "wbview_demo: --zoom takes 0 to 1000\n");
        return 2;
      }
    } else if (args[i] == "--size" && i + 1 < args.size()) {
      // Both numbers must be read: "800x" yields only one and is refused.
      if (std::sscanf(args[++i].c_str(), "%dx%d", &width, &height) != 2 || width < 50 || height < 50 ||
          width > 4000 || height > 4000) {
        std::fprintf(stderr, "wbview_demo: --size takes WxH between 50 and 4000\n");
        return 2;
      }
    }
  }

  // Declared before the view so that it outlives it: CreateView receives its address, and --tool
  // later changes it in place.
  WBToolSettings settings;
  settings.zoomNumerator = zoom;
  settings.opCallback = &PrintOp;
  CWnd frame;
  if (!frame.CreateEx(0, AfxRegisterWndClass(0), "wbview_demo", WS_POPUP | WS_VISIBLE, CRect(40, 40, 40 + width, 40 + height),
                      nullptr, 0)) {
    std::fprintf(stderr, "wbview_demo: cannot create the window\n");
    return 1;
  }
  CWBView view;
  if (!view.CreateView(&settings, CRect(0, 0, width, height), &frame)) {
    std::fprintf(stderr, "wbview_demo: cannot create the view\n");
    return 1;
  }
  // A .wbf file wins if a background is given too, and keeps its own objects; the sample objects
  // go only onto a picture or the page made without a file.
  BOOL ready;
  if (!wbf.empty()) {
    const char* paths[] = {wbf.c_str()};
    ready = view.InitFromFiles("wbf", 1, 1, paths);
  } else if (!background.empty()) {
    const char* paths[] = {background.c_str()};
    ready = view.InitFromFiles("picture", 1, 1, paths);
    if (ready) AddEveryKind(view.GetDocument());
  } else {
    ready = view.InitForDownload("demo", 1, WBSize{600, 800}, 1, 0);
    if (ready) AddEveryKind(view.GetDocument());
  }
  if (!ready) {
    std::fprintf(stderr, "wbview_demo: cannot open the page\n");
    return 1;
  }
  view.ShowWindow(SW_SHOW);
  view.Invalidate();
  UiPump();

  // Reads the count numbers after argument i and moves i to the last of them. At index 3 with four
  // numbers it reads 4 to 7 and leaves i at 7, so the loop continues at 8. On failure i stays put
  // and the chain falls through to the error branch, which names the option.
  auto point = [&](size_t& i, int count, int* out) {
    if (i + count >= args.size()) return false;
    for (int k = 0; k < count; ++k)
      if (!ToInt(args[i + 1 + k].c_str(), out[k])) return false;
    i += count;
    return true;
  };
  auto mouse = [&](UINT message, UINT flags, int x, int y) {
    view.SendMessage(message, flags, MAKELPARAM(x, y));
    UiPump();
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    int v[4];
    // Already handled by the first pass; only the value has to be skipped.
    if (a == "--wbf" || a == "--background" || a == "--zoom" || a == "--size") {
      ++i;
    } else if (a == "--tool" && point(i, 1, v)) {
      if (v[0] < WBTOOL_DELETE || v[0] > WBTOOL_FREEHAND) {
        std::fprintf(stderr, "wbview_demo: no tool %d\n", v[0]);
        return 2;
      }
      // The view is told after the new tool is stored, so it finds the new value in the shared
      // settings.
      settings.tool = v[0];
      view.OnToolChanged();
    } else if (a == "--drag" && point(i, 4, v)) {
      mouse(WM_LBUTTONDOWN, MK_LBUTTON, v[0], v[1]);
      // Multiplying before dividing keeps the steps even and puts the tenth on the end point: from
      // 0 to 25 the moves are 2, 5, 7, 10 and so on up to 25.
      for (int s = 1; s <= 10; ++s)
        mouse(WM_MOUSEMOVE, MK_LBUTTON, v[0] + (v[2] - v[0]) * s / 10, v[1] + (v[3] - v[1]) * s / 10);
      mouse(WM_LBUTTONUP, 0, v[2], v[3]);
    } else if (a == "--click" && point(i, 2, v)) {
      mouse(WM_LBUTTONDOWN, MK_LBUTTON, v[0], v[1]);
      mouse(WM_LBUTTONUP, 0, v[0], v[1]);
    } else if (a == "--rclick" && point(i, 2, v)) {
      mouse(WM_RBUTTONDOWN, MK_RBUTTON, v[0], v[1]);
      mouse(WM_RBUTTONUP, 0, v[0], v[1]);
    } else if (a == "--move" && point(i, 2, v)) {
      mouse(WM_MOUSEMOVE, 0, v[0], v[1]);
    } else if (a == "--type" && i + 1 < args.size()) {
      // The text editor has a window only while text is being edited, so characters sent earlier
      // would have no target.
      if (!IsWindow(view.GetTextEdit().m_hWnd)) {
        std::fprintf(stderr, "wbview_demo: --type needs the text tool and a click first\n");
        return 2;
      }
      const QString text = QString::fromUtf8(args[++i].c_str());
      // One message per code point, not per UTF-8 byte: 白 goes out as the single value 0x767D.
      for (char32_t c : text.toUcs4()) view.GetTextEdit().SendMessage(WM_CHAR, c, 1);
      UiPump();
    } else if (a == "--key" && i + 1 < args.size()) {
      const UINT vk = KeyCode(args[++i].c_str());
      if (!vk) {
        std::fprintf(stderr, "wbview_demo: unknown key %s\n", args[i].c_str());
        return 2;
      }
      // Keys go to the open text editor if there is one, otherwise to the view.
      HWND target = IsWindow(view.GetTextEdit().m_hWnd) ? view.GetTextEdit().m_hWnd : view.m_hWnd;
      MSG msg{};
      msg.hwnd = target;
      msg.message = WM_KEYDOWN;
      msg.wParam = vk;
      msg.lParam = 1;
      // The key is offered to the pre-translation step first, as a message loop would do, and is
      // sent on only if that did not consume it.
      if (!AfxPreTranslateInput(&msg)) {
        // SendMessage does not translate keys into characters, so Enter for the editor is sent as
        // character 13 directly.
        if (vk == VK_RETURN && target != view.m_hWnd) ::SendMessage(target, WM_CHAR, 13, 1);
        else ::SendMessage(target, WM_KEYDOWN, vk, 1);
      }
      UiPump();
    } else if (a == "--shot" && i + 1 < args.size()) {
      const std::filesystem::path out = args[++i];
      std::error_code ec;
      // A failure here is not reported at once; it shows when the save below fails.
      if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path(), ec);
      // Repaint and pump first, so the picture includes the effect of the preceding actions.
      view.Invalidate();
      UiPump();
      const QImage shot = RenderToImage(&view);
      if (shot.isNull() || !shot.save(QString::fromStdString(out.string()))) {
        std::fprintf(stderr, "wbview_demo: cannot write %s\n", out.c_str());
        return 1;
      }
      std::printf("shot %s: %dx%d at %d%%\n", out.c_str(), shot.width(), shot.height(), view.GetZoomNumerator());
    } else {
      std::fprintf(stderr, "wbview_demo: bad argument %s (see --help)\n", a.c_str());
      return 2;
    }
  }
  // The object count is read while the view still exists; the view is then destroyed before the
  // frame that holds it.
  std::printf("%d operation(s) sent; %d object(s) on the page\n", g_opCount, view.GetDocument().GetObjectCount());
  view.DestroyWindow();
  frame.DestroyWindow();
  return 0;
}
