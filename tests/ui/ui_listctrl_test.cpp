// The list control's report view and its column header: layout through HDM_LAYOUT, display
// order, items and sub-items, selection by mouse and keyboard, notifications, hit tests, template
// creation with a subclassed header, and what the rows look like.
#include <gtest/gtest.h>

#include <QTest>
#include <set>
#include <string>
#include <vector>

#include "ui_dialog.h"
#include "ui_listctrl.h"
#include "ui_test_env.h"

using namespace uitest;

namespace {

// Runs the list control and its header under a parent that records their notifications, and
// compares those with the state the control reports and the pixels it paints. Most tests follow
// one path: a fixture makes the parent, the list is created in it, Fill adds columns and rows with
// known sizes and data, and a click, key or message is sent. Points are worked out from the
// rectangles the list gives and turned into widget coordinates, so the checks hold for whatever
// font height and frame is in use. Notes gathered during set-up are cleared where a test counts
// what follows.
constexpr UINT kListId = 77;

// A header that widens its layout rectangle before the default processing, as a skinned header
// does.
class CWideningHeader : public CHeaderCtrl {
 public:
  // Shows that a layout really went through this object and not just through the window's own
  // procedure.
  int layouts = 0;
  LRESULT WindowProc(UINT m, WPARAM wp, LPARAM lp) override {
    if (m == HDM_LAYOUT) {
      ++layouts;
      // The rectangle is shared with the sender of HDM_LAYOUT. It has to be widened before the
      // default processing, which works out the header's place from it.
      reinterpret_cast<HDLAYOUT*>(lp)->prc->right += 2 * GetSystemMetrics(SM_CXBORDER);
      return CHeaderCtrl::DefWindowProc(m, wp, lp);
    }
    return CHeaderCtrl::WindowProc(m, wp, lp);
  }
};

// A list that puts its own header object on the list's header window, whichever way the list
// window came to be: created by the object, or made by a dialog template and subclassed.
class CSkinnedList : public CListCtrl {
 public:
  CWideningHeader header;
  bool headerSubclassed = false;
  // The body runs before the header member and the list base are destroyed, so the header object
  // lets go of its window while both still exist.
  ~CSkinnedList() override {
    if (headerSubclassed) header.UnsubclassWindow();
  }
  // The path for a window that already exists, where the header is there to be taken. If there is
  // no header yet, SubclassHeader does nothing and OnCreate tries again.
  void PreSubclassWindow() override {
    CListCtrl::PreSubclassWindow();
    SubclassHeader();
  }
  int OnCreate(LPCREATESTRUCT cs) override {
    // The base goes first, because the header is looked up straight afterwards; -1 makes the
    // creation fail.
    if (CListCtrl::OnCreate(cs) == -1) return -1;
    SubclassHeader();
    return 0;
  }
  void SubclassHeader() {
    // Both paths may end up here for one list, and the header may be subclassed only once.
    if (headerSubclassed) return;
    CHeaderCtrl* h = GetHeaderCtrl();
    // The flag is set only after success, since the destructor relies on it to decide whether to
    // let go.
    if (h && header.SubclassWindow(h->m_hWnd)) headerSubclassed = true;
  }
};

// One shape for notifications that arrive in different structures. What a notification does not
// carry stays at -1 for the item and 0 for the rest.
struct Note {
  UINT code;
  int item;
  int subItem;
  UINT oldState;
  UINT newState;
  LPARAM param;
};

// The parent: records list notifications, may veto LVN_ITEMCHANGING for one item.
struct ListFixture {
  CSpyWnd parent;
  std::vector<Note> notes;
  // Rows count from 0, so -1 matches no row.
  int vetoItem = -1;
  bool vetoTrack = false;

  explicit ListFixture(const CRect& r = CRect(0, 0, 400, 300)) {
    // The handler captures this, so the fixture has to stay where it was built while the parent
    // lives.
    parent.onMessage = [this](UINT m, WPARAM, LPARAM l, LRESULT* result) {
      if (m != WM_NOTIFY) return false;
      auto* hdr = reinterpret_cast<NMHDR*>(l);
      Note n{hdr->code, -1, 0, 0, 0, 0};
      // The code decides which structure lies behind lParam; reading a longer one than was sent
      // would run past its end.
      switch (hdr->code) {
        case LVN_ITEMCHANGING: case LVN_ITEMCHANGED: case LVN_INSERTITEM: case LVN_DELETEITEM:
        case LVN_DELETEALLITEMS: case LVN_COLUMNCLICK: {
          auto* nm = reinterpret_cast<NMLISTVIEW*>(l);
          n = Note{hdr->code, nm->iItem, nm->iSubItem, nm->uOldState, nm->uNewState, nm->lParam};
          break;
        }
        case NM_CLICK: case NM_DBLCLK: case NM_RCLICK: {
          auto* nm = reinterpret_cast<NMITEMACTIVATE*>(l);
          n = Note{hdr->code, nm->iItem, nm->iSubItem, 0, 0, nm->lParam};
          break;
        }
        // These come from the header, whose parent is the list, and are heard here because the
        // list passes them on.
        case HDN_BEGINTRACK: case HDN_TRACK: case HDN_ENDTRACK: case HDN_ITEMCHANGING: case HDN_ITEMCHANGED:
        case HDN_DIVIDERDBLCLICK: {
          auto* nm = reinterpret_cast<NMHEADER*>(l);
          n = Note{hdr->code, nm->iItem, 0, 0, 0, 0};
          break;
        }
        // Others, such as the focus notifications, are recorded by code alone.
        default: break;
      }
      // Recorded before any veto, so a refused change can still be counted.
      notes.push_back(n);
      // For LVN_ITEMCHANGING a result of TRUE refuses the change.
      if (hdr->code == LVN_ITEMCHANGING && n.item == vetoItem) {
        *result = TRUE;
        return true;
      }
      if (hdr->code == HDN_BEGINTRACK && vetoTrack) {
        *result = TRUE;
        return true;
      }
      return false;
    };
    // Created after the handler is in place, so nothing sent during creation is missed. EXPECT is
    // used because ASSERT returns from the function, which a constructor does not allow.
    EXPECT_TRUE(parent.CreateTop(r));
  }

  int Count(UINT code) const {
    int n = 0;
    for (const Note& note : notes) n += note.code == code;
    return n;
  }
  // Returns copies, which stay good when notes is cleared or grows.
  std::vector<Note> Of(UINT code) const {
    std::vector<Note> out;
    for (const Note& note : notes)
      if (note.code == code) out.push_back(note);
    return out;
  }
};

// A report list with three centred columns (110/100/100) and `rows` rows "rN" / "aN" / "bN"
// whose item data is 1000 + N.
void Fill(CListCtrl& list, int rows) {
  // The widths put the column edges at 110, 210 and 310, and the points and divider positions in
  // the tests below rest on these numbers.
  list.InsertColumn(0, "Room", LVCFMT_CENTER, 110);
  list.InsertColumn(1, "Members", LVCFMT_CENTER, 100);
  list.InsertColumn(2, "State", LVCFMT_CENTER, 100);
  for (int i = 0; i < rows; ++i) {
    std::string n = std::to_string(i);
    // The texts and data go to the index the list returned, not the one asked for.
    int at = list.InsertItem(i, ("r" + n).c_str());
    list.SetItemText(at, 1, ("a" + n).c_str());
    list.SetItemText(at, 2, ("b" + n).c_str());
    // The data names the row for good: after rows are inserted or deleted, 1002 still means the
    // row that began as number 2.
    list.SetItemData(at, static_cast<DWORD_PTR>(1000 + i));
  }
}

std::set<int> Selected(const CListCtrl& list) {
  std::set<int> out;
  // GetNextSelectedItem moves pos on and makes it null after the last selected row, so an empty
  // selection never enters the loop.
  POSITION pos = list.GetFirstSelectedItemPosition();
  while (pos) out.insert(list.GetNextSelectedItem(pos));
  return out;
}

// A client point of a window as a point in its Qt widget (which covers the whole window).
QPoint WidgetPoint(CWnd& w, CPoint client) {
  // Goes by way of the screen: the client point becomes a screen point, and the window's corner is
  // taken off. A frame of 2 pixels would turn client (0, 0) into widget (2, 2).
  CRect wr;
  w.GetWindowRect(&wr);
  CPoint p = client;
  w.ClientToScreen(&p);
  return QPoint(p.x - wr.left, p.y - wr.top);
}

// The centre of a row's cell in a column.
CPoint Cell(CListCtrl& list, int item, int column) {
  CRect r;
  // A failed call is reported but does not stop the test, as the function has to return a point.
  EXPECT_TRUE(list.GetSubItemRect(item, column, LVIR_LABEL, r));
  // Takes the item's own label rectangle, since without full-row select a click counts only on the
  // label.
  if (column == 0) {
    CRect label;
    list.GetItemRect(item, &label, LVIR_LABEL);
    return label.CenterPoint();
  }
  return r.CenterPoint();
}

void Click(CListCtrl& list, CPoint client, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QTest::mouseClick(list.GetWidget(), Qt::LeftButton, mods, WidgetPoint(list, client));
}

// In the list's client coordinates, so that it compares directly with row rectangles; left goes
// negative when the list is scrolled sideways.
CRect HeaderRectInList(CListCtrl& list) {
  CRect r;
  list.GetHeaderCtrl()->GetWindowRect(&r);
  list.ScreenToClient(&r);
  return r;
}

// Compares the plain header with one whose object changes the layout rectangle, then takes the
// header away and brings it back through the style.
TEST(UiListCtrl, HeaderIsPlacedThroughHdmLayoutWhichASubclassedHeaderCanWiden) {
  ListFixture f;
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT, CRect(10, 10, 330, 210), &f.parent, kListId));
  Fill(list, 3);
  CRect client;
  list.GetClientRect(&client);
  CRect header = HeaderRectInList(list);
  EXPECT_EQ(header.left, 0);
  EXPECT_EQ(header.top, 0);
  // The border makes the client narrower than the window, and the header has to match the client.
  EXPECT_EQ(header.Width(), client.Width());
  EXPECT_GT(header.Height(), 10);
  // The rows start below the header.
  CRect row0;
  ASSERT_TRUE(list.GetItemRect(0, &row0, LVIR_BOUNDS));
  EXPECT_EQ(row0.top, header.bottom);
  // A row is as wide as its columns, 110 + 100 + 100, not as wide as the client.
  EXPECT_EQ(row0.Width(), 310);

  CWideningHeader wide;
  ASSERT_TRUE(wide.SubclassWindow(list.GetHeaderCtrl()->m_hWnd));
  // Resizing makes the list lay its header out again, this time through the new object.
  list.MoveWindow(10, 10, 300, 150);
  list.GetClientRect(&client);
  header = HeaderRectInList(list);
  EXPECT_GE(wide.layouts, 1);
  // The 2 is the pair of border widths added by the header object.
  EXPECT_EQ(header.Width(), client.Width() + 2);
  EXPECT_EQ(header.left, 0);
  // A style change lays the header out again: without a column header the rows start at the top.
  list.ModifyStyle(0, LVS_NOCOLUMNHEADER);
  EXPECT_FALSE(list.GetHeaderCtrl()->IsWindowVisible());
  ASSERT_TRUE(list.GetItemRect(0, &row0, LVIR_BOUNDS));
  EXPECT_EQ(row0.top, 0);
  list.ModifyStyle(LVS_NOCOLUMNHEADER, 0);
  EXPECT_TRUE(list.GetHeaderCtrl()->IsWindowVisible());
  ASSERT_TRUE(list.GetItemRect(0, &row0, LVIR_BOUNDS));
  EXPECT_EQ(row0.top, HeaderRectInList(list).bottom);
  // Let go by hand, because wide is destroyed before list and the header window still belongs to
  // the list at that point.
  wide.UnsubclassWindow();
}

// Place i of the array holds the column shown there. With {2, 0, 1} column 2 starts at 0, column 0
// at 100 and column 1 at 210.
TEST(UiListCtrl, HeaderOrderArrayDrivesOrderToIndexAndColumnPlaces) {
  ListFixture f;
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 380, 200), &f.parent, kListId));
  Fill(list, 2);
  CHeaderCtrl* header = list.GetHeaderCtrl();
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->GetItemCount(), 3);
  int order[3] = {2, 0, 1};
  ASSERT_TRUE(header->SetOrderArray(3, order));
  EXPECT_EQ(header->OrderToIndex(0), 2);
  EXPECT_EQ(header->OrderToIndex(1), 0);
  EXPECT_EQ(header->OrderToIndex(2), 1);
  // Filled with -1 so that places the call did not write would show.
  int back[3] = {-1, -1, -1};
  ASSERT_TRUE(header->GetOrderArray(back, 3));
  EXPECT_EQ(std::vector<int>(back, back + 3), (std::vector<int>{2, 0, 1}));
  CRect r2, r0;
  header->GetItemRect(2, &r2);
  header->GetItemRect(0, &r0);
  EXPECT_EQ(r2.left, 0);
  EXPECT_EQ(r0.left, 100);
  // The rows follow the header's order.
  CRect cell2;
  ASSERT_TRUE(list.GetSubItemRect(1, 2, LVIR_BOUNDS, cell2));
  EXPECT_EQ(cell2.left, 0);
  // The order changes only where a column is shown; sub-item 2 still names the same text.
  EXPECT_EQ(list.GetItemText(1, 2), CString("b1"));

  struct Bad {
    int count;
    std::vector<int> order;
  };
  // A column named twice, a count that does not match the header, and a column that does not
  // exist. Each is refused as a whole and leaves the former order.
  const Bad bad[] = {{3, {0, 0, 1}}, {2, {0, 1}}, {3, {0, 1, 3}}};
  for (const Bad& b : bad) {
    std::vector<int> o = b.order;
    EXPECT_FALSE(header->SetOrderArray(b.count, o.data()));
    EXPECT_EQ(header->OrderToIndex(0), 2);  // unchanged
  }
  // Valid places are 0 to 2, so 3 is one past the end.
  EXPECT_EQ(header->OrderToIndex(3), -1);
}

// The size counts bytes and includes the closing zero, and a cut never splits a character.
TEST(UiListCtrl, GetItemCopiesTextTruncatedToTheCallersBuffer) {
  ListFixture f;
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 300, 200), &f.parent, kListId));
  list.InsertColumn(0, "Conference", LVCFMT_LEFT, 80);
  list.InsertColumn(1, "会议室", LVCFMT_LEFT, 80);
  // The cells repeat the column titles, so one expected string serves both the header and the
  // item.
  list.InsertItem(0, "Conference");
  list.SetItemText(0, 1, "会议室");
  struct Case {
    int column;
    int size;
    const char* expected;
  };
  // The Chinese characters take three bytes each in UTF-8. A buffer of 5 leaves 4 for text and
  // holds one of them, 7 leaves 6 and holds two, and 10 holds all three with the closing zero.
  const Case cases[] = {{0, 4, "Con"}, {0, 11, "Conference"}, {0, 80, "Conference"}, {0, 1, ""},
                        {1, 5, "会"}, {1, 7, "会议"}, {1, 10, "会议室"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "column " << c.column << " buffer " << c.size);
    // Eight bytes beyond the stated size keep their 'x' if the call respects its limit.
    std::vector<char> buffer(static_cast<size_t>(c.size) + 8, 'x');
    HDITEM item;
    item.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT;
    item.pszText = buffer.data();
    item.cchTextMax = c.size;
    ASSERT_TRUE(list.GetHeaderCtrl()->GetItem(c.column, &item));
    EXPECT_STREQ(buffer.data(), c.expected);
    EXPECT_EQ(buffer[static_cast<size_t>(c.size)], 'x');  // nothing written past the buffer
    EXPECT_EQ(item.cxy, 80);
    EXPECT_EQ(item.fmt & HDF_STRING, HDF_STRING);
    std::vector<char> text(static_cast<size_t>(c.size) + 8, 'x');
    // The return value is the length copied, without the closing zero.
    EXPECT_EQ(list.GetItemText(0, c.column, text.data(), c.size), static_cast<int>(strlen(c.expected)));
    EXPECT_STREQ(text.data(), c.expected);
  }
}

TEST(UiListCtrl, ColumnsItemsSubItemsAndDataRoundTrip) {
  ListFixture f;
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 380, 200), &f.parent, kListId));
  Fill(list, 3);
  EXPECT_EQ(list.GetItemCount(), 3);
  EXPECT_EQ(list.GetColumnWidth(1), 100);
  char text[32] = {0};
  LVCOLUMN col;
  // The mask names the fields to be filled in; the text also needs a buffer and its size.
  col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
  col.pszText = text;
  col.cchTextMax = sizeof text;
  ASSERT_TRUE(list.GetColumn(2, &col));
  EXPECT_STREQ(text, "State");
  EXPECT_EQ(col.fmt, static_cast<int>(LVCFMT_CENTER));
  EXPECT_EQ(col.cx, 100);
  EXPECT_EQ(col.iSubItem, 2);
  ASSERT_TRUE(list.SetColumnWidth(2, 60));
  EXPECT_EQ(list.GetColumnWidth(2), 60);
  EXPECT_EQ(list.GetItemText(2, 0), CString("r2"));
  EXPECT_EQ(list.GetItemText(2, 1), CString("a2"));
  // A column that does not exist reads as empty text.
  EXPECT_EQ(list.GetItemText(2, 7), CString(""));
  EXPECT_EQ(list.GetItemData(1), 1001u);
  // An item inserted in the middle moves the later ones down, data included.
  EXPECT_EQ(list.InsertItem(LVIF_TEXT | LVIF_PARAM, 1, "new", 0, 0, 0, 42), 1);
  // The last argument of InsertItem is the data, here 42; the former row 1 is now row 2 with its
  // 1001.
  EXPECT_EQ(list.GetItemData(1), 42u);
  EXPECT_EQ(list.GetItemData(2), 1001u);
  EXPECT_EQ(list.GetItemText(2, 2), CString("b1"));
  LVFINDINFO byText;
  byText.flags = LVFI_STRING;
  // Upper case on purpose: the search ignores case, and "r2" has moved from row 2 to row 3.
  byText.psz = "R2";
  EXPECT_EQ(list.FindItem(&byText), 3);
  LVFINDINFO byParam;
  byParam.flags = LVFI_PARAM;
  byParam.lParam = 1000;
  EXPECT_EQ(list.FindItem(&byParam), 0);
  // The search begins after the given row. Row 0 is the only match, so starting from 0 finds
  // nothing until LVFI_WRAP lets it come round.
  EXPECT_EQ(list.FindItem(&byParam, 0), -1);
  byParam.flags |= LVFI_WRAP;
  EXPECT_EQ(list.FindItem(&byParam, 0), 0);
  // Deleting a column takes its texts along.
  ASSERT_TRUE(list.DeleteColumn(1));
  // What was column 2 is now column 1, so row 3 gives "b2" there.
  EXPECT_EQ(list.GetItemText(3, 1), CString("b2"));
  EXPECT_EQ(list.GetHeaderCtrl()->GetItemCount(), 2);
  // Three rows from Fill and the one put in the middle.
  EXPECT_EQ(f.Count(LVN_INSERTITEM), 4);
}

// One click of a sequence; the column has no effect when the item is -1.
struct ClickStep {
  int item;  // -1: the empty area below the rows
  int column;
  Qt::KeyboardModifiers mods;
};

// The clicks are made in order on a new list, and only the state after the last one is compared. A
// focused value of -1 means that no row has the focus.
struct SelectionCase {
  const char* name;
  DWORD style;
  DWORD exStyle;
  std::vector<ClickStep> clicks;
  std::set<int> selected;
  int focused;
};

TEST(UiListCtrl, ClicksSelectRowsAsTheStylesSay) {
  // Selection and focus are separate. In "ctrl toggles off" row 0 loses its selection but keeps
  // the focus, and in "empty area clears" row 1 stays focused with nothing selected.
  const SelectionCase cases[] = {
      {"label click", 0, 0, {{2, 0, Qt::NoModifier}}, {2}, 2},
      {"sub-item without full row selects nothing", 0, 0, {{2, 1, Qt::NoModifier}}, {}, -1},
      {"sub-item with full row", 0, LVS_EX_FULLROWSELECT, {{1, 2, Qt::NoModifier}}, {1}, 1},
      {"plain click replaces", 0, 0, {{1, 0, Qt::NoModifier}, {3, 0, Qt::NoModifier}}, {3}, 3},
      {"ctrl adds", 0, 0, {{0, 0, Qt::NoModifier}, {2, 0, Qt::ControlModifier}}, {0, 2}, 2},
      {"ctrl toggles off", 0, 0, {{0, 0, Qt::NoModifier}, {2, 0, Qt::ControlModifier}, {0, 0, Qt::ControlModifier}}, {2}, 0},
      {"shift extends", 0, LVS_EX_FULLROWSELECT, {{1, 1, Qt::NoModifier}, {3, 2, Qt::ShiftModifier}}, {1, 2, 3}, 3},
      {"shift from the anchor upwards", 0, 0, {{3, 0, Qt::NoModifier}, {1, 0, Qt::ShiftModifier}}, {1, 2, 3}, 1},
      {"single-sel ignores ctrl", LVS_SINGLESEL, 0, {{1, 0, Qt::NoModifier}, {3, 0, Qt::ControlModifier}}, {3}, 3},
      {"single-sel ignores shift", LVS_SINGLESEL, 0, {{1, 0, Qt::NoModifier}, {3, 0, Qt::ShiftModifier}}, {3}, 3},
      {"empty area clears", 0, 0, {{1, 0, Qt::NoModifier}, {-1, 0, Qt::NoModifier}}, {}, 1},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new parent and list for each case, so no selection, anchor or style carries over.
    ListFixture f;
    CListCtrl list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | c.style, CRect(0, 0, 380, 250), &f.parent, kListId));
    list.SetExtendedStyle(c.exStyle);
    Fill(list, 5);
    for (const ClickStep& s : c.clicks) {
      CPoint p;
      if (s.item >= 0) {
        p = Cell(list, s.item, s.column);
      } else {
        CRect last;
        list.GetItemRect(4, &last, LVIR_BOUNDS);
        // Twenty pixels below the last of the five rows, inside the first column.
        p = CPoint(20, last.bottom + 20);
      }
      Click(list, p, s.mods);
    }
    EXPECT_EQ(Selected(list), c.selected);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), c.focused);
    EXPECT_EQ(list.GetSelectedCount(), static_cast<UINT>(c.selected.size()));
    EXPECT_EQ(CWnd::GetFocus(), &list);
  }
}

// Walks one list through a chain of keys in which each step starts from the state the one before
// it left, so the order of the table matters.
TEST(UiListCtrl, KeysMoveTheFocusAndTheSelection) {
  ListFixture f;
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | WS_BORDER, CRect(0, 0, 380, 150), &f.parent, kListId));
  Fill(list, 20);
  // Asked of the list, because the number of rows in view depends on the row height.
  int perPage = list.GetCountPerPage();
  // The table needs a page of several rows and a list longer than one page, or its steps would run
  // into each other.
  ASSERT_GT(perPage, 2);
  ASSERT_LT(perPage, 20);
  // Gives the list the focus and starts the chain with row 0 selected.
  Click(list, Cell(list, 0, 0));
  QWidget* w = list.GetWidget();
  struct Step {
    int key;
    Qt::KeyboardModifiers mods;
    std::set<int> selected;
    int focused;
  };
  // Shift measures from an anchor: from row 2, Down gives {2, 3}, and two Ups give {2} and then
  // {1, 2}. Ctrl moves the focus and leaves the selection. With a page of 5, the first PageDown
  // stops at row 4 and the next at 8; Up goes to 7, and PageUp returns to 4, then the top of the
  // view.
  const Step steps[] = {
      {Qt::Key_Down, Qt::NoModifier, {1}, 1},
      {Qt::Key_Down, Qt::NoModifier, {2}, 2},
      {Qt::Key_Down, Qt::ShiftModifier, {2, 3}, 3},
      {Qt::Key_Up, Qt::ShiftModifier, {2}, 2},
      {Qt::Key_Up, Qt::ShiftModifier, {1, 2}, 1},
      {Qt::Key_Down, Qt::ControlModifier, {1, 2}, 2},
      {Qt::Key_Up, Qt::NoModifier, {1}, 1},
      {Qt::Key_End, Qt::NoModifier, {19}, 19},
      {Qt::Key_Home, Qt::NoModifier, {0}, 0},
      {Qt::Key_Down, Qt::NoModifier, {1}, 1},
      {Qt::Key_PageDown, Qt::NoModifier, {perPage - 1}, perPage - 1},      // the last row in view
      {Qt::Key_PageDown, Qt::NoModifier, {2 * perPage - 2}, 2 * perPage - 2},  // a page on
      {Qt::Key_Up, Qt::NoModifier, {2 * perPage - 3}, 2 * perPage - 3},
      {Qt::Key_PageUp, Qt::NoModifier, {perPage - 1}, perPage - 1},        // the first row in view
      {Qt::Key_PageUp, Qt::NoModifier, {0}, 0},
  };
  for (const Step& s : steps) {
    QTest::keyClick(w, static_cast<Qt::Key>(s.key), s.mods);
    EXPECT_EQ(Selected(list), s.selected);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), s.focused);
  }
  // End scrolled the last row into view and Home back to the top.
  QTest::keyClick(w, Qt::Key_End);
  // The last page begins at 20 less the rows in view, for example 15 with a page of 5.
  EXPECT_EQ(list.GetTopIndex(), 20 - perPage);
  QTest::keyClick(w, Qt::Key_Home);
  EXPECT_EQ(list.GetTopIndex(), 0);
  EXPECT_GE(f.Count(static_cast<UINT>(LVN_KEYDOWN)), 1);
}

TEST(UiListCtrl, VetoedItemChangingLeavesTheStateAndSendsNoChange) {
  ListFixture f;
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 380, 250), &f.parent, kListId));
  Fill(list, 4);
  // Row 1 is selected first, so the refused click has an existing selection to meet.
  Click(list, Cell(list, 1, 0));
  ASSERT_EQ(Selected(list), std::set<int>{1});
  f.notes.clear();
  f.vetoItem = 3;
  Click(list, Cell(list, 3, 0));
  EXPECT_EQ(list.GetItemState(3, LVIS_SELECTED | LVIS_FOCUSED), 0u);
  // Other rows may report changes, since the click may still clear row 1; only row 3 must stay
  // silent.
  for (const Note& n : f.Of(LVN_ITEMCHANGED)) {
    EXPECT_NE(n.item, 3);
  }
  EXPECT_GE(f.Count(LVN_ITEMCHANGING), 1);
  // The same through SetItemState.
  EXPECT_FALSE(list.SetItemState(3, LVIS_SELECTED, LVIS_SELECTED));
  EXPECT_EQ(list.GetItemState(3, LVIS_SELECTED), 0u);
  // Lifts the veto, to show that the same call succeeds and is reported once.
  f.vetoItem = -1;
  f.notes.clear();
  EXPECT_TRUE(list.SetItemState(3, LVIS_SELECTED, LVIS_SELECTED));
  std::vector<Note> changed = f.Of(LVN_ITEMCHANGED);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].item, 3);
  // Masked, because the state may carry other bits besides the selection.
  EXPECT_EQ(changed[0].oldState & LVIS_SELECTED, 0u);
  EXPECT_EQ(changed[0].newState & LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(changed[0].param, 1003);
}

TEST(UiListCtrl, DoubleClickSendsOneDblClkForTheRowUnderThePointer) {
  ListFixture f;
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL, CRect(0, 0, 380, 250), &f.parent, kListId));
  list.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  Fill(list, 4);
  // Row 0 begins selected and focused, so the result can only come from the double click.
  list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  // Takes the focus away from the list, so that the first press has to bring it back and cause one
  // NM_SETFOCUS.
  f.parent.SetFocus();
  f.notes.clear();
  QTest::mouseDClick(list.GetWidget(), Qt::LeftButton, Qt::NoModifier, WidgetPoint(list, Cell(list, 2, 1)));
  std::vector<Note> dbl = f.Of(NM_DBLCLK);
  ASSERT_EQ(dbl.size(), 1u);
  EXPECT_EQ(dbl[0].item, 2);
  EXPECT_EQ(dbl[0].subItem, 1);
  EXPECT_EQ(dbl[0].param, 1002);
  // A double click contains an ordinary first press and release, which may report one click of its
  // own.
  EXPECT_LE(f.Count(NM_CLICK), 1);
  EXPECT_EQ(Selected(list), std::set<int>{2});
  // A right click on another row selects it and reports it.
  QTest::mouseClick(list.GetWidget(), Qt::RightButton, Qt::NoModifier, WidgetPoint(list, Cell(list, 3, 2)));
  std::vector<Note> right = f.Of(NM_RCLICK);
  ASSERT_EQ(right.size(), 1u);
  EXPECT_EQ(right[0].item, 3);
  EXPECT_EQ(Selected(list), std::set<int>{3});
  // The first press focused the list; giving the focus away tells the parent too.
  EXPECT_EQ(f.Count(NM_SETFOCUS), 1);
  // None yet: both clicks were on the list, which kept the focus.
  EXPECT_EQ(f.Count(NM_KILLFOCUS), 0);
  f.parent.SetFocus();
  EXPECT_EQ(f.Count(NM_KILLFOCUS), 1);
}

TEST(UiListCtrl, AParentMayDestroyTheListWhileHearingOfAChange) {
  // Each case names the notification during which the list is deleted and the input that leads to
  // it.
  struct Case {
    const char* name;
    UINT code;
    bool keyboard;
    bool right;
  };
  const Case cases[] = {{"item changed by a click", LVN_ITEMCHANGED, false, false},
                        {"item changing by a click", LVN_ITEMCHANGING, false, false},
                        {"click", NM_CLICK, false, false},
                        {"right click", NM_RCLICK, false, true},
                        {"item changed by a key", LVN_ITEMCHANGED, true, false},
                        {"key down", LVN_KEYDOWN, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListFixture f;
    auto* list = new CListCtrl;
    ASSERT_TRUE(list->Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 380, 250), &f.parent, kListId));
    Fill(*list, 4);
    // With the focus on row 0, Down has a next row to move to and so a change to report.
    list->SetItemState(0, LVIS_FOCUSED, LVIS_FOCUSED);
    list->SetFocus();
    HWND handle = list->m_hWnd;
    QWidget* widget = list->GetWidget();
    // Worked out beforehand, because the list object may be gone by the time the result is looked
    // at.
    QPoint at = WidgetPoint(*list, Cell(*list, 2, 0));
    // The fixture's own handler is kept and called from the new one, so recording goes on. The
    // swap comes after the set-up, whose notifications would otherwise delete the list too early.
    auto previous = f.parent.onMessage;
    f.parent.onMessage = [&](UINT m, WPARAM wp, LPARAM lp, LRESULT* r) {
      // Only the first matching notification deletes; later ones find list null.
      if (m == WM_NOTIFY && reinterpret_cast<NMHDR*>(lp)->code == c.code && list) {
        delete list;  // destroys the window too
        list = nullptr;
      }
      return previous(m, wp, lp, r);
    };
    if (c.keyboard) QTest::keyClick(widget, Qt::Key_Down);
    else QTest::mouseClick(widget, c.right ? Qt::RightButton : Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(list, nullptr);
    EXPECT_FALSE(IsWindow(handle));
    Pump();
    // A null pointer if the parent did its part; otherwise this frees the list.
    delete list;
  }
}

TEST(UiListCtrl, SelectedItemsIterateInOrder) {
  ListFixture f;
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 380, 250), &f.parent, kListId));
  Fill(list, 6);
  EXPECT_EQ(list.GetFirstSelectedItemPosition(), nullptr);
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), -1);
  // Selected out of order, so that the ascending result must come from the list and not from the
  // calls.
  for (int i : {4, 1, 3}) list.SetItemState(i, LVIS_SELECTED, LVIS_SELECTED);
  std::vector<int> seen;
  POSITION pos = list.GetFirstSelectedItemPosition();
  while (pos) seen.push_back(list.GetNextSelectedItem(pos));
  EXPECT_EQ(seen, (std::vector<int>{1, 3, 4}));
  // The starting row itself is left out, which is why starting from row 4 finds nothing more.
  EXPECT_EQ(list.GetNextItem(1, LVNI_SELECTED), 3);
  EXPECT_EQ(list.GetNextItem(4, LVNI_SELECTED), -1);
  // LVNI_ALL asks for no state, so it is simply the next row.
  EXPECT_EQ(list.GetNextItem(2, LVNI_ALL), 3);
  // LVNI_ABOVE searches towards the top: from row 3 past the unselected 2 to row 1.
  EXPECT_EQ(list.GetNextItem(3, LVNI_SELECTED | LVNI_ABOVE), 1);
  // Item -1 is every item.
  list.SetItemState(-1, 0, LVIS_SELECTED);
  EXPECT_EQ(list.GetSelectedCount(), 0u);
  list.SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(list.GetSelectedCount(), 6u);
}

TEST(UiListCtrl, DeletingShiftsIndexesAndTellsTheParent) {
  ListFixture f;
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 380, 250), &f.parent, kListId));
  Fill(list, 5);
  // Row 3 is below the one to be deleted, so its selection has to move with it to row 2.
  list.SetItemState(3, LVIS_SELECTED, LVIS_SELECTED);
  f.notes.clear();
  ASSERT_TRUE(list.DeleteItem(1));
  std::vector<Note> deleted = f.Of(LVN_DELETEITEM);
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0].item, 1);
  // The parent still gets the data of the row that is going, which lets it free what the data
  // stands for.
  EXPECT_EQ(deleted[0].param, 1001);
  EXPECT_EQ(list.GetItemCount(), 4);
  EXPECT_EQ(list.GetItemText(1, 0), CString("r2"));
  EXPECT_EQ(list.GetItemData(1), 1002u);
  EXPECT_EQ(Selected(list), std::set<int>{2});
  // Four rows are left, so index 4 is just past the end.
  EXPECT_FALSE(list.DeleteItem(4));
  EXPECT_FALSE(list.DeleteItem(-1));
  f.notes.clear();
  ASSERT_TRUE(list.DeleteAllItems());
  EXPECT_EQ(list.GetItemCount(), 0);
  ASSERT_GE(f.notes.size(), 1u);
  // The announcement for the whole list comes first, followed by one notification for each of the
  // four rows.
  EXPECT_EQ(f.notes[0].code, LVN_DELETEALLITEMS);
  EXPECT_EQ(f.Count(LVN_DELETEITEM), 4);
}

TEST(UiListCtrl, HitTestsFindRowsSubItemsAndEmptySpace) {
  ListFixture f;
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 380, 250), &f.parent, kListId));
  Fill(list, 3);
  CRect row1;
  list.GetItemRect(1, &row1, LVIR_BOUNDS);
  CRect header = HeaderRectInList(list);
  // One height for the points in row 1, so that only x tells the columns apart.
  int y = row1.CenterPoint().y;
  struct Case {
    const char* name;
    CPoint pt;
    DWORD exStyle;
    int item;
    UINT flags;
    int subItem;  // from the sub-item hit test
    int subItemRow;
  };
  // The points 50, 150 and 300 lie in the columns ending at 110, 210 and 310, and 350 lies beyond
  // them. HitTest finds a row off its label only with full-row select, while SubItemHitTest finds
  // row and column either way.
  const Case cases[] = {
      {"label", CPoint(50, y), 0, 1, LVHT_ONITEMLABEL, 0, 1},
      {"second column", CPoint(150, y), 0, -1, LVHT_NOWHERE, 1, 1},
      {"second column, full row", CPoint(150, y), LVS_EX_FULLROWSELECT, 1, LVHT_ONITEMLABEL, 1, 1},
      {"third column", CPoint(300, y), LVS_EX_FULLROWSELECT, 1, LVHT_ONITEMLABEL, 2, 1},
      {"right of the columns", CPoint(350, y), LVS_EX_FULLROWSELECT, -1, LVHT_NOWHERE, 0, -1},
      {"below the rows", CPoint(50, row1.bottom + 3 * row1.Height()), 0, -1, LVHT_NOWHERE, 0, -1},
      {"on the header", CPoint(50, header.CenterPoint().y), 0, -1, LVHT_NOWHERE, 0, -1},
      {"above the window", CPoint(50, -5), 0, -1, LVHT_ABOVE, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list.SetExtendedStyle(c.exStyle);
    LVHITTESTINFO info;
    info.pt = c.pt;
    EXPECT_EQ(list.HitTest(&info), c.item);
    EXPECT_EQ(info.flags, c.flags);
    LVHITTESTINFO sub;
    sub.pt = c.pt;
    EXPECT_EQ(list.SubItemHitTest(&sub), c.subItemRow);
    // Without a row there is no meaningful sub-item to compare.
    if (c.subItemRow >= 0) {
      EXPECT_EQ(sub.iSubItem, c.subItem);
    }
  }
}

// Takes the other way in: the dialog makes the list window and its header, and the objects are
// attached later.
TEST(UiListCtrl, TemplateListIsSubclassedWithItsHeader) {
  constexpr UINT kTemplate = 7301;
  // The template has to be registered before the dialog can be created from its number.
  RegisterDialogTemplate(DialogTemplate{
      kTemplate, 0, 0, 220, 120, WS_POPUP | WS_CAPTION | DS_SETFONT, 0, "rooms", "宋体", 9,
      {{"SysListView32", 1001, "", 7, 7, 206, 90,
        WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS},
       {"Button", IDOK, "OK", 160, 100, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON}}});
  CDialog dlg(kTemplate);
  ASSERT_TRUE(dlg.Create(kTemplate));
  CWnd* item = dlg.GetDlgItem(1001);
  ASSERT_NE(item, nullptr);
  HWND handle = item->m_hWnd;
  // Asked by message, since this CWnd knows nothing of list controls; the handle is compared with
  // the one the header object takes over.
  HWND headerHandle = reinterpret_cast<HWND>(item->SendMessage(LVM_GETHEADER));
  ASSERT_TRUE(IsWindow(headerHandle));
  {
    // A scope of its own, so the list object ends before the final check while the dialog object
    // lives on.
    CSkinnedList list;
    ASSERT_TRUE(list.SubclassDlgItem(1001, &dlg));
    EXPECT_EQ(list.m_hWnd, handle);
    EXPECT_TRUE(list.headerSubclassed);
    EXPECT_EQ(list.header.m_hWnd, headerHandle);
    EXPECT_EQ(list.GetHeaderCtrl(), &list.header);
    list.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    Fill(list, 3);
    CRect client;
    list.GetClientRect(&client);
    // The 2 extra pixels show that the layout was done again through the new header object after
    // it was attached.
    EXPECT_EQ(HeaderRectInList(list).Width(), client.Width() + 2);
    list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(list.GetItemData(list.GetNextItem(-1, LVNI_SELECTED)), 1000u);
    EXPECT_EQ(list.GetItemText(2, 1), CString("a2"));
    // The dialog goes first, as it does when the list is a member of the dialog's object; the
    // objects hear that their windows are gone and let go.
    dlg.DestroyWindow();
    // The flag in the list stays set, so its destructor still calls UnsubclassWindow, now on a
    // header object with no window.
    EXPECT_EQ(list.m_hWnd, nullptr);
    EXPECT_EQ(list.header.m_hWnd, nullptr);
  }
  EXPECT_FALSE(IsWindow(headerHandle));
}

TEST(UiListCtrl, CreatedSkinnedListSubclassesItsHeaderOnCreate) {
  ListFixture f;
  // On the heap, so the test can choose the moment of destruction and check the handle afterwards.
  auto list = std::make_unique<CSkinnedList>();
  ASSERT_TRUE(list->Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 300, 200), &f.parent, kListId));
  EXPECT_TRUE(list->headerSubclassed);
  HWND headerHandle = list->header.m_hWnd;
  Fill(*list, 2);
  // A list without a border has a client of 300, and the header object adds 2.
  EXPECT_EQ(HeaderRectInList(*list).Width(), 302);
  list.reset();  // destroys the list and its header window; the header object let go first
  EXPECT_FALSE(IsWindow(headerHandle));
}

TEST(UiListCtrl, HeaderClicksAndDividerDragsReachTheListAndItsParent) {
  ListFixture f;
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 380, 250), &f.parent, kListId));
  Fill(list, 3);
  Pump();
  CHeaderCtrl* header = list.GetHeaderCtrl();
  QWidget* hw = header->GetWidget();
  int midY = HeaderRectInList(list).Height() / 2;
  // In the header x 150 lies in the second column, between 110 and 210.
  QTest::mouseClick(hw, Qt::LeftButton, Qt::NoModifier, QPoint(150, midY));
  std::vector<Note> clicks = f.Of(LVN_COLUMNCLICK);
  ASSERT_EQ(clicks.size(), 1u);
  // A column click belongs to no row: the item is -1 and the column arrives as the sub-item.
  EXPECT_EQ(clicks[0].item, -1);
  EXPECT_EQ(clicks[0].subItem, 1);

  // Drag the divider between the first and second columns 30 pixels to the right.
  HDHITTESTINFO hit;
  // The right edge of column 0, where its divider is.
  hit.pt = CPoint(110, midY);
  EXPECT_EQ(header->HitTest(&hit), 0);
  EXPECT_EQ(hit.flags, HHT_ONDIVIDER);
  f.notes.clear();
  QTest::mousePress(hw, Qt::LeftButton, Qt::NoModifier, QPoint(110, midY));
  QTest::mouseMove(hw, QPoint(125, midY));
  // A second move, so that the drag is followed over several steps and not only at its end.
  QTest::mouseMove(hw, QPoint(140, midY));
  QTest::mouseRelease(hw, Qt::LeftButton, Qt::NoModifier, QPoint(140, midY));
  // 110 + 30; the rows take the new edge too, as the next cell shows.
  EXPECT_EQ(list.GetColumnWidth(0), 140);
  CRect cell;
  ASSERT_TRUE(list.GetSubItemRect(0, 1, LVIR_BOUNDS, cell));
  EXPECT_EQ(cell.left, 140);
  ASSERT_FALSE(f.notes.empty());
  // The drag has to be framed: begin before anything else and end after the last change.
  EXPECT_EQ(f.notes.front().code, HDN_BEGINTRACK);
  EXPECT_EQ(f.notes.back().code, HDN_ENDTRACK);
  EXPECT_GE(f.Count(HDN_TRACK), 1);
  EXPECT_GE(f.Count(HDN_ITEMCHANGED), 1);

  // A parent that refuses the drag keeps the width.
  f.vetoTrack = true;
  // The divider now stands at 140. With HDN_BEGINTRACK refused, the moves that follow must not
  // change the width.
  QTest::mousePress(hw, Qt::LeftButton, Qt::NoModifier, QPoint(140, midY));
  QTest::mouseMove(hw, QPoint(170, midY));
  QTest::mouseRelease(hw, Qt::LeftButton, Qt::NoModifier, QPoint(170, midY));
  EXPECT_EQ(list.GetColumnWidth(0), 140);
}

TEST(UiListCtrl, RowsOverflowingGetAScrollBarAndScrollByRows) {
  struct Frame {
    DWORD style;
    DWORD exStyle;
  };
  // Border, raised edge and no frame: the frame takes space from the client, and the rows and the
  // bar have to fit in what is left.
  for (Frame frame : {Frame{WS_BORDER, 0}, Frame{0, WS_EX_CLIENTEDGE}, Frame{0, 0}}) {
    SCOPED_TRACE(testing::Message() << "style " << frame.style << " ex " << frame.exStyle);
    ListFixture f;
    CListCtrl list;
    ASSERT_TRUE(list.CreateEx(frame.exStyle, WS_CHILD | WS_VISIBLE | frame.style | LVS_REPORT, CRect(0, 0, 330, 160),
                              &f.parent, kListId));
    Fill(list, 3);
    EXPECT_FALSE(list.GetStyle() & WS_VSCROLL);
    for (int i = 3; i < 30; ++i) list.InsertItem(i, "more");
    EXPECT_TRUE(list.GetStyle() & WS_VSCROLL);
    int perPage = list.GetCountPerPage();
    ASSERT_TRUE(list.EnsureVisible(20, FALSE));
    // Scrolls no further than needed, so row 20 becomes the last full row. With a page of 6 the
    // top is 20 - 6 + 1 = 15.
    EXPECT_EQ(list.GetTopIndex(), 20 - perPage + 1);
    list.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
    // A notch away from the user goes back three rows.
    EXPECT_EQ(list.GetTopIndex(), 20 - perPage + 1 - 3);
    list.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_TOP, 0), 0);
    EXPECT_EQ(list.GetTopIndex(), 0);
    // The scroll bar's lower arrow, in the non-client area, scrolls one row.
    CRect wr, client;
    list.GetWindowRect(&wr);
    list.GetClientRect(&client);
    // Eight pixels right of the client is inside the bar, and eight up from its bottom is inside
    // the lower arrow.
    QPoint arrow = WidgetPoint(list, CPoint(client.right + 8, client.bottom - 8));
    QTest::mouseClick(list.GetWidget(), Qt::LeftButton, Qt::NoModifier, arrow);
    EXPECT_EQ(list.GetTopIndex(), 1);
    // Rows are placed from the top index.
    CRect row1;
    list.GetItemRect(1, &row1, LVIR_BOUNDS);
    // With row 1 at the top, it sits directly under the header.
    EXPECT_EQ(row1.top, HeaderRectInList(list).bottom);
    // Removing rows removes the bar.
    while (list.GetItemCount() > 2) list.DeleteItem(0);
    EXPECT_FALSE(list.GetStyle() & WS_VSCROLL);
    // The remaining rows fit, so the scroll position has to return to 0 or they would be out of
    // view.
    EXPECT_EQ(list.GetTopIndex(), 0);
  }
}

TEST(UiListCtrl, ThumbDragScrollsRowsAndHorizontalScrollMovesTheHeader) {
  ListFixture f;
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT, CRect(0, 0, 200, 200), &f.parent, kListId));
  Fill(list, 40);
  ASSERT_TRUE(list.GetStyle() & WS_VSCROLL);
  ASSERT_TRUE(list.GetStyle() & WS_HSCROLL);  // 310 pixels of columns in a narrower list
  int perPage = list.GetCountPerPage();
  CRect client;
  list.GetClientRect(&client);
  // The thumb starts right under the upper arrow; dragging it to the bottom shows the last page.
  int barX = client.right + 8;
  QWidget* w = list.GetWidget();
  // Eighteen pixels down is just past the arrow and on the thumb, so the press starts a drag and
  // not a page step.
  QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, WidgetPoint(list, CPoint(barX, client.top + 18)));
  QTest::mouseMove(w, WidgetPoint(list, CPoint(barX, client.top + 40)));
  int midway = list.GetTopIndex();
  // Only bounds are checked, since the exact row depends on the length of the thumb.
  EXPECT_GT(midway, 0);
  EXPECT_LT(midway, 40 - perPage);
  // Goes 50 pixels past the end. The capture keeps the moves coming, and the position stops at the
  // last page.
  QTest::mouseMove(w, WidgetPoint(list, CPoint(barX, client.bottom + 50)));
  QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, WidgetPoint(list, CPoint(barX, client.bottom + 50)));
  EXPECT_EQ(list.GetTopIndex(), 40 - perPage);
  EXPECT_EQ(CWnd::GetCapture(), nullptr);

  list.SendMessage(WM_HSCROLL, MAKEWPARAM(SB_LINERIGHT, 0), 0);
  list.SendMessage(WM_HSCROLL, MAKEWPARAM(SB_LINERIGHT, 0), 0);
  // Two steps of 8 pixels; the header moves left with the rows.
  EXPECT_EQ(HeaderRectInList(list).left, -16);
  int top = list.GetTopIndex();
  CRect cell;
  ASSERT_TRUE(list.GetSubItemRect(top, 1, LVIR_BOUNDS, cell));
  EXPECT_EQ(cell.left, 110 - 16);
  LVHITTESTINFO hit;
  // Unscrolled, x 100 would be in column 0. With 16 pixels scrolled off it stands for 116, which
  // is past the edge at 110.
  hit.pt = CPoint(100, cell.CenterPoint().y);
  EXPECT_EQ(list.SubItemHitTest(&hit), top);
  EXPECT_EQ(hit.iSubItem, 1);
  // Scrolling stops where the last column's right edge meets the client's.
  list.SendMessage(WM_HSCROLL, MAKEWPARAM(SB_RIGHT, 0), 0);
  // Negative, as the columns are wider than the client: a client of 180 would give 180 - 310 =
  // -130.
  EXPECT_EQ(HeaderRectInList(list).left, client.Width() - 310);
  list.SendMessage(WM_HSCROLL, MAKEWPARAM(SB_LEFT, 0), 0);
  EXPECT_EQ(HeaderRectInList(list).left, 0);
}

TEST(UiListCtrl, AHeldScrollArrowRepeatsUntilReleased) {
  ListFixture f;
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 330, 160), &f.parent, kListId));
  Fill(list, 40);
  ASSERT_TRUE(list.GetStyle() & WS_VSCROLL);
  CRect client;
  list.GetClientRect(&client);
  QPoint arrow = WidgetPoint(list, CPoint(client.right + 8, client.bottom - 8));
  QTest::mousePress(list.GetWidget(), Qt::LeftButton, Qt::NoModifier, arrow);
  // The press itself scrolls once, before any timer.
  EXPECT_EQ(list.GetTopIndex(), 1);
  Advance(300);
  EXPECT_EQ(list.GetTopIndex(), 1);  // not yet: the first repeat waits longer
  // The first repeat falls between 300 and 360 after the press.
  Advance(60);
  EXPECT_EQ(list.GetTopIndex(), 2);
  for (int i = 0; i < 3; ++i) Advance(50);
  // From then on each 50 brings one more row: 3, 4, 5.
  EXPECT_EQ(list.GetTopIndex(), 5);
  QTest::mouseRelease(list.GetWidget(), Qt::LeftButton, Qt::NoModifier, arrow);
  // Time for five more repeats, none of which may come after the release.
  for (int i = 0; i < 5; ++i) Advance(50);
  EXPECT_EQ(list.GetTopIndex(), 5);
  EXPECT_EQ(CWnd::GetCapture(), nullptr);
}

TEST(UiListCtrl, OtherViewsShowTheItemsAsAPlainList) {
  // The three views other than the report share one way of showing rows and hide the header.
  for (DWORD view : {LVS_ICON, LVS_SMALLICON, LVS_LIST}) {
    SCOPED_TRACE(view);
    ListFixture f;
    CListCtrl list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | view, CRect(0, 0, 300, 200), &f.parent, kListId));
    Fill(list, 4);
    EXPECT_FALSE(list.GetHeaderCtrl()->IsWindowVisible());
    CRect row2;
    ASSERT_TRUE(list.GetItemRect(2, &row2, LVIR_BOUNDS));
    // Near the left edge, where the item's text is in these views.
    Click(list, CPoint(10, row2.CenterPoint().y));
    EXPECT_EQ(Selected(list), std::set<int>{2});
    // Checks only that the view can be painted, not how it looks.
    QImage shot = RenderToImage(&f.parent);
    EXPECT_FALSE(shot.isNull());
    // Switched to the report view, the header appears above the rows.
    list.ModifyStyle(LVS_TYPEMASK, LVS_REPORT);
    EXPECT_TRUE(list.GetHeaderCtrl()->IsWindowVisible());
    // Reuses the variable for row 0, which has moved down to make room for the header.
    ASSERT_TRUE(list.GetItemRect(0, &row2, LVIR_BOUNDS));
    EXPECT_EQ(row2.top, HeaderRectInList(list).bottom);
  }
}

TEST(UiListCtrl, TypingSelectsTheNextItemStartingWithTheText) {
  ListFixture f;
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 300, 200), &f.parent, kListId));
  list.InsertColumn(0, "Name", LVCFMT_LEFT, 120);
  int row = 0;
  // The rows are alpha 0, beta 1, bravo 2, charlie 3 and Bob 4.
  for (const char* name : {"alpha", "beta", "bravo", "charlie", "Bob"}) list.InsertItem(row++, name);
  list.SetFocus();
  QWidget* w = list.GetWidget();
  struct Step {
    const char* typed;
    // Time let pass before the keys. It decides whether a letter joins the search in progress or
    // starts a new one.
    DWORD pauseBefore;
    int selected;
  };
  // A chain, each step going on from the last selection. Three times "b" visits beta, bravo and
  // Bob; "ch" finds row 3; "br" then has to go past the end and round to row 2, where "z" leaves
  // it.
  const Step steps[] = {
      {"b", 0, 1},      // the first item starting with "b"
      {"b", 100, 2},    // the same letter again steps on
      {"b", 100, 4},    // case does not matter
      {"ch", 2000, 3},  // after a pause a new search starts
      {"br", 2000, 2},  // letters typed together narrow it, wrapping round
      {"z", 2000, 2},   // no match keeps the selection
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.typed);
    Advance(s.pauseBefore);
    QTest::keyClicks(w, s.typed);
    EXPECT_EQ(Selected(list), std::set<int>{s.selected});
    EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), s.selected);
  }
}

TEST(UiListCtrl, DoubleClickOnADividerFitsTheColumn) {
  ListFixture f;
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 380, 250), &f.parent, kListId));
  Fill(list, 3);
  // Wider than its column of 100, so fitting has to make the column grow.
  list.SetItemText(1, 1, "a much longer member text than the column");
  int midY = HeaderRectInList(list).Height() / 2;
  // x 210 is the right edge of column 1, 110 + 100.
  QTest::mouseDClick(list.GetHeaderCtrl()->GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(210, midY));
  std::vector<Note> dbl = f.Of(HDN_DIVIDERDBLCLICK);
  ASSERT_EQ(dbl.size(), 1u);
  EXPECT_EQ(dbl[0].item, 1);
  // Wide enough for the longest text with a little margin, no wider.
  int text = list.GetStringWidth("a much longer member text than the column");
  EXPECT_GT(list.GetColumnWidth(1), text);
  EXPECT_LT(list.GetColumnWidth(1), text + 30);
  // Only the column left of the divider is fitted.
  EXPECT_EQ(list.GetColumnWidth(0), 110);
}

// The same selected row is painted under different focus and style, and only its expected colour
// changes.
struct PaintCase {
  const char* name;
  DWORD style;
  bool focused;
  uint32_t selectedRow;  // colour of the selected row's empty part of the third column
};

TEST(UiListCtrl, GridLinesAndTheSelectedRowAreDrawn) {
  const PaintCase cases[] = {
      {"focused", 0, true, GetSysColor(COLOR_HIGHLIGHT)},
      {"unfocused hides the selection", 0, false, GetSysColor(COLOR_WINDOW)},
      {"unfocused with show-selection-always", LVS_SHOWSELALWAYS, false, GetSysColor(COLOR_BTNFACE)},
  };
  for (const PaintCase& c : cases) {
    SCOPED_TRACE(c.name);
    ListFixture f;
    CListCtrl list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | c.style, CRect(0, 0, 380, 250), &f.parent, kListId));
    list.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    Fill(list, 4);
    // Row 1 is selected and row 2 is left alone for comparison.
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    if (c.focused) list.SetFocus();
    else f.parent.SetFocus();
    QImage shot = GetBackingStore(&list);
    CRect row1, row2;
    list.GetItemRect(1, &row1, LVIR_BOUNDS);
    list.GetItemRect(2, &row2, LVIR_BOUNDS);
    // Reads the picture at a client point, turned into widget coordinates first because the
    // picture covers the whole window.
    auto at = [&](int x, int y) { return ArgbToColorRef(shot.pixel(WidgetPoint(list, CPoint(x, y)))); };
    COLORREF grid = GetSysColor(COLOR_BTNFACE);
    int y = row1.CenterPoint().y;
    EXPECT_EQ(at(300, y), c.selectedRow);                       // third column, right of its text
    EXPECT_EQ(at(300, row2.CenterPoint().y), GetSysColor(COLOR_WINDOW));  // an unselected row
    // A column of 110 covers 0 to 109, so its grid line is on its last pixel; the second column's
    // is at 209 in the same way.
    EXPECT_EQ(at(109, row2.CenterPoint().y), grid);             // the first column's right edge
    EXPECT_EQ(at(209, row2.CenterPoint().y), grid);
    EXPECT_EQ(at(300, row2.bottom - 1), grid);                  // the line under a row
    EXPECT_EQ(at(350, row2.bottom - 1), grid);                  // lines go across the whole width
    // Right of the last column at 310 the background stays plain, though the line under the row
    // goes on.
    EXPECT_EQ(at(350, row2.CenterPoint().y), GetSysColor(COLOR_WINDOW));
  }
}

// Per-item colours through the reflected custom draw, as a colour list control does.
class CColouredList : public CListCtrl {
 public:
  // Kept in the order received, so a test can compare the whole course of a paint.
  std::vector<std::pair<DWORD, int>> stages;  // stage, item (or sub-item for sub-item stages)
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    // The cast alone reads nothing; the code is looked at only once the message is known to be
    // WM_NOTIFY.
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(lParam);
    if (message != WM_NOTIFY || cd->nmcd.hdr.code != NM_CUSTOMDRAW) return CListCtrl::OnChildNotify(message, wParam, lParam, result);
    DWORD stage = cd->nmcd.dwDrawStage;
    int item = static_cast<int>(cd->nmcd.dwItemSpec);
    stages.emplace_back(stage, (stage & CDDS_SUBITEM) ? cd->iSubItem : item);
    *result = CDRF_DODEFAULT;
    // The answer to the first stage decides whether the rows are asked about at all; without it
    // none of the branches below would be reached.
    if (stage == CDDS_PREPAINT) *result = CDRF_NOTIFYITEMDRAW;
    else if (stage == CDDS_ITEMPREPAINT && item == 1) {
      // The list paints the row itself, with the colour left in the structure.
      cd->clrTextBk = RGB(255, 200, 0);
      *result = CDRF_NEWFONT;
    } else if (stage == CDDS_ITEMPREPAINT && item == 2) {
      *result = CDRF_NOTIFYSUBITEMDRAW;
    } else if (stage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM) && cd->iSubItem == 2) {
      // Reached for row 2 only, the one row that asked for its sub-items; the other two columns
      // keep their colours.
      cd->clrTextBk = RGB(0, 0, 255);
      *result = CDRF_NEWFONT;
    } else if (stage == CDDS_ITEMPREPAINT && item == 3) {
      // This row is painted here in full, and the result tells the list to leave it alone.
      CDC::FromHandle(cd->nmcd.hdc)->FillSolidRect(&cd->nmcd.rc, RGB(0, 128, 0));
      *result = CDRF_SKIPDEFAULT;
    }
    // Marks the notification as dealt with by the list itself, so it does not go on to the parent.
    return TRUE;
  }
};

TEST(UiListCtrl, CustomDrawColoursItemsAndSubItems) {
  ListFixture f;
  CColouredList list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 380, 250), &f.parent, kListId));
  Fill(list, 5);
  // Drops the stages of any painting during the set-up, as the comparison below is exact.
  list.stages.clear();
  QImage shot = GetBackingStore(&list);
  // One stage for the whole list, then one for each of the five rows; only row 2 adds three more
  // for its columns.
  std::vector<std::pair<DWORD, int>> expected = {
      {CDDS_PREPAINT, 0},          {CDDS_ITEMPREPAINT, 0},
      {CDDS_ITEMPREPAINT, 1},      {CDDS_ITEMPREPAINT, 2},
      {CDDS_ITEMPREPAINT | CDDS_SUBITEM, 0}, {CDDS_ITEMPREPAINT | CDDS_SUBITEM, 1},
      {CDDS_ITEMPREPAINT | CDDS_SUBITEM, 2}, {CDDS_ITEMPREPAINT, 3},
      {CDDS_ITEMPREPAINT, 4}};
  EXPECT_EQ(list.stages, expected);
  auto at = [&](int item, int x) {
    CRect r;
    list.GetItemRect(item, &r, LVIR_BOUNDS);
    return ArgbToColorRef(shot.pixel(WidgetPoint(list, CPoint(x, r.CenterPoint().y))));
  };
  EXPECT_EQ(at(0, 300), GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(at(1, 300), RGB(255, 200, 0));
  // x 195 is in the second column, right of its short centred text, so it shows the background. In
  // row 2 the same place has to keep the window colour.
  EXPECT_EQ(at(1, 150 + 45), RGB(255, 200, 0));
  EXPECT_EQ(at(2, 300), RGB(0, 0, 255));
  EXPECT_EQ(at(2, 150 + 45), GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(at(3, 300), RGB(0, 128, 0));
}

TEST(UiListCtrl, OwnerDrawnRowsGoToTheParent) {
  ListFixture f;
  std::vector<std::pair<UINT, UINT>> drawn;  // item, state
  // Kept so that messages other than the drawing still reach the fixture's handler.
  auto previous = f.parent.onMessage;
  f.parent.onMessage = [&](UINT m, WPARAM wp, LPARAM lp, LRESULT* r) {
    if (m == WM_DRAWITEM) {
      auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
      // Drawing requests of other control types are answered too, but not recorded.
      if (dis->CtlType == ODT_LISTVIEW) {
        drawn.emplace_back(dis->itemID, dis->itemState);
        CDC::FromHandle(dis->hDC)->FillSolidRect(&dis->rcItem, RGB(0, 128, 0));
      }
      *r = TRUE;
      return true;
    }
    return previous(m, wp, lp, r);
  };
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDRAWFIXED, CRect(0, 0, 380, 250), &f.parent, kListId));
  Fill(list, 3);
  list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
  QImage shot = GetBackingStore(&list);
  // At least one for each row; a row may be painted more than once.
  ASSERT_GE(drawn.size(), 3u);
  bool sawSelected = false;
  // One drawing of row 2 with the selected state is enough, since an earlier one may date from
  // before it was selected.
  for (auto& [item, state] : drawn)
    if (item == 2) sawSelected |= (state & ODS_SELECTED) != 0;
  EXPECT_TRUE(sawSelected);
  CRect row0;
  list.GetItemRect(0, &row0, LVIR_BOUNDS);
  EXPECT_EQ(ArgbToColorRef(shot.pixel(WidgetPoint(list, row0.CenterPoint()))), RGB(0, 128, 0));
}

}  // namespace
