// What every page view of the whiteboard shares with the whiteboard window: the drawing style of
// new objects, the zoom, the current tool, and the path by which the views hand their view
// operations on (a callback and the buffer they are built in). Also the tools and the gesture
// states of a page view.
#pragma once
#include <cstdint>

#include "draw_obj.h"
#include "locked_buffer.h"
#include "wb_geometry.h"
#include "win32_types.h"

class CWBView;

// The whiteboard's tools (the current tool of the settings).
enum WBTool : int {
  WBTOOL_DELETE = 1,
  WBTOOL_SELECT = 2,
  WBTOOL_STAMP = 3,
  WBTOOL_LINE = 4,
  WBTOOL_ARROW = 5,
  WBTOOL_RECT = 6,
  WBTOOL_RECTFILL = 7,
  WBTOOL_ROUNDRECT = 8,
  WBTOOL_ROUNDRECTFILL = 9,
  WBTOOL_ELLIPSE = 10,
  WBTOOL_ELLIPSEFILL = 11,
  WBTOOL_TEXT = 12,
  WBTOOL_POLYGON = 13,
  WBTOOL_POLYLINE = 14,
  WBTOOL_FREEHAND = 15,
};
inline constexpr int kFirstDrawingTool = WBTOOL_STAMP;
inline constexpr int kLastDrawingTool = WBTOOL_FREEHAND;

// The object type (WBObjType) a drawing tool creates; 0 for the delete and select tools and for
// numbers that are no tool.
int ObjTypeForTool(int tool);

// The gesture state of a page view.
enum WBViewState : int {
  WBVS_DISABLED = 0,     // drawing is not permitted; mouse input does nothing
  WBVS_DRAW_IDLE = 1,    // a drawing tool is chosen, nothing under way
  WBVS_CREATING = 2,     // the current object is being created
  WBVS_HANDLE_DRAG = 3,  // a handle of a selected object is being dragged
  WBVS_MOVING = 4,       // the selection is being moved
  WBVS_SELECT_IDLE = 5,  // the select tool is chosen, nothing under way
  WBVS_SELECT_BAND = 6,  // a selection rectangle is being dragged
  WBVS_DELETE_IDLE = 7,  // the delete tool is chosen, nothing under way
  WBVS_DELETE_BAND = 8,  // a deletion rectangle is being dragged
};

// Receives every view operation a page view builds: (context, view, operation, length). Called
// while the settings' op buffer is locked; it must not build another view operation.
using WBOpCallback = int (*)(void* context, CWBView* view, const BYTE* op, int length);

// The font new text objects take: height -15, weight 400, pitch and family 0x30, face "宋体".
WBLogFont DefaultWhiteboardFont();

struct WBToolSettings {
  WBToolSettings();
  WBToolSettings(const WBToolSettings&) = delete;
  WBToolSettings& operator=(const WBToolSettings&) = delete;

  COLORREF color = 0xFF0000;  // blue
  WBLogFont font;             // the face as code page 936 bytes, as text objects carry it
  BYTE penWidth = 1;
  BYTE penStyle = 0;
  BYTE fillCode = 0;
  int zoomNumerator = 100;  // 0: fit the page width to the window
  int zoomDenominator = 100;
  int tool = WBTOOL_SELECT;
  WBOpCallback opCallback = nullptr;
  void* opContext = nullptr;
  CLockedBuffer opBuffer;  // all views build their view operations here
};
