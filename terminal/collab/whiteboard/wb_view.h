// CWBView: one page of the whiteboard pane. A scrolling view over the page's CWBDocument that shows
// one sub-page at a time (its background picture and drawing objects) at the whiteboard's zoom,
// applies the view operations other members send, reports its scroll position, and turns the
// user's mouse and keyboard gestures with the current tool into drawing objects and view
// operations (wb_view_gestures.cpp). Every view operation it builds goes through the op callback
// of the shared WBToolSettings; nothing is sent while no callback is set.
//
// Units: page units are the unzoomed pixels of the page, in which objects store their points;
// window units are zoomed pixels relative to the client area's top-left corner.
// UI thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db_scroll_view.h"
#include "wb_document.h"
#include "wb_text_edit.h"
#include "wb_tool_settings.h"

// Cursor resources of the view's tools (registered by RegisterWhiteboardCursors()).
inline constexpr int kDrawCursorId = 518;    // a cross-hair
inline constexpr int kDeleteCursorId = 521;  // a cross-hair with an eraser
inline constexpr int kSelectCursorId = 523;  // a cross-hair with a dotted rectangle
// Registers the three cursor pictures with the window layer; calling it again does no harm.
void RegisterWhiteboardCursors();

class CWBView : public CDBScrollView {
 public:
  // Control id of the text editor.
  static constexpr UINT kTextEditId = 10001;
  // The background cache holds the zoomed picture up to this many bytes (32-bit pixels); a larger
  // zoomed page keeps the picture at a smaller size and stretches the visible area at each paint.
  static constexpr int64_t kMaxBackgroundCacheBytes = int64_t{64} << 20;
  // A point list takes no more points than one add-objects item can carry.
  static constexpr uint32_t kMaxCreationPoints = 4091;
  // Zoomed page sides are saturated to this many pixels.
  static constexpr int64_t kMaxZoomedSide = int64_t{1} << 24;

  CWBView();
  ~CWBView() override;

  // ---- made and driven by the page manager and the whiteboard window ----

  // Keeps the settings (not owned), takes their zoom and the state of their tool, and creates the
  // window as a hidden plain child. FALSE without settings or parent, or when the window fails.
  BOOL CreateView(WBToolSettings* settings, const RECT& rect, CWnd* parent);
  // A page of this terminal from files: a .wbf document, or one sub-page per picture.
  BOOL InitFromFiles(const char* title, DWORD pageId, int count, const char* const* paths);
  // A page announced by another member: empty sub-pages, the first pictureCount of them with the
  // reserved files their pictures will be downloaded into.
  BOOL InitForDownload(const char* title, DWORD pageId, const WBSize& pageSize, int subPageCount, int pictureCount);

  DWORD GetPageId() const { return m_dwPageId; }
  const std::string& GetTitle() const { return m_title; }
  void GetPageSize(WBSize* size) const;
  int GetSubPageCount() const { return m_doc.GetSubPageCount(); }
  int GetCurSubPage() const { return m_nCurSubPage; }
  WBSubPage* GetCurSubPageData() { return m_doc.GetSubPage(m_nCurSubPage); }
  int GetBackgroundCount() const { return m_doc.GetBackgroundCount(); }
  int GetBackgroundFiles(std::string* out, int capacity) const { return m_doc.GetBackgroundFiles(out, capacity); }
  BOOL IsLocalPage() const { return m_bLocalPage; }
  int GetShareItemId() const { return m_nShareItemId; }
  void SetShareItemId(int id) { m_nShareItemId = id; }

  // Shows another sub-page (FALSE when out of range or already shown). Sends nothing.
  BOOL SetCurSubPage(int index);
  BOOL Save(const char* path) { return m_doc.Save(path); }
  // A picture of this page has arrived: the background cache is dropped and the page repainted
  // (without erasing), so the new picture is read at the paint.
  void ReloadBackground();
  // The settings' zoom changed (or the window's width, for a fitted page): resize and repaint.
  void OnZoomChanged();
  // Every object of every sub-page as add-objects operations, so every member receives a page
  // opened from a file.
  void SendPageObjects();
  // Applies a view operation another member sent; one that breaks its length rule is ignored.
  void OnRemoteOp(const BYTE* op, int length);

  // ---- gestures (wb_view_gestures.cpp) ----

  // The settings' tool changed: finishes an object under creation, clears the selection unless
  // the tool is select, and takes the tool's idle state.
  void OnToolChanged();
  // Drawing permitted or withdrawn; a withdrawal ends the gesture under way as if completed.
  void EnableDrawing(BOOL enable);
  void ResetStateForTool();
  void FinishCreation();
  void CancelCreation();
  void ClearSelection();
  void DeleteSelection();

  // ---- coordinates and state, for the window, tools and tests ----

  // Window units -> page units and back (products in 64 bits, divisions truncating toward zero).
  WBPoint DeviceToLogical(const CPoint& window) const;
  CPoint LogicalToDevice(const WBPoint& page) const;
  CRect LogicalToDevice(const WBRect& page) const;
  // The zoom numerator that fits the page width to the client width (denominator 100), >= 1.
  int ComputeFitZoom() const;
  int GetZoomNumerator() const { return m_nZoomNum; }
  int GetZoomDenominator() const { return m_nZoomDen; }
  CSize GetZoomedPageSize() const;

  WBViewState GetState() const { return m_state; }
  const std::vector<CDrawObj*>& GetSelection() const { return m_selection; }
  CWBDocument& GetDocument() { return m_doc; }
  CDrawObj* GetCurrentObject() const { return m_pCurObj; }
  CWBTextEdit& GetTextEdit() { return m_edit; }
  HCURSOR GetViewCursor() const { return m_hCursor; }
  bool HasBackgroundCache() const { return m_bgCache.GetSafeHandle() != nullptr; }
  CSize GetBackgroundCacheSize() const { return m_bgCache.GetBitmapDimension(); }
  BOOL IsDrawingEnabled() const { return m_bDrawing; }

 protected:
  void OnDraw(CDC* dc) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  void PostNcDestroy() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  int OnCreate(LPCREATESTRUCT cs) override;
  void OnDestroy() override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnShowWindow(BOOL show, UINT status) override;
  void OnHScroll(UINT code, UINT pos, CScrollBar* bar) override;
  void OnVScroll(UINT code, UINT pos, CScrollBar* bar) override;
  BOOL OnMouseWheel(UINT flags, short delta, CPoint screenPoint) override;
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnRButtonDown(UINT flags, CPoint point) override;
  void OnRButtonUp(UINT flags, CPoint point) override;

 private:
  // ---- painting and background ----
  void DrawBackground(CDC* dc, const CRect& area);
  bool LoadBackground();
  void FreeBackground();
  void DrawRubberBand(CDC* dc, const WBPoint& a, const WBPoint& b);
  // Repaints a page-unit rectangle.
  void InvalidatePageRect(const WBRect& page, BOOL erase);
  void ApplyZoomSizes();
  void ReportScroll();

  // ---- sending ----
  void SendOp(const std::string& op);
  void SendAddObject(const CDrawObj& obj);
  void SendDeleteObjects();
  void SendMoveObjects(const WBPoint& offset);
  void SendMoveHandle(DWORD id, int handle, const WBPoint& offset);
  void SendScroll();

  // ---- gestures ----
  std::unique_ptr<CDrawObj> CreateObjectForTool(int tool, const WBPoint& pt);
  void HandleCreateResult(int result, bool firstEvent);
  // Sends one creation event to the object under creation; false when the point limit held it back.
  int SendCreateEvent(UINT message, const WBPoint& pt, bool* sent);
  void DropCreatingObject();
  bool HitSelectedHandle(const WBPoint& pt, CDrawObj** obj, int* handle) const;
  bool SelectionContains(const WBPoint& pt) const;
  void EndHandleDrag(const WBPoint& at);
  void EndMove(const WBPoint& at);
  void EndBand();
  void SelectInRect(const WBPoint& press, const WBPoint& release, bool control);
  void ToggleInRect(const WBRect& rect, bool click);
  void DeleteInRect(const WBPoint& press, const WBPoint& release);
  void RemoveFromSelection(CDrawObj* obj);
  WBRect SelectionInvalidRect();
  void UpdateCursor(const CPoint* window = nullptr, bool control = false);
  void SetHandleCursor(int code);
  LRESULT OnTextEnter();
  // The editor's window rectangle in page units.
  WBRect EditorPageRect() const;
  static bool ControlDown(UINT flags);

  int m_nShareItemId = -1;
  DWORD m_dwPageId = 0;
  int m_nCurSubPage = 0;
  WBToolSettings* m_settings = nullptr;
  CWBDocument m_doc;
  std::vector<CDrawObj*> m_selection;  // into the shown sub-page, in selection order
  std::string m_title;
  WBSize m_pageSize{600, 800};
  WBViewState m_state = WBVS_SELECT_IDLE;
  CDrawObj* m_pCurObj = nullptr;
  std::unique_ptr<CDrawObj> m_creating;  // the object under creation, owned until it is added
  CWBTextEdit m_edit;
  int m_nGrabHandle = -1;
  WBPoint m_ptPress;
  WBPoint m_ptLast;
  HCURSOR m_hCursor = nullptr;
  CBitmap m_bgCache;
  bool m_bgScaled = false;  // the cache holds the picture smaller than the zoomed page
  std::string m_bgFailedPath;  // logged once per path
  BOOL m_bDrawing = TRUE;
  BOOL m_bLocalPage = FALSE;
  int m_nZoomNum = 100;
  int m_nZoomDen = 100;
  bool m_bInZoom = false;
};
