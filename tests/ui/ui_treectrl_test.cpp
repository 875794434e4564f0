// The tree view of the window layer: items and their order, navigation, item fields, deletion
// with TVN_DELETEITEM, expanding, hit tests and rectangles, mouse and key notifications in their
// order, label editing, the drag start, the drag picture and the drop highlight, painting, and a
// parent that destroys the tree while hearing from it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <map>
#include <memory>
#include <string>

#include "ui_test_env.h"

using namespace uitest;

namespace {

// The parent's handler checks that every WM_NOTIFY carries this control id.
constexpr UINT kId = 905;
// Row n starts at n * kHeight, so the tests work out positions from it. It has to be even: the
// tree rounds an odd height down, as the painting test shows with 27 becoming 26.
constexpr int kHeight = 20;

// A flat copy of one notification, taken because the structure behind lParam is good only during
// the call. Codes without tree data, such as NM_CLICK, leave everything but code at zero; the
// label edit codes fill only newItem.
struct Note {
  UINT code;
  UINT action;
  HTREEITEM oldItem;
  HTREEITEM newItem;
  LPARAM param;
  POINT drag;
};

// The spy parent records each notification in notes and replies from answers. A test sets answers,
// acts on the tree, then compares what was recorded; notes.clear() drops the traffic of the
// preparation.
class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(parent.CreateTop(CRect(0, 0, 300, 200)));
    parent.onMessage = [this](UINT m, WPARAM, LPARAM l, LRESULT* r) {
      // Context menus are only counted. Returning false without setting *r reports the message as
      // not handled, unlike the notifications below.
      if (m == WM_CONTEXTMENU) {
        ++contextMenus;
        return false;
      }
      if (m != WM_NOTIFY) return false;
      auto* hdr = reinterpret_cast<NMHDR*>(l);
      EXPECT_EQ(hdr->idFrom, kId);
      Note n{hdr->code, 0, nullptr, nullptr, 0, {0, 0}};
      // Just these codes are read as NMTREEVIEW. Doing the same for NM_CLICK and the like would
      // read beyond the header they carry.
      if (hdr->code == TVN_SELCHANGING || hdr->code == TVN_SELCHANGED || hdr->code == TVN_ITEMEXPANDING ||
          hdr->code == TVN_ITEMEXPANDED || hdr->code == TVN_DELETEITEM || hdr->code == TVN_BEGINDRAG) {
        auto* nm = reinterpret_cast<NMTREEVIEW*>(l);
        n.action = nm->action;
        n.oldItem = nm->itemOld.hItem;
        n.newItem = nm->itemNew.hItem;
        // A deletion describes the item in itemOld, the other codes in itemNew, so the item data
        // has to come from a different member.
        n.param = hdr->code == TVN_DELETEITEM ? nm->itemOld.lParam : nm->itemNew.lParam;
        n.drag = nm->ptDrag;
      }
      if (hdr->code == TVN_BEGINLABELEDIT || hdr->code == TVN_ENDLABELEDIT) {
        auto* nm = reinterpret_cast<NMTVDISPINFO*>(l);
        n.newItem = nm->item.hItem;
        // A cancelled edit sends a null pointer, which std::string cannot take. The marker also
        // keeps a cancel apart from an empty label.
        editTexts.push_back(nm->item.pszText ? std::string(nm->item.pszText) : std::string("(null)"));
      }
      notes.push_back(n);
      auto answer = answers.find(hdr->code);
      *r = answer == answers.end() ? 0 : answer->second;
      // The hook runs last, after the note is stored and the answer is set, because it may destroy
      // the tree. Nothing from the notification is touched after it.
      if (onNotify) onNotify(hdr);
      return true;
    };
    // The tree is 200 by 160, room for eight rows of kHeight. TVS_EDITLABELS is what lets the
    // label editing tests open an edit control.
    ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                                TVS_SHOWSELALWAYS | TVS_EDITLABELS,
                            CRect(10, 10, 210, 170), &parent, kId));
    tree.SetItemHeight(kHeight);
    Pump();
  }
  std::vector<UINT> Codes() const {
    std::vector<UINT> codes;
    for (const Note& n : notes) codes.push_back(n.code);
    return codes;
  }
  // Two groups: A (a1, a2) and B (b1), as lobby builds them.
  void Fill() {
    // The data values tell where an item belongs: 100 and 200 for the groups, 101, 102 and 201 for
    // their children. Both groups stay collapsed, so tests that need a1 or a2 on a row must expand
    // A first.
    a = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, "A", 0, 0, 0, 0, 100, TVI_ROOT, TVI_LAST);
    b = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, "B", 0, 0, 0, 0, 200, TVI_ROOT, TVI_LAST);
    a1 = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, "a1", 0, 0, 0, 0, 101, a, TVI_LAST);
    a2 = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, "a2", 0, 0, 0, 0, 102, a, TVI_LAST);
    b1 = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, "b1", 0, 0, 0, 0, 201, b, TVI_LAST);
    Pump();
  }
  // Works only for an item that has a row at the moment. Under a collapsed parent GetItemRect
  // fails, which is reported here, and the point returned means nothing.
  CPoint LabelCentre(HTREEITEM item) {
    CRect r;
    EXPECT_TRUE(tree.GetItemRect(item, &r, TRUE));
    return r.CenterPoint();
  }
  void Click(CPoint p, bool twice = false, Qt::MouseButton button = Qt::LeftButton) {
    // The first move stops one pixel away so that the second is a real change of position even if
    // the pointer was already at p.
    QTest::mouseMove(tree.GetWidget(), QPoint(p.x + 1, p.y + 1));
    QTest::mouseMove(tree.GetWidget(), QPoint(p.x, p.y));
    if (twice) QTest::mouseDClick(tree.GetWidget(), button, Qt::NoModifier, QPoint(p.x, p.y));
    else QTest::mouseClick(tree.GetWidget(), button, Qt::NoModifier, QPoint(p.x, p.y));
    Pump();
  }

  CSpyWnd parent;
  CTreeCtrl tree;
  std::vector<Note> notes;
  std::vector<std::string> editTexts;
  std::map<UINT, LRESULT> answers;
  std::function<void(NMHDR*)> onNotify;
  int contextMenus = 0;
  HTREEITEM a = nullptr, b = nullptr, a1 = nullptr, a2 = nullptr, b1 = nullptr;
};

TEST_F(TreeTest, OrderNavigationAndFields) {
  Fill();
  HTREEITEM first = tree.InsertItem("first", TVI_ROOT, TVI_FIRST);
  HTREEITEM mid = tree.InsertItem("mid", a, a1);  // after a1
  EXPECT_EQ(tree.GetRootItem(), first);
  EXPECT_EQ(tree.GetNextSiblingItem(first), a);
  EXPECT_EQ(tree.GetNextSiblingItem(a), b);
  EXPECT_EQ(tree.GetNextSiblingItem(b), nullptr);
  EXPECT_EQ(tree.GetPrevSiblingItem(a), first);
  EXPECT_EQ(tree.GetChildItem(a), a1);
  EXPECT_EQ(tree.GetNextSiblingItem(a1), mid);
  EXPECT_EQ(tree.GetNextSiblingItem(mid), a2);
  EXPECT_EQ(tree.GetParentItem(a2), a);
  EXPECT_EQ(tree.GetParentItem(a), nullptr);
  EXPECT_TRUE(tree.ItemHasChildren(a));
  EXPECT_FALSE(tree.ItemHasChildren(first));
  // Five items from Fill plus first and mid.
  EXPECT_EQ(tree.GetCount(), 7u);
  // Under a parent that does not exist nothing is inserted.
  EXPECT_EQ(tree.InsertItem("x", reinterpret_cast<HTREEITEM>(uintptr_t{0x7FFFFFF0})), nullptr);

  EXPECT_EQ(tree.GetItemData(a1), 101u);
  EXPECT_TRUE(tree.SetItemData(a1, 7));
  EXPECT_EQ(tree.GetItemData(a1), 7u);
  EXPECT_TRUE(tree.SetItemImage(a1, 3, 4));
  // Neither start value is a stored index, so an output that is not written shows up. The indexes
  // 3 and 4 differ to catch a swap, and they are kept although no image list is set.
  int image = -1, selected = -1;
  EXPECT_TRUE(tree.GetItemImage(a1, image, selected));
  EXPECT_EQ(image, 3);
  EXPECT_EQ(selected, 4);
  // A label longer than the first buffer comes back whole.
  std::string longText(700, 'x');
  // Multi-byte characters at the very end show whether the tail is cut or garbled.
  longText += "(会议中)";
  EXPECT_TRUE(tree.SetItemText(a2, longText.c_str()));
  EXPECT_EQ(std::string(tree.GetItemText(a2)), longText);
}

TEST_F(TreeTest, DeletingAnnouncesEveryItemWithItsDataAndForgetsTheHandles) {
  Fill();
  // Puts the selection inside the branch about to go, so that the check for a null selection below
  // has something to prove.
  tree.SelectItem(a2);
  notes.clear();
  EXPECT_TRUE(tree.DeleteItem(a));
  std::vector<LPARAM> params;
  for (const Note& n : notes)
    if (n.code == TVN_DELETEITEM) params.push_back(n.param);
  // The parent is announced before its children, and the children in sibling order. Other codes
  // are filtered out because losing the selected item may add its own.
  EXPECT_EQ(params, (std::vector<LPARAM>{100, 101, 102}));
  EXPECT_EQ(tree.GetCount(), 2u);
  EXPECT_EQ(tree.GetRootItem(), b);
  EXPECT_EQ(tree.GetSelectedItem(), nullptr);
  // The deleted handles are gone for good.
  EXPECT_FALSE(tree.DeleteItem(a1));
  EXPECT_EQ(tree.GetItemData(a1), 0u);
  EXPECT_FALSE(tree.SetItemText(a1, "x"));
  EXPECT_EQ(std::string(tree.GetItemText(a1)), "");
  HTREEITEM fresh = tree.InsertItem("fresh");
  // A new item must not get an old handle, or code still holding the handle of a deleted item
  // would reach the wrong one.
  EXPECT_NE(fresh, a);
  EXPECT_NE(fresh, a1);
  notes.clear();
  EXPECT_TRUE(tree.DeleteAllItems());
  // All notes are counted, not just deletions: nothing is selected by now, so no selection change
  // can mix in.
  EXPECT_EQ(notes.size(), 3u);  // B, b1, fresh
  EXPECT_EQ(tree.GetCount(), 0u);
  EXPECT_EQ(tree.GetRootItem(), nullptr);
}

TEST_F(TreeTest, ExpandShowsChildrenAndCollapseMovesTheCaretUp) {
  Fill();
  CRect r;
  EXPECT_TRUE(tree.GetItemRect(b, &r, FALSE));
  EXPECT_EQ(r.top, kHeight);  // a's children are hidden
  EXPECT_FALSE(tree.GetItemRect(a1, &r, FALSE));
  EXPECT_TRUE(tree.Expand(a, TVE_EXPAND));
  // The result says whether the state changed, not whether the item is open.
  EXPECT_FALSE(tree.Expand(a, TVE_EXPAND));  // already open
  EXPECT_EQ(tree.GetItemState(a, TVIS_EXPANDED), TVIS_EXPANDED);
  EXPECT_TRUE(tree.GetItemRect(b, &r, FALSE));
  // A, a1 and a2 now lie above B, so its row starts at 3 * 20 = 60.
  EXPECT_EQ(r.top, 3 * kHeight);
  EXPECT_EQ(r.Height(), kHeight);
  EXPECT_EQ(tree.GetNextVisibleItem(a), a1);
  EXPECT_FALSE(tree.Expand(a1, TVE_EXPAND));  // no children
  // Programmatic expanding tells nobody.
  for (UINT c : Codes()) EXPECT_NE(c, TVN_ITEMEXPANDING);

  EXPECT_TRUE(tree.SelectItem(a2));
  // Closing A hides the selected a2, and the selection may not stay on a hidden item, so it moves
  // to A.
  EXPECT_TRUE(tree.Expand(a, TVE_TOGGLE));
  EXPECT_EQ(tree.GetSelectedItem(), a);

  // Selecting a hidden item opens its parent.
  EXPECT_TRUE(tree.SelectItem(b1));
  EXPECT_EQ(tree.GetItemState(b, TVIS_EXPANDED), TVIS_EXPANDED);
}

TEST_F(TreeTest, HitTestTellsTheParts) {
  Fill();
  tree.Expand(a, TVE_EXPAND);
  UINT flags = 0;
  EXPECT_EQ(tree.HitTest(LabelCentre(a1), &flags), a1);
  EXPECT_EQ(flags, TVHT_ONITEMLABEL);
  CRect label;
  tree.GetItemRect(a, &label, TRUE);
  EXPECT_EQ(tree.HitTest(CPoint(label.left - 3, label.CenterPoint().y), &flags), a);
  EXPECT_EQ(flags, TVHT_ONITEMINDENT);  // no image list: the label starts where the image would
  // The row belongs to its item over the full width: right of the label the item is still returned
  // and only the flag differs.
  EXPECT_EQ(tree.HitTest(CPoint(label.right + 5, label.CenterPoint().y), &flags), a);
  EXPECT_EQ(flags, TVHT_ONITEMRIGHT);
  // Four rows are showing (A, a1, a2, B; b1 is hidden), so they end at y = 80 and y = 83 is below
  // the last one.
  EXPECT_EQ(tree.HitTest(CPoint(5, 4 * kHeight + 3), &flags), nullptr);
  EXPECT_EQ(flags, TVHT_NOWHERE);
  EXPECT_EQ(tree.HitTest(CPoint(5, -3), &flags), nullptr);
  EXPECT_EQ(flags, TVHT_ABOVE);
}

TEST_F(TreeTest, ClickTellsTheParentFirstThenSelects) {
  Fill();
  Click(LabelCentre(b));
  // NM_CLICK has to come before the selection codes, since its answer decides whether the
  // selection is tried at all.
  EXPECT_EQ(Codes(), (std::vector<UINT>{NM_CLICK, TVN_SELCHANGING, TVN_SELCHANGED}));
  EXPECT_EQ(notes[2].action, TVC_BYMOUSE);
  EXPECT_EQ(notes[2].newItem, b);
  EXPECT_EQ(tree.GetSelectedItem(), b);
  // A non-zero answer to NM_CLICK keeps the selection; a veto of the change too.
  notes.clear();
  answers[NM_CLICK] = 1;
  Click(LabelCentre(a));
  EXPECT_EQ(tree.GetSelectedItem(), b);
  // NM_CLICK must be answered with 0 again, or the click would stop there and never reach the veto
  // in TVN_SELCHANGING.
  answers.clear();
  answers[TVN_SELCHANGING] = 1;
  Click(LabelCentre(a));
  EXPECT_EQ(tree.GetSelectedItem(), b);
}

TEST_F(TreeTest, ButtonClickTogglesWithNotifications) {
  Fill();
  CRect row;
  tree.GetItemRect(a, &row, FALSE);
  // The +/- box sits in the middle of the first indent (lines at root).
  Click(CPoint(tree.GetIndent() / 2, row.CenterPoint().y));
  // A click on the box sends neither NM_CLICK nor a selection change, only the expand pair.
  EXPECT_EQ(Codes(), (std::vector<UINT>{TVN_ITEMEXPANDING, TVN_ITEMEXPANDED}));
  EXPECT_EQ(notes[0].action, TVE_EXPAND);
  EXPECT_EQ(tree.GetItemState(a, TVIS_EXPANDED), TVIS_EXPANDED);
  answers[TVN_ITEMEXPANDING] = 1;  // vetoed
  // A is open now, so this click would close it if the veto were ignored.
  Click(CPoint(tree.GetIndent() / 2, row.CenterPoint().y));
  EXPECT_EQ(tree.GetItemState(a, TVIS_EXPANDED), TVIS_EXPANDED);
}

TEST_F(TreeTest, DoubleClickTogglesUnlessTheParentAnswers) {
  Fill();
  Click(LabelCentre(a), true);
  std::vector<UINT> codes = Codes();
  ASSERT_FALSE(codes.empty());
  // The code is searched for, not compared as a whole list, because a double click also brings the
  // notifications of its single clicks.
  EXPECT_NE(std::find(codes.begin(), codes.end(), NM_DBLCLK), codes.end());
  EXPECT_EQ(tree.GetItemState(a, TVIS_EXPANDED), TVIS_EXPANDED);
  answers[NM_DBLCLK] = 1;
  // A is already open, so an ignored answer would show as a collapse.
  Click(LabelCentre(a), true);
  EXPECT_EQ(tree.GetItemState(a, TVIS_EXPANDED), TVIS_EXPANDED);
}

TEST_F(TreeTest, RightClickAndReturn) {
  Fill();
  Click(LabelCentre(b), false, Qt::RightButton);
  // The exact list also shows that a right click leaves the selection alone.
  EXPECT_EQ(Codes(), (std::vector<UINT>{NM_RCLICK}));
  EXPECT_EQ(contextMenus, 1);
  // A non-zero answer suppresses WM_CONTEXTMENU, so the count stays at 1 after the second click.
  answers[NM_RCLICK] = 1;
  Click(LabelCentre(b), false, Qt::RightButton);
  EXPECT_EQ(contextMenus, 1);
  notes.clear();
  tree.SetFocus();
  QTest::keyClick(tree.GetWidget(), Qt::Key_Return);
  Pump();
  EXPECT_EQ(Codes(), (std::vector<UINT>{TVN_KEYDOWN, NM_RETURN}));
  notes.clear();
  // A is collapsed, so the next row down is B and not a1.
  tree.SelectItem(a);
  QTest::keyClick(tree.GetWidget(), Qt::Key_Down);
  Pump();
  EXPECT_EQ(tree.GetSelectedItem(), b);
  QTest::keyClick(tree.GetWidget(), Qt::Key_Right);  // opens B
  QTest::keyClick(tree.GetWidget(), Qt::Key_Right);  // to its child
  Pump();
  EXPECT_EQ(tree.GetSelectedItem(), b1);
  QTest::keyClick(tree.GetWidget(), Qt::Key_Left);  // back to the parent
  Pump();
  EXPECT_EQ(tree.GetSelectedItem(), b);
}

TEST_F(TreeTest, LabelEditingAsksAndTellsTheParent) {
  Fill();
  answers[TVN_BEGINLABELEDIT] = 1;
  // A non-zero answer to TVN_BEGINLABELEDIT refuses the edit, and the caller gets null instead of
  // a control.
  EXPECT_EQ(tree.EditLabel(b), nullptr);
  answers.clear();
  CEdit* edit = tree.EditLabel(b);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(tree.GetEditControl(), edit);
  EXPECT_EQ(std::string(edit->GetWindowText()), "B");
  edit->SetWindowText("renamed");
  // The parent keeps the old label (it waits for a server, say).
  EXPECT_FALSE(tree.EndEditLabelNow(FALSE));
  EXPECT_EQ(std::string(tree.GetItemText(b)), "B");
  EXPECT_EQ(tree.GetEditControl(), nullptr);
  // The parent takes the text.
  answers[TVN_ENDLABELEDIT] = 1;
  edit = tree.EditLabel(b);
  ASSERT_NE(edit, nullptr);
  edit->SetWindowText("B2");
  EXPECT_TRUE(tree.EndEditLabelNow(FALSE));
  EXPECT_EQ(std::string(tree.GetItemText(b)), "B2");
  // Esc cancels: the parent hears a null text and the label stays.
  edit = tree.EditLabel(b);
  ASSERT_NE(edit, nullptr);
  edit->SetWindowText("never");
  // Cleared after EditLabel, whose opening notification also records a text; only the one that
  // ends the edit should remain.
  editTexts.clear();
  edit->SetFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  Pump();
  EXPECT_EQ(tree.GetEditControl(), nullptr);
  EXPECT_EQ(editTexts, (std::vector<std::string>{"(null)"}));
  // TVN_ENDLABELEDIT is still answered with 1 here, yet a cancel carries no text to take, so the
  // label is unchanged.
  EXPECT_EQ(std::string(tree.GetItemText(b)), "B2");
  // Enter ends it with the text.
  edit = tree.EditLabel(b);
  ASSERT_NE(edit, nullptr);
  edit->SetWindowText("B3");
  edit->SetFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  Pump();
  EXPECT_EQ(tree.GetEditControl(), nullptr);
  EXPECT_EQ(std::string(tree.GetItemText(b)), "B3");
}

TEST_F(TreeTest, ClickOnTheSelectedLabelStartsEditingAfterTheDoubleClickTime) {
  Fill();
  tree.SelectItem(b);
  Click(LabelCentre(b));
  // Editing must not open at once, because a second click could still turn this one into a double
  // click.
  EXPECT_EQ(tree.GetEditControl(), nullptr);
  Advance(600);
  ASSERT_NE(tree.GetEditControl(), nullptr);
  tree.EndEditLabelNow(TRUE);
}

TEST_F(TreeTest, DragStartsBeyondTheDragDistanceAndTheDropHighlightShows) {
  Fill();
  tree.Expand(a, TVE_EXPAND);
  Pump();
  CPoint from = LabelCentre(a1);
  QTest::mouseMove(tree.GetWidget(), QPoint(from.x, from.y));
  QTest::mousePress(tree.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(from.x, from.y));
  // Two pixels across and one down stay within the drag distance; the 15 pixels down in the next
  // move exceed it.
  QTest::mouseMove(tree.GetWidget(), QPoint(from.x + 2, from.y + 1));
  Pump();
  EXPECT_TRUE(Codes().empty());
  QTest::mouseMove(tree.GetWidget(), QPoint(from.x + 3, from.y + 15));
  Pump();
  ASSERT_EQ(Codes(), (std::vector<UINT>{TVN_BEGINDRAG}));
  EXPECT_EQ(notes[0].newItem, a1);
  EXPECT_EQ(notes[0].param, 101);
  // The reported point is where the button went down, not where the pointer was when the distance
  // was exceeded.
  EXPECT_EQ(notes[0].drag.x, from.x);
  EXPECT_EQ(notes[0].drag.y, from.y);
  QTest::mouseRelease(tree.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(from.x + 3, from.y + 15));
  Pump();
  // No click after a drag.
  EXPECT_EQ(Codes(), (std::vector<UINT>{TVN_BEGINDRAG}));

  // The drag picture: the item's label (no image list here) as one image.
  std::unique_ptr<CImageList> picture(tree.CreateDragImage(a1));
  // The caller owns the returned list, hence the unique_ptr.
  ASSERT_NE(picture, nullptr);
  int cx = 0, cy = 0;
  picture->GetIconSize(&cx, &cy);
  CRect label;
  tree.GetItemRect(a1, &label, TRUE);
  EXPECT_EQ(cx, label.Width());
  EXPECT_EQ(cy, kHeight);
  EXPECT_EQ(tree.CreateDragImage(nullptr), nullptr);
  ASSERT_TRUE(picture->BeginDrag(0, CPoint(4, 5)));
  ASSERT_TRUE(CImageList::DragEnter(&tree, CPoint(50, 60)));
  ASSERT_TRUE(CImageList::DragMove(CPoint(70, 80)));
  POINT at{}, hot{};
  ASSERT_NE(CImageList::GetDragImage(&at, &hot), nullptr);
  CRect wr;
  tree.GetWindowRect(&wr);
  // DragMove takes a point relative to the tree's window, while GetDragImage reports screen
  // coordinates, so the window origin is added.
  EXPECT_EQ(at.x, wr.left + 70);
  EXPECT_EQ(at.y, wr.top + 80);
  EXPECT_EQ(hot.x, 4);
  CImageList::DragLeave(&tree);
  CImageList::EndDrag();
  EXPECT_EQ(CImageList::GetDragImage(nullptr, nullptr), nullptr);

  // The drop highlight paints the label in the highlight colour, whether or not it is selected.
  EXPECT_TRUE(tree.SelectDropTarget(b));
  EXPECT_EQ(tree.GetDropHilightItem(), b);
  EXPECT_EQ(tree.GetItemState(b, TVIS_DROPHILITED), TVIS_DROPHILITED);
  QImage img = RenderToImage(&tree);
  CPoint c = LabelCentre(b);
  tree.GetItemRect(b, &label, TRUE);
  COLORREF hl = GetSysColor(COLOR_HIGHLIGHT);
  // One pixel inside the corner keeps clear of the text. COLORREF and QRgb order red and blue
  // differently, so the colour is rebuilt by component, and the mask drops alpha.
  EXPECT_EQ(img.pixel(label.left + 1, label.top + 1) & 0xFFFFFF, qRgb(GetRValue(hl), GetGValue(hl), GetBValue(hl)) & 0xFFFFFF);
  (void)c;
  tree.SelectDropTarget(nullptr);
  EXPECT_EQ(tree.GetDropHilightItem(), nullptr);
}

TEST_F(TreeTest, PaintsBackgroundImagesAndRows) {
  CImageList images;
  ASSERT_TRUE(images.Create(10, 12, ILC_COLOR32 | ILC_MASK, 2, 0));
  CClientDC screen(&tree);
  CBitmap strip;
  strip.CreateCompatibleBitmap(&screen, 20, 12);
  {
    CDC mem;
    mem.CreateCompatibleDC(&screen);
    CBitmap* old = mem.SelectObject(&strip);
    CRect left(0, 0, 10, 12), right(10, 0, 20, 12);
    mem.FillSolidRect(&left, RGB(255, 0, 0));
    mem.FillSolidRect(&right, RGB(0, 0, 255));
    // The strip must be selected out of the memory DC before the image list reads it.
    mem.SelectObject(old);
  }
  // The mask colour occurs nowhere in the strip, so both images stay fully opaque. The result is
  // the index of the first image added.
  ASSERT_EQ(images.Add(&strip, RGB(1, 2, 3)), 0);
  // Without buttons and root lines the roots lose their indent, which puts their images at x = 0.
  tree.ModifyStyle(TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT, 0);
  tree.SetImageList(&images, TVSIL_NORMAL);
  EXPECT_EQ(tree.GetImageList(TVSIL_NORMAL), &images);
  // The previous colour is returned, CLR_NONE as none was set. In COLORREF order 0xECC4A5 is red
  // A5, green C4, blue EC, as the pixel checks below expect.
  EXPECT_EQ(tree.SetBkColor(0xECC4A5), CLR_NONE);
  EXPECT_EQ(tree.GetBkColor(), 0xECC4A5u);
  tree.SetItemHeight(28);
  EXPECT_EQ(tree.GetItemHeight(), 28);
  tree.SetItemHeight(27);
  EXPECT_EQ(tree.GetItemHeight(), 26);  // even
  tree.SetItemHeight(28);
  // Image 0 is shown normally and image 1 when selected. The group is not selected, so it must
  // paint red.
  HTREEITEM g = tree.InsertItem("group", 0, 1);
  HTREEITEM m = tree.InsertItem("member", 1, 1, g);
  tree.Expand(g, TVE_EXPAND);
  Pump();
  QImage img = RenderToImage(&tree);
  EXPECT_EQ(img.pixel(190, 150) & 0xFFFFFF, qRgb(0xA5, 0xC4, 0xEC) & 0xFFFFFF);
  // Roots' images start at the left edge, a child's one indent further; centred in the row.
  EXPECT_EQ(img.pixel(2, 14) & 0xFFFFFF, qRgb(255, 0, 0) & 0xFFFFFF);
  EXPECT_EQ(img.pixel(tree.GetIndent() + 2, 28 + 14) & 0xFFFFFF, qRgb(0, 0, 255) & 0xFFFFFF);
  // The same row left of the child's image shows plain background, which proves the indent. A 12
  // pixel image centred in a 28 pixel row covers y 8 to 19, so y = 14 within a row hits it.
  EXPECT_EQ(img.pixel(2, 28 + 14) & 0xFFFFFF, qRgb(0xA5, 0xC4, 0xEC) & 0xFFFFFF);
  (void)m;
  // The tree keeps a pointer to the local list, so it is detached before the list goes out of
  // scope.
  tree.SetImageList(nullptr, TVSIL_NORMAL);
}

TEST_F(TreeTest, ManyRowsScrollAndEnsureVisible) {
  std::vector<HTREEITEM> items;
  // Thirty rows need 600 pixels against a height of 160, which forces the scroll bar.
  for (int i = 0; i < 30; ++i) items.push_back(tree.InsertItem(("row " + std::to_string(i)).c_str()));
  Pump();
  EXPECT_TRUE(tree.GetStyle() & WS_VSCROLL);
  EXPECT_EQ(tree.GetFirstVisibleItem(), items[0]);
  tree.EnsureVisible(items[29]);
  CRect r;
  ASSERT_TRUE(tree.GetItemRect(items[29], &r, FALSE));
  CRect client;
  tree.GetClientRect(&client);
  EXPECT_LE(r.bottom, client.bottom);
  EXPECT_GE(r.top, 0);
  EXPECT_NE(tree.GetFirstVisibleItem(), items[0]);
  tree.DeleteAllItems();
  Pump();
  // The style bit follows the content: with no rows left the scroll bar goes away again.
  EXPECT_FALSE(tree.GetStyle() & WS_VSCROLL);
}

TEST_F(TreeTest, ParentDestroyingTheTreeWhileHearingOfADeleteIsSafe) {
  Fill();
  onNotify = [this](NMHDR* hdr) {
    // The window is destroyed from inside DeleteAllItems, while that call is still walking the
    // items. After each notification the tree therefore has to cope with being gone.
    if (hdr->code == TVN_DELETEITEM) tree.DestroyWindow();
  };
  tree.DeleteAllItems();
  EXPECT_FALSE(IsWindow(tree.m_hWnd));
  // Lets events still queued for the destroyed window run inside the test, so that a late access
  // fails here.
  Pump();
}

}  // namespace
