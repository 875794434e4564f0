// The standard controls page: a plain template dialog holding each control of the layer.
#include "gallery.h"

namespace {

// Describes a dialog as data in the constructor, creates it modeless, and fills its controls in
// OnInitDialog. The numeric ids in the template are the only link between the two steps, so a
// changed id must change in both places. The list, the tooltip and the status bar are member
// objects, attached or created once the dialog window exists.
constexpr UINT kControlsTemplate = 9001;
constexpr UINT kStatusPane = 9002;

class CControlsDialog : public CDialog {
 public:
  // The base class only gets the id here; the template must be registered under that id before
  // Create(kControlsTemplate) asks for it.
  CControlsDialog() : CDialog(kControlsTemplate, nullptr) {
    const DWORD child = WS_CHILD | WS_VISIBLE;
    // WS_GROUP on 103 starts a radio group and 104 without it joins that group, so checking one
    // clears the other.
    RegisterDialogTemplate(DialogTemplate{
        kControlsTemplate, 10, 10, 230, 300, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT | WS_VISIBLE, 0,
        "标准控件 Standard controls", "宋体", 9,
        {{"Static", -1, "名称 Name:", 7, 9, 50, 10, child | SS_RIGHT},
         {"Edit", 100, "视讯终端", 60, 7, 100, 14, child | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL},
         {"Static", -1, "Password:", 7, 27, 50, 10, child | SS_RIGHT},
         {"Edit", 101, "secret", 60, 25, 100, 14, child | WS_TABSTOP | WS_BORDER | ES_PASSWORD},
         {"Button", -1, "Options", 7, 45, 110, 60, child | BS_GROUPBOX},
         {"Button", 102, "Check box", 14, 57, 90, 10, child | WS_TABSTOP | BS_AUTOCHECKBOX},
         {"Button", 103, "Radio one", 14, 71, 90, 10, child | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON},
         {"Button", 104, "Radio two", 14, 85, 90, 10, child | BS_AUTORADIOBUTTON},
         {"Static", 105, "A static with a long text that wraps over two lines.", 125, 48, 95, 30, child | SS_LEFT},
         {"Edit", 106, "multi\nline", 125, 82, 95, 30, child | WS_TABSTOP | WS_BORDER | ES_MULTILINE},
         {"ComboBox", 110, "", 165, 7, 58, 60, child | WS_TABSTOP | CBS_DROPDOWNLIST},
         {"msctls_trackbar32", 107, "", 7, 112, 110, 16, child | WS_TABSTOP | TBS_HORZ},
         {"msctls_progress32", 108, "", 125, 115, 95, 10, child},
         {"SysTabControl32", 109, "", 7, 134, 213, 50, child},
         {"SysListView32", 111, "", 7, 190, 213, 70,
          child | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, WS_EX_CLIENTEDGE},
         {"Button", IDOK, "确定", 110, 266, 50, 14, child | WS_TABSTOP | BS_DEFPUSHBUTTON},
         {"Button", IDCANCEL, "取消", 170, 266, 50, 14, child | WS_TABSTOP | BS_PUSHBUTTON}}});
  }
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    CheckDlgButton(this, 102, BST_CHECKED);
    CheckDlgButton(this, 103, BST_CHECKED);
    // A trackbar and a progress bar start with the range 0 to 100, so 30 and 65 read as
    // percentages.
    SendDlgItemMessage(107, TBM_SETPOS, TRUE, 30);
    for (const char* item : {"H.264", "MPEG-4"}) SendDlgItemMessage(110, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    // The combo has no CBS_SORT, so strings keep their insertion order and index 0 is H.264.
    SendDlgItemMessage(110, CB_SETCURSEL, 0);
    SendDlgItemMessage(108, PBM_SETPOS, 65);
    for (const char* name : {"视频", "音频", "网络"}) {
      TCITEM item;
      item.mask = TCIF_TEXT;
      // TCITEM serves for reading text back too, hence the non-const pointer; inserting a tab does
      // not write through it.
      item.pszText = const_cast<char*>(name);
      // Index 99 lies past the last tab in each pass, so every tab is appended and the order of
      // the names is kept.
      SendDlgItemMessage(109, TCM_INSERTITEM, 99, reinterpret_cast<LPARAM>(&item));
    }
    // A report list like the room selection: grid lines, full-row selection, three centred
    // columns, the first row selected.
    if (m_rooms.SubclassDlgItem(111, this)) {
      m_rooms.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
      m_rooms.InsertColumn(0, "会议室 Room", LVCFMT_CENTER, 110);
      m_rooms.InsertColumn(1, "成员 Members", LVCFMT_CENTER, 100);
      m_rooms.InsertColumn(2, "状态 State", LVCFMT_CENTER, 100);
      const char* rooms[][3] = {{"大会议室", "12", "开放"}, {"Room 101", "3", "locked"}, {"Training", "0", "open"},
                                {"董事会", "5", "开放"}, {"Lab", "1", "open"}, {"Lobby", "7", "open"}};
      int row = 0;
      for (auto& room : rooms) {
        // The returned index, not the counter, addresses the new row in the calls that follow.
        int at = m_rooms.InsertItem(row, room[0]);
        m_rooms.SetItemText(at, 1, room[1]);
        m_rooms.SetItemText(at, 2, room[2]);
        // Each item carries its number in the array, 0 to 5; the increment here also moves the
        // next insertion on.
        m_rooms.SetItemData(at, static_cast<DWORD_PTR>(row++));
      }
      m_rooms.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    m_tip.Create(this);
    CRect r;
    // GetWindowRect gives screen coordinates, while a tool's rectangle is in client coordinates of
    // the window passed to AddTool, here the dialog.
    GetDlgItem(100)->GetWindowRect(&r);
    ScreenToClient(&r);
    m_tip.AddTool(this, "这是一个编辑框 (an edit box)", &r, 1);
    // A status bar along the bottom: a stretching message pane and a fixed one.
    RegisterStringResource(kStatusPane, "在线 Online: 3");
    const UINT panes[] = {ID_SEPARATOR, kStatusPane};
    if (m_status.Create(this)) {
      m_status.SetIndicators(panes, 2);
      m_status.SetPaneText(0, "就绪 Ready");
    }
    return TRUE;
  }
  BOOL PreTranslateMessage(MSG* msg) override {
    // The tooltip learns of mouse movement only through relayed messages. The handle test covers
    // messages that come before m_tip is created.
    if (m_tip.m_hWnd) m_tip.RelayEvent(msg);
    return CDialog::PreTranslateMessage(msg);
  }
  // The base versions call EndDialog, which would only hide a modeless dialog. With both empty,
  // the buttons, Enter and Escape leave the page standing.
  void OnOK() override {}
  void OnCancel() override {}

 private:
  CToolTipCtrl m_tip;
  CListCtrl m_rooms;
  CStatusBar m_status;
};

GalleryPageRegistrar g_page({"controls", [](CPoint) -> std::unique_ptr<CWnd> {
                               auto d = std::make_unique<CControlsDialog>();
                               // The origin is ignored: the dialog stands where its template puts
                               // it.
                               d->Create(kControlsTemplate);
                               return d;
                             }});

}  // namespace
