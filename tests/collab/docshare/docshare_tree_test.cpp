// The document-share tree: server results through the dispatcher, the requests its menu, label
// editing and drag and drop send (as bytes at the fake conference server), moves, the menu's
// graying, and opening documents.
#include <QTest>

#include "command_codes.h"
#include "docshare_fixture.h"
#include "docshare_resources.h"
#include "text_cp936.h"
#include "ui_test_support.h"
#include "wire_text.h"

using namespace docsharetest;

namespace {

// Tests feed the tree from two sides: Created and Route push server messages through the
// dispatcher, and menu commands, keys and the mouse make the tree send requests, which Sent reads
// back at the fake server. The tree changes on a server result and not on the request itself, so a
// test that checks a request still sees the old outline. Fill lays the usual starting tree and
// Node finds its nodes by id and list. The opened-document counter is static, so the fixture sets
// it again before each test.
CWinApp g_app("confdesk");

// Record lengths count CP936 bytes, not UTF-8 ones: "资料" is 4 bytes here and 6 in the source. A
// failed conversion is reported as a test failure, but the caller still gets whatever was
// converted.
std::string Gbk(const std::string& utf8) {
  std::string out;
  EXPECT_TRUE(Utf8ToCp936(utf8, out));
  return out;
}

class DocShareTreeTest : public DocShareFixture {
 protected:
  // Web: 10 "资料" { 11 "a.txt" doc, 12 "子类" { 13 "b" doc } }, 20 "其他"; whiteboard: 30 "白板类" { 31 "图" }.
  void Fill() {
    // Parents go in before their children, because a record whose parent is not in the tree is
    // dropped. Node type 1 is a folder and 2 a document; parent 0xFFFFFFFF puts the item at the
    // top level of its list.
    Created(ItemRecord(10, 0, 1, 0xFFFFFFFF, 1, Gbk("资料")));
    Created(ItemRecord(11, 0, 2, 10, 1, "a.txt", "/web/a", "http://h/a.htm"));
    Created(ItemRecord(12, 0, 1, 10, 1, Gbk("子类")));
    Created(ItemRecord(13, 0, 2, 12, 1, "b", "/web/b", "http://h/b.htm"));
    Created(ItemRecord(20, 0, 1, 0xFFFFFFFF, 1, Gbk("其他")));
    Created(ItemRecord(30, 1, 1, 0xFFFFFFFF, 1, Gbk("白板类")));
    // In a whiteboard record the third string ends up in boardFolder, where a web record's goes to
    // url, and the three numbers are kept as value1 to value3.
    Created(ItemRecord(31, 1, 2, 30, 1, Gbk("图"), "1.1.1.1|2.2.2.2|", "WB7", 3, 800, 600));
    m_tree.OnListComplete();
    // A row has a rectangle only while its ancestors are expanded, and Command and the drag tests
    // click at the centre of such rectangles.
    m_tree.Expand(Node(10), TVE_EXPAND);
    m_tree.Expand(Node(12), TVE_EXPAND);
    m_tree.Expand(Node(30, 1), TVE_EXPAND);
    uitest::Pump();
  }
  // Right-clicks the node (null: empty space below the rows) and chooses the command.
  void Command(HTREEITEM node, UINT id) {
    // Without edit rights no menu appears. The right stays on after the command, so a test that
    // needs it off has to check that before its first Command.
    m_tree.EnableEdit(TRUE);
    // The control is 400 high with rows of 18. The two roots and the seven items of Fill end at 9
    // * 18 = 162, far above 390.
    CPoint at(200, 390);
    if (node) {
      CRect r;
      EXPECT_TRUE(m_tree.GetItemRect(node, &r, TRUE));
      at = r.CenterPoint();
    }
    // The driver lambda captures nothing, so the wanted id reaches it through this static member.
    s_choice = id;
    SetPopupMenuDriverForTest([](HMENU menu) {
      // The driver answers with a position among the real entries, not with a command id. With the
      // order open, new folder, new document, new link, cut, the cut command gives 4 however many
      // separators lie between.
      int visible = 0;  // separators do not count
      for (const MenuItemData& item : menu->items) {
        if (item.id == s_choice) return visible;
        if (!(item.flags & MF_SEPARATOR)) ++visible;
      }
      return -1;
    });
    m_tree.ShowContextMenu(at);
    // Taken out at once, so that a later menu does not choose s_choice again by itself.
    SetPopupMenuDriverForTest(nullptr);
    uitest::Pump();
  }
  static inline UINT s_choice = 0;
};

// ---- results ----------------------------------------------------------------------------------

TEST_F(DocShareTreeTest, ResultsBuildTheTreeAndKeepTheirData) {
  Fill();
  EXPECT_EQ(WebOutline(), "资料\n  a.txt\n  子类\n    b\n其他\n");
  EXPECT_EQ(BoardOutline(), "白板类\n  图\n");
  const DocShareItem* board = m_tree.GetShareItem(Node(31, 1));
  ASSERT_NE(board, nullptr);
  EXPECT_EQ(board->value1, 3);
  EXPECT_EQ(board->value2, 800u);
  EXPECT_EQ(board->value3, 600u);
  EXPECT_EQ(board->second, "1.1.1.1|2.2.2.2|");
  EXPECT_EQ(board->boardFolder, "WB7");
  const DocShareItem* web = m_tree.GetShareItem(Node(11));
  EXPECT_EQ(web->url, "http://h/a.htm");
  EXPECT_EQ(web->second, "/web/a");
  int image = -1, selected = -1;
  m_tree.GetItemImage(Node(10), image, selected);
  EXPECT_EQ(image, kShareImageFolder);
  EXPECT_EQ(selected, kShareImageFolderOpen);
  m_tree.GetItemImage(Node(11), image, selected);
  EXPECT_EQ(image, kShareImageDocument);
  EXPECT_STREQ(m_tree.GetItemText(m_tree.GetListRoot(kShareListWeb)), "Web共享文档");
  EXPECT_STREQ(m_tree.GetItemText(m_tree.GetListRoot(kShareListBoard)), "白板共享文档");
  EXPECT_EQ(m_tree.GetBkColor(), CDocShareTree::kBackground);
}

// Each fixed-size result is taken at exactly its size; one byte more or less is dropped.
TEST_F(DocShareTreeTest, FixedSizeResultsAreTakenOnlyAtTheirExactSize) {
  Fill();
  struct Case {
    const char* what;
    Msg message;
    std::string webAfter;
  };
  // 24 fixed bytes plus the 3 of "new" make 27; with the 4-byte message header the whole "created"
  // message is 31 bytes.
  const std::string record = ItemRecord(40, 0, 1, 0xFFFFFFFF, 1, "new");
  // The rename's length byte at 9 counts the closing NUL: "abc" gives 4, Raw brings the message to
  // 15 bytes and Size(16) adds the NUL. The move names the old parent at 12 and the new one at 16.
  const Case cases[] = {
      {"created", Msg(0x82F, 4).Raw(record), "资料\n  a.txt\n  子类\n    b\n其他\nnew\n"},
      {"deleted", Msg(0x831, 12).U32(4, 20), "资料\n  a.txt\n  子类\n    b\n"},
      {"renamed", Msg(0x833, 12).U32(4, 20).U8(9, 4).Raw("abc").Size(16), "资料\n  a.txt\n  子类\n    b\nabc\n"},
      {"moved", Msg(0x837, 20).U32(4, 11).U32(12, 10).U32(16, 20), "资料\n  子类\n    b\n其他\n  a.txt\n"},
  };
  const std::string before = WebOutline();
  for (const Case& c : cases) {
    // For the 31-byte "created" message this tries 30 and 32 bytes; growing pads with a zero. All
    // wrong sizes run first on one tree, which must stay as it was, so a single "before" serves
    // them all.
    for (int delta : {-1, 1}) {
      Msg wrong = c.message;
      wrong.Size(c.message.m_bytes.size() + delta);
      EXPECT_FALSE(Route(wrong)) << c.what << " " << delta;
      EXPECT_EQ(WebOutline(), before) << c.what << " " << delta;
    }
  }
  for (const Case& c : cases) {
    // Each good message needs the full starting tree: the "deleted" case removes item 20, which
    // the "renamed" case after it names. Refresh empties both roots and Fill builds them again.
    m_tree.Refresh();
    Fill();
    EXPECT_TRUE(Route(c.message)) << c.what;
    EXPECT_EQ(WebOutline(), c.webAfter) << c.what;
  }
  // Neither a dropped message nor a successful result shows a notice.
  EXPECT_TRUE(m_notices.texts.empty());
}

TEST_F(DocShareTreeTest, ListTakesWholeEntriesAndStatusFiveIsSilent) {
  // The entries follow the 4-byte header back to back with no count, so each one's end is found
  // from the string lengths it carries.
  Msg list(0x835, 4);
  list.Raw(ItemRecord(1, 0, 1, 0xFFFFFFFF, 1, "A")).Raw(ItemRecord(2, 0, 2, 1, 1, "d", "/p", "http://u"));
  const std::string cut = ItemRecord(3, 0, 1, 0xFFFFFFFF, 1, "C");
  // The record of "C" is 25 bytes and 24 are kept: its fixed part is complete and promises a
  // one-byte name that is not there. The two whole entries before it must still be taken.
  list.Raw(cut.substr(0, cut.size() - 1));  // the third entry lacks its last byte
  Route(list);
  EXPECT_EQ(WebOutline(), "A\n  d\n");
  EXPECT_TRUE(m_tree.GetItemState(m_tree.GetListRoot(kShareListWeb), TVIS_EXPANDED) & TVIS_EXPANDED);

  // With status 5 the record that comes along is ignored as well: "X" does not appear, and the
  // entries of the earlier list stay.
  Route(Msg(0x835, 4).U16(2, 5).Raw(ItemRecord(9, 0, 1, 0xFFFFFFFF, 1, "X")));
  EXPECT_TRUE(m_notices.texts.empty());
  Route(Msg(0x835, 4).U16(2, 1));
  EXPECT_EQ(m_notices.texts, std::vector<std::string>{"获取文档共享列表信息失败!"});
  EXPECT_EQ(WebOutline(), "A\n  d\n");
}

// The name in the notice comes from different places. A failed create takes it from the record, a
// failed delete or move looks it up in the tree by id, and a failed rename shows the name that was
// asked for, not the present one.
TEST_F(DocShareTreeTest, FailedResultsShowTheirNoticeWithTheRightName) {
  Fill();
  Created(ItemRecord(50, 0, 1, 0xFFFFFFFF, 1, Gbk("新类")), 3);
  Route(Msg(0x831, 12).U16(2, 1).U32(4, 11));
  // "new1" is 4 bytes, 5 with its NUL, so the exact size is 12 + 5 = 17. At another size the
  // message would be dropped and no notice shown.
  Route(Msg(0x833, 12).U16(2, 1).U32(4, 11).U8(9, 5).Raw("new1").Size(17));
  Route(Msg(0x837, 20).U16(2, 2).U32(4, 13).U32(12, 12).U32(16, 20));
  EXPECT_EQ(m_notices.texts, (std::vector<std::string>{
                                 "文档共享列表操作失败,服务器创建  新类 失败! ",
                                 "文档共享列表操作失败,服务器删除  a.txt 失败! ",
                                 "文档共享列表操作失败,服务器重命名  new1 失败! ",
                                 "移动文档项  b 操作失败! ",
                             }));
  EXPECT_EQ(m_notices.seconds, (std::vector<int>{5, 5, 5, 5}));
  EXPECT_EQ(WebOutline(), "资料\n  a.txt\n  子类\n    b\n其他\n");
}

TEST_F(DocShareTreeTest, ResultsNamingUnknownItemsOrParentsChangeNothing) {
  Fill();
  // Both outlines are joined, so an item that lands in the wrong list shows up too.
  const std::string before = WebOutline() + BoardOutline();
  Created(ItemRecord(60, 0, 2, 999, 1, "orphan"));
  Created(ItemRecord(61, 0, 2, 31, 1, "wrong list parent"));  // 31 is a whiteboard folder... of the other list
  Created(ItemRecord(62, 0, 1, 0xFFFFFFFF, 1, ""));           // no name
  Created(ItemRecord(63, 7, 1, 0xFFFFFFFF, 1, "no list"));
  Route(Msg(0x831, 12).U32(4, 999));
  Route(Msg(0x831, 12).U32(4, 31));  // a whiteboard id named with the web list
  Route(Msg(0x833, 12).U32(4, 999).U8(9, 2).Raw("x").Size(14));
  // The first move names an unknown item with good parents, the second a known item with an
  // unknown new parent. In the second, item 11 must not be taken from its old place before the new
  // parent is found.
  Route(Msg(0x837, 20).U32(4, 999).U32(12, 10).U32(16, 20));
  Route(Msg(0x837, 20).U32(4, 11).U32(12, 10).U32(16, 999));
  EXPECT_EQ(WebOutline() + BoardOutline(), before);
}

// Strings are cut at 1023 bytes (a rename's one-byte length keeps it far below 259) on a
// character boundary: a 1024-byte name of two-byte characters keeps 511 of them.
TEST_F(DocShareTreeTest, LongStringsAreCutOnACharacterBoundary) {
  std::string gbk;
  for (int i = 0; i < 512; ++i) gbk += Gbk("中");
  Msg m(0x82F, 4);
  // The long string has to be the third one: its length field has 16 bits, while the first two
  // strings have one byte each and could not state 1024.
  m.Raw(ItemRecord(70, 0, 2, 0xFFFFFFFF, 1, "n", "", gbk));
  // A string over the limit is shortened, and the message is still accepted.
  ASSERT_TRUE(Route(m));
  const DocShareItem* item = m_tree.GetShareItem(Node(70));
  ASSERT_NE(item, nullptr);
  // The tree keeps its strings as UTF-8, so the expected value is built from the same characters
  // and not from CP936 bytes.
  std::string expected;
  for (int i = 0; i < 511; ++i) expected += "中";
  EXPECT_EQ(item->url, expected);
}

TEST_F(DocShareTreeTest, NamesAreShownAsPlainText) {
  // Each part would show a different slip: "&" taken as a menu or label shortcut, the tags taken
  // as rich text, and "%s" taken as a format when the name is put into a notice.
  Created(ItemRecord(80, 0, 1, 0xFFFFFFFF, 1, "&Save <b>x</b> %s"));
  EXPECT_STREQ(m_tree.GetItemText(Node(80)), "&Save <b>x</b> %s");
  // A refused deletion is used because its notice carries the name as the tree holds it.
  Route(Msg(0x831, 12).U16(2, 1).U32(4, 80));
  ASSERT_EQ(m_notices.texts.size(), 1u);
  EXPECT_EQ(m_notices.texts[0], "文档共享列表操作失败,服务器删除  &Save <b>x</b> %s 失败! ");
}

// ---- moves ------------------------------------------------------------------------------------

TEST_F(DocShareTreeTest, MovesCarryTheWholeSubtreeAndRefuseTheirOwnSubtree) {
  Fill();
  // Kept to compare the address later: the move must hand over the existing item data, not make a
  // copy.
  const DocShareItem* doc = m_tree.GetShareItem(Node(11));
  m_tree.MoveItem(11, kShareListWeb, 10, 20);
  EXPECT_EQ(WebOutline(), "资料\n  子类\n    b\n其他\n  a.txt\n");
  // The node is looked up afresh, since the move may give it another handle.
  const DocShareItem* moved = m_tree.GetShareItem(Node(11));
  EXPECT_EQ(moved, doc) << "the same item data goes with the node";
  EXPECT_EQ(moved->parentId, 20u);
  EXPECT_EQ(moved->url, "http://h/a.htm");

  m_tree.MoveItem(10, kShareListWeb, 0xFFFFFFFF, 20);  // a folder keeps its children
  EXPECT_EQ(WebOutline(), "其他\n  a.txt\n  资料\n    子类\n      b\n");
  EXPECT_EQ(m_tree.GetShareItem(Node(13))->url, "http://h/b.htm");

  const std::string before = WebOutline();
  // Folder 12 lies inside 10. Carrying this out would hang the subtree under itself and cut it off
  // from the root, so both calls must leave the tree alone.
  m_tree.MoveItem(10, kShareListWeb, 20, 12);  // into its own child
  m_tree.MoveItem(10, kShareListWeb, 20, 10);  // under itself
  EXPECT_EQ(WebOutline(), before);

  m_tree.MoveItem(10, kShareListWeb, 20, 0xFFFFFFFF);  // back to the top level, last
  EXPECT_EQ(WebOutline(), "其他\n  a.txt\n资料\n  子类\n    b\n");
}

// ---- requests ---------------------------------------------------------------------------------

TEST_F(DocShareTreeTest, RefreshEmptiesBothRootsAndAsksForTheList) {
  Fill();
  m_tree.Refresh();
  EXPECT_EQ(WebOutline() + BoardOutline(), "");
  // Sent skips its own list requests by the top byte 0x6B of their id. The tree's request has
  // 0xFFFFFFFF there, so it is kept and counted.
  const auto sent = Sent({CMD_SHARE_LIST_REQUEST});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].size(), 12u);
  EXPECT_EQ(fakemcu::GetU32(sent[0], 4), 0xFFFFFFFFu);
  EXPECT_EQ(sent[0][8], 1);
}

TEST_F(DocShareTreeTest, NewFolderOnAnyFolderIsMadeAtTheTopLevelOfItsList) {
  Fill();
  // One click is on a nested web folder and one on a whiteboard folder: the clicked node decides
  // the list, but not the parent.
  Command(Node(12), ID_SHARE_NEW_FOLDER);
  Command(Node(30, 1), ID_SHARE_NEW_FOLDER);
  const auto sent = Sent({CMD_SHARE_CREATE});
  ASSERT_EQ(sent.size(), 2u);
  const std::string name = Gbk("新建类别");
  for (size_t i = 0; i < 2; ++i) {
    const auto& m = sent[i];
    EXPECT_EQ(m[2], i == 0 ? 0 : 1) << "list";
    EXPECT_EQ(m[3], kShareNodeFolder);
    EXPECT_EQ(fakemcu::GetU32(m, 4), 0xFFFFFFFFu) << "the top level, not inside the folder";
    EXPECT_EQ(m[8], 1) << "kind";
    // The length counts the closing NUL: the four characters are 8 bytes in CP936, so the byte at
    // 16 is 9.
    EXPECT_EQ(m[16], name.size() + 1);
    EXPECT_EQ(std::string(m.begin() + 24, m.begin() + 24 + name.size()), name);
  }
  EXPECT_EQ(fakemcu::GetU16(sent[1], 20), 0) << "the whiteboard list sends no third string";
}

TEST_F(DocShareTreeTest, NewLinkSendsAKindTwoDocumentNamedByItsAddress) {
  Fill();
  std::string asked;
  // Stands in for the address dialog; returning true is the user's OK.
  m_tree.SetAddressPrompt([&](CWnd*, std::string& address) {
    address = "http://example.org/x?a=1";
    asked = "yes";
    return true;
  });
  Command(Node(20), ID_SHARE_NEW_LINK);
  EXPECT_EQ(asked, "yes");
  const auto sent = Sent({CMD_SHARE_CREATE});
  ASSERT_EQ(sent.size(), 1u);
  const auto& m = sent[0];
  const std::string url = "http://example.org/x?a=1";
  EXPECT_EQ(m[2], 0);
  EXPECT_EQ(m[3], kShareNodeDocument);
  EXPECT_EQ(fakemcu::GetU32(m, 4), 20u);
  EXPECT_EQ(m[8], kShareKindLink);
  // The address is 24 bytes, 25 with its NUL, and is sent as both name and URL. The name starts at
  // 24, the lone NUL of the empty path is at 49 and the URL runs from 50, for 75 bytes in all.
  ASSERT_EQ(m[16], url.size() + 1);
  ASSERT_EQ(fakemcu::GetU16(m, 18), 1);  // empty, with its NUL
  ASSERT_EQ(fakemcu::GetU16(m, 20), url.size() + 1);
  EXPECT_EQ(std::string(m.begin() + 24, m.begin() + 24 + url.size()), url);
  // The URL is read from the end, leaving out its closing NUL, so the check also shows that
  // nothing follows it.
  EXPECT_EQ(std::string(m.end() - 1 - url.size(), m.end() - 1), url);
}

TEST_F(DocShareTreeTest, TooLongNamesAreRefusedBeforeSending) {
  Fill();
  m_tree.SetAddressPrompt([](CWnd*, std::string& address) {
    address = "http://h/" + std::string(250, 'a');  // 259 bytes
    return true;
  });
  Command(Node(20), ID_SHARE_NEW_LINK);
  m_tree.EnableEdit(TRUE);
  CEdit* edit = m_tree.EditLabel(Node(20));
  ASSERT_NE(edit, nullptr);
  std::string long_name;
  // The limit concerns the bytes that are sent: 128 characters become 256 bytes, 257 with the NUL,
  // which a one-byte length cannot state.
  for (int i = 0; i < 128; ++i) long_name += "名";  // 256 CP936 bytes
  edit->SetWindowText(long_name.c_str());
  // FALSE ends the edit by accepting the text, so the missing request comes from the length check
  // and not from a cancelled edit.
  m_tree.EndEditLabelNow(FALSE);
  EXPECT_TRUE(Sent({CMD_SHARE_CREATE, CMD_SHARE_RENAME}).empty());
}

TEST_F(DocShareTreeTest, DeleteRenameAndPasteSendTheirMessages) {
  Fill();
  Command(Node(11), ID_SHARE_DELETE);
  Command(m_tree.GetListRoot(kShareListWeb), ID_SHARE_DELETE);  // a root: nothing
  Command(Node(13), ID_SHARE_CUT);
  EXPECT_EQ(m_tree.GetCutItem(), Node(13));
  // The paste sends the move with the parent that 13 has now, 12, as the old one, and uses up the
  // cut. A second paste needs a new cut.
  Command(Node(20), ID_SHARE_PASTE);
  EXPECT_EQ(m_tree.GetCutItem(), nullptr);
  Command(Node(13), ID_SHARE_CUT);
  Command(Node(30, 1), 0);  // the menu grays "粘贴" here; the command itself is ignored and ends the cut
  EXPECT_EQ(m_tree.GetRightClickedItem(), Node(30, 1));
  // The command is called directly, past the grayed menu entry, and acts on the node last
  // right-clicked. The cut node belongs to the other list, so no second move may be sent.
  m_tree.OnShareCommand(ID_SHARE_PASTE);
  EXPECT_EQ(m_tree.GetCutItem(), nullptr);
  Command(Node(20), ID_SHARE_RENAME);
  CEdit* edit = m_tree.GetEditControl();
  ASSERT_NE(edit, nullptr);
  edit->SetWindowText("新名字");
  m_tree.EndEditLabelNow(FALSE);
  EXPECT_STREQ(m_tree.GetItemText(Node(20)), "其他") << "the label waits for the server's result";

  const auto sent = Sent({CMD_SHARE_DELETE, CMD_SHARE_MOVE, CMD_SHARE_RENAME});
  // The deletion of the root and the paste onto the other list must add nothing, which leaves
  // three. Sent keeps the order of arrival, so the indexes below follow the order of the commands
  // above.
  ASSERT_EQ(sent.size(), 3u);
  // Numbers go out low byte first: 0x30, 0x08 is the code 0x0830, and the item id 11 fills the
  // four bytes from offset 4.
  EXPECT_EQ(sent[0], (testkit::Bytes{0x30, 0x08, 0, 0, 11, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(sent[1], (testkit::Bytes{0x36, 0x08, 0, 0, 13, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0, 20, 0, 0, 0}))
      << "old parent at 12, new parent at 16";
  const std::string name = Gbk("新名字");
  // Three characters make 6 bytes, so the length byte is 7 and the message 12 + 7 = 19 bytes.
  ASSERT_EQ(sent[2].size(), 12 + name.size() + 1);
  EXPECT_EQ(fakemcu::GetU32(sent[2], 4), 20u);
  EXPECT_EQ(sent[2][9], name.size() + 1);
  EXPECT_EQ(std::string(sent[2].begin() + 12, sent[2].end() - 1), name);
}

TEST_F(DocShareTreeTest, NewDocumentGoesToTheManagerOrTheWhiteboard) {
  Fill();
  // On a whiteboard folder the command goes to the whiteboard target with the folder's id; no file
  // chooser is involved.
  Command(Node(30, 1), ID_SHARE_NEW_DOCUMENT);
  EXPECT_EQ(m_targets.calls, std::vector<std::string>{"board.Print(30)"});
  // Answers the file chooser with Cancel for as long as the object lives, here to the end of the
  // test.
  CScopedStdDialogHandler cancel([](const StdDialogRequest&, StdDialogAnswer& a) { a.result = IDCANCEL; });
  Command(Node(10), ID_SHARE_NEW_DOCUMENT);  // the chooser is cancelled: nothing else
  EXPECT_EQ(m_manager.m_pUploadDlg, nullptr);
}

// A drag moves a document onto a folder of its list; a drop on its present parent, on a
// document or on the other list sends nothing.
TEST_F(DocShareTreeTest, DragAndDropSendsAMoveOnlyToAnotherFolderOfTheList) {
  Fill();
  m_tree.EnableEdit(TRUE);
  auto centre = [&](HTREEITEM n) {
    CRect r;
    m_tree.GetItemRect(n, &r, TRUE);
    return r.CenterPoint();
  };
  const CPoint from = centre(Node(11));
  QWidget* w = m_tree.GetWidget();
  QTest::mouseMove(w, QPoint(from.x, from.y));
  QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(from.x, from.y));
  const CPoint over = centre(Node(20));
  // A press becomes a drag only after the pointer has moved some way, so a short first move starts
  // it before the pointer reaches the target.
  QTest::mouseMove(w, QPoint(from.x + 3, from.y + 12));
  QTest::mouseMove(w, QPoint(over.x, over.y));
  uitest::Pump();
  ASSERT_EQ(m_tree.GetDraggedItem(), Node(11));
  EXPECT_EQ(m_tree.GetDropHilightItem(), Node(20));
  QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(over.x, over.y));
  uitest::Pump();
  EXPECT_EQ(m_tree.GetDraggedItem(), nullptr);
  EXPECT_EQ(m_tree.GetDropHilightItem(), nullptr);

  // No move result was routed back, so 11 is still under 10, and Node(10) really is its present
  // parent here.
  for (HTREEITEM target : {Node(10), Node(13), Node(30, 1)}) {  // the parent, a document, the other list
    m_tree.BeginDragItem(Node(11), from);
    m_tree.DragOver(centre(target));
    // The present parent is highlighted because it is a folder of the same list; it is the drop
    // that then finds nothing to do.
    EXPECT_EQ(m_tree.GetDropHilightItem(), target == Node(10) ? Node(10) : nullptr);
    m_tree.Drop(centre(target));
  }
  const auto sent = Sent({CMD_SHARE_MOVE});
  // The one message is from the mouse drag; the three drops in the loop added none.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(fakemcu::GetU32(sent[0], 4), 11u);
  EXPECT_EQ(fakemcu::GetU32(sent[0], 12), 10u);
  EXPECT_EQ(fakemcu::GetU32(sent[0], 16), 20u);

  m_tree.BeginDragItem(Node(11), from);
  // A server result can remove a node in the middle of a drag. The tree must let go of it, or the
  // later drop would use an item that no longer exists.
  Route(Msg(0x831, 12).U32(4, 11));  // the dragged node goes: the drag ends
  EXPECT_EQ(m_tree.GetDraggedItem(), nullptr);
}

// ---- menu -------------------------------------------------------------------------------------

TEST_F(DocShareTreeTest, MenuGrayingTable) {
  auto make = [](BYTE list, BYTE node, DWORD id) {
    DocShareItem item;
    item.list = list;
    item.nodeType = node;
    item.itemId = id;
    return item;
  };
  const DocShareItem doc = make(0, kShareNodeDocument, 5);
  const DocShareItem webFolder = make(0, kShareNodeFolder, 1);
  const DocShareItem boardFolder = make(1, kShareNodeFolder, 2);
  // A root is told from an ordinary folder by its id, kShareTopLevel; that is what grays deleting
  // and renaming.
  const DocShareItem webRoot = make(0, kShareNodeFolder, kShareTopLevel);
  const DocShareItem boardCut = make(1, kShareNodeDocument, 9);
  using V = std::vector<UINT>;
  struct Case {
    const char* what;
    const DocShareItem* node;
    const DocShareItem* cut;
    V grayed;
  };
  // Paste is open only on a folder whose list is that of the cut item. That includes the root,
  // which is how an item gets back to the top level. The whiteboard list has no links, so new link
  // is grayed there.
  const Case cases[] = {
      {"no node", nullptr, nullptr,
       V{ID_SHARE_OPEN, ID_SHARE_NEW_FOLDER, ID_SHARE_NEW_DOCUMENT, ID_SHARE_NEW_LINK, ID_SHARE_CUT, ID_SHARE_PASTE,
         ID_SHARE_DELETE, ID_SHARE_RENAME}},
      {"document", &doc, nullptr, V{ID_SHARE_NEW_DOCUMENT, ID_SHARE_NEW_FOLDER, ID_SHARE_PASTE, ID_SHARE_NEW_LINK}},
      {"web folder", &webFolder, nullptr, V{ID_SHARE_CUT, ID_SHARE_OPEN, ID_SHARE_PASTE}},
      {"web folder, cut of this list", &webFolder, &doc, V{ID_SHARE_CUT, ID_SHARE_OPEN}},
      {"web folder, cut of the other list", &webFolder, &boardCut, V{ID_SHARE_CUT, ID_SHARE_OPEN, ID_SHARE_PASTE}},
      {"whiteboard folder, cut of this list", &boardFolder, &boardCut, V{ID_SHARE_CUT, ID_SHARE_OPEN, ID_SHARE_NEW_LINK}},
      {"web root", &webRoot, &doc, V{ID_SHARE_CUT, ID_SHARE_OPEN, ID_SHARE_DELETE, ID_SHARE_RENAME}},
  };
  for (const Case& c : cases) {
    V got = DocShareMenuGrayed(c.node, c.cut);
    V want = c.grayed;
    // Only the set of grayed commands matters, so both sides are sorted before they are compared.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.what;
  }
}

TEST_F(DocShareTreeTest, TheMenuShowsItsGrayingAndNeedsEditRights) {
  Fill();
  // Static because the driver lambda captures nothing and can only write to variables that outlive
  // the call.
  static std::vector<std::pair<UINT, bool>> seen;
  static int shown = 0;
  SetPopupMenuDriverForTest([](HMENU menu) {
    ++shown;
    seen.clear();
    for (const MenuItemData& item : menu->items)
      if (item.id) seen.emplace_back(item.id, (item.flags & MF_GRAYED) != 0);
    return -1;
  });
  CRect r;
  m_tree.GetItemRect(Node(11), &r, TRUE);
  m_tree.ShowContextMenu(r.CenterPoint());
  EXPECT_EQ(shown, 0) << "no menu without edit rights";
  m_tree.EnableEdit(TRUE);
  m_tree.ShowContextMenu(r.CenterPoint());
  SetPopupMenuDriverForTest(nullptr);
  ASSERT_EQ(shown, 1);
  EXPECT_EQ(m_tree.GetRightClickedItem(), Node(11));
  // The right click also moves the selection to the node, so the user sees which item the command
  // will affect.
  EXPECT_EQ(m_tree.GetSelectedItem(), Node(11));
  const std::vector<std::pair<UINT, bool>> want = {
      {ID_SHARE_OPEN, false},  {ID_SHARE_NEW_FOLDER, true}, {ID_SHARE_NEW_DOCUMENT, true},
      {ID_SHARE_NEW_LINK, true}, {ID_SHARE_CUT, false},     {ID_SHARE_PASTE, true},
      {ID_SHARE_DELETE, false}, {ID_SHARE_RENAME, false},   {ID_SHARE_REFRESH, false}};
  EXPECT_EQ(seen, want);
}

// ---- opening ----------------------------------------------------------------------------------

TEST_F(DocShareTreeTest, EnterOpensAChildlessDocumentWithoutEditRightsDoubleClickNeedsThem) {
  Fill();
  m_tree.SelectItem(Node(11));
  m_tree.SetFocus();
  QTest::keyClick(m_tree.GetWidget(), Qt::Key_Return);
  uitest::Pump();
  EXPECT_EQ(m_targets.calls, std::vector<std::string>{"web.Open(11, http://h/a.htm, a.txt, /web/a, 1)"});
  m_tree.SelectItem(Node(10));
  QTest::keyClick(m_tree.GetWidget(), Qt::Key_Return);  // a folder: nothing
  uitest::Pump();

  CRect r;
  m_tree.GetItemRect(Node(31, 1), &r, TRUE);
  m_tree.SelectItem(Node(31, 1));
  // The message carries client coordinates, x in the low word and y in the high word, the same
  // system as the item rectangle.
  const LPARAM at = MAKELPARAM(r.CenterPoint().x, r.CenterPoint().y);
  m_tree.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, at);
  uitest::Pump();
  EXPECT_EQ(m_targets.calls.size(), 1u) << "a double click opens only with edit rights";
  m_tree.EnableEdit(TRUE);
  m_tree.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, at);
  uitest::Pump();
  ASSERT_EQ(m_targets.calls.size(), 2u);
  EXPECT_EQ(m_targets.calls[1], "board.Open(31, 1, 3, 800x600, 图, 1.1.1.1|2.2.2.2|, WB7)");
}

TEST_F(DocShareTreeTest, OpenSelectsTheTabShowsThePaneAndBroadcastsInChairedModeWithDataControl) {
  Fill();
  // The fixture sets the opened count to 2, so these opens do not refresh the tree and the host
  // calls come from opening alone.
  DocShareItem web = *m_tree.GetShareItem(Node(11));
  DocShareItem board = *m_tree.GetShareItem(Node(31, 1));
  m_tree.OpenItem(web);
  EXPECT_EQ(m_host.calls, (std::vector<std::string>{"SelectDataTab(1)", "ShowDataPane"}));
  m_host.calls.clear();
  // The first open, in mode 0, moved the pane without a broadcast. Mode 2 together with data
  // control state 2 is what adds BroadcastLayout.
  g_LoginInfo.meetingMode = 2;
  g_MemberTable.SetDataControlState(g_LoginInfo.ownUserId, 2);
  m_tree.OpenItem(board);
  EXPECT_EQ(m_host.calls, (std::vector<std::string>{"SelectDataTab(0)", "ShowDataPane", "BroadcastLayout"}));
  m_host.calls.clear();
  // Without data control the host must stay untouched: no tab change, no pane, no broadcast. Only
  // the document's own frame is opened.
  g_MemberTable.SetDataControlState(g_LoginInfo.ownUserId, 0);  // chaired, no data control: may not operate
  m_tree.OpenItem(web);
  EXPECT_TRUE(m_host.calls.empty());
  EXPECT_EQ(m_targets.calls.size(), 3u) << "the document opens all the same";
}

TEST_F(DocShareTreeTest, OnlyTheFirstOpenSinceStartRefreshesTheTree) {
  Fill();
  CDocShareTree::s_nOpenedDocuments = 0;
  // A copy, not a pointer: the first OpenItem empties the tree, and the item data in it goes with
  // the nodes.
  const DocShareItem web = *m_tree.GetShareItem(Node(11));
  // Asks for no codes; it is called because Sent also clears the requests received so far, so the
  // count below starts from zero.
  Sent({});
  m_tree.OpenItem(web);
  EXPECT_EQ(WebOutline(), "");
  EXPECT_EQ(Sent({CMD_SHARE_LIST_REQUEST}).size(), 1u);
  // The refresh left both roots empty. Filling them again lets the next two opens run on a full
  // tree.
  Fill();
  m_tree.OpenItem(web);
  m_tree.OpenItem(web);
  EXPECT_EQ(Sent({CMD_SHARE_LIST_REQUEST}).size(), 0u);
  // Three opens from 0 leave the count at 2, the same value the fixture sets to keep the other
  // tests from refreshing.
  EXPECT_EQ(CDocShareTree::s_nOpenedDocuments, 2);
  EXPECT_EQ(m_targets.calls.size(), 3u);
}

}  // namespace
