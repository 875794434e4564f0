// CWBFrame: the whiteboard pane, the data pane's tab "白板". Two skinned tool bars (the page and
// style commands with the colour picker and four combo boxes over separators; the drawing tools,
// docked left), the page tab strip and, below it, the page manager view holding one CWBView per
// page. The frame owns the tool settings every page shares, decides whether the user may draw
// (data control), sends every page record through one callback, applies the page records that
// arrive, and turns sub-pages when a page is scrolled past its bottom or top edge.
// UI thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "board_frame_sink.h"
#include "colour_picker.h"
#include "db_scroll_view.h"
#include "flat_combo_box.h"
#include "locked_buffer.h"
#include "skin_bars.h"
#include "ui.h"
#include "wb_record_policy.h"
#include "wb_records.h"
#include "wb_style_combos.h"
#include "wb_tool_settings.h"
#include "zq_tab_ctrl.h"

class CWBView;
class CWBViewManView;
class IWBRelay;

// Tool bar resources, their bitmaps, and the controls over the top bar's separators.
inline constexpr UINT IDR_WB_TOOLBAR = 135;
inline constexpr UINT IDB_WB_TOOLBAR = 528;
inline constexpr UINT IDR_WB_TOOLS = 544;
inline constexpr UINT IDB_WB_TOOLS = 551;
inline constexpr UINT IDC_WB_TABS = 50000;
inline constexpr UINT IDS_WB_MORE_COLOURS = 61619;  // "选择更多颜色..."

inline constexpr UINT ID_WB_NEW = 32718;
inline constexpr UINT ID_WB_OPEN = 32724;
inline constexpr UINT ID_WB_SAVE = 32721;
inline constexpr UINT ID_WB_DELETE = 32729;
inline constexpr UINT ID_WB_SELECT = 32737;
inline constexpr UINT ID_WB_COLOUR = 32741;
inline constexpr UINT ID_WB_FONT = 32743;
inline constexpr UINT ID_WB_LINE_WIDTH = 32785;
inline constexpr UINT ID_WB_LINE_STYLE = 32744;
inline constexpr UINT ID_WB_FILL = 32747;
inline constexpr UINT ID_WB_ZOOM = 32750;
inline constexpr UINT ID_WB_PREV = 32754;
inline constexpr UINT ID_WB_PAGES = 32756;
inline constexpr UINT ID_WB_NEXT = 32758;

// The tool commands and the tool each chooses.
struct WBToolCommand {
  UINT id;
  int tool;
};
inline constexpr WBToolCommand kWBToolCommands[] = {
    {ID_WB_DELETE, WBTOOL_DELETE},  {ID_WB_SELECT, WBTOOL_SELECT},      {32761, WBTOOL_STAMP},
    {32739, WBTOOL_LINE},           {32763, WBTOOL_ARROW},              {32765, WBTOOL_RECT},
    {32767, WBTOOL_RECTFILL},       {32771, WBTOOL_ELLIPSE},            {32773, WBTOOL_ELLIPSEFILL},
    {32768, WBTOOL_ROUNDRECT},      {32769, WBTOOL_ROUNDRECTFILL},      {32776, WBTOOL_POLYGON},
    {32780, WBTOOL_FREEHAND},       {32778, WBTOOL_POLYLINE},           {32783, WBTOOL_TEXT},
};
// The command that chooses a tool, 0 for none.
UINT WBCommandForTool(int tool);

// The zoom combo's items: "自适应" (0) and the percentages.
inline constexpr int kWBZoomValues[] = {0, 25, 50, 75, 100, 125, 150, 175, 200, 400};

// Registers both tool bar resources with their bitmaps (files under "Res"), the tool tips and the
// colour picker's string.
void RegisterWhiteboardFrameResources();

// The page transfers the frame starts and stops (the whiteboard's CWBFileDlgList unless a test
// installs another).
class IWBPageTransfers {
 public:
  virtual ~IWBPageTransfers() = default;
  // shareFolder: the shared-document category the upload is listed in (kNoShareFolder: none).
  virtual BOOL StartSending(uint32_t pageId, uint32_t shareFolder, uint8_t listing, const std::string& title,
                            const WBSize& size, const std::vector<std::string>& files, uint8_t& compressed,
                            std::string& serverFolder) = 0;
  virtual void StopSending(uint32_t pageId) = 0;
  virtual BOOL StartReceiving(const std::string& server, uint32_t pageId, uint8_t listing, uint8_t compressed,
                              const std::vector<std::string>& files, const std::string& serverFolder) = 0;
  virtual void StopReceiving(uint32_t pageId) = 0;
  virtual void CloseAll() = 0;
  // Where the transfers report an arrived picture (page id, sub-page index).
  virtual void SetPageDownloaded(std::function<void(uint32_t pageId, uint32_t index)> handler) { (void)handler; }
};
inline constexpr uint32_t kNoShareFolder = 0xFFFFFFFFu;

// The virtual printer as the frame drives it (the process-wide VPrinter_ functions unless a test
// installs another).
class IWBPrinter {
 public:
  virtual ~IWBPrinter() = default;
  virtual BOOL Print(HWND owner, const char* path) = 0;
  // 3: every page written, 4: failed, anything else: still printing.
  virtual DWORD IsBusy() = 0;
  virtual int GetPageCount() = 0;
  virtual int GetPageFiles(std::string* names, int capacity) = 0;
};
std::unique_ptr<IWBPrinter> MakeVPrinterCalls();

// Document import timers (500 ms each) and the strings of the import and export.
inline constexpr UINT_PTR WB_TIMER_PRINT_PAGE = 100;
inline constexpr UINT_PTR WB_TIMER_PRINT_SHARE = 101;
inline constexpr UINT kWBPrintPollMs = 500;
inline constexpr UINT IDS_WB_UNSUPPORTED_FILE = 61629;  // "不支持的文件类型"
inline constexpr UINT IDS_WB_SYSTEM_BUSY = 61636;       // "系统正忙,请稍后再试!"
inline constexpr UINT kWBNoticeMs = 5000;
// The terminal's page transfers: the whiteboard's list of running upload and download dialogs.
std::unique_ptr<IWBPageTransfers> MakeWBFileDlgTransfers();

// The frame's tool bar: a skinned bar that also hands the colour picker's messages to its owner.
class CWBToolBar : public CSkinToolBar {
 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CWBFrame : public CFrameWnd, public IBoardFrame, public CScrollEdgeListener {
 public:
  // (record, length, context): WBSendRecord in the terminal.
  using SendCallback = void (*)(const BYTE* record, int length, void* context);
  // The virtual printer's start (VPrinter_Init unless a test installs another).
  using VPrinterInit = std::function<BOOL(const char* access, const char* folder)>;
  static void SetVPrinterInit(VPrinterInit init);
  // The self-closing notices (text, milliseconds): ShowTimedMessage unless a test installs another.
  using Notice = std::function<void(const std::string& text, UINT milliseconds)>;
  static void SetNotice(Notice notice);

  CWBFrame();
  ~CWBFrame() override;

  // Creates the frame as a child of parent. The transfers (null: the transfer dialogs) and the
  // relay of the page query (null: the session's) may be given before.
  BOOL CreateFrame(CWnd* parent, const RECT& rect, UINT id = AFX_IDW_PANE_FIRST);
  void SetTransfers(std::unique_ptr<IWBPageTransfers> transfers) { m_transfers = std::move(transfers); }
  void SetRelay(IWBRelay* relay) { m_relay = relay; }
  void SetPrinter(std::unique_ptr<IWBPrinter> printer) { m_printer = std::move(printer); }
  void SetSendCallback(SendCallback callback, void* context);

  // IBoardFrame.
  size_t OnReceiveRecords(std::span<const BYTE> records) override {
    return OnReceiveRecords(records.data(), records.size());
  }
  void EnableDrawing(BOOL enable) override;
  void SendCurrentSubPage() override;
  size_t OnReceiveRecords(const BYTE* data, size_t length);

  // CScrollEdgeListener: the shown page was scrolled past its bottom or top edge.
  void OnScrollAtBottom() override;
  void OnScrollAtTop() override;

  // The senders.
  static int OnViewOp(void* context, CWBView* view, const BYTE* op, int length);
  void SendViewOp(CWBView* view, const BYTE* op, int length);
  void SendNewPage(CWBView* view, BYTE listing, BYTE compressed, const char* serverList, const char* serverFolder);
  void SendClosePage(DWORD pageId);
  void SendActivatePage(CWBView* view);
  void SendZoom(int numerator, int denominator);
  void SendSubPage(CWBView* view);

  // Shows a page made here or announced by a record; with send, announces it (record 2, then 4),
  // uploading its pictures first. FALSE without a page view, and when the upload cannot start
  // (the page is then shown here only, not announced).
  BOOL AddPage(CWBView* view, BOOL send);
  // "新建": replaces every page by one new empty page of this terminal.
  void OnNewPage();
  void FillPageCombo();

  // ---- documents (wb_frame_documents.cpp) ----
  // "打开" (32724): a picture or .wbf file becomes the shown page; any other document is printed
  // into the virtual printer, whose pages become the shown page (timer 100).
  void OnOpenFile();
  // "保存" (32721): the shown page into a .wbf file.
  void OnSaveFile();
  // Adds a document to the shared-document category: a picture is uploaded at once, any other
  // document printed and its pages uploaded (timer 101). FALSE while drawing is not permitted.
  BOOL PrintDocument(DWORD categoryId);
  // Opens a document of the shared-document list as a page whose pictures are downloaded.
  BOOL OpenMcuFile(DWORD itemId, BYTE compressed, int count, const WBSize& pageSize, const char* title,
                   const char* serverList, const char* serverFolder);
  // A picture of a page has arrived (or its download ended with the last one).
  void OnPageDownloaded(DWORD pageId, int index);
  BOOL IsPrinting() const { return m_bPrinting; }
  // For the main window, tools and tests.
  BOOL IsDrawingEnabled() const { return m_bDrawing; }
  WBToolSettings& GetSettings() { return m_settings; }
  CWBViewManView* GetManView() const { return m_pManView; }
  ZQTabCtrl& GetTabCtrl() { return m_wndTabCtrl; }
  CSkinToolBar& GetToolBar() { return m_wndToolBar; }
  CSkinToolBar& GetToolsBar() { return m_wndToolsBar; }
  CCJFlatComboBox& GetZoomCombo() { return m_wndZoom; }
  CCJFlatComboBox& GetPageCombo() { return m_wndPages; }
  CComboBox& GetLineWidthCombo() { return m_wndLineWidth; }
  CComboBox& GetLineStyleCombo() { return m_wndLineStyle; }
  CComboBox& GetFillCombo() { return m_wndFill; }
  CColourPickerXP& GetColourPicker() { return m_wndColour; }
  CWBView* ActivePage() const;

  BOOL OnUpdateCommandUI(CCmdUI* cmdUI) override;
  BOOL HasCommandHandler(UINT id) override;
  BOOL OnCmdMsg(UINT id, int code) override;
  void RecalcLayout(BOOL notify = TRUE) override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  int OnCreate(LPCREATESTRUCT cs) override;
  void OnDestroy() override;
  void OnTimer(UINT_PTR id) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  BOOL CreateControls();
  BOOL MakeCombo(CCJFlatComboBox& combo, UINT id, DWORD extraStyle);
  CRect SeparatorRect(UINT id, int width);
  void SendBytes(const BYTE* record, size_t length);
  void SetTool(int tool);
  void ChooseFont();
  void OnComboSelection(UINT id);
  void GoToSubPage(CWBView* view, int index);
  void StopTransfers(CWBView* view);
  // Appliers of received records. ApplyNewPage is false when the page was not made because the
  // whiteboard holds kWBMaxPages pages.
  bool ApplyNewPage(const WBPageRecord& record);
  void ApplyClosePage(DWORD pageId);
  void ApplyActivatePage(DWORD pageId);
  void ApplyZoom(uint16_t numerator, uint16_t denominator);
  void ApplySubPage(DWORD pageId, int subPage);
  void QueryHolderPage();
  void SelectZoomItem();
  // Documents: the new page replaces every page (record 3 for the shown one) and is announced.
  void ReplaceWithPage(CWBView* view);
  void OnPrintPoll(UINT_PTR id);
  BOOL StartPrint(const std::string& path);
  static void Notify(const std::string& text);

  SendCallback m_sendCallback = nullptr;
  void* m_sendContext = nullptr;
  CWBToolBar m_wndToolBar;
  CWBToolBar m_wndToolsBar;
  ZQTabCtrl m_wndTabCtrl;
  CWBViewManView* m_pManView = nullptr;  // deletes itself with its window
  CLineWidthCombo m_wndLineWidth;
  CLineStyleCombo m_wndLineStyle;
  CFillStyleCombo m_wndFill;
  CColourPickerXP m_wndColour;
  std::unique_ptr<IWBPageTransfers> m_transfers;
  CCJFlatComboBox m_wndZoom;
  CCJFlatComboBox m_wndPages;
  int m_nZoomIndex = 0;
  WBToolSettings m_settings;
  CLockedBuffer m_recordBuffer;
  BOOL m_bDrawing = FALSE;
  BOOL m_bPrinting = FALSE;
  uint32_t m_nShareCategory = 0;
  std::string m_strDocTitle;
  IWBRelay* m_relay = nullptr;
  std::unique_ptr<IWBRelay> m_ownRelay;
  std::unique_ptr<IWBPrinter> m_printer;
  bool m_bClosing = false;  // set from WM_DESTROY on: nothing is uploaded or sent any more
};

// The recording start's replay of the history: the shown page's background and every kept record.
void WBHistoryReplayToRecorder(CWBFrame* frame);
