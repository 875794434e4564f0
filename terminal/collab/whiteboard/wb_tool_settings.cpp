/*
 * Supplies the starting values of the shared tool settings and translates a drawing tool into the
 * type of object it creates.
 */
#include "wb_tool_settings.h"

#include "text_cp936.h"

int ObjTypeForTool(int tool) {
  switch (tool) {
    case WBTOOL_STAMP: return WBOBJ_ICON;
    case WBTOOL_LINE: return WBOBJ_LINE;
    case WBTOOL_ARROW: return WBOBJ_ARROW;
    case WBTOOL_RECT: return WBOBJ_RECT;
    case WBTOOL_RECTFILL: return WBOBJ_RECTFILL;
    case WBTOOL_ROUNDRECT: return WBOBJ_ROUNDRECT;
    case WBTOOL_ROUNDRECTFILL: return WBOBJ_ROUNDRECTFILL;
    case WBTOOL_ELLIPSE: return WBOBJ_ELLIPSE;
    case WBTOOL_ELLIPSEFILL: return WBOBJ_ELLIPSEFILL;
    case WBTOOL_TEXT: return WBOBJ_TEXT;
    case WBTOOL_POLYGON: return WBOBJ_POLY;
    // The polyline tool creates the PEN type and the freehand tool the PENCIL type, so the names
    // do not pair up directly.
    case WBTOOL_POLYLINE: return WBOBJ_PEN;
    case WBTOOL_FREEHAND: return WBOBJ_PENCIL;
    default: return 0;
  }
}

WBLogFont DefaultWhiteboardFont() {
  WBLogFont font;
  font.lfHeight = -15;
  font.lfWeight = 400;
  font.lfPitchAndFamily = 0x30;
  const std::string face = ToCp936("宋体");
  // Copies the face as code page 936 bytes, two for each of its characters, and stops one short of
  // the array so that its last byte is never written.
  for (size_t i = 0; i < face.size() && i + 1 < sizeof font.lfFaceName; ++i) font.lfFaceName[i] = face[i];
  return font;
}

WBToolSettings::WBToolSettings() : font(DefaultWhiteboardFont()) {}
