// The tab controls page: the left panel's two tabs (one with an icon) and the data pane's four
// pages with "全屏"/"恢复", in a frame that stands in for the terminal's main frame: it is the main
// window (when the gallery has none), receives the data pane's WM_COMMAND 101/102 and
// BroadcastLayout, and lists the last of them. A check box switches the own role between chairman
// and member of a chaired meeting, so that CanOperate changes.
#include <deque>

#include "data_tab_ctrl.h"
#include "gallery.h"
#include "left_tab_ctrl.h"
#include "login_info.h"
#include "operate_rules.h"
#include "skin_resources.h"

namespace {

constexpr UINT kChairCheck = 1501;
constexpr UINT kOperateNote = 1502;
constexpr UINT kCallList = 1503;
const DWORD kChild = WS_CHILD | WS_VISIBLE;

// A small picture for the first left tab: a person.
HICON PersonIcon() {
  QImage img(32, 32, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      int dx = x - 16, head = (y - 9) * (y - 9) + dx * dx, body = y > 18 ? dx * dx : 1000;
      if (head < 40 || (body < 100 && y < 31)) img.setPixel(x, y, qRgb(40, 140, 60));
    }
  return CreateIconFromImage(img);
}

class CTabsPage : public CFrameWnd, public ILayoutBroadcaster {
 public:
  CTabsPage() { m_bAutoDelete = FALSE; }
  ~CTabsPage() override {
    if (AfxGetApp() && AfxGetApp()->m_pMainWnd == this) AfxGetApp()->m_pMainWnd = nullptr;
  }

  BOOL CreatePage(CPoint origin) {
    RegisterSkinResources();
    g_LoginInfo.ownRole = 1;  // chairman, in a chaired meeting, before the member table has entries
    g_LoginInfo.meetingMode = 2;
    if (!Create(nullptr, "页签 Tab controls", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(origin, CSize(760, 470))))
      return FALSE;
    if (AfxGetApp() && !AfxGetApp()->m_pMainWnd) AfxGetApp()->m_pMainWnd = this;

    m_left.Create(kChild | TCS_FIXEDWIDTH, CRect(8, 8, 208, 300), this, 1401);
    const char* leftPages[2] = {"与会者列表 Members", "会议信息 Meeting"};
    for (int i = 0; i < 2; ++i) {
      m_leftPages[i].Create(leftPages[i], WS_CHILD, CRect(0, 0, 10, 10), &m_left, 1410 + i);
      m_left.AddPage(m_leftPages[i], i, i == 0 ? "成员" : "会议", i == 0 ? PersonIcon() : nullptr);
    }
    m_left.MoveWindow(8, 8, 200, 292);  // the panel's layout sizes the tabs
    m_left.SelectPage(0);

    m_data.Create(kChild | TCS_BOTTOM | TCS_FIXEDWIDTH, CRect(216, 8, 750, 300), this, 1402);
    const char* dataPages[4] = {"白板", "文档共享", "协同浏览", "屏幕广播"};
    for (int i = 0; i < 4; ++i) {
      CString text;
      text.Format("%s 页面 page %d", dataPages[i], i);
      m_dataPages[i].Create(text, WS_CHILD, CRect(0, 0, 10, 10), &m_data, 1420 + i);
      m_data.AddTab(m_dataPages[i], dataPages[i]);
    }
    m_data.SelectPage(0);
    m_data.MoveWindow(216, 8, 534, 292);

    m_chair.Create("主席 Chairman (CanOperate)", kChild | BS_AUTOCHECKBOX, CRect(8, 310, 260, 330), this, kChairCheck);
    m_chair.SetCheck(1);
    m_operate.Create("", kChild, CRect(270, 310, 750, 330), this, kOperateNote);
    m_calls.Create("收到的调用 Calls received: none", kChild, CRect(8, 336, 750, 462), this, kCallList);
    ShowState();
    return TRUE;
  }

  int BroadcastLayout() override {
    CString line;
    line.Format("BroadcastLayout()  GetCurSel() = %d", m_data.GetCurSel());
    Note(line);
    return 0;
  }

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    UINT id = LOWORD(static_cast<DWORD>(wParam));
    if (id == IDC_DATA_FULL_SCREEN || id == IDC_DATA_RESTORE) {
      CString line;
      line.Format("WM_COMMAND %u (%s)", id, id == IDC_DATA_FULL_SCREEN ? "全屏" : "恢复");
      Note(line);
      // The terminal shows one of the two buttons at a time.
      m_data.m_btnFullScreen.ShowWindow(id == IDC_DATA_FULL_SCREEN ? SW_HIDE : SW_SHOW);
      m_data.m_btnRestore.ShowWindow(id == IDC_DATA_FULL_SCREEN ? SW_SHOW : SW_HIDE);
      return TRUE;
    }
    if (id == kChairCheck) {
      g_LoginInfo.ownRole = m_chair.GetCheck() ? 1 : 2;
      ShowState();
      return TRUE;
    }
    return CFrameWnd::OnCommand(wParam, lParam);
  }

 private:
  void ShowState() {
    m_operate.SetWindowText(CanOperate() ? "CanOperate() = TRUE: 可以切换页签和全屏"
                                         : "CanOperate() = FALSE: 成员在主持模式下不能操作");
  }
  void Note(const CString& line) {
    m_lines.push_back(line);
    while (m_lines.size() > 6) m_lines.pop_front();
    CString text = "收到的调用 Calls received:";
    for (const CString& l : m_lines) text = text + "\n" + l;
    m_calls.SetWindowText(text);
  }

  CLeftTabCtrl m_left;
  CStatic m_leftPages[2];
  CDataTabCtrl m_data;
  CStatic m_dataPages[4];
  CButton m_chair;
  CStatic m_operate;
  CStatic m_calls;
  std::deque<CString> m_lines;
};

GalleryPageRegistrar g_tabControls({"tab_controls", [](CPoint origin) -> std::unique_ptr<CWnd> {
                                      auto page = std::make_unique<CTabsPage>();
                                      page->CreatePage(origin);
                                      return page;
                                    }});

}  // namespace
