// The chat pane against the fake conference server: the chat command's bytes for everybody and for
// one member, the history lines and their character formats, what the input takes, received
// messages as the dispatcher hands them over (the decoder's ChatMsg), the target list, the
// recording of every line, the layout and the keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "command_codes.h"
#include "command_manager.h"
#include "dlg_chat.h"
#include "fake_mcu.h"
#include "fake_mcu_wire.h"
#include "generated_skins.h"
#include "global_sign_in.h"
#include "log_writer.h"
#include "login_info.h"
#include "meeting_state.h"
#include "member_table.h"
#include "mtr_api.h"
#include "server_messages.h"
#include "smr_reader.h"
#include "scratch_folder.h"
#include "terminal_config.h"
#include "text_contrast.h"
#include "text_cp936.h"
#include "ui_test_env.h"

namespace {

using testkit::Bytes;

constexpr uint32_t kZhang = 7;  // "张三"
constexpr uint32_t kLi = 8;     // "李四"
constexpr uint32_t kUnknown = 99;
constexpr COLORREF kGreen = 0x00A000;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Types text of any script into a Qt widget, one key event per character.
void TypeText(QWidget* target, const QString& text) {
  for (QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(target, &release);
  }
}
// Typing a character outside the basic plane: one key event with its surrogate pair.
void TypeString(QWidget* target, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
  QApplication::sendEvent(target, &press);
}

using fakemcu::ChatCommand;

class ChatPaneTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_skins = uitest::MakeGeneratedSkinFolder("chat_pane_test");
    fakemcu::Script script;
    for (auto [id, name] : {std::pair<uint32_t, const char*>{kZhang, "张三"}, {kLi, "李四"}}) {
      fakemcu::Member m;
      m.id = id;
      m.name = name;
      script.members.push_back(m);
    }
    s_mcu = std::make_unique<fakemcu::CFakeMcu>(script);
    ASSERT_TRUE(s_mcu->Start());
    std::string error;
    ASSERT_TRUE(SignInGlobalTerminal(s_mcu->Port(), "本机", 1, &error)) << error;
    ASSERT_TRUE(s_mcu->WaitForUser(g_LoginInfo.ownUserId));
  }
  static void TearDownTestSuite() {
    g_CommandManager.Close();
    s_mcu.reset();
  }

  void SetUp() override {
    ASSERT_NE(s_mcu, nullptr);
    DrainMessages();
    g_Settings = TerminalSettings{};
    g_Settings.ChatTextColor = 0x123456;
    ASSERT_TRUE(m_main.CreateTop(CRect(0, 0, 400, 300), WS_OVERLAPPEDWINDOW | WS_VISIBLE));
    m_pane = std::make_unique<CDlgChat>(&m_main);
    ASSERT_TRUE(m_pane->Create());
    m_pane->MoveWindow(0, 0, 300, 120);
    uitest::Pump();
    s_mcu->ClearRequests();
  }
  void TearDown() override {
    g_bRecording = FALSE;
    m_pane.reset();
    m_main.DestroyWindow();
    uitest::Pump();
  }

  static void DrainMessages() {
    while (CDataBuffer* b = g_CommandManager.GetFull(0)) g_CommandManager.PutFree(b);
  }
  // What the dispatcher does with one server message: decode it and hand a chat to the pane.
  void Deliver(const BYTE* data, size_t length) {
    ServerMessage m;
    if (DecodeServerMessage(data, length, m) != DecodeStatus::Accepted || m.code != CMD_CHAT) return;
    const auto& c = std::get<ChatMsg>(m.body);
    m_pane->OnChatMessage(c.toId, c.fromId, c.colour, c.text.data(), static_cast<int>(c.text.size()));
  }
  void Deliver(const Bytes& message) { Deliver(message.data(), message.size()); }
  // The next chat command from the command channel's queue (other messages are given back).
  static CDataBuffer* TakeChat() {
    while (CDataBuffer* b = g_CommandManager.GetFull(5000)) {
      if (b->GetLength() >= 2 && (b->GetData()[0] | (b->GetData()[1] << 8)) == CMD_CHAT) return b;
      g_CommandManager.PutFree(b);
    }
    return nullptr;
  }

  // The chat commands the server received from this terminal, after a heartbeat proves that
  // everything sent before it has arrived.
  static std::vector<Bytes> SentChats() {
    EXPECT_TRUE(g_CommandManager.SendHeartbeat());
    EXPECT_TRUE(s_mcu->WaitForCode(g_LoginInfo.ownUserId, CMD_HEARTBEAT).has_value());
    std::vector<Bytes> out;
    for (const fakemcu::Received& r : s_mcu->Requests())
      if (r.payload.size() >= 2 && fakemcu::GetU16(r.payload, 0) == CMD_CHAT) out.push_back(r.payload);
    s_mcu->ClearRequests();
    return out;
  }

  QLineEdit* Input() { return m_pane->m_editInput.GetWidget()->findChild<QLineEdit*>(); }
  std::string History() { return m_pane->m_editHistory.GetWindowText().GetString(); }
  // The character format over [start, end) of the history; the mask says what the range shares.
  CHARFORMAT FormatOf(long start, long end) {
    m_pane->m_editHistory.SetSel(start, end);
    CHARFORMAT cf;
    cf.dwMask = m_pane->m_editHistory.GetSelectionCharFormat(cf);
    return cf;
  }
  // Checks that the range is in one colour, neither bold nor underlined.
  void ExpectRun(long start, long end, COLORREF colour) {
    SCOPED_TRACE(testing::Message() << "run " << start << ".." << end);
    const CHARFORMAT cf = FormatOf(start, end);
    ASSERT_TRUE(cf.dwMask & CFM_COLOR) << "more than one colour";
    EXPECT_EQ(cf.dwEffects & (CFE_AUTOCOLOR | CFE_BOLD | CFE_UNDERLINE), 0u);
    EXPECT_TRUE(cf.dwMask & CFM_BOLD);
    EXPECT_TRUE(cf.dwMask & CFM_UNDERLINE);
    EXPECT_EQ(cf.crTextColor, colour);
  }
  void Send() { m_pane->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CHAT_SEND, BN_CLICKED), 0); }
  // The chat records (colour, CP936 text) of the one recording in `folder`.
  static void ReadChatRecords(const std::string& folder, std::vector<std::pair<uint32_t, std::string>>& records) {
    std::string path;
    for (const auto& e : std::filesystem::directory_iterator(folder)) path = e.path();
    CSmrReader r;
    ASSERT_TRUE(r.Open(path)) << r.Error();
    for (const smr::IndexEntry& chunk : r.StreamChunks(smr::kChat)) {
      std::vector<uint8_t> data;
      std::vector<SmrRecord> recs;
      ASSERT_TRUE(r.LoadChunk(chunk, data));
      ASSERT_TRUE(CSmrReader::ParseRecords(data.data(), data.size(), recs));
      for (const SmrRecord& rec : recs) {
        ASSERT_GE(rec.length, 5u);
        const uint32_t colour = rec.body[0] | (rec.body[1] << 8) | (rec.body[2] << 16) | (uint32_t{rec.body[3]} << 24);
        ASSERT_EQ(rec.body[rec.length - 1], 0) << "the text ends with its NUL";
        records.emplace_back(colour, std::string(rec.body + 4, rec.body + rec.length - 1));
      }
    }
  }
  std::vector<std::pair<std::string, DWORD>> Targets() {
    std::vector<std::pair<std::string, DWORD>> out;
    for (int i = 0; i < m_pane->m_cmbTarget.GetCount(); ++i) {
      CString text;
      m_pane->m_cmbTarget.GetLBText(i, text);
      out.emplace_back(text.GetString(), static_cast<DWORD>(m_pane->m_cmbTarget.GetItemData(i)));
    }
    return out;
  }

  static inline std::unique_ptr<fakemcu::CFakeMcu> s_mcu;
  static inline std::string s_skins;
  uitest::CSpyWnd m_main;
  std::unique_ptr<CDlgChat> m_pane;
};

TEST_F(ChatPaneTest, SendingPutsTheChatCommandOnTheWireAndTheLinesInTheHistory) {
  struct Case {
    int targetIndex;
    uint32_t to;
    COLORREF colour;
    const char* text;
  } cases[] = {{0, 0, 0x123456, "大家好 hi"}, {2, kLi, 0x0000FF, "李四, 你好"}};
  // Enter in the input for the first, the send button for the second.
  bool byEnter = true;
  long at = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    m_pane->m_cmbTarget.SetCurSel(c.targetIndex);
    if (c.colour != 0x123456) m_pane->m_colourPicker.SetColor(c.colour);
    m_pane->m_editInput.SetWindowText(c.text);
    if (byEnter) {
      Input()->setFocus();
      QTest::keyClick(Input(), Qt::Key_Return);
    } else {
      Send();
    }
    byEnter = false;
    uitest::Pump();
    const std::vector<Bytes> sent = SentChats();
    ASSERT_EQ(sent.size(), 1u);
    const Bytes& b = sent[0];
    const std::string cp936 = ToCp936(c.text);
    ASSERT_EQ(b.size(), 20 + cp936.size());
    EXPECT_EQ(fakemcu::GetU32(b, 4), c.to);
    EXPECT_EQ(fakemcu::GetU32(b, 8), g_LoginInfo.ownUserId);
    EXPECT_EQ(fakemcu::GetU32(b, 12), c.colour);
    EXPECT_EQ(fakemcu::GetU16(b, 16), cp936.size());
    EXPECT_EQ(std::string(b.begin() + 20, b.end()), cp936);
    EXPECT_STREQ(m_pane->m_editInput.GetWindowText(), "");
    EXPECT_EQ(CWnd::GetFocus(), &m_pane->m_editInput);
    // "你说:" in the header colour, then " text" in the picker's colour.
    const long header = 3, text = 1 + static_cast<long>(QString::fromUtf8(c.text).size());
    ExpectRun(at, at + header, ChatHeaderShownColour());
    ExpectRun(at + header, at + header + text, c.colour);
    at += header + text + 1;
  }
  EXPECT_EQ(History(), "你说: 大家好 hi\r\n你说: 李四, 你好\r\n");
}

TEST_F(ChatPaneTest, AnEmptyInputSendsNothingAndTakesTheFocus) {
  m_main.SetFocus();
  Send();
  EXPECT_TRUE(SentChats().empty());
  EXPECT_EQ(History(), "");
  EXPECT_EQ(CWnd::GetFocus(), &m_pane->m_editInput);
}

TEST_F(ChatPaneTest, TheInputTakesAThousandCharactersAndRefusesTheNext) {
  Input()->setFocus();
  m_pane->m_editInput.SetWindowText(std::string(999, 'a').c_str());
  Input()->end(false);
  TypeText(Input(), QStringLiteral("字"));
  EXPECT_EQ(Input()->text().size(), 1000);
  TypeText(Input(), QStringLiteral("b"));
  EXPECT_EQ(Input()->text().size(), 1000);
  EXPECT_TRUE(Input()->text().endsWith(QStringLiteral("a字")));
  Send();
  const std::vector<Bytes> sent = SentChats();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(fakemcu::GetU16(sent[0], 16), 999 + 2) << "999 letters and one double-byte character";
}

TEST_F(ChatPaneTest, TheInputRefusesWhatCodePage936CannotHold) {
  Input()->setFocus();
  TypeText(Input(), QStringLiteral("a"));
  TypeString(Input(), QStringLiteral("\U0001F600"));  // an emoji
  TypeText(Input(), QStringLiteral("b\u0E01c"));      // a Thai letter between b and c
  EXPECT_EQ(Input()->text(), QStringLiteral("abc"));
  // Text put in the middle keeps the caret after what was kept of it.
  m_pane->m_editInput.SetSel(1, 1);
  m_pane->m_editInput.ReplaceSel("\xF0\x9F\x98\x80x\xE0\xB8\x81y");
  EXPECT_EQ(Input()->text(), QStringLiteral("axybc"));
  TypeText(Input(), QStringLiteral("z"));
  EXPECT_EQ(Input()->text(), QStringLiteral("axyzbc"));
  Send();
  const std::vector<Bytes> sent = SentChats();
  ASSERT_EQ(sent.size(), 1u) << "what the input shows is never refused by the sender";
  EXPECT_EQ(std::string(sent[0].begin() + 20, sent[0].end()), "axyzbc");
}

TEST_F(ChatPaneTest, ReceivedMessagesShowOnlyFromKnownSendersToKnownAddressees) {
  struct Case {
    uint32_t to, from;
    std::string text;
    const char* shown;  // null: nothing shown
  } cases[] = {
      {0, kZhang, "早上好", "张三说: 早上好\r\n"},
      {kUnknown, kZhang, "to nobody", nullptr},
      {0, kUnknown, "from nobody", nullptr},
      {0, kLi, "<b>x</b>", "李四说: <b>x</b>\r\n"},
      {g_LoginInfo.ownUserId, kLi, "悄悄话", "李四说: 悄悄话\r\n"},
  };
  std::string expected;
  long at = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(s_mcu->Push(g_LoginInfo.ownUserId, ChatCommand(c.to, c.from, kGreen, ToCp936(c.text))));
    CDataBuffer* b = TakeChat();
    ASSERT_NE(b, nullptr);
    Deliver(b->GetData(), b->GetLength());
    g_CommandManager.PutFree(b);
    if (!c.shown) {
      EXPECT_EQ(History(), expected);
      continue;
    }
    expected += c.shown;
    EXPECT_EQ(History(), expected);
    const long header = static_cast<long>(QString::fromUtf8(c.shown).indexOf(QLatin1Char(' ')));
    const long text = static_cast<long>(QString::fromUtf8(c.text.c_str()).size()) + 1;
    ExpectRun(at, at + header, ChatHeaderShownColour());
    ExpectRun(at + header, at + header + text, kGreen);
    at += header + text + 1;
  }
  // Markup from the network is plain text: nothing in it is bold.
  EXPECT_EQ(FormatOf(0, at).dwEffects & CFE_BOLD, 0u);
}

TEST_F(ChatPaneTest, AMessageFillingTheWholeQueueBufferIsShownWithoutWritingPastIt) {
  const size_t n = fakemcu::kTerminalBufferBytes - 20;
  ASSERT_TRUE(s_mcu->Push(g_LoginInfo.ownUserId, ChatCommand(0, kZhang, kGreen, std::string(n, 'x'))));
  CDataBuffer* b = TakeChat();
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->GetLength(), b->GetCapacity()) << "the text ends at the buffer's last byte";
  // Straight from the buffer: the text runs to the buffer's end (ASan sees a write past it).
  m_pane->OnChatMessage(0, kZhang, kGreen, reinterpret_cast<const char*>(b->GetData()) + 20, static_cast<int>(n));
  const std::string line = "张三说: " + std::string(n, 'x') + "\r\n";
  EXPECT_TRUE(History() == line) << "the first message is not shown whole";
  Deliver(b->GetData(), b->GetLength());
  g_CommandManager.PutFree(b);
  // Each line is nearly the history's whole room: the second takes the first one's place whole.
  EXPECT_TRUE(History() == line) << "the history holds " << History().size() << " bytes, not the newest line";
}

TEST_F(ChatPaneTest, ARecordingGetsEveryLineInTheMessagesColour) {
  CScratchFolder dir{"session-test"};
  ASSERT_EQ(MTR_StartRecord("chat", dir.Dir().c_str()), 1);
  g_bRecording = TRUE;
  Deliver(ChatCommand(0, kZhang, kGreen, "hello"));
  m_pane->AddSystemMessage("用户(张三)登陆", 0x0000FF);
  // A malformed text arrives with a replacement mark, which the record file cannot hold.
  Deliver(ChatCommand(0, kLi, 0x808080, "a\xFF" "b"));
  g_bRecording = FALSE;
  Deliver(ChatCommand(0, kZhang, kGreen, "not recorded"));
  MTR_StopRecord();

  std::vector<std::pair<uint32_t, std::string>> records;
  ASSERT_NO_FATAL_FAILURE(ReadChatRecords(dir.Dir(), records));
  const std::vector<std::pair<uint32_t, std::string>> expected = {
      {kGreen, ToCp936("张三说:")},
      {kGreen, " hello\r\n"},
      {0x0000FF, ToCp936("【系统消息】用户(张三)登陆\r\n")},
      {0x808080, ToCp936("李四说:")},
      {0x808080, " a?b\r\n"},
  };
  EXPECT_EQ(records, expected);
  // The history still shows the mark.
  EXPECT_NE(History().find("a\xEF\xBF\xBD" "b"), std::string::npos);
}

// System lines read on the history's light blue at 4.5:1 or better: the dispatcher's pure red is
// shown darker in its own hue (the recording keeps the red, as the test above shows); a colour
// that reads already is shown as it is.
TEST_F(ChatPaneTest, SystemLinesAreShownInAColourThatReadsOnTheHistory) {
  struct Case {
    COLORREF given;
    bool kept;
  } cases[] = {{0x0000FF, false}, {0x000080, true}};
  long at = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    m_pane->AddSystemMessage("用户(张三)登陆", c.given);
    const long length = static_cast<long>(QString::fromUtf8("【系统消息】用户(张三)登陆").size());
    const COLORREF shown = FormatOf(at, at + length).crTextColor;
    EXPECT_GE(ContrastRatio(shown, kChatHistoryBackground), 4.5);
    if (c.kept) {
      EXPECT_EQ(shown, c.given);
    } else {
      EXPECT_GT(GetRValue(shown), 0x80) << "still red, only darker";
      EXPECT_EQ(GetGValue(shown) + GetBValue(shown), 0);
    }
    ExpectRun(at, at + length, shown);
    at += length + 1;
  }
  EXPECT_LT(ContrastRatio(0x0000FF, kChatHistoryBackground), 4.5) << "the red as given does not read";
}

// The message headers ("张三说:", "你说:") read on the history's light blue at 4.5:1 or better and
// keep their orange hue (red strongest, then green, then blue, in the proportions of the colour
// given); the recording keeps each header in its message's colour.
TEST_F(ChatPaneTest, HeadersReadOnTheHistoryInTheirHueAndAreRecordedInTheMessagesColour) {
  CScratchFolder dir{"session-test"};
  ASSERT_EQ(MTR_StartRecord("chat", dir.Dir().c_str()), 1);
  g_bRecording = TRUE;
  Deliver(ChatCommand(0, kZhang, kGreen, "hello"));
  m_pane->m_editInput.SetWindowText("hi");
  Send();
  g_bRecording = FALSE;
  MTR_StopRecord();
  const long firstLine = static_cast<long>(QString::fromUtf8("张三说: hello").size()) + 1;
  for (long at : {0L, firstLine}) {
    SCOPED_TRACE(at);
    const CHARFORMAT header = FormatOf(at, at + 3);
    ASSERT_TRUE(header.dwMask & CFM_COLOR);
    const COLORREF c = header.crTextColor;
    EXPECT_GE(ContrastRatio(c, kChatHistoryBackground), 4.5);
    EXPECT_GT(GetRValue(c), GetGValue(c));
    EXPECT_GT(GetGValue(c), GetBValue(c));
    // The proportions of 0xF1, 0x88, 0x55 within a step of rounding.
    EXPECT_NEAR(GetGValue(c) * 0xF1 / double(GetRValue(c)), 0x88, 4);
    EXPECT_NEAR(GetBValue(c) * 0xF1 / double(GetRValue(c)), 0x55, 4);
  }
  EXPECT_LT(ContrastRatio(kChatHeaderColour, kChatHistoryBackground), 4.5) << "the header colour as given";
  std::vector<std::pair<uint32_t, std::string>> records;
  ASSERT_NO_FATAL_FAILURE(ReadChatRecords(dir.Dir(), records));
  const std::vector<std::pair<uint32_t, std::string>> expected = {
      {kGreen, ToCp936("张三说:")}, {kGreen, " hello\r\n"}, {0x123456, ToCp936("你说:")}, {0x123456, " hi\r\n"}};
  EXPECT_EQ(records, expected);
}

// A member who chats without end: the history keeps only its newest whole lines, within the rich
// edit's default of 32,767 characters, each still in its colours, while the recording gets every
// line; a system line counts as one of them.
TEST_F(ChatPaneTest, TheHistoryKeepsItsNewestWholeLinesAndTheRecordingGetsEveryLine) {
  constexpr int kMessages = 1200;  // about 55,000 characters
  CScratchFolder dir{"session-test"};
  ASSERT_EQ(MTR_StartRecord("chat", dir.Dir().c_str()), 1);
  g_bRecording = TRUE;
  std::vector<std::string> lines;  // as the history shows them
  for (int i = 0; i < kMessages; ++i) {
    char text[64];
    std::snprintf(text, sizeof text, "消息 %05d 的内容, forty bytes long......", i);
    Deliver(ChatCommand(0, i % 2 ? kLi : kZhang, kGreen, ToCp936(text)));
    lines.push_back(std::string(i % 2 ? "李四" : "张三") + "说: " + text + "\r\n");
    if (i == kMessages / 2) {
      m_pane->AddSystemMessage("用户(王五)登陆", 0x0000FF);
      lines.push_back("【系统消息】用户(王五)登陆\r\n");
    }
  }
  g_bRecording = FALSE;
  MTR_StopRecord();

  const std::string history = History();
  const long length = m_pane->m_editHistory.GetTextLengthEx();
  EXPECT_LE(length, kChatHistoryLimit);
  EXPECT_GT(length, kChatHistoryLimit / 2) << "the history keeps most of its room";
  // The history is the newest lines, each whole, in their order.
  std::string tail;
  size_t kept = 0;
  while (kept < lines.size() && tail.size() < history.size()) tail = lines[lines.size() - ++kept] + tail;
  EXPECT_TRUE(tail == history) << "the history is not the newest " << kept << " lines; it begins "
                               << history.substr(0, 40);
  EXPECT_LT(kept, lines.size());
  EXPECT_EQ(m_pane->m_editHistory.GetLineCount(), static_cast<int>(kept) + 1);
  // The first line kept still has its header's colour and its text's.
  const long header = static_cast<long>(QString::fromUtf8(tail.substr(0, tail.find(' ')).c_str()).size());
  ExpectRun(0, header, ChatHeaderShownColour());
  ExpectRun(header, header + 10, kGreen);
  // Every line went into the recording: two records a message, one for the system line.
  std::vector<std::pair<uint32_t, std::string>> records;
  ASSERT_NO_FATAL_FAILURE(ReadChatRecords(dir.Dir(), records));
  ASSERT_EQ(records.size(), 2u * kMessages + 1);
  EXPECT_EQ(records[0].second, ToCp936("张三说:"));
  EXPECT_EQ(records.back().second, ToCp936(" 消息 01199 的内容, forty bytes long......\r\n"));
}

TEST_F(ChatPaneTest, TheTargetListFollowsTheMembers) {
  using Targets_ = std::vector<std::pair<std::string, DWORD>>;
  EXPECT_EQ(Targets(), (Targets_{{"所有人", 0}, {"张三", kZhang}, {"李四", kLi}}));
  EXPECT_EQ(m_pane->m_cmbTarget.GetCurSel(), 0);
  m_pane->AddUser(kUnknown);
  EXPECT_EQ(Targets().size(), 3u) << "a member not in the table is not added";
  g_MemberTable.AddMember(12, "王五", 2);
  m_pane->AddUser(12);
  EXPECT_EQ(Targets().back(), std::make_pair(std::string("王五"), DWORD{12}));
  // A member leaving while selected: "所有人" is selected, then the entry goes.
  m_pane->m_cmbTarget.SetCurSel(2);
  m_pane->RemoveUser(kLi);
  EXPECT_EQ(Targets(), (Targets_{{"所有人", 0}, {"张三", kZhang}, {"王五", 12}}));
  EXPECT_EQ(m_pane->m_cmbTarget.GetCurSel(), 0);
  // Another member leaving keeps the selection where it was.
  m_pane->m_cmbTarget.SetCurSel(2);
  m_pane->RemoveUser(kZhang);
  EXPECT_EQ(m_pane->m_cmbTarget.GetCurSel(), 1);
  EXPECT_EQ(m_pane->m_cmbTarget.GetItemData(1), 12u);
  g_MemberTable.RemoveMember(12);
}

TEST_F(ChatPaneTest, TheLayoutFollowsTheSizeAndTheBarIsDrawnAcrossTheBottom) {
  m_pane->MoveWindow(0, 0, 260, 150);
  uitest::Pump();
  const int bar = m_pane->m_bmpBottomBar.GetHeight();
  ASSERT_GT(bar, 0);
  CRect combo;
  m_pane->m_cmbTarget.GetWindowRect(&combo);
  const int h = combo.Height(), y = 150 - 3 - h;
  EXPECT_EQ(uitest::ChildRect(*m_pane, m_pane->m_editHistory), CRect(0, 0, 260, 150 - bar));
  EXPECT_EQ(uitest::ChildRect(*m_pane, m_pane->m_colourPicker), CRect(2, y, 37, y + h));
  EXPECT_EQ(uitest::ChildRect(*m_pane, m_pane->m_editInput), CRect(45, y, 252, y + h));
  EXPECT_EQ(uitest::ChildRect(*m_pane, m_pane->m_cmbTarget), CRect(3, y, 3, y + h));
  EXPECT_EQ(uitest::ChildRect(*m_pane, m_pane->m_btnSend), CRect(257, y, 257, y + h));
  EXPECT_TRUE(m_pane->m_btnSend.IsWindowVisible());
  // Between the picker and the input, and under the bottom row, the bar's middle slice shows.
  const QImage shown = RenderToImage(m_pane.get());
  const QImage file(QString::fromStdString(s_skins + "/Skins/DlgChatBottomBar.bmp"));
  ASSERT_FALSE(file.isNull());
  for (int row : {1, bar / 2, bar - 2}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(shown.pixelColor(41, 150 - bar + row).rgb(), file.pixelColor(12, row).rgb());
  }
  EXPECT_EQ(shown.pixelColor(100, 150 - bar - 10), QColor(0xA5, 0xC4, 0xEC)) << "the history's background";
}

TEST_F(ChatPaneTest, EscIsSwallowedAndTheKeyboardReachesTheZeroWidthControls) {
  Input()->setFocus();
  uitest::Pump();
  QTest::keyClick(Input(), Qt::Key_Escape);
  uitest::Pump();
  EXPECT_TRUE(m_pane->IsWindowVisible());
  EXPECT_TRUE(::IsWindow(m_pane->m_hWnd));
  // Tab from the input reaches the target list, where Down picks the next member.
  QTest::keyClick(Input(), Qt::Key_Tab);
  uitest::Pump();
  ASSERT_EQ(CWnd::GetFocus(), &m_pane->m_cmbTarget);
  QComboBox* combo = m_pane->m_cmbTarget.GetWidget()->findChild<QComboBox*>();
  ASSERT_NE(combo, nullptr);
  QTest::keyClick(combo, Qt::Key_Down);
  uitest::Pump();
  EXPECT_EQ(m_pane->m_cmbTarget.GetCurSel(), 1);
  // Then the send button, which sends with Space.
  m_pane->m_editInput.SetWindowText("via keys");
  QTest::keyClick(combo, Qt::Key_Tab);
  uitest::Pump();
  ASSERT_EQ(CWnd::GetFocus(), &m_pane->m_btnSend);
  QTest::keyClick(m_pane->m_btnSend.GetWidget(), Qt::Key_Space);
  uitest::Pump();
  const std::vector<Bytes> sent = SentChats();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(fakemcu::GetU32(sent[0], 4), kZhang);
  // Sending gave the input the keyboard back. Tab from each control, as the toolkit delivers it
  // to the widget that has the keyboard, goes round the pane's tab stops and never into the history.
  ASSERT_EQ(CWnd::GetFocus(), &m_pane->m_editInput);
  for (CWnd* next : std::initializer_list<CWnd*>{&m_pane->m_cmbTarget, &m_pane->m_btnSend, &m_pane->m_colourPicker,
                                                 &m_pane->m_editInput}) {
    QWidget* keyboard = QApplication::focusWidget();
    ASSERT_NE(keyboard, nullptr);
    QTest::keyClick(keyboard, Qt::Key_Tab);
    uitest::Pump();
    EXPECT_EQ(CWnd::GetFocus(), next) << "Tab from " << keyboard->metaObject()->className();
  }
}

// A colour chosen in the picker (the popup ends with SELENDOK on the button) becomes
// "ChatTextColor": saved with the settings, it is the picker's colour at the next start; a
// cancelled popup changes nothing.
TEST_F(ChatPaneTest, AColourChosenInThePickerIsKeptForTheNextStart) {
  CColourPickerXP& picker = m_pane->m_colourPicker;
  picker.SendMessage(WM_PICKER_SELENDCANCEL, 0x0000FF, 0);
  EXPECT_EQ(g_Settings.ChatTextColor, 0x123456u) << "a cancelled popup";
  picker.SendMessage(WM_PICKER_SELENDOK, kGreen, 0);
  EXPECT_EQ(picker.GetColor(), kGreen);
  EXPECT_EQ(g_Settings.ChatTextColor, kGreen);

  CScratchFolder dir{"session-test"};
  const std::string ini = dir.Path("confdesk.ini");
  ASSERT_TRUE(SaveConfig(ini, g_Settings));
  g_Settings = TerminalSettings{};
  LoginInfo info;
  LoadConfig(ini, g_Settings, info);
  EXPECT_EQ(g_Settings.ChatTextColor, kGreen);
  CDlgChat next(&m_main);
  ASSERT_TRUE(next.Create());
  EXPECT_EQ(next.m_colourPicker.GetColor(), kGreen);
}

TEST_F(ChatPaneTest, AChatWhoseLengthDoesNotMatchIsDroppedByTheDecoderWithItsCode) {
  CScratchFolder dir{"session-test"};
  const std::string logPath = dir.Path("confdesk.log");
  CLogWriter log(LOG_TO_FILE, 3, logPath.c_str(), false);
  Bytes bad = ChatCommand(0, kZhang, kGreen, "hello");
  fakemcu::PutU16(bad, 16, 9);  // says 9 bytes, carries 5
  ServerMessage m;
  EXPECT_EQ(DecodeServerMessage(bad.data(), bad.size(), m, &log), DecodeStatus::Rejected);
  Deliver(bad);
  EXPECT_EQ(History(), "");
  EXPECT_NE(ReadFile(logPath).find("0x828"), std::string::npos) << ReadFile(logPath);
}

}  // namespace
