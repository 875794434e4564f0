/*
 * Runs the whiteboard window: it builds the bars, tab strip and page view, and keeps the pages of
 * all members in step. A user's action changes the local page first and then goes out as a record
 * through the send callback. Records from others enter through OnReceiveRecords and change the
 * same pages without being sent again. The pages share the frame's one settings object, so a tool,
 * colour or zoom set here reaches them through it. Pictures travel apart from the records, through
 * the transfer object, and have to be stopped before their page is removed. The drawing flag
 * decides which of the user's actions are taken.
 */
#include "wb_frame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "collab_host.h"
#include "login_info.h"
#include "message_box.h"
#include "operate_rules.h"
#include "paths.h"
#include "skin_resources.h"
#include "text_cp936.h"
#include "virtual_printer.h"
#include "wb_bytes.h"
#include "wb_file_dlg_list.h"
#include "wb_log.h"
#include "wb_record_policy.h"
#include "wb_session_relay.h"
#include "wb_view.h"
#include "wb_view_man_view.h"

namespace {

constexpr int kColourWidth = 32;
constexpr int kComboWidth = 60;
// Added to a combo's height at creation, because that height includes the list that drops down.
constexpr int kDropExtra = 180;
// Distance from the edge at which a sub-page opens after a scroll has turned the page. At 0 the
// view would lie on the very edge that triggers turning back.
constexpr int kScrollEdgeOffset = 10;
constexpr const char kAskListing[] = "是否将文档写入共享文档列表,以便下次使用?";
constexpr const char kVPrinterFailed[] = "虚拟打印驱动初始化失败";

// One function for the whole process, created on first use. It is returned by reference so that
// SetVPrinterInit can replace it.
CWBFrame::VPrinterInit& VPrinterInitCall() {
  static CWBFrame::VPrinterInit init = [](const char* access, const char* folder) {
    return VPrinter_Init(access, folder);
  };
  return init;
}

// The transfer dialogs behind the frame's page transfers.
class CDlgListTransfers : public IWBPageTransfers {
 public:
  BOOL StartSending(uint32_t pageId, uint32_t shareFolder, uint8_t listing, const std::string& title,
                    const WBSize& size, const std::vector<std::string>& files, uint8_t& compressed,
                    std::string& serverFolder) override {
    return m_list.StartSending(pageId, shareFolder, listing, title, static_cast<uint32_t>(size.cx),
                               static_cast<uint32_t>(size.cy), files, compressed, serverFolder);
  }
  void StopSending(uint32_t pageId) override { m_list.StopSending(pageId); }
  BOOL StartReceiving(const std::string& server, uint32_t pageId, uint8_t listing, uint8_t compressed,
                      const std::vector<std::string>& files, const std::string& serverFolder) override {
    return m_list.StartReceiving(server.c_str(), pageId, listing, compressed, files, serverFolder.c_str());
  }
  void StopReceiving(uint32_t pageId) override { m_list.StopReceiving(pageId); }
  void CloseAll() override { m_list.CloseAll(); }
  void SetPageDownloaded(std::function<void(uint32_t, uint32_t)> handler) override {
    m_list.SetPageDownloaded(std::move(handler));
  }

 private:
  CWBFileDlgList m_list;
};

// The face name is the only field that needs converting: CP936 in the whiteboard's font, UTF-8 in
// the dialog's. strnlen bounds the read in case the fixed array holds no NUL, and a name that
// cannot be converted becomes empty.
LOGFONT ToLogFont(const WBLogFont& f) {
  LOGFONT lf;
  lf.lfHeight = f.lfHeight;
  lf.lfWidth = f.lfWidth;
  lf.lfEscapement = f.lfEscapement;
  lf.lfOrientation = f.lfOrientation;
  lf.lfWeight = f.lfWeight;
  lf.lfItalic = f.lfItalic;
  lf.lfUnderline = f.lfUnderline;
  lf.lfStrikeOut = f.lfStrikeOut;
  lf.lfCharSet = f.lfCharSet;
  lf.lfOutPrecision = f.lfOutPrecision;
  lf.lfClipPrecision = f.lfClipPrecision;
  lf.lfQuality = f.lfQuality;
  lf.lfPitchAndFamily = f.lfPitchAndFamily;
  std::string face;
  if (!Cp936ToUtf8(std::string_view(f.lfFaceName, strnlen(f.lfFaceName, sizeof f.lfFaceName)), face)) face.clear();
  std::strncpy(lf.lfFaceName, face.c_str(), sizeof lf.lfFaceName - 1);
  return lf;
}

WBLogFont ToWBLogFont(const LOGFONT& lf, const WBLogFont& old) {
  WBLogFont f;
  f.lfHeight = lf.lfHeight;
  f.lfWidth = lf.lfWidth;
  f.lfEscapement = lf.lfEscapement;
  f.lfOrientation = lf.lfOrientation;
  f.lfWeight = lf.lfWeight;
  f.lfItalic = lf.lfItalic;
  f.lfUnderline = lf.lfUnderline;
  f.lfStrikeOut = lf.lfStrikeOut;
  f.lfCharSet = lf.lfCharSet;
  f.lfOutPrecision = lf.lfOutPrecision;
  f.lfClipPrecision = lf.lfClipPrecision;
  f.lfQuality = lf.lfQuality;
  f.lfPitchAndFamily = lf.lfPitchAndFamily;
  // Text objects carry the face as code page 936 bytes; a face that does not fit keeps the old one.
  std::string face;
  // A name as long as the field or longer is treated like one that CP936 cannot hold.
  if (Utf8ToCp936(lf.lfFaceName, face) && face.size() < sizeof f.lfFaceName)
    std::memcpy(f.lfFaceName, face.data(), face.size());
  else
    std::memcpy(f.lfFaceName, old.lfFaceName, sizeof f.lfFaceName);
  return f;
}

}  // namespace

// Gives 0 for a tool that has no command.
UINT WBCommandForTool(int tool) {
  for (const WBToolCommand& c : kWBToolCommands)
    if (c.tool == tool) return c.id;
  return 0;
}

std::unique_ptr<IWBPageTransfers> MakeWBFileDlgTransfers() { return std::make_unique<CDlgListTransfers>(); }

void RegisterWhiteboardFrameResources() {
  // Each frame's constructor comes through here; the flag lets only the first one register.
  static bool done = false;
  if (done) return;
  done = true;
  RegisterSkinResources();  // bitmaps 528 and 551 are skin resource files
  // The colour, line width, line style, fill, zoom and pages entries only reserve places:
  // CreateControls turns each into a separator and lays a control over it.
  RegisterToolBarResource(IDR_WB_TOOLBAR, 16, 15,
                          {ID_WB_NEW, ID_WB_OPEN, ID_WB_SAVE, ID_SEPARATOR, ID_WB_DELETE, ID_WB_SELECT, ID_SEPARATOR,
                           ID_WB_COLOUR, ID_WB_FONT, ID_WB_LINE_WIDTH, ID_WB_LINE_STYLE, ID_WB_FILL, ID_SEPARATOR,
                           ID_WB_ZOOM, ID_WB_PREV, ID_WB_PAGES, ID_WB_NEXT});
  RegisterToolBarResource(IDR_WB_TOOLS, 16, 15,
                          {32761, 32739, 32763, 32765, 32767, 32771, 32773, 32768, 32769, 32776, 32780, 32778, 32783});
  // As in MFC, the text before the newline is the prompt and the text after it the tool tip. The
  // last three are plain texts and have no second part.
  const std::pair<UINT, const char*> strings[] = {
      {ID_WB_NEW, "新建\n新建"},           {ID_WB_OPEN, "打开\n打开"},         {ID_WB_SAVE, "保存\n保存"},
      {ID_WB_DELETE, "删除\n删除"},        {ID_WB_SELECT, "选择\n选择"},       {ID_WB_COLOUR, "颜色\n颜色"},
      {ID_WB_FONT, "字体\n字体"},          {ID_WB_LINE_WIDTH, "线宽度\n线宽度"}, {ID_WB_LINE_STYLE, "线形状\n线形状"},
      {ID_WB_FILL, "填充模式\n填充模式"},  {ID_WB_ZOOM, "放大缩小\n放大缩小"}, {ID_WB_PREV, "前一页\n前一页"},
      {ID_WB_NEXT, "后一页\n后一页"},      {32761, "手\n手"},                  {32739, "直线\n直线"},
      {32763, "箭头\n箭头"},               {32765, "矩形\n矩形"},              {32767, "实心矩形\n实心矩形"},
      {32771, "椭圆\n椭圆"},               {32773, "实心椭圆\n实心椭圆"},      {32768, "圆角矩形\n圆角矩形"},
      {32769, "圆角实心矩形\n圆角实心矩形"}, {32776, "多边形\n多边形"},      {32780, "曲线\n曲线"},
      {32778, "折线\n折线"},               {32783, "文字\n文字"},              {IDS_WB_MORE_COLOURS, "选择更多颜色..."},
      {IDS_WB_UNSUPPORTED_FILE, "不支持的文件类型"}, {IDS_WB_SYSTEM_BUSY, "系统正忙,请稍后再试!"}};
  for (auto [id, text] : strings) RegisterStringResource(id, text);
}

// The colour button is a child of the tool bar, so its picker messages arrive here. They are
// passed to the owner, where CWBFrame::WindowProc stores the colour. Without an owner they take
// the usual way.
LRESULT CWBToolBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= WM_PICKER_SELCHANGE && message <= WM_PICKER_SELENDCANCEL) {
    if (CWnd* owner = GetOwner()) return owner->SendMessage(message, wParam, lParam);
  }
  return CSkinToolBar::WindowProc(message, wParam, lParam);
}

// An empty function restores the default call. OnCreate makes the call, so a replacement has to be
// set before the frame is created.
void CWBFrame::SetVPrinterInit(VPrinterInit init) {
  VPrinterInitCall() = init ? std::move(init) : [](const char* access, const char* folder) {
    return VPrinter_Init(access, folder);
  };
}

CWBFrame::CWBFrame() {
  RegisterWhiteboardFrameResources();
  // Pages are created with a pointer to m_settings, so these two fields lead each page's drawing
  // operations back to this frame.
  m_settings.opCallback = &CWBFrame::OnViewOp;
  m_settings.opContext = this;
}

CWBFrame::~CWBFrame() {
  // Another frame may have become the listener since; only this frame's own registration is
  // withdrawn.
  if (CDBScrollView::GetScrollEdgeListener() == this) CDBScrollView::SetScrollEdgeListener(nullptr);
  if (m_transfers) {
    // The handler captures this, so it is removed before CloseAll, during which dialogs may still
    // report.
    m_transfers->SetPageDownloaded(nullptr);
    m_transfers->CloseAll();
  }
}

BOOL CWBFrame::CreateFrame(CWnd* parent, const RECT& rect, UINT id) {
  if (!Create(nullptr, "白板", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, rect, parent)) return FALSE;
  SetDlgCtrlID(static_cast<int>(id));
  return TRUE;
}

// The context is handed back unchanged with each record.
void CWBFrame::SetSendCallback(SendCallback callback, void* context) {
  m_sendCallback = callback;
  m_sendContext = context;
}

CWBView* CWBFrame::ActivePage() const { return m_pManView ? m_pManView->GetActiveView() : nullptr; }

// ---- creation and layout

CRect CWBFrame::SeparatorRect(UINT id, int width) {
  // Turns the entry into a separator of the given width and returns the place it takes. The width
  // has to be set first, since it decides the rectangle. An id that is not on the bar gives an
  // empty rectangle.
  const int index = m_wndToolBar.CommandToIndex(id);
  if (index < 0) return CRect(0, 0, 0, 0);
  m_wndToolBar.SetButtonInfo(index, id, TBBS_SEPARATOR, width);
  CRect r;
  m_wndToolBar.GetItemRect(index, &r);
  return r;
}

BOOL CWBFrame::MakeCombo(CCJFlatComboBox& combo, UINT id, DWORD extraStyle) {
  CRect r = SeparatorRect(id, kComboWidth);
  r.bottom += kDropExtra;
  if (!combo.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_AUTOHSCROLL | extraStyle, r,
                    &m_wndToolBar, id))
    return FALSE;
  combo.SetFont(GetUIFont());
  return TRUE;
}

// Returning -1 makes the window's creation fail. The bars come before the controls laid on them,
// and the view comes before anything that uses m_pManView.
int CWBFrame::OnCreate(LPCREATESTRUCT cs) {
  if (CFrameWnd::OnCreate(cs) == -1) return -1;
  SetMenu(nullptr);
  if (!m_wndToolBar.CreateEx(this, TBSTYLE_FLAT | TBSTYLE_TRANSPARENT,
                             WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP | CBRS_TOOLTIPS) ||
      !m_wndToolBar.LoadSkinToolBar(IDR_WB_TOOLBAR, IDB_WB_TOOLBAR, FALSE)) {
    WBLog().Log(1, "whiteboard: the tool bar cannot be made");
    return -1;
  }
  if (!m_wndToolsBar.CreateEx(this, TBSTYLE_FLAT | TBSTYLE_TRANSPARENT,
                              WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP | CBRS_TOOLTIPS) ||
      !m_wndToolsBar.LoadSkinToolBar(IDR_WB_TOOLS, IDB_WB_TOOLS, FALSE)) {
    WBLog().Log(1, "whiteboard: the tools bar cannot be made");
    return -1;
  }
  m_wndToolsBar.EnableDocking(CBRS_ALIGN_ANY);
  EnableDocking(CBRS_ALIGN_ANY);
  DockControlBar(&m_wndToolsBar, AFX_IDW_DOCKBAR_LEFT);
  if (!m_wndTabCtrl.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, IDC_WB_TABS)) return -1;
  m_wndTabCtrl.ShowWindow(SW_SHOW);
  CCreateContext context;
  // The static_cast below relies on this factory: CreateView makes a CWBViewManView and nothing
  // else.
  context.m_pNewViewClass = AfxViewFactory<CWBViewManView>();
  CView* view = CreateView(&context, AFX_IDW_PANE_FIRST);
  if (!view) return -1;
  m_pManView = static_cast<CWBViewManView*>(view);
  m_pManView->ShowWindow(SW_SHOW);
  m_pManView->ModifyStyleEx(WS_EX_CLIENTEDGE, 0, SWP_FRAMECHANGED);
  // Drawing stays off in the view until EnableDrawing switches it on.
  m_pManView->EnableDrawing(FALSE);
  SetActiveView(m_pManView, FALSE);
  if (!CreateControls()) return -1;
  // The transfers, the printer calls and the relay are made only where none has been set before
  // creation.
  if (!m_transfers) m_transfers = MakeWBFileDlgTransfers();
  m_transfers->SetPageDownloaded([this](uint32_t pageId, uint32_t index) {
    // Clamped because a larger index would turn negative as an int: 0xFFFFFFFF would arrive as -1.
    OnPageDownloaded(pageId, static_cast<int>(std::min<uint32_t>(index, 0x7FFFFFFF)));
  });
  if (!m_printer) m_printer = MakeVPrinterCalls();
  if (!m_relay) {
    m_ownRelay = std::make_unique<CSessionWBRelay>();
    m_relay = m_ownRelay.get();
  }
  CDBScrollView::SetScrollEdgeListener(this);
  RecalcLayout();
  // Brings the buttons' state up to date at once, through OnUpdateCommandUI, instead of at the
  // next idle time.
  m_wndToolBar.SendMessage(WM_IDLEUPDATECMDUI, TRUE);
  m_wndToolsBar.SendMessage(WM_IDLEUPDATECMDUI, TRUE);
  const std::string folder = GetAppDataDir() + "Temp";
  // A failure here is logged and shown, but the whiteboard is still created and works without this
  // way of bringing documents in.
  if (!VPrinterInitCall()(kVPrinterAccessString, folder.c_str())) {
    WBLog().Log(1, "whiteboard: the virtual printer cannot be started; documents cannot be printed in");
    AfxMessageBox(kVPrinterFailed, MB_OK | MB_ICONINFORMATION);
  }
  return 0;
}

BOOL CWBFrame::CreateControls() {
  // The controls are children of the tool bar, so it must be loaded by now. Each takes the place
  // of the separator with its own id.
  CRect r = SeparatorRect(ID_WB_COLOUR, kColourWidth);
  r.DeflateRect(0, 2);
  if (!m_wndColour.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, r, &m_wndToolBar, ID_WB_COLOUR)) return FALSE;
  m_wndColour.SetTransparent(TRUE);
  m_wndColour.SetBorder(FALSE);
  m_wndColour.SetDefaultText("");
  m_wndColour.SetCustomText(LoadStringResource(IDS_WB_MORE_COLOURS).GetString());
  m_wndColour.SetColor(m_settings.color);
  const DWORD ownerDrawn = CBS_OWNERDRAWFIXED;
  if (!MakeCombo(m_wndLineWidth, ID_WB_LINE_WIDTH, ownerDrawn) ||
      !MakeCombo(m_wndLineStyle, ID_WB_LINE_STYLE, ownerDrawn) || !MakeCombo(m_wndFill, ID_WB_FILL, ownerDrawn) ||
      !MakeCombo(m_wndZoom, ID_WB_ZOOM, 0) || !MakeCombo(m_wndPages, ID_WB_PAGES, 0))
    return FALSE;
  FillStyleCombo(m_wndLineWidth, kLineWidthValues, static_cast<int>(std::size(kLineWidthValues)));
  FillStyleCombo(m_wndLineStyle, kLineStyleValues, static_cast<int>(std::size(kLineStyleValues)));
  FillStyleCombo(m_wndFill, kFillStyleValues, static_cast<int>(std::size(kFillStyleValues)));
  // The item data holds the numerator that OnComboSelection reads back, so the text is for display
  // only. The value 0 is shown as the fitting entry, 100 as "100%".
  for (int value : kWBZoomValues) {
    char text[16];
    if (value == 0)
      std::snprintf(text, sizeof text, "自适应");
    else
      std::snprintf(text, sizeof text, "%d%%", value);
    const int index = m_wndZoom.AddString(text);
    m_wndZoom.SetItemData(index, static_cast<DWORD_PTR>(value));
  }
  // The first item is the fallback: SelectZoomItem changes nothing when the current zoom is not in
  // the list.
  m_wndZoom.SetCurSel(0);
  SelectZoomItem();
  // Stands until FillPageCombo rebuilds the list for a real page.
  m_wndPages.AddString("1/1");
  m_wndPages.SetCurSel(0);
  m_wndZoom.EnableWindow(m_bDrawing);
  m_wndPages.EnableWindow(m_bDrawing);
  return TRUE;
}

void CWBFrame::SelectZoomItem() {
  // Compares the numerator alone, as the list's values are all over 100. A zoom that matches no
  // item leaves the selection and m_nZoomIndex as they were.
  for (int i = 0; i < m_wndZoom.GetCount(); ++i)
    if (static_cast<int>(m_wndZoom.GetItemData(i)) == m_settings.zoomNumerator) {
      m_wndZoom.SetCurSel(i);
      m_nZoomIndex = i;
      return;
    }
}

void CWBFrame::RecalcLayout(BOOL notify) {
  if (!m_hWnd) return;
  // The border keeps a band of the tab strip's height free above the view. With a height of 24 the
  // view begins 24 pixels below the top of the area the bars leave, and the strip is moved into
  // that gap. The checks are needed because a layout can be asked for before the window or the
  // strip exists.
  if (m_wndTabCtrl.GetSafeHwnd()) m_rectBorder = CRect(0, m_wndTabCtrl.GetTabHeight(), 0, 0);
  CFrameWnd::RecalcLayout(notify);
  if (!m_wndTabCtrl.GetSafeHwnd()) return;
  CRect left;
  // reposQuery only computes the area that the bars leave free; it moves nothing.
  RepositionBars(0, 0xFFFF, AFX_IDW_PANE_FIRST, reposQuery, &left);
  m_wndTabCtrl.MoveWindow(left.left, left.top, left.Width(), m_wndTabCtrl.GetTabHeight());
}

void CWBFrame::OnDestroy() {
  // Set first, so that SendBytes drops whatever the removal of the pages would send, and a
  // question open in AddPage finds the frame closing when it returns.
  m_bClosing = true;
  if (CDBScrollView::GetScrollEdgeListener() == this) CDBScrollView::SetScrollEdgeListener(nullptr);
  if (m_pManView) {
    m_pManView->RemoveAllPages();
    m_pManView = nullptr;  // its window goes with the frame's and deletes the view
  }
  CFrameWnd::OnDestroy();
  VPrinter_RestoreDefault();
}

// ---- sending

void CWBFrame::SendBytes(const BYTE* record, size_t length) {
  // Every outgoing record passes here, so this one test silences the frame while it closes or has
  // no callback.
  if (m_bClosing || !m_sendCallback || !record || length == 0) return;
  m_sendCallback(record, static_cast<int>(length), m_sendContext);
}

// Plain function for the settings' callback; the context is the frame stored by the constructor.
int CWBFrame::OnViewOp(void* context, CWBView* view, const BYTE* op, int length) {
  if (!context || !view || !op) return 0;
  static_cast<CWBFrame*>(context)->SendViewOp(view, op, length);
  return 0;
}

void CWBFrame::SendViewOp(CWBView* view, const BYTE* op, int length) {
  if (!view || !op || length <= 0) return;
  // The buffer is shared with SendNewPage. The lock is held until the callback has returned,
  // because the callback reads the bytes straight from the buffer.
  CLockedBufferLock lock(m_recordBuffer);
  const std::string record =
      BuildViewOpRecord(view->GetPageId(), std::string_view(reinterpret_cast<const char*>(op), length));
  if (record.empty()) return;
  BYTE* buffer = m_recordBuffer.Reserve(record.size());
  if (!buffer) return;
  std::memcpy(buffer, record.data(), record.size());
  SendBytes(buffer, record.size());
}

void CWBFrame::SendNewPage(CWBView* view, BYTE listing, BYTE compressed, const char* serverList,
                           const char* serverFolder) {
  if (!view) return;
  WBNewPageInfo info;
  info.pageId = view->GetPageId();
  view->GetPageSize(&info.size);
  info.subPageCount = view->GetSubPageCount();
  info.pictureCount = view->GetBackgroundCount();
  info.listing = listing;
  info.compressed = compressed;
  info.title = view->GetTitle();
  // AddPage passes no server list. A receiver that finds it empty fetches the pictures from the
  // server it is logged in to.
  info.serverList = serverList ? serverList : "";
  info.serverFolder = serverFolder ? serverFolder : "";
  CLockedBufferLock lock(m_recordBuffer);
  const std::string record = BuildNewPageRecord(info);
  if (record.empty()) return;
  BYTE* buffer = m_recordBuffer.Reserve(record.size());
  if (!buffer) return;
  std::memcpy(buffer, record.data(), record.size());
  SendBytes(buffer, record.size());
}

void CWBFrame::SendClosePage(DWORD pageId) {
  // The string lives only until this method returns, so the bytes are valid for the duration of
  // the callback and no longer. The same holds for the other short records below.
  const std::string r = BuildClosePageRecord(pageId);
  SendBytes(reinterpret_cast<const BYTE*>(r.data()), r.size());
}

void CWBFrame::SendActivatePage(CWBView* view) {
  if (!view) return;
  const std::string r = BuildActivatePageRecord(view->GetPageId());
  SendBytes(reinterpret_cast<const BYTE*>(r.data()), r.size());
}

void CWBFrame::SendZoom(int numerator, int denominator) {
  const std::string r = BuildZoomRecord(static_cast<uint16_t>(numerator), static_cast<uint16_t>(denominator));
  SendBytes(reinterpret_cast<const BYTE*>(r.data()), r.size());
}

void CWBFrame::SendSubPage(CWBView* view) {
  if (!view) return;
  // Reads the sub-page from the view, so the view must have been switched before this is called.
  const std::string r = BuildSubPageRecord(view->GetPageId(), view->GetCurSubPage());
  SendBytes(reinterpret_cast<const BYTE*>(r.data()), r.size());
}

void CWBFrame::SendCurrentSubPage() { SendSubPage(ActivePage()); }

// ---- pages

void CWBFrame::FillPageCombo() {
  if (!m_wndPages.GetSafeHwnd()) return;
  // Rebuilt from the active page, and left empty when there is none. A page with three sub-pages
  // gets "1/3", "2/3" and "3/3"; an item's index is therefore the sub-page number, counted from 0.
  m_wndPages.ResetContent();
  CWBView* view = ActivePage();
  if (!view) return;
  const int count = view->GetSubPageCount();
  for (int i = 0; i < count; ++i) {
    char text[32];
    std::snprintf(text, sizeof text, "%d/%d", i + 1, count);
    m_wndPages.AddString(text);
  }
  m_wndPages.SetCurSel(view->GetCurSubPage());
}

// Shows the page first and announces it afterwards, if asked to. Received pages come with send
// FALSE, so they are not announced a second time. FALSE after that point means only that the
// others were not told.
BOOL CWBFrame::AddPage(CWBView* view, BOOL send) {
  if (!view || !m_pManView) return FALSE;
  const DWORD id = view->GetPageId();
  m_wndTabCtrl.AddItem(view->GetTitle().c_str(), id);
  m_wndTabCtrl.SelectById(id);
  m_pManView->ActivatePage(id);
  FillPageCombo();
  if (!send) return TRUE;
  // 1 keeps the document out of the shared list, 0 has it entered there once its upload succeeds.
  uint8_t listing = 1;
  uint8_t compressed = 0;
  std::string serverFolder;
  if (view->GetBackgroundCount() > 0) {
    // The question waits for the user while messages keep coming: a received close record may
    // remove the page, or the frame may be closed, before it returns.
    listing = AskTimedMessage(kAskListing, kNoTimeout) == IDOK ? 0 : 1;
    // Looked up again by id because the old pointer may refer to a page deleted during the
    // question.
    view = m_pManView && !m_bClosing ? m_pManView->FindPage(id) : nullptr;
    if (!view) {
      WBLog().Log(2, "whiteboard: page 0x%08x went away during the question; it is not announced", id);
      return FALSE;
    }
    // Sized for the expected number of names, then cut to the number really given; a negative
    // result counts as none.
    std::vector<std::string> files(static_cast<size_t>(view->GetBackgroundCount()));
    const int n = view->GetBackgroundFiles(files.data(), static_cast<int>(files.size()));
    files.resize(static_cast<size_t>(std::max(n, 0)));
    WBSize size;
    view->GetPageSize(&size);
    // The upload starts before the announcement because it supplies the compressed flag and the
    // server folder that the record carries.
    if (!m_transfers ||
        !m_transfers->StartSending(id, kNoShareFolder, listing, view->GetTitle(), size, files, compressed, serverFolder)) {
      // The others could never fetch the pictures: the page stays here and is not announced. The
      // transfer dialog has shown its notice ("连接服务器失败!").
      WBLog().Log(1, "whiteboard: the pictures of page 0x%08x cannot be uploaded; the page is not announced", id);
      return FALSE;
    }
  }
  // The new-page record goes first: receivers find a page by its id, so they must have it before
  // they are told to activate it.
  SendNewPage(view, listing, compressed, nullptr, serverFolder.c_str());
  SendActivatePage(view);
  return TRUE;
}

void CWBFrame::StopTransfers(CWBView* view) {
  // Only a page with pictures has a transfer: an upload if it was made here, a download otherwise.
  // The view is read for this, so call it before the page is removed.
  if (!view || view->GetBackgroundCount() <= 0 || !m_transfers) return;
  if (view->IsLocalPage())
    m_transfers->StopSending(view->GetPageId());
  else
    m_transfers->StopReceiving(view->GetPageId());
}

void CWBFrame::OnNewPage() {
  if (!m_bDrawing || !m_pManView) return;
  if (m_wndTabCtrl.GetItemCount() > 0) {
    // Read before the strip is emptied, since the close record below needs it.
    const DWORD shown = m_wndTabCtrl.GetCurSelId();
    // The removed pages' transfers stop with them.
    for (int i = 0; i < m_pManView->GetPageCount(); ++i) StopTransfers(m_pManView->GetPage(i));
    m_wndTabCtrl.RemoveAllItems();
    m_pManView->RemoveAllPages();
    SendClosePage(shown);
  }
  CWBView* view = m_pManView->CreatePage(&m_settings, 1, nullptr);
  if (!view) {
    WBLog().Log(1, "whiteboard: a new page cannot be made");
    return;
  }
  AddPage(view, TRUE);
}

void CWBFrame::EnableDrawing(BOOL enable) {
  // Reduced to 0 or 1 so that the comparison works: 5 and TRUE both mean on.
  enable = enable ? TRUE : FALSE;
  if (enable == m_bDrawing) return;
  m_bDrawing = enable;
  if (m_pManView) m_pManView->EnableDrawing(enable);
  if (m_wndPages.GetSafeHwnd()) m_wndPages.EnableWindow(enable);
  if (m_wndZoom.GetSafeHwnd()) m_wndZoom.EnableWindow(enable);
  if (m_wndToolBar.GetSafeHwnd()) m_wndToolBar.SendMessage(WM_IDLEUPDATECMDUI, TRUE);
  if (m_wndToolsBar.GetSafeHwnd()) m_wndToolsBar.SendMessage(WM_IDLEUPDATECMDUI, TRUE);
  // The first switch to drawing supplies a page to draw on. OnNewPage tests m_bDrawing, so the
  // flag must already be set.
  if (enable && m_pManView && m_pManView->GetPageCount() == 0) OnNewPage();
}

void CWBFrame::GoToSubPage(CWBView* view, int index) {
  // Callers do not check the index: "previous" on the first sub-page asks for -1. SetCurSubPage
  // decides, and when it refuses, nothing is sent and the combo stays.
  if (!view || !view->SetCurSubPage(index)) return;
  SendSubPage(view);
  if (m_wndPages.GetSafeHwnd()) m_wndPages.SetCurSel(index);
}

void CWBFrame::OnScrollAtBottom() {
  CWBView* view = ActivePage();
  // On the last of three sub-pages the index is 2, and 2 + 1 >= 3 ends it here. A view at position
  // 0 has not been scrolled down, so it does not turn the page either.
  if (!view || view->GetCurSubPage() + 1 >= view->GetSubPageCount() || view->GetScrollPosition().y == 0) return;
  GoToSubPage(view, view->GetCurSubPage() + 1);
  view->ScrollToPosition(CPoint(0, kScrollEdgeOffset));
}

void CWBFrame::OnScrollAtTop() {
  CWBView* view = ActivePage();
  // The mirror of OnScrollAtBottom: it turns back only from the very top, and opens the earlier
  // sub-page near its lower end, so that reading continues upwards.
  if (!view || view->GetCurSubPage() == 0 || view->GetScrollPosition().y != 0) return;
  GoToSubPage(view, view->GetCurSubPage() - 1);
  view->ScrollToPosition(CPoint(0, view->GetVScrollLimit() - kScrollEdgeOffset));
}

// ---- commands

void CWBFrame::SetTool(int tool) {
  // Choosing the current tool again does not make the pages apply it anew.
  if (tool == m_settings.tool) return;
  m_settings.tool = tool;
  if (m_pManView) m_pManView->ApplyTool();
}

void CWBFrame::ChooseFont() {
  LOGFONT lf = ToLogFont(m_settings.font);
  CFontDialog dialog(&lf, CF_SCREENFONTS | CF_EFFECTS, nullptr, this);
  // Cancelling leaves the font as it was.
  if (dialog.DoModal() != IDOK) return;
  LOGFONT chosen;
  dialog.GetCurrentFont(&chosen);
  m_settings.font = ToWBLogFont(chosen, m_settings.font);
}

// Line width, line style and fill change local settings only and work without drawing rights. Zoom
// and sub-page are sent to the others, so they need those rights.
void CWBFrame::OnComboSelection(UINT id) {
  switch (id) {
    case ID_WB_LINE_WIDTH:
    case ID_WB_LINE_STYLE:
    case ID_WB_FILL: {
      CComboBox& combo = id == ID_WB_LINE_WIDTH ? static_cast<CComboBox&>(m_wndLineWidth)
                         : id == ID_WB_LINE_STYLE ? static_cast<CComboBox&>(m_wndLineStyle)
                                                  : static_cast<CComboBox&>(m_wndFill);
      const int sel = combo.GetCurSel();
      if (sel < 0) return;
      const BYTE value = static_cast<BYTE>(combo.GetItemData(sel));
      if (id == ID_WB_LINE_WIDTH)
        m_settings.penWidth = value;
      else if (id == ID_WB_LINE_STYLE)
        m_settings.penStyle = value;
      else
        m_settings.fillCode = value;
      return;
    }
    case ID_WB_ZOOM: {
      if (!m_bDrawing) return;
      const int sel = m_wndZoom.GetCurSel();
      if (sel < 0) return;
      m_nZoomIndex = sel;
      m_settings.zoomNumerator = static_cast<int>(m_wndZoom.GetItemData(sel));
      // The list's values are percentages: 150 becomes 150/100.
      m_settings.zoomDenominator = 100;
      if (m_pManView) m_pManView->ApplyZoom();
      SendZoom(m_settings.zoomNumerator, m_settings.zoomDenominator);
      return;
    }
    case ID_WB_PAGES:
      if (m_bDrawing) GoToSubPage(ActivePage(), m_wndPages.GetCurSel());
      return;
    default:
      return;
  }
}

LRESULT CWBFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // A high word of 0 means a menu item or button; notifications such as CBN_SELCHANGE carry their
  // code there. The tool is set here and the message still goes on to the base class, where
  // OnCmdMsg answers for it.
  if (message == WM_COMMAND && HIWORD(static_cast<DWORD>(wParam)) == 0) {
    const UINT id = LOWORD(static_cast<DWORD>(wParam));
    for (const WBToolCommand& c : kWBToolCommands)
      if (c.id == id && m_bDrawing) SetTool(c.tool);
  } else if (message == WM_PICKER_SELCHANGE) {
    // Arrives from the colour button by way of CWBToolBar, with the colour in wParam.
    m_settings.color = static_cast<COLORREF>(wParam);
    return 0;
  }
  return CFrameWnd::WindowProc(message, wParam, lParam);
}

BOOL CWBFrame::OnCmdMsg(UINT id, int code) {
  if (code == CBN_SELCHANGE) {
    switch (id) {
      case ID_WB_LINE_WIDTH: case ID_WB_LINE_STYLE: case ID_WB_FILL: case ID_WB_ZOOM: case ID_WB_PAGES:
        OnComboSelection(id);
        return TRUE;
      default:
        return CFrameWnd::OnCmdMsg(id, code);
    }
  }
  if (code != 0) return CFrameWnd::OnCmdMsg(id, code);
  // Tool ids count as handled even while drawing is off, when WindowProc has ignored them.
  if (std::any_of(std::begin(kWBToolCommands), std::end(kWBToolCommands),
                                                           [&](const WBToolCommand& c) { return c.id == id; }))
    return TRUE;  // the tool was taken in WindowProc
  switch (id) {
    case ID_WB_NEW: OnNewPage(); return TRUE;
    case ID_WB_FONT: ChooseFont(); return TRUE;
    case ID_WB_PREV:
      if (CWBView* view = ActivePage(); view && m_bDrawing) GoToSubPage(view, view->GetCurSubPage() - 1);
      return TRUE;
    case ID_WB_NEXT:
      if (CWBView* view = ActivePage(); view && m_bDrawing) GoToSubPage(view, view->GetCurSubPage() + 1);
      return TRUE;
    case ID_WB_OPEN: OnOpenFile(); return TRUE;
    case ID_WB_SAVE: OnSaveFile(); return TRUE;
    // Nothing to do for the click itself; the picked colour comes as a picker message.
    case ID_WB_COLOUR: return TRUE;
    default: return CFrameWnd::OnCmdMsg(id, code);
  }
}

// Has to name the same commands as OnCmdMsg, so a command added to one must be added to the other.
BOOL CWBFrame::HasCommandHandler(UINT id) {
  for (const WBToolCommand& c : kWBToolCommands)
    if (c.id == id) return TRUE;
  switch (id) {
    case ID_WB_NEW: case ID_WB_OPEN: case ID_WB_SAVE: case ID_WB_FONT: case ID_WB_PREV: case ID_WB_NEXT:
    case ID_WB_COLOUR:
      return TRUE;
    default:
      return CFrameWnd::HasCommandHandler(id);
  }
}

BOOL CWBFrame::OnUpdateCommandUI(CCmdUI* cmdUI) {
  const UINT id = cmdUI->m_nID;
  for (const WBToolCommand& c : kWBToolCommands)
    if (c.id == id) {
      // The tools behave like radio buttons: the one equal to the current tool is checked.
      cmdUI->Enable(m_bDrawing);
      cmdUI->SetCheck(m_settings.tool == c.tool ? 1 : 0);
      return TRUE;
    }
  switch (id) {
    case ID_WB_NEW: case ID_WB_OPEN: case ID_WB_PREV: case ID_WB_NEXT: cmdUI->Enable(m_bDrawing); return TRUE;
    // These stay available without drawing rights, because they change nothing for the other
    // members.
    case ID_WB_SAVE: case ID_WB_COLOUR: case ID_WB_FONT: cmdUI->Enable(TRUE); return TRUE;
    default: return CFrameWnd::OnUpdateCommandUI(cmdUI);
  }
}

BOOL CWBFrame::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (!header || header->idFrom != IDC_WB_TABS || header->hwndFrom != m_wndTabCtrl.GetSafeHwnd())
    return CFrameWnd::OnNotify(wParam, lParam, result);
  // Without drawing rights the user cannot switch or close pages; activations received from others
  // do not come this way.
  if (!m_bDrawing) {
    *result = -1;  // the strip keeps its state
    return TRUE;
  }
  *result = 0;
  if (header->code == ZQTCN_CLOSE && m_pManView) {
    // The id is taken before the item goes, and the transfers stop while the view can still be
    // found.
    const DWORD id = m_wndTabCtrl.GetCurSelId();
    StopTransfers(m_pManView->FindPage(id));
    m_wndTabCtrl.RemoveItem(id);
    m_pManView->RemovePage(id);
    SendClosePage(id);
  } else if (header->code == TCN_SELCHANGE && m_pManView) {
    // The page is switched first, since both the combo and the record are made from the active
    // page.
    m_pManView->ActivatePage(m_wndTabCtrl.GetCurSelId());
    FillPageCombo();
    SendActivatePage(ActivePage());
  }
  // The base class sees the notification too, but whatever it puts into the result is replaced by
  // 0.
  CFrameWnd::OnNotify(wParam, lParam, result);
  *result = 0;
  return TRUE;
}

// ---- received records

size_t CWBFrame::OnReceiveRecords(const BYTE* data, size_t length) {
  // Applies the records in order and returns how many bytes were used. Parsing stops at the first
  // record that yields 0: with records of 20 and 20 bytes and an incomplete tail of 10, it returns
  // 40 and leaves the tail to the caller.
  if (!data || length == 0) return 0;
  size_t used = 0;
  bool newPages = false;
  int refused = 0;
  while (used < length) {
    WBPageRecord record;
    const size_t n = ParsePageRecord(data + used, length - used, record);
    if (record.kind == WBREC_NEW_PAGE) {
      newPages = true;
      // Counted only for a whole record; a short one sets its kind but has nothing to apply.
      if (n > 0 && !ApplyNewPage(record)) ++refused;
    }
    if (n == 0) break;
    switch (record.kind) {
      case WBREC_VIEW_OP:
        // Looked up for each record, because an earlier one in the same run may have closed the
        // page. Operations for an unknown page are skipped but still used up.
        if (CWBView* view = m_pManView ? m_pManView->FindPage(record.pageId) : nullptr)
          view->OnRemoteOp(reinterpret_cast<const BYTE*>(record.viewOp.data()), static_cast<int>(record.viewOp.size()));
        break;
      case WBREC_CLOSE_PAGE: ApplyClosePage(record.pageId); break;
      case WBREC_ACTIVATE_PAGE: ApplyActivatePage(record.pageId); break;
      case WBREC_ZOOM: ApplyZoom(record.zoomNumerator, record.zoomDenominator); break;
      case WBREC_SUB_PAGE: ApplySubPage(record.pageId, record.subPage); break;
      default: break;
    }
    used += n;
  }
  WBLogPagesRefused(refused, m_pManView ? m_pManView->GetPageCount() : 0);
  // After new pages (applied, skipped or too short) the holder of data control is asked for its
  // sub-page: once for the run, whose pages all come from that holder.
  if (newPages) QueryHolderPage();
  return used;
}

void CWBFrame::QueryHolderPage() {
  if (!m_relay) return;
  DWORD holder = 0;
  // Nobody is asked when there is no holder or when this user is the holder.
  if (!m_relay->FindDataControlHolder(holder) || holder == m_relay->GetOwnUserId()) return;
  BYTE payload[2];
  PutU16(payload, kRelayBoardPageQuery);
  m_relay->SendToUsers(&holder, 1, payload, sizeof payload);
}

// False means only that the page limit was reached, which the caller counts and logs once per run.
// Records turned down for other reasons return true and are not counted.
bool CWBFrame::ApplyNewPage(const WBPageRecord& record) {
  const WBNewPageInfo& info = record.newPage;
  if (!m_pManView || !WBAcceptNewPage(info)) return true;
  if (m_pManView->GetPageCount() >= kWBMaxPages) return false;
  CWBView* view = m_pManView->CreateDownloadPage(&m_settings, info.pageId, info.title.c_str(), info.size,
                                                 info.subPageCount, info.pictureCount);
  if (!view) {
    WBLog().Log(1, "whiteboard: page 0x%08x cannot be made", info.pageId);
    return true;
  }
  AddPage(view, FALSE);
  if (info.pictureCount == 0 || !m_transfers) return true;
  // An empty list means the server of this login; otherwise one is picked from the list the sender
  // gave.
  std::string server = info.serverList.empty()
                           ? g_LoginInfo.serverAddress
                           : FindServerInList(info.serverList.data(), info.serverList.size());
  std::vector<std::string> files(static_cast<size_t>(info.pictureCount));
  const int n = view->GetBackgroundFiles(files.data(), static_cast<int>(files.size()));
  files.resize(static_cast<size_t>(std::max(n, 0)));
  // The page itself stays open, without its pictures.
  if (server.empty()) {
    WBLog().Log(1, "whiteboard: page 0x%08x names no file server; its pictures are not fetched", info.pageId);
    return true;
  }
  m_transfers->StartReceiving(server, info.pageId, info.listing, info.compressed, files, info.serverFolder);
  return true;
}

void CWBFrame::ApplyClosePage(DWORD pageId) {
  if (!m_pManView) return;
  // Same order as closing a page from the strip, but no close record goes out, as the others
  // already know.
  CWBView* view = m_pManView->FindPage(pageId);
  if (!view) return;
  StopTransfers(view);
  m_wndTabCtrl.RemoveItem(pageId);
  m_pManView->RemovePage(pageId);
}

void CWBFrame::ApplyActivatePage(DWORD pageId) {
  if (!m_pManView) return;
  // The strip, the view and the combo have to change together to show the same page.
  m_wndTabCtrl.SelectById(pageId);
  m_pManView->ActivatePage(pageId);
  FillPageCombo();
}

void CWBFrame::ApplyZoom(uint16_t numerator, uint16_t denominator) {
  // Compared part by part, so 1/2 and 50/100 count as different. An unchanged zoom returns early,
  // before the check of its values.
  if (numerator == m_settings.zoomNumerator && denominator == m_settings.zoomDenominator) return;
  if (!WBAcceptZoom(numerator, denominator)) return;
  m_settings.zoomNumerator = numerator;
  m_settings.zoomDenominator = denominator;
  if (m_pManView) m_pManView->ApplyZoom();
  SelectZoomItem();
}

void CWBFrame::ApplySubPage(DWORD pageId, int subPage) {
  CWBView* view = m_pManView ? m_pManView->FindPage(pageId) : nullptr;
  if (!view || !view->SetCurSubPage(subPage)) return;
  // A page in the background switches too, but the combo lists the active page's sub-pages and
  // must not follow it.
  if (view == ActivePage() && m_wndPages.GetSafeHwnd()) m_wndPages.SetCurSel(subPage);
}
