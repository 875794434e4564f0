// wbobj: drawing-object blobs by hand.
//   wbobj encode objs.json   prints the blob of each object as hex, one line each
//   wbobj decode TYPE HEX    prints the object a blob of that type makes
// objs.json is an array of objects: {"type": 1..13, "color": 255, "penStyle": 0, "width": 1,
// "fill": 0, "points": [[x, y], ...], "text": "UTF-8", "face": "UTF-8", "fontHeight": -15,
// "icon": 136}. Rectangles, text and icons take points[0] and points[1] as their box (an icon only
// its top-left); lines take start and end; point lists take every point.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "program_usage.h"
#include "draw_obj_kinds.h"

namespace {

// The result doubles as the exit code for a wrong command line; the help path in main drops it and
// exits 0.
int Usage(FILE* out = stderr) {
  std::fprintf(out, "usage: wbobj encode objs.json | wbobj decode TYPE HEX\n");
  return 2;
}

// Writes two lower-case digits per byte, high half first: 0x1F becomes "1f".
std::string Hex(const std::vector<BYTE>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (BYTE b : bytes) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

// Appends to `out` and stops at the first bad digit, leaving the bytes before it there, so `out`
// counts only when the result is true. An empty string is accepted and adds nothing.
bool FromHex(const std::string& hex, std::vector<BYTE>& out) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    // "1f" gives 1 * 16 + 15 = 31.
    out.push_back(static_cast<BYTE>(hi * 16 + lo));
  }
  return true;
}

// Builds one object from its JSON description; an error text on failure.
std::unique_ptr<CDrawObj> Build(const nlohmann::json& j, std::string& error) {
  const int type = j.value("type", 0);
  // value() returns the type of its default, so the `u` suffix here and below makes the field read
  // as unsigned. A field of an unfit JSON type throws, which Encode catches.
  auto obj = CreateDrawObj(type, j.value("id", 1u));
  if (!obj) {
    error = "unknown type " + std::to_string(type);
    return nullptr;
  }
  obj->SetColor(j.value("color", 0u));
  obj->SetPenStyle(static_cast<BYTE>(j.value("penStyle", 0)));
  obj->SetWidth(static_cast<BYTE>(j.value("width", 1)));
  obj->SetFillStyle(static_cast<BYTE>(j.value("fill", 0)));
  std::vector<WBPoint> pts;
  // at() throws when a point has fewer than two numbers, so a short pair ends as an error text in
  // Encode and not as a half-set point.
  for (const auto& p : j.value("points", nlohmann::json::array())) pts.push_back({p.at(0).get<int32_t>(), p.at(1).get<int32_t>()});
  if (type == WBOBJ_ICON) {
    // An icon without points is placed at the origin; further points are ignored.
    if (pts.empty()) pts.push_back({0, 0});
    static_cast<CIconObj*>(obj.get())->SetIcon(j.value("icon", 136u), pts[0]);
  } else if (type >= WBOBJ_RECT && type <= WBOBJ_TEXT && type != WBOBJ_POLY) {
    // Reached by the types from WBOBJ_RECT to WBOBJ_TEXT except WBOBJ_POLY, so the choice depends
    // on the numeric order of those constants. A new type number inside that range would be taken
    // for a box.
    if (pts.size() < 2) {
      error = "a box needs two points";
      return nullptr;
    }
    obj->SetRect({pts[0].x, pts[0].y, pts[1].x, pts[1].y});
  } else {
    // Lines, arrows, polygons and freehand lists come here and pass on every point given; their
    // number is not checked.
    obj->SetPoints(pts.data(), pts.size());
  }
  if (type == WBOBJ_TEXT) {
    WBLogFont font;
    // Only the height and weight are given here. The face goes through SetFaceName, whose result
    // tells whether the name could be stored.
    font.lfHeight = j.value("fontHeight", -15);
    font.lfWeight = 400;
    obj->SetLogFont(font);
    if (!obj->SetFaceName(j.value("face", std::string("宋体")))) {
      error = "face name does not fit code page 936 in 31 bytes";
      return nullptr;
    }
    if (!obj->SetText(j.value("text", std::string()))) {
      error = "text does not convert to code page 936";
      return nullptr;
    }
  }
  return obj;
}

void Print(const CDrawObj& obj) {
  std::printf("class %s type %d\n", obj.GetClassName(), obj.GetType());
  std::printf("colour 0x%06x pen style %u width %u fill %u\n", obj.GetColor(), obj.GetPenStyle(),
              obj.GetWidth(), obj.GetFillStyle());
  std::printf("points %u:", obj.GetPointCount());
  for (uint32_t i = 0; i < obj.GetPointCount(); ++i) std::printf(" (%d,%d)", obj.GetPoints()[i].x, obj.GetPoints()[i].y);
  std::printf("\n");
  const WBRect b = obj.GetBoundRect();
  std::printf("bounds (%d,%d)-(%d,%d)\n", b.left, b.top, b.right, b.bottom);
  if (obj.GetType() == WBOBJ_TEXT) {
    WBLogFont f;
    obj.GetLogFont(f);
    std::printf("font \"%s\" height %d weight %d\n", obj.GetFaceName().c_str(), f.lfHeight, f.lfWeight);
    std::printf("text (%zu bytes) \"%s\"\n", obj.GetTextBytes().size(), obj.GetText().c_str());
  }
  // The cast holds because the registry makes a CIconObj for this type.
  if (obj.GetType() == WBOBJ_ICON) std::printf("icon %u\n", static_cast<const CIconObj&>(obj).GetIconId());
}

int Encode(const char* path) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "wbobj: cannot open %s\n", path);
    return 1;
  }
  nlohmann::json all;
  try {
    in >> all;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "wbobj: %s: %s\n", path, e.what());
    return 1;
  }
  // A file with one bare object is wrapped into an array, so the loop serves both forms.
  if (!all.is_array()) all = nlohmann::json::array({all});
  int index = 0;
  // The first object that fails ends the run with 1; the lines of the objects before it are
  // already printed by then.
  for (const auto& j : all) {
    std::string error;
    std::unique_ptr<CDrawObj> obj;
    // When Build throws, `obj` stays null and the exception's text takes the place of the error,
    // so both kinds of failure leave through the same check below.
    try {
      obj = Build(j, error);
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (!obj) {
      std::fprintf(stderr, "wbobj: object %d: %s\n", index, error.c_str());
      return 1;
    }
    // The first GetData call, without a buffer, gives the size to reserve; the second fills the
    // blob, which is then cut to the size it reports.
    std::vector<BYTE> blob(obj->GetData(nullptr, 0));
    blob.resize(obj->GetData(blob.data(), static_cast<uint32_t>(blob.size())));
    std::printf("%d %s\n", obj->GetType(), Hex(blob).c_str());
    ++index;
  }
  return 0;
}

int Decode(const char* typeText, const char* hex) {
  // atoi stops at the first character that is not a digit, so "4x" is read as 4, and text without
  // a leading number gives 0.
  const int type = std::atoi(typeText);
  auto obj = CreateDrawObj(type, kLoadingObjId);
  std::vector<BYTE> blob;
  if (!obj) {
    std::fprintf(stderr, "wbobj: unknown type %s\n", typeText);
    return 1;
  }
  if (!FromHex(hex, blob)) {
    std::fprintf(stderr, "wbobj: not hex\n");
    return 1;
  }
  obj->SetData(blob.data(), static_cast<uint32_t>(blob.size()));
  // The second number is the size the object would write now. If it differs from the first, the
  // blob does not match what the object made of it.
  std::printf("blob %zu bytes, needs %u\n", blob.size(), obj->GetData(nullptr, 0));
  Print(*obj);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return Usage(stdout), 0;
  if (const std::string wrong = UnknownOption(argc, argv, {"--help"}); !wrong.empty())
    return ReportProblem(argv[0], wrong), Usage(stderr), 2;
  // The argument counts are exact: one argument too many leads to the usage text.
  if (argc == 3 && std::string(argv[1]) == "encode") return Encode(argv[2]);
  if (argc == 4 && std::string(argv[1]) == "decode") return Decode(argv[2], argv[3]);
  return Usage();
}
