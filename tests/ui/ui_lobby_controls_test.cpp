// The controls lobby's dialogs add to the window layer: the rich edit (selection, colour runs,
// hidden selection, character limit, plain text only, line scroll), the IP address control and the
// check list box.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <malloc.h>

#include <gtest/gtest.h>

#include "ui.h"
#include "ui_test_env.h"

using uitest::CSpyWnd;
using uitest::Pump;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // the sanitizers' allocators answer no heap statistics
#else
constexpr bool kSanitized = false;
#endif

// The bytes the heap holds for the program (small blocks and mapped ones).
size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

QTextEdit* EditorOf(CWnd& w) { return w.GetWidget()->findChild<QTextEdit*>(); }

// Types text of any script, one key event per character (QTest's key clicks take ASCII only).
void TypeText(QWidget* target, const QString& text) {
  for (QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(target, &release);
  }
}

// The colour and effects of the character at pos.
CHARFORMAT FormatAt(CRichEditCtrl& edit, long pos) {
  edit.SetSel(pos, pos + 1);
  CHARFORMAT cf;
  edit.GetSelectionCharFormat(cf);
  return cf;
}

class RichEditTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(parent.CreateTop(CRect(0, 0, 300, 200)));
    ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL, CRect(5, 5, 295, 195), &parent, 40));
    Pump();
  }
  // Appends text at the end in a colour, as a history does.
  void Append(const char* text, COLORREF colour) {
    long start = 0, end = 0, after = 0;
    edit.SetSel(0, -1);
    edit.GetSel(start, end);
    edit.SetSel(end, end);
    edit.ReplaceSel(text);
    edit.GetSel(start, after);
    edit.SetSel(end, after);
    CHARFORMAT cf;
    cf.dwMask = CFM_COLOR | CFM_BOLD | CFM_UNDERLINE;
    cf.crTextColor = colour;
    edit.SetSelectionCharFormat(cf);
    edit.HideSelection(TRUE);
  }
  CSpyWnd parent;
  CRichEditCtrl edit;
};

TEST_F(RichEditTest, ColourRunsFollowTheSelectionAndLineBreaksReadBackAsCrLf) {
  Append("你说：", RGB(255, 0, 0));
  Append("hello\r\n", RGB(0, 0, 255));
  Append("bob说：", RGB(255, 0, 0));
  EXPECT_STREQ(edit.GetWindowText(), "你说：hello\r\nbob说：");
  EXPECT_EQ(edit.GetLineCount(), 2);
  struct { long pos; COLORREF colour; } cases[] = {{0, RGB(255, 0, 0)}, {2, RGB(255, 0, 0)}, {3, RGB(0, 0, 255)},
                                                  {7, RGB(0, 0, 255)}, {9, RGB(255, 0, 0)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pos);
    CHARFORMAT cf = FormatAt(edit, c.pos);
    EXPECT_EQ(cf.dwEffects & (CFE_AUTOCOLOR | CFE_BOLD | CFE_UNDERLINE), 0u);
    EXPECT_EQ(cf.crTextColor, c.colour);
  }
}

TEST_F(RichEditTest, AFormatReadOverARangeKeepsOnlyWhatTheWholeRangeShares) {
  Append("red", RGB(255, 0, 0));
  Append("blue", RGB(0, 0, 255));
  struct { long start, end; bool colour; COLORREF expected; } cases[] = {
      {0, 3, true, RGB(255, 0, 0)}, {3, 7, true, RGB(0, 0, 255)}, {2, 4, false, 0}, {0, 7, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    edit.SetSel(c.start, c.end);
    CHARFORMAT cf;
    const DWORD mask = edit.GetSelectionCharFormat(cf);
    EXPECT_EQ((mask & CFM_COLOR) != 0, c.colour);
    EXPECT_TRUE(mask & CFM_BOLD) << "no run is bold";
    if (c.colour) {
      EXPECT_EQ(cf.crTextColor, c.expected);
    }
  }
}

TEST_F(RichEditTest, AHiddenSelectionIsKeptForTheMessagesButNotShown) {
  edit.SetWindowText("abcdef");
  edit.SetSel(1, 4);
  EXPECT_TRUE(EditorOf(edit)->textCursor().hasSelection());
  edit.HideSelection(TRUE);
  EXPECT_FALSE(EditorOf(edit)->textCursor().hasSelection());
  long start = 0, end = 0;
  edit.GetSel(start, end);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(end, 4);
  // A format set now still applies to the kept selection.
  CHARFORMAT cf;
  cf.dwMask = CFM_COLOR;
  cf.crTextColor = RGB(0, 128, 0);
  edit.SetSelectionCharFormat(cf);
  EXPECT_EQ(FormatAt(edit, 1).crTextColor, RGB(0, 128, 0));
  EXPECT_TRUE(FormatAt(edit, 4).dwEffects & CFE_AUTOCOLOR);
}

TEST_F(RichEditTest, TheLimitCountsCharactersNotBytes) {
  edit.LimitText(5);
  TypeText(EditorOf(edit), QStringLiteral("你好世界啊多"));
  Pump();
  EXPECT_STREQ(edit.GetWindowText(), "你好世界啊");  // 15 bytes, 5 characters
  edit.SetSel(0, -1);
  edit.ReplaceSel("abcdefgh");
  EXPECT_STREQ(edit.GetWindowText(), "abcde");
  EXPECT_EQ(parent.Count(WM_COMMAND) > 0, true);
}

TEST_F(RichEditTest, TypedAndSetTextIsPlainTextNeverMarkup) {
  edit.SetWindowText("<b>x</b>");
  EXPECT_STREQ(edit.GetWindowText(), "<b>x</b>");
  edit.SetWindowText("");
  QTest::keyClicks(EditorOf(edit), QStringLiteral("<i>y</i>"));
  EXPECT_STREQ(edit.GetWindowText(), "<i>y</i>");
  EXPECT_FALSE(FormatAt(edit, 3).dwEffects & CFE_ITALIC);
}

TEST_F(RichEditTest, LineScrollMovesTheFirstVisibleLine) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "line " + std::to_string(i) + "\r\n";
  edit.SetWindowText(text.c_str());
  Pump();
  EditorOf(edit)->verticalScrollBar()->setValue(0);
  ASSERT_EQ(edit.GetFirstVisibleLine(), 0);
  edit.LineScroll(1);
  EXPECT_EQ(edit.GetFirstVisibleLine(), 1);
  edit.LineScroll(3);
  EXPECT_EQ(edit.GetFirstVisibleLine(), 4);
}

// Lengths count a line break as one character (two with GTL_USECRLF); a line runs to its line
// break, so the break's index is its line's.
TEST_F(RichEditTest, LengthAndLinesCountALineBreakAsOneCharacter) {
  edit.SetWindowText("ab\r\n你好\r\nxyz");
  EXPECT_EQ(edit.GetTextLengthEx(), 9);
  EXPECT_EQ(edit.GetTextLengthEx(GTL_USECRLF), 11);
  struct {
    long index;
    long line;
  } fromChar[] = {{0, 0}, {2, 0}, {3, 1}, {5, 1}, {6, 2}, {9, 2}, {500, 2}};
  for (const auto& c : fromChar) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(edit.LineFromChar(c.index), c.line);
  }
  struct {
    int line;
    int index;
  } starts[] = {{0, 0}, {1, 3}, {2, 6}, {3, -1}};
  for (const auto& c : starts) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(edit.LineIndex(c.line), c.index);
  }
  edit.SetSel(4, 4);
  EXPECT_EQ(edit.LineIndex(), 3) << "the caret's line";
}

// A read-only history appended to line by line as the chat pane does (caret to the end, insert,
// select the line, colour it, hide the selection) keeps no undo steps and no shaped glyphs of its
// lines: a line of 55 characters costs about its text and its layout, about a kilobyte, where
// undo steps and the glyphs kept for every line once cost 3.7 KB. The view still ends at the
// newest line.
TEST_F(RichEditTest, AReadOnlyHistoryKeepsNoUndoStepsOrGlyphsForItsLines) {
  if (kSanitized) GTEST_SKIP() << "no heap statistics under the sanitizers";
  constexpr int kLines = 3000;
  edit.SetReadOnly(TRUE);
  Append("张三说:", RGB(0x60, 0x36, 0x22));
  Append(" the first line\r\n", RGB(0, 0x80, 0));
  Pump();
  // The spy parent's log of notifications is emptied at each line, so that it does not count.
  parent.Clear();
  const size_t before = HeapInUse();
  for (int i = 0; i < kLines; ++i) {
    Append("张三说:", RGB(0x60, 0x36, 0x22));
    Append((" line " + std::to_string(100000 + i) + " of a member who chats without end\r\n").c_str(), RGB(0, 0x80, 0));
    parent.Clear();
  }
  Pump();
  const long perLine = (static_cast<long>(HeapInUse()) - static_cast<long>(before)) / kLines;
  std::cerr << "a history line costs " << perLine << " bytes\n";
  EXPECT_LE(perLine, 1500);
  EXPECT_EQ(EditorOf(edit)->document()->availableUndoSteps(), 0);
  // The newest line is the one above the empty line after the last line break, at the view's bottom.
  QTextEdit* editor = EditorOf(edit);
  const int bottom = editor->cursorForPosition(QPoint(4, editor->viewport()->height() - 6)).blockNumber();
  EXPECT_GE(bottom, edit.GetLineCount() - 2) << "the view shows line " << bottom << " of " << edit.GetLineCount();
}

// While WM_SETREDRAW holds drawing, lines appended go into the text with their colours and
// selection at once, but are laid out (the view's height grows, the caret shows and is scrolled
// into view) only when drawing resumes.
TEST_F(RichEditTest, LinesAddedWhileDrawingIsHeldAreLaidOutWhenItResumes) {
  edit.SetReadOnly(TRUE);
  for (int i = 0; i < 40; ++i) Append("earlier line\r\n", RGB(0, 0, 0x80));
  Pump();
  QTextEdit* editor = EditorOf(edit);
  QScrollBar* bar = editor->verticalScrollBar();
  const int heightBefore = bar->maximum();
  ASSERT_GT(heightBefore, 0);
  edit.SendMessage(WM_SETREDRAW, FALSE);
  for (int i = 0; i < 5; ++i) {
    Append("你说:", RGB(0x60, 0x36, 0x22));
    Append(" held\r\n", RGB(0, 0x80, 0));
  }
  const long start = static_cast<long>(QString::fromUtf8("earlier line\n").size()) * 40;
  const std::string text = edit.GetWindowText().GetString();
  const std::string last = "你说: held\r\n";
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
  EXPECT_EQ(FormatAt(edit, start + 4).crTextColor, RGB(0, 0x80, 0));
  edit.SetSel(start + 3, start + 9);
  edit.HideSelection(TRUE);
  long selStart = 0, selEnd = 0;
  edit.GetSel(selStart, selEnd);
  EXPECT_EQ(selStart, start + 3);
  EXPECT_EQ(selEnd, start + 9);
  EXPECT_EQ(bar->maximum(), heightBefore) << "laid out while drawing is held";
  edit.SendMessage(WM_SETREDRAW, TRUE);
  EXPECT_GT(bar->maximum(), heightBefore);
  EXPECT_EQ(editor->textCursor().position(), start + 9) << "the caret of the selection set while held";
  EXPECT_FALSE(editor->textCursor().hasSelection()) << "the selection is hidden";
  EXPECT_EQ(editor->cursorForPosition(editor->cursorRect().center()).position(), start + 9)
      << "the caret is in view";
}

TEST_F(RichEditTest, ReadOnlyRefusesTypingButTakesReplaceSel) {
  edit.SetReadOnly(TRUE);
  EXPECT_TRUE(edit.GetStyle() & ES_READONLY);
  QTest::keyClicks(EditorOf(edit), QStringLiteral("typed"));
  EXPECT_STREQ(edit.GetWindowText(), "");
  edit.ReplaceSel("shown");
  EXPECT_STREQ(edit.GetWindowText(), "shown");
}

class IPAddressTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(parent.CreateTop(CRect(0, 0, 300, 100)));
    ASSERT_TRUE(ip.Create(WS_CHILD | WS_VISIBLE, CRect(5, 5, 205, 27), &parent, 41));
    Pump();
  }
  QList<QLineEdit*> Fields() { return ip.GetWidget()->findChildren<QLineEdit*>(); }
  CSpyWnd parent;
  CIPAddressCtrl ip;
};

TEST_F(IPAddressTest, SetAndGetKeepTheFirstFieldInTheHighByte) {
  ip.SetAddress(192, 168, 1, 20);
  DWORD a = 0;
  EXPECT_EQ(ip.GetAddress(a), 4);
  EXPECT_EQ(a, 0xC0A80114u);
  EXPECT_FALSE(ip.IsBlank());
  ip.ClearAddress();
  EXPECT_TRUE(ip.IsBlank());
  EXPECT_EQ(ip.GetAddress(a), 0);
  EXPECT_EQ(a, 0u);
}

TEST_F(IPAddressTest, TypedAddresses) {
  struct Case {
    const char* typed;
    int filled;
    DWORD address;
  } cases[] = {
      {"10.0.0.1", 4, MAKEIPADDRESS(10, 0, 0, 1)},
      {"127001", 2, MAKEIPADDRESS(127, 1, 0, 0)},        // the third digit moves on
      {"300.2.3.999", 4, MAKEIPADDRESS(255, 2, 3, 255)},  // above 255 becomes 255
      {"1..2", 2, MAKEIPADDRESS(1, 2, 0, 0)},             // "." in an empty field stays there
      {"a.b", 0, 0},                                      // digits only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ip.ClearAddress();
    auto fields = Fields();
    ASSERT_EQ(fields.size(), 4);
    fields[0]->setFocus();
    for (QChar ch : QString::fromUtf8(c.typed)) {
      QWidget* target = fields[0];
      for (QLineEdit* f : fields)
        if (f->hasFocus()) target = f;
      QTest::keyClicks(target, QString(ch));
    }
    DWORD a = 0xFFFFFFFF;
    EXPECT_EQ(ip.GetAddress(a), c.filled);
    EXPECT_EQ(a, c.address);
  }
}

class CheckListTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(parent.CreateTop(CRect(0, 0, 300, 200)));
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LBS_NOTIFY, CRect(0, 0, 200, 150), &parent, 42));
    list.SetItemHeight(0, 20);
    DWORD_PTR data = 100;
    for (const char* name : {"alice", "bob", "carol"}) {
      int at = list.AddString(name);
      list.SetItemData(at, data++);
    }
    Pump();
  }
  std::vector<int> Checks() {
    std::vector<int> v;
    for (int i = 0; i < list.GetCount(); ++i) v.push_back(list.GetCheck(i));
    return v;
  }
  int CheckChanges() {
    int n = 0;
    for (const auto& l : parent.log)
      if (l.message == WM_COMMAND && HIWORD(l.wParam) == CLBN_CHKCHANGE && LOWORD(l.wParam) == 42) ++n;
    return n;
  }
  CSpyWnd parent;
  CCheckListBox list;
};

TEST_F(CheckListTest, ChecksFollowInsertsAndDeletesAndItemDataStaysTheCallers) {
  EXPECT_EQ(Checks(), (std::vector<int>{0, 0, 0}));
  list.SetCheck(1, 1);
  list.InsertString(0, "zed");
  EXPECT_EQ(Checks(), (std::vector<int>{0, 0, 1, 0}));
  list.DeleteString(1);
  EXPECT_EQ(Checks(), (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(list.GetItemData(1), 101u);  // bob's
  EXPECT_EQ(list.GetCheck(3), -1);
  CRect row;
  list.GetItemRect(1, &row);
  EXPECT_EQ(row.Height(), 20);
  list.ResetContent();
  EXPECT_EQ(list.GetCheck(0), -1);
}

TEST_F(CheckListTest, AClickOnTheBoxTogglesAndTellsTheParentAClickOnTheTextOnlySelects) {
  QTest::mouseClick(list.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(8, 30));  // row 1's box
  Pump();
  EXPECT_EQ(Checks(), (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(CheckChanges(), 1);
  QTest::mouseClick(list.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 50));  // row 2's text
  Pump();
  EXPECT_EQ(Checks(), (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(list.GetCurSel(), 2);
  list.SendMessage(WM_KEYDOWN, VK_SPACE);
  EXPECT_EQ(Checks(), (std::vector<int>{0, 1, 1}));
  EXPECT_EQ(CheckChanges(), 2);
}

TEST_F(CheckListTest, ACheckedRowShowsATick) {
  list.SetCheck(0, 1);
  Pump();
  QImage img = RenderToImage(&list);
  auto darkIn = [&](int row) {
    int dark = 0;
    for (int y = row * 20; y < row * 20 + 20; ++y)
      for (int x = 0; x < CCheckListBox::kCheckColumn; ++x)
        if (qGray(img.pixel(x, y)) < 60) ++dark;
    return dark;
  };
  EXPECT_GT(darkIn(0), 5);
  EXPECT_EQ(darkIn(1), 0);
}

}  // namespace
