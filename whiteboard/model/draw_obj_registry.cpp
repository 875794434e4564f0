// Dynamic creation of the drawing objects by type number and by class name.
#include <cstring>

#include "draw_obj_kinds.h"

namespace {

struct KindEntry {
  int type;
  const char* name;
  std::unique_ptr<CDrawObj> (*make)(DWORD id);
};

// Gives each class a plain function of one common signature, whose address can sit in a constexpr
// table; the pointer to the derived class becomes a base pointer on return.
template <typename T>
std::unique_ptr<CDrawObj> Make(DWORD id) {
  return std::make_unique<T>(id);
}

// The two creators and the name lookup all scan this table, so a row added here is known to all
// three. If a type or name stood here twice, the first row would win.
constexpr KindEntry kKinds[] = {
    {WBOBJ_LINE, "CLineObj", &Make<CLineObj>},
    {WBOBJ_ARROW, "CArrowObj", &Make<CArrowObj>},
    {WBOBJ_RECT, "CRectObj", &Make<CRectObj>},
    {WBOBJ_RECTFILL, "CRectfillObj", &Make<CRectfillObj>},
    {WBOBJ_ROUNDRECT, "CRoundrectObj", &Make<CRoundrectObj>},
    {WBOBJ_ROUNDRECTFILL, "CRoundrectfillObj", &Make<CRoundrectfillObj>},
    {WBOBJ_ELLIPSE, "CEllipseObj", &Make<CEllipseObj>},
    {WBOBJ_ELLIPSEFILL, "CEllipsefillObj", &Make<CEllipsefillObj>},
    {WBOBJ_POLY, "CPolyObj", &Make<CPolyObj>},
    {WBOBJ_TEXT, "CTextObj", &Make<CTextObj>},
    {WBOBJ_PEN, "CPenObj", &Make<CPenObj>},
    {WBOBJ_PENCIL, "CPencilObj", &Make<CPencilObj>},
    {WBOBJ_ICON, "CIconObj", &Make<CIconObj>},
};

}  // namespace

std::unique_ptr<CDrawObj> CreateDrawObj(int type, DWORD id) {
  for (const KindEntry& k : kKinds)
    if (k.type == type) return k.make(id);
  return nullptr;
}

// The match is exact and case-sensitive: "CLineObj" finds its row, "clineobj" gives null.
std::unique_ptr<CDrawObj> CreateDrawObjByClassName(std::string_view name, DWORD id) {
  for (const KindEntry& k : kKinds)
    if (name == k.name) return k.make(id);
  return nullptr;  // the base class "CDrawObj" and unknown names make nothing
}

const char* GetDrawObjClassName(int type) {
  for (const KindEntry& k : kKinds)
    if (k.type == type) return k.name;
  // No row has this type, so callers must be ready for null.
  return nullptr;
}
