// CWBView's gestures: the mouse and keyboard drive the current tool on the shown sub-page; every
// finished gesture that changes the page sends exactly one view operation (two or more only when
// a selection is too large for one).
#include <algorithm>
#include <cstring>

#include "draw_obj_kinds.h"
#include "text_cp936.h"
#include "wb_paint.h"
#include "wb_view.h"

namespace {

// The difference is taken in 64 bits and saturated, so points at opposite ends of the range can't
// overflow.
WBPoint Minus(const WBPoint& a, const WBPoint& b) { return {Sat32(int64_t{a.x} - b.x), Sat32(int64_t{a.y} - b.y)}; }

// The rectangle of a band from press to release, normalised and grown by 1; a click when it is
// narrower than 3 and lower than 3.
WBRect BandRect(const WBPoint& press, const WBPoint& release, bool* click) {
  // A press and release at (10,10) give 9 to 11 both ways, 2 wide and 2 high, which is a click. A
  // release at (11,10) gives 9 to 12, which is 3 wide and so already a band.
  const WBRect r = InflateRect(NormalizeRect(WBRect{press.x, press.y, release.x, release.y}), 1, 1);
  if (click) *click = int64_t{r.right} - r.left < 3 && int64_t{r.bottom} - r.top < 3;
  return r;
}

bool IsPointList(int type) { return type == WBOBJ_POLY || type == WBOBJ_PEN || type == WBOBJ_PENCIL; }

}  // namespace

// The mouse message's own flag counts, and so does the key state, where a negative value means the
// key is down.
bool CWBView::ControlDown(UINT flags) { return (flags & MK_CONTROL) || GetKeyState(VK_CONTROL) < 0; }

// ---- tool and permission ----

void CWBView::ResetStateForTool() {
  const int tool = m_settings ? m_settings->tool : WBTOOL_SELECT;
  if (tool == WBTOOL_DELETE) {
    DeleteSelection();
    m_state = WBVS_DELETE_IDLE;
  } else if (tool == WBTOOL_SELECT) {
    m_state = WBVS_SELECT_IDLE;
  } else {
    m_state = WBVS_DRAW_IDLE;
  }
}

void CWBView::OnToolChanged() {
  // The creation has to end before the state is reset, because FinishCreation does nothing unless
  // the state is still WBVS_CREATING.
  FinishCreation();
  if (!m_settings || m_settings->tool != WBTOOL_SELECT) ClearSelection();
  // While drawing is disabled the state stays WBVS_DISABLED. EnableDrawing takes up the new tool
  // when drawing is permitted again.
  if (m_bDrawing) ResetStateForTool();
  UpdateCursor();
}

void CWBView::EnableDrawing(BOOL enable) {
  // The value is reduced to TRUE or FALSE first, so that another nonzero value compares equal to a
  // stored TRUE.
  enable = enable ? TRUE : FALSE;
  if (enable == m_bDrawing) return;
  if (!enable) {
    // Objects being reshaped or moved already stand at m_ptLast, so ending there shifts nothing
    // more locally and sends the whole way from the press. A band only lets go of the mouse and is
    // repainted; the selecting and deleting by band are done in OnLButtonUp.
    switch (m_state) {
      case WBVS_CREATING: FinishCreation(); break;
      case WBVS_HANDLE_DRAG: EndHandleDrag(m_ptLast); break;
      case WBVS_MOVING: EndMove(m_ptLast); break;
      case WBVS_SELECT_BAND:
      case WBVS_DELETE_BAND: EndBand(); break;
      default: break;
    }
    m_bDrawing = FALSE;
    m_state = WBVS_DISABLED;
  } else {
    m_bDrawing = TRUE;
    ResetStateForTool();
  }
  UpdateCursor();
}

// ---- creating objects ----

std::unique_ptr<CDrawObj> CWBView::CreateObjectForTool(int tool, const WBPoint& pt) {
  const int type = ObjTypeForTool(tool);
  if (type == 0 || !m_settings) return nullptr;
  std::unique_ptr<CDrawObj> obj = CreateDrawObj(type, NewDrawObjId());
  if (!obj) return nullptr;
  obj->SetColor(m_settings->color);
  obj->SetWidth(m_settings->penWidth);
  obj->SetPenStyle(m_settings->penStyle);
  obj->SetFillStyle(m_settings->fillCode);
  if (tool == WBTOOL_STAMP) static_cast<CIconObj*>(obj.get())->SetIcon(kStampIconId, pt);
  if (tool == WBTOOL_TEXT && m_hWnd) {
    // The view has a single editor window for its text objects, so one that is still open is
    // closed before the new one is made.
    if (m_edit.m_hWnd) m_edit.DestroyWindow();
    m_edit.SetBkColor(0xFFFFFF);
    const WBLogFont& wf = m_settings->font;
    LOGFONT lf;
    int64_t height = wf.lfHeight;
    // Only the editor's font is zoomed, so that typing looks as large as the page around it: a
    // height of -24 at 150/100 becomes -36. The object itself gets the unzoomed font in
    // FinishCreation.
    if (m_nZoomNum != m_nZoomDen) height = height * m_nZoomNum / m_nZoomDen;
    lf.lfHeight = static_cast<LONG>(std::clamp<int64_t>(height, -kMaxPaintFontHeight, kMaxPaintFontHeight));
    lf.lfWidth = wf.lfWidth;
    lf.lfEscapement = wf.lfEscapement;
    lf.lfOrientation = wf.lfOrientation;
    lf.lfWeight = wf.lfWeight;
    lf.lfItalic = wf.lfItalic;
    lf.lfUnderline = wf.lfUnderline;
    lf.lfStrikeOut = wf.lfStrikeOut;
    lf.lfCharSet = wf.lfCharSet;
    lf.lfPitchAndFamily = wf.lfPitchAndFamily;
    const std::string face = ToUtf8(std::string_view(wf.lfFaceName, strnlen(wf.lfFaceName, sizeof wf.lfFaceName)));
    // One byte is kept for the final zero. If the cut falls inside a UTF-8 character, the loop
    // steps back over its continuation bytes: with room for 31 bytes and three-byte characters,
    // byte 31 is a continuation byte and byte 30 starts a character, so 30 bytes are kept.
    size_t len = std::min(face.size(), sizeof lf.lfFaceName - 1);
    while (len > 0 && len < face.size() && (static_cast<unsigned char>(face[len]) & 0xC0) == 0x80) --len;
    std::copy(face.begin(), face.begin() + static_cast<std::ptrdiff_t>(len), lf.lfFaceName);
    lf.lfFaceName[len] = '\0';
    m_edit.SetLogFont(lf);
    m_edit.SetTextColor(m_settings->color);
    // Without an editor there is nothing to type into, so the new object is given up and the
    // caller starts no creation.
    if (!m_edit.Create(LogicalToDevice(pt), this, kTextEditId)) return nullptr;
    m_edit.SetFocus();
  }
  return obj;
}

void CWBView::DropCreatingObject() {
  // m_pCurObj is only borrowed. It is cleared when it points to the object about to be deleted,
  // and kept when it points to an object of the document.
  if (m_pCurObj == m_creating.get()) m_pCurObj = nullptr;
  m_creating.reset();
}

int CWBView::SendCreateEvent(UINT message, const WBPoint& pt, bool* sent) {
  *sent = false;
  CDrawObj* obj = m_creating.get();
  if (!obj) return CREATE_CANCEL;
  // A point list takes no more points than one operation item carries; the gesture goes on.
  const bool addsPoint = (message == WM_LBUTTONDOWN && (obj->GetType() == WBOBJ_POLY || obj->GetType() == WBOBJ_PEN)) ||
                         (message == WM_MOUSEMOVE && obj->GetType() == WBOBJ_PENCIL);
  // At the limit the event is held back: sent stays false, so the callers skip HandleCreateResult.
  // The object remains under creation, and events that add no point, such as a button release,
  // still reach it.
  if (addsPoint && IsPointList(obj->GetType()) && obj->GetPointCount() >= kMaxCreationPoints) return CREATE_CONTINUE;
  *sent = true;
  switch (message) {
    case WM_LBUTTONDOWN: return obj->CreateLButtonDown(pt);
    case WM_LBUTTONUP: return obj->CreateLButtonUp(pt);
    case WM_MOUSEMOVE: return obj->CreateMouseMove(pt);
    case WM_RBUTTONDOWN: return obj->CreateRButtonDown(pt);
    case WM_RBUTTONUP: return obj->CreateRButtonUp(pt);
    default: return CREATE_CONTINUE;
  }
}

void CWBView::HandleCreateResult(int result, bool firstEvent) {
  if (!m_creating) return;
  if (result == CREATE_DONE) {
    FinishCreation();
    return;
  }
  // The mouse is captured only once the object has accepted its first press. A refusal at this
  // point therefore has no capture to release.
  if (firstEvent) {
    if (result == CREATE_CANCEL) {
      DropCreatingObject();
      m_state = WBVS_DRAW_IDLE;
    } else {
      SetCapture();
    }
    return;
  }
  // The area has to be marked before a cancel drops the object, because the rectangle comes from
  // the object.
  InvalidatePageRect(m_creating->GetInvalidRect(), FALSE);
  if (result == CREATE_CANCEL) {
    if (GetCapture() == this) ReleaseCapture();
    if (m_creating->GetType() == WBOBJ_TEXT && m_edit.m_hWnd) m_edit.DestroyWindow();
    DropCreatingObject();
    m_state = WBVS_DRAW_IDLE;
  }
}

WBRect CWBView::EditorPageRect() const {
  CRect r;
  m_edit.GetWindowRect(&r);
  ScreenToClient(&r);
  // The rectangle comes in screen coordinates and is turned into client coordinates above;
  // DeviceToLogical then adds the scroll position and takes out the zoom.
  const WBPoint a = DeviceToLogical(CPoint(r.left, r.top));
  const WBPoint b = DeviceToLogical(CPoint(r.right, r.bottom));
  return WBRect{a.x, a.y, b.x, b.y};
}

void CWBView::FinishCreation() {
  if (m_state != WBVS_CREATING || !m_creating) return;
  if (GetCapture() == this) ReleaseCapture();
  // The object is taken out of the members before the editor is closed. If closing it led back
  // here, the check at the top would end that nested call.
  std::unique_ptr<CDrawObj> obj = std::move(m_creating);
  m_pCurObj = nullptr;
  if (obj->GetType() == WBOBJ_TEXT) {
    // The text, and further down the editor's rectangle, have to be read while the editor window
    // still exists.
    const std::string text = m_edit.m_hWnd ? m_edit.GetTextBytes() : std::string();
    // An empty text leaves no object: nothing is added to the page and nothing is sent, but the
    // state still returns to idle.
    if (text.empty()) {
      obj.reset();
    } else {
      obj->SetLogFont(m_settings->font);
      obj->SetTextBytes(text);
      obj->SetRect(EditorPageRect());
    }
    if (m_edit.m_hWnd) m_edit.DestroyWindow();
  }
  if (obj) {
    // Ownership passes to the document on the next line, so a plain pointer is kept for sending
    // the object and repainting its area.
    CDrawObj* added = obj.get();
    m_doc.AddObject(m_nCurSubPage, std::move(obj));
    SendAddObject(*added);
    InvalidatePageRect(added->GetInvalidRect(), FALSE);
  }
  m_state = WBVS_DRAW_IDLE;
}

void CWBView::CancelCreation() {
  // Text is left out, so Escape doesn't throw away what has been typed.
  if (m_state != WBVS_CREATING || !m_creating || m_creating->GetType() == WBOBJ_TEXT) return;
  if (GetCapture() == this) ReleaseCapture();
  InvalidatePageRect(m_creating->GetInvalidRect(), FALSE);
  DropCreatingObject();
  m_state = WBVS_DRAW_IDLE;
}

LRESULT CWBView::OnTextEnter() {
  if (m_state != WBVS_CREATING || !m_creating || m_creating->GetType() != WBOBJ_TEXT || !m_edit.m_hWnd) return 0;
  // FinishCreation destroys the editor, so its place is noted first.
  const WBRect rect = EditorPageRect();
  FinishCreation();
  if (m_settings && m_settings->tool == WBTOOL_TEXT && m_bDrawing) {
    // The next line is typed right below the one just finished.
    const WBPoint below{rect.left, Sat32(int64_t{rect.bottom} + 1)};
    if (auto obj = CreateObjectForTool(WBTOOL_TEXT, below)) {
      m_creating = std::move(obj);
      m_pCurObj = m_creating.get();
      m_state = WBVS_CREATING;
    }
  }
  return 0;
}

// ---- selection ----

void CWBView::RemoveFromSelection(CDrawObj* obj) {
  m_selection.erase(std::remove(m_selection.begin(), m_selection.end(), obj), m_selection.end());
}

WBRect CWBView::SelectionInvalidRect() {
  WBRect area;
  for (CDrawObj* obj : m_selection) area = UnionRect(area, obj->GetInvalidRect());
  return area;
}

bool CWBView::HitSelectedHandle(const WBPoint& pt, CDrawObj** obj, int* handle) const {
  // Where handles of several selected objects overlap, the object selected first wins.
  for (CDrawObj* o : m_selection) {
    const int h = o->HitHandle(pt);
    if (h != -1) {
      *obj = o;
      *handle = h;
      return true;
    }
  }
  return false;
}

bool CWBView::SelectionContains(const WBPoint& pt) const {
  return std::any_of(m_selection.begin(), m_selection.end(), [&](CDrawObj* o) { return o->ContainsPoint(pt); });
}

void CWBView::ClearSelection() {
  if (m_selection.empty()) return;
  // The area is worked out while the selection still has its objects; the repaint then removes
  // their handles.
  const WBRect area = SelectionInvalidRect();
  m_selection.clear();
  InvalidatePageRect(area, FALSE);
}

void CWBView::DeleteSelection() {
  if (m_selection.empty()) return;
  // The operation is built from the selected objects' ids, so it is sent before the loop deletes
  // them. From the loop until the clear below, the selection's pointers are no longer valid.
  SendDeleteObjects();
  WBRect area;
  for (CDrawObj* obj : m_selection) {
    area = UnionRect(area, obj->GetInvalidRect());
    m_doc.RemoveObject(m_nCurSubPage, obj->GetId());  // deleted as it leaves
  }
  m_selection.clear();
  InvalidatePageRect(area, FALSE);
}

void CWBView::SelectInRect(const WBPoint& press, const WBPoint& release, bool control) {
  bool click = false;
  const WBRect rect = BandRect(press, release, &click);
  if (control) {
    ToggleInRect(rect, click);
    return;
  }
  // The area of the old selection is marked here and that of the new one at the end, so handles
  // disappear and appear in the same repaint.
  InvalidatePageRect(SelectionInvalidRect(), FALSE);
  m_selection.clear();
  if (WBSubPage* sub = GetCurSubPageData()) {
    // Walking backwards meets the topmost object first. A click stops at that one, while a band
    // takes each object it touches.
    for (auto it = sub->objects.rbegin(); it != sub->objects.rend(); ++it) {
      if (!(*it)->IntersectsRect(rect)) continue;
      m_selection.push_back(it->get());
      if (click) break;
    }
  }
  InvalidatePageRect(SelectionInvalidRect(), FALSE);
}

void CWBView::ToggleInRect(const WBRect& rect, bool click) {
  // This starts with the whole old selection, so an object that is about to lose its handles is
  // repainted too.
  WBRect area = SelectionInvalidRect();
  if (WBSubPage* sub = GetCurSubPageData()) {
    for (auto it = sub->objects.rbegin(); it != sub->objects.rend(); ++it) {
      CDrawObj* obj = it->get();
      if (!obj->IntersectsRect(rect)) continue;
      area = UnionRect(area, obj->GetInvalidRect());
      auto found = std::find(m_selection.begin(), m_selection.end(), obj);
      if (found != m_selection.end())
        m_selection.erase(found);
      else
        m_selection.push_back(obj);
      if (click) break;
    }
  }
  InvalidatePageRect(area, FALSE);
}

void CWBView::DeleteInRect(const WBPoint& press, const WBPoint& release) {
  bool click = false;
  const WBRect rect = BandRect(press, release, &click);
  // The selection serves as the list of what to delete: it is filled with the objects hit, and
  // DeleteSelection sends, removes and repaints them.
  m_selection.clear();
  if (WBSubPage* sub = GetCurSubPageData()) {
    for (auto& obj : sub->objects) {
      if (!obj->IntersectsRect(rect)) continue;
      m_selection.push_back(obj.get());
      if (click) break;
    }
  }
  DeleteSelection();
}

// ---- ending gestures ----

void CWBView::EndHandleDrag(const WBPoint& at) {
  if (m_state != WBVS_HANDLE_DRAG || !m_pCurObj) return;
  if (GetCapture() == this) ReleaseCapture();
  CDrawObj* obj = m_pCurObj;
  InvalidatePageRect(obj->GetInvalidRect(), FALSE);
  // The object has followed the mouse up to m_ptLast, so only the last step is applied here, while
  // the others get the whole way from the press. With a press at x 100, a last move to 130 and a
  // release at 135, the object moves by 5 and 35 is sent.
  obj->MoveHandle(m_nGrabHandle, Minus(at, m_ptLast));
  InvalidatePageRect(obj->GetInvalidRect(), FALSE);
  m_ptLast = at;
  SendMoveHandle(obj->GetId(), m_nGrabHandle, Minus(at, m_ptPress));
  m_pCurObj = nullptr;
  m_nGrabHandle = -1;
}

void CWBView::EndMove(const WBPoint& at) {
  if (m_state != WBVS_MOVING) return;
  if (GetCapture() == this) ReleaseCapture();
  // As with a handle drag, the others get the whole offset from the press, while the local objects
  // shift only by the step still missing.
  SendMoveObjects(Minus(at, m_ptPress));
  const WBPoint step = Minus(at, m_ptLast);
  WBRect area = SelectionInvalidRect();
  for (CDrawObj* obj : m_selection) obj->Offset(step);
  area = UnionRect(area, SelectionInvalidRect());
  m_ptLast = at;
  InvalidatePageRect(area, FALSE);
}

void CWBView::EndBand() {
  if (GetCapture() == this) ReleaseCapture();
  const WBRect band = BandRect(m_ptPress, m_ptLast, nullptr);
  // The band is not erased directly. By the time the marked area is painted, the caller has
  // changed the state, and OnDraw no longer draws the band.
  InvalidatePageRect(InflateRect(band, 1, 1), FALSE);
}

// ---- mouse ----

void CWBView::OnLButtonDown(UINT flags, CPoint point) {
  if (!m_bDrawing || !m_settings) {
    UpdateCursor(&point, ControlDown(flags));
    return;
  }
  const WBPoint pt = DeviceToLogical(point);
  const int tool = m_settings->tool;
  if (tool == WBTOOL_DELETE) {
    // With the capture, moves and the release still arrive when the mouse has left the window.
    SetCapture();
    m_ptPress = m_ptLast = pt;
    m_state = WBVS_DELETE_BAND;
  } else if (tool == WBTOOL_SELECT) {
    SetCapture();
    m_ptPress = m_ptLast = pt;
    CDrawObj* obj = nullptr;
    int handle = -1;
    // The order of these checks matters. Control always starts a band, even on a selected object,
    // so that a click there can take it out of the selection. Handles come before bodies, because
    // a press on a handle may also lie within its object.
    if (ControlDown(flags)) {
      m_state = WBVS_SELECT_BAND;
    } else if (HitSelectedHandle(pt, &obj, &handle)) {
      m_pCurObj = obj;
      m_nGrabHandle = handle;
      m_state = WBVS_HANDLE_DRAG;
    } else if (SelectionContains(pt)) {
      m_state = WBVS_MOVING;
    } else {
      m_state = WBVS_SELECT_BAND;
    }
  } else if (tool >= kFirstDrawingTool && tool <= kLastDrawingTool) {
    // An object can take several presses, so a further press goes to the one already under
    // creation and does not start another.
    if (m_state != WBVS_CREATING || !m_creating) {
      std::unique_ptr<CDrawObj> obj = CreateObjectForTool(tool, pt);
      if (obj) {
        m_creating = std::move(obj);
        m_pCurObj = m_creating.get();
        m_state = WBVS_CREATING;
        // For text, opening the editor is the whole start. The object gets no press event here,
        // and the mouse isn't captured.
        if (tool != WBTOOL_TEXT) {
          bool sent = false;
          HandleCreateResult(SendCreateEvent(WM_LBUTTONDOWN, pt, &sent), true);
        }
      }
    } else {
      bool sent = false;
      const int result = SendCreateEvent(WM_LBUTTONDOWN, pt, &sent);
      if (sent) HandleCreateResult(result, false);
    }
  }
  UpdateCursor(&point, ControlDown(flags));
}

void CWBView::OnMouseMove(UINT flags, CPoint point) {
  UpdateCursor(&point, ControlDown(flags));
  CRect client;
  GetClientRect(&client);
  // While the mouse is captured, Windows sends no WM_SETCURSOR, so the cursor is set here. Outside
  // the client area it becomes an arrow.
  SetCursor(client.PtInRect(point) ? m_hCursor : LoadCursor(nullptr, IDC_ARROW));
  if (!m_bDrawing) return;
  const WBPoint pt = DeviceToLogical(point);
  switch (m_state) {
    case WBVS_DELETE_BAND:
    case WBVS_SELECT_BAND: {
      // The band's old and new outlines are both repainted, each one unit larger than the band
      // itself, so no trace of the old one remains.
      const WBRect before = InflateRect(BandRect(m_ptPress, m_ptLast, nullptr), 1, 1);
      m_ptLast = pt;
      const WBRect after = InflateRect(BandRect(m_ptPress, m_ptLast, nullptr), 1, 1);
      InvalidatePageRect(UnionRect(before, after), FALSE);
      break;
    }
    case WBVS_HANDLE_DRAG:
      if (m_pCurObj) {
        InvalidatePageRect(m_pCurObj->GetInvalidRect(), FALSE);
        m_pCurObj->MoveHandle(m_nGrabHandle, Minus(pt, m_ptLast));
        m_ptLast = pt;
        InvalidatePageRect(m_pCurObj->GetInvalidRect(), FALSE);
      }
      break;
    case WBVS_MOVING: {
      // Each move applies only the step since the last one, and m_ptLast then advances. Nothing is
      // sent until the button is released.
      const WBPoint step = Minus(pt, m_ptLast);
      WBRect area = SelectionInvalidRect();
      for (CDrawObj* obj : m_selection) obj->Offset(step);
      m_ptLast = pt;
      InvalidatePageRect(UnionRect(area, SelectionInvalidRect()), FALSE);
      break;
    }
    case WBVS_CREATING: {
      bool sent = false;
      const int result = SendCreateEvent(WM_MOUSEMOVE, pt, &sent);
      if (sent) HandleCreateResult(result, false);
      break;
    }
    default:
      break;
  }
}

void CWBView::OnLButtonUp(UINT flags, CPoint point) {
  if (m_bDrawing) {
    const WBPoint pt = DeviceToLogical(point);
    switch (m_state) {
      case WBVS_DELETE_BAND:
        m_ptLast = pt;
        EndBand();
        DeleteInRect(m_ptPress, pt);
        m_state = WBVS_DELETE_IDLE;
        break;
      case WBVS_HANDLE_DRAG:
        EndHandleDrag(pt);
        m_state = WBVS_SELECT_IDLE;
        break;
      case WBVS_MOVING:
        EndMove(pt);
        m_state = WBVS_SELECT_IDLE;
        break;
      case WBVS_SELECT_BAND:
        m_ptLast = pt;
        EndBand();
        // The Control key counts as it is at the release, so a band begun without it still toggles
        // if the key is down by then.
        SelectInRect(m_ptPress, pt, ControlDown(flags));
        m_state = WBVS_SELECT_IDLE;
        break;
      case WBVS_CREATING: {
        bool sent = false;
        const int result = SendCreateEvent(WM_LBUTTONUP, pt, &sent);
        if (sent) HandleCreateResult(result, false);
        break;
      }
      default:
        break;
    }
  }
  // This comes after the state change, so the cursor already fits the state the release has led
  // to.
  UpdateCursor(&point, ControlDown(flags));
}

void CWBView::OnRButtonDown(UINT flags, CPoint point) {
  if (m_bDrawing && m_state == WBVS_CREATING && m_creating) {
    bool sent = false;
    const int result = SendCreateEvent(WM_RBUTTONDOWN, DeviceToLogical(point), &sent);
    if (sent) HandleCreateResult(result, false);
  }
  UpdateCursor(&point, ControlDown(flags));
}

void CWBView::OnRButtonUp(UINT flags, CPoint point) {
  if (m_bDrawing && m_state == WBVS_CREATING && m_creating) {
    bool sent = false;
    const int result = SendCreateEvent(WM_RBUTTONUP, DeviceToLogical(point), &sent);
    if (sent) HandleCreateResult(result, false);
  }
  UpdateCursor(&point, ControlDown(flags));
}

// ---- keys ----

BOOL CWBView::PreTranslateMessage(MSG* msg) {
  if (msg && msg->message == WM_KEYDOWN && m_bDrawing) {
    switch (msg->wParam) {
      case VK_ESCAPE: CancelCreation(); break;
      // Arrow keys become scroll messages to the view, so they pass through OnHScroll and
      // OnVScroll and are reported like the scroll bars. They are used up here, whereas Escape and
      // Delete also go on to the base class.
      case VK_LEFT: PostMessage(WM_HSCROLL, SB_LINELEFT, 0); return TRUE;
      case VK_RIGHT: PostMessage(WM_HSCROLL, SB_LINERIGHT, 0); return TRUE;
      case VK_UP: PostMessage(WM_VSCROLL, SB_LINEUP, 0); return TRUE;
      case VK_DOWN: PostMessage(WM_VSCROLL, SB_LINEDOWN, 0); return TRUE;
      case VK_DELETE: DeleteSelection(); break;
      default: break;
    }
  }
  return CDBScrollView::PreTranslateMessage(msg);
}

// ---- cursors ----

void CWBView::SetHandleCursor(int code) {
  int id = IDC_ARROW;
  switch (code) {
    case WBCUR_MOVE: id = IDC_SIZEALL; break;
    case WBCUR_SIZENS: id = IDC_SIZENS; break;
    case WBCUR_SIZEWE: id = IDC_SIZEWE; break;
    case WBCUR_SIZENWSE: id = IDC_SIZENWSE; break;
    case WBCUR_SIZENESW: id = IDC_SIZENESW; break;
    default: break;
  }
  m_hCursor = LoadCursor(nullptr, id);
}

void CWBView::UpdateCursor(const CPoint* window, bool control) {
  auto own = [](int id) {
    HCURSOR c = LoadCursor(nullptr, id);
    // If the tool's own cursor isn't registered, the system's cross takes its place.
    return c ? c : LoadCursor(nullptr, IDC_CROSS);
  };
  switch (m_state) {
    case WBVS_DISABLED: m_hCursor = LoadCursor(nullptr, IDC_ARROW); break;
    case WBVS_DRAW_IDLE:
    case WBVS_CREATING: m_hCursor = own(kDrawCursorId); break;
    case WBVS_HANDLE_DRAG: SetHandleCursor(m_pCurObj ? m_pCurObj->GetHandleCursor(m_nGrabHandle) : 0); break;
    case WBVS_MOVING: m_hCursor = LoadCursor(nullptr, IDC_SIZEALL); break;
    case WBVS_SELECT_IDLE: {
      CPoint at;
      if (window) {
        at = *window;
      } else {
        // Calls that don't come from a mouse message, such as a tool change, have no point, so the
        // mouse's present position is used.
        GetCursorPos(&at);
        ScreenToClient(&at);
      }
      const WBPoint pt = DeviceToLogical(at);
      CDrawObj* obj = nullptr;
      int handle = -1;
      // The checks follow the order in OnLButtonDown, so the cursor tells what a press would do:
      // with Control held it would start a band, even over a handle.
      if (!control && HitSelectedHandle(pt, &obj, &handle))
        SetHandleCursor(obj->GetHandleCursor(handle));
      else if (!control && SelectionContains(pt))
        SetHandleCursor(WBCUR_MOVE);
      else
        m_hCursor = own(kSelectCursorId);
      break;
    }
    case WBVS_SELECT_BAND: m_hCursor = own(kSelectCursorId); break;
    case WBVS_DELETE_IDLE:
    case WBVS_DELETE_BAND: m_hCursor = own(kDeleteCursorId); break;
  }
}

BOOL CWBView::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  // Only the client area gets the view's cursor; scroll bars and other parts of the window are
  // left to the base class.
  if (hitTest == HTCLIENT && m_hCursor) {
    SetCursor(m_hCursor);
    return TRUE;
  }
  return CDBScrollView::OnSetCursor(wnd, hitTest, message);
}
