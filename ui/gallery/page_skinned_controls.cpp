// The skinned controls page: CSkinEdit writable, read-only, disabled and focused inside a group
// box, the member list's pop-up label "会议主持人" (a tool window, added to the screenshot), the
// room list with the skinned header, and an owner-drawn list box holding more rows than fit. The
// page shows the last notification it got.
#include "color_list_ctrl.h"
#include "gallery.h"
#include "skin_colors.h"
#include "skin_plain_controls.h"
#include "skin_resources.h"

namespace {

// CreatePage registers the skin resources, then creates the controls from top to bottom and
// finishes with the pop-up label and the focus. After that the page acts as parent: it supplies
// the background colour, measures and draws the member rows, and writes incoming WM_COMMAND and
// WM_NOTIFY messages to the note line. The list box stores bare member numbers, which OnDrawItem
// turns into text.
constexpr UINT kLastNote = 1590;
constexpr UINT kEditFirst = 1501, kGroup = 1511, kRoomList = 1512, kMemberList = 1513;
const DWORD kChild = WS_CHILD | WS_VISIBLE;

class CSkinnedControlsPage : public CWnd {
 public:
  BOOL CreatePage(CPoint origin) {
    RegisterSkinResources();
    if (!CreateEx(0, nullptr, "皮肤控件 Skinned controls", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                  CRect(origin, CSize(600, 360)), nullptr, 0))
      return FALSE;
    m_group.Create("编辑框 Edits", kChild | BS_GROUPBOX, CRect(8, 8, 288, 180), this, kGroup);
    m_group.SetFont(GetUIFont());
    const char* texts[4] = {"可写 writable", "只读 read-only", "禁用 disabled", "焦点 focused"};
    for (int i = 0; i < 4; ++i) {
      // The edits sit at y = 34, 68, 102 and 136 with ids 1501 to 1504. The last one ends at 160,
      // inside the group box, whose bottom is 180.
      m_edit[i].Create(kChild | WS_TABSTOP | ES_AUTOHSCROLL, CRect(CPoint(20, 34 + i * 34), CSize(250, 24)), this,
                       kEditFirst + i);
      m_edit[i].SetFont(GetUIFont());
      m_edit[i].SetWindowText(texts[i]);
    }
    m_edit[1].SetReadOnly(TRUE);
    m_edit[2].EnableWindow(FALSE);

    m_rooms.Create(kChild | WS_BORDER | LVS_REPORT | LVS_SINGLESEL, CRect(300, 8, 590, 180), this, kRoomList);
    m_rooms.InsertColumn(0, "会议室 Room", LVCFMT_LEFT, 120);
    m_rooms.InsertColumn(1, "人数 Members", LVCFMT_LEFT, 80);
    m_rooms.InsertColumn(2, "一个很长的状态标题 State", LVCFMT_LEFT, 60);
    const char* rooms[4][3] = {{"第一会议室", "5", "进行中"}, {"第二会议室", "0", "空闲"},
                               {"董事会", "12", "已锁定"}, {"培训室", "3", "进行中"}};
    for (int r = 0; r < 4; ++r) {
      m_rooms.InsertItem(r, rooms[r][0]);
      // InsertItem has already filled column 0, so the sub-items start at column 1.
      for (int c = 1; c < 3; ++c) m_rooms.SetItemText(r, c, rooms[r][c]);
    }

    m_members.Create(kChild | WS_BORDER | LBS_OWNERDRAWFIXED | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
                     CRect(8, 190, 288, 300), this, kMemberList);
    // Without LBS_HASSTRINGS an owner-drawn list box stores the pointer value itself as item data
    // and never reads a string through it. The numbers 1 to 12 therefore arrive in OnDrawItem as
    // itemData. At 20 pixels a row they need 240 pixels, while the box is 110 high.
    for (uintptr_t m = 1; m <= 12; ++m) m_members.AddString(reinterpret_cast<const char*>(m));
    // The index counts from zero, so this selects member 3.
    m_members.SetCurSel(2);

    m_note.Create("最近通知 Last: none", kChild, CRect(8, 310, 590, 330), this, kLastNote);

    // The member list's pop-up label, over the room list.
    CRect at(CPoint(330, 200), CSize(90, 22));
    // A WS_POPUP window is placed in screen coordinates, while the rectangle was written in the
    // page's client coordinates.
    ClientToScreen(&at);
    m_label.m_strText = "会议主持人";
    m_label.CreateEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, AfxRegisterWndClass(0), "", WS_POPUP | WS_VISIBLE, at, this, 0);
    // Focus is set last, on the edit whose text says it is focused.
    m_edit[3].SetFocus();
    return TRUE;
  }

  // Public because the screenshot function in the registrar below reads it.
  CColorStatic m_label;

 protected:
  void OnPaint() override {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(&rc, SKIN_COLOR_DIALOG);
  }
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override {
    HBRUSH hbr = CWnd::OnCtlColor(dc, wnd, ctlColor);
    // Labels and the group box stand on the page's colour; the edits keep their own answer.
    if (ctlColor != CTLCOLOR_STATIC || dynamic_cast<CEdit*>(wnd)) return hbr;
    dc->SetBkColor(SKIN_COLOR_DIALOG);
    return m_brBack;
  }
  void OnMeasureItem(int id, LPMEASUREITEMSTRUCT mis) override {
    // Windows asks for the height of a fixed owner-drawn list box once, while creating it, so the
    // parent must be ready to answer before Create returns.
    if (id == static_cast<int>(kMemberList)) mis->itemHeight = 20;
    else CWnd::OnMeasureItem(id, mis);
  }
  void OnDrawItem(int id, LPDRAWITEMSTRUCT dis) override {
    if (id != static_cast<int>(kMemberList)) return CWnd::OnDrawItem(id, dis);
    CDC* dc = CDC::FromHandle(dis->hDC);
    CRect r(dis->rcItem);
    bool selected = dis->itemState & ODS_SELECTED;
    // A COLORREF is stored as 0xBBGGRR, so 0xEB9C7B is red 0x7B, green 0x9C, blue 0xEB: a light
    // blue.
    dc->FillSolidRect(&r, selected ? 0xEB9C7B : 0xFFFFFF);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(selected ? 0xFFFFFF : 0x000000);
    CFont* old = dc->SelectObject(GetUIFont());
    CString text;
    text.Format("成员 Member %u", static_cast<unsigned>(dis->itemData));
    r.left += 6;
    dc->DrawText(text, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    // The DC is borrowed from the list box, so its previous font goes back before returning.
    dc->SelectObject(old);
  }
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    CString text;
    text.Format("最近通知 Last: WM_COMMAND code %u from %u", HIWORD(static_cast<DWORD>(wParam)),
                LOWORD(static_cast<DWORD>(wParam)));
    // Messages from the note itself are skipped, so it does not report on itself.
    if (LOWORD(static_cast<DWORD>(wParam)) != kLastNote) m_note.SetWindowText(text);
    return CWnd::OnCommand(wParam, lParam);
  }
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    // Custom-draw notifications come with repainting and would quickly overwrite the one worth
    // reading. The code is printed signed because the common NM_ codes are negative.
    if (hdr && hdr->code != NM_CUSTOMDRAW) {
      CString text;
      text.Format("最近通知 Last: WM_NOTIFY code %d from %u", static_cast<int>(hdr->code),
                  static_cast<unsigned>(hdr->idFrom));
      m_note.SetWindowText(text);
    }
    return CWnd::OnNotify(wParam, lParam, result);
  }

 private:
  CBrush m_brBack{SKIN_COLOR_DIALOG};
  CSkinGroupBox m_group;
  CSkinEdit m_edit[4];
  CColorListCtrl m_rooms;
  CListBox m_members;
  CStatic m_note;
};

// The label is a top-level window of its own and not part of the page's image, so the third entry
// composes the two. Its static_cast is valid because the factory above it creates exactly this
// class.
GalleryPageRegistrar g_skinnedControls(
    {"skinned_controls",
     [](CPoint origin) -> std::unique_ptr<CWnd> {
       auto w = std::make_unique<CSkinnedControlsPage>();
       w->CreatePage(origin);
       return w;
     },
     [](CWnd* page) { return ComposeShot(page, {&static_cast<CSkinnedControlsPage*>(page)->m_label}); }});

}  // namespace
