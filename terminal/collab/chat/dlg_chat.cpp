#include "dlg_chat.h"

#include <algorithm>
#include <cstring>

#include "command_manager.h"
#include "meeting_state.h"
#include "member_table.h"
#include "mtr_api.h"
#include "settings_edits.h"
#include "skin_colors.h"
#include "skin_resources.h"
#include "terminal_config.h"
#include "text_contrast.h"
#include "text_cp936.h"

namespace {

// What the system lines and the message headers read at on the history, at least: above the 4.5
// text needs, so that the thin strokes of small characters, which the screen draws partly
// covered, still read at 4.5.
constexpr double kHistoryLineContrast = 5.0;
constexpr int kBarSlice1 = 5;
constexpr int kBarSlice2 = 20;
constexpr int kTargetFieldHeight = 14;
// Posted to the pane by the first line it adds while the history is not held: the lines that
// arrived with it are in.
constexpr UINT kShowHistoryMessage = WM_APP + 0x160;
constexpr int kTargetItemHeight = 17;

// The bottom row, in pixels from the pane's left and right edges.
constexpr int kRowBottomGap = 3;
constexpr int kPickerX = 2;
constexpr int kPickerWidth = 35;
constexpr int kInputX = 45;
constexpr int kInputRightGap = 8;
constexpr int kTargetX = 3;
constexpr int kSendRightGap = 3;

// One code point of UTF-8 text starting at i: its byte length (1 for a malformed byte).
size_t CodePointLength(const std::string& s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  return i + n > s.size() ? 1 : n;
}

// UTF-16 units of one UTF-8 code point of n bytes (the input counts its caret in them).
int Utf16Units(size_t n) { return n == 4 ? 2 : 1; }

// The line as the recorder can take it: a character code page 936 cannot hold (such as the
// replacement mark of a malformed received text) becomes '?'.
std::string RecordableLine(const std::string& line) {
  std::string cp936;
  if (Utf8ToCp936(line, cp936)) return line;
  return ToUtf8(ToCp936Lossy(line));
}

}  // namespace

COLORREF ChatHeaderShownColour() {
  static const COLORREF shown = ReadableOn(kChatHeaderColour, kChatHistoryBackground, kHistoryLineContrast);
  return shown;
}

void RegisterChatResources() {
  RegisterSkinResources();
  RegisterStringResource(IDS_CHAT_YOU, "你");
  RegisterStringResource(IDS_CHAT_EVERYBODY, "所有人");
  RegisterStringResource(IDS_CHAT_MORE_COLOURS, "选择更多颜色...");
  if (FindDialogTemplate(IDD_CHAT)) return;
  const DWORD child = WS_CHILD | WS_VISIBLE;
  // The layout places every control on each size change; the template gives the tab order:
  // input, target list, send button, colour picker.
  RegisterDialogTemplate(DialogTemplate{
      IDD_CHAT, 0, 0, 200, 80, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | DS_CONTROL | DS_SETFONT, 0, "", "宋体", 9,
      {{"RichEdit20A", static_cast<int>(IDC_CHAT_HISTORY), "", 0, 0, 200, 60,
        child | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY},
       {"Edit", static_cast<int>(IDC_CHAT_INPUT), "", 30, 66, 160, 12, child | WS_TABSTOP | ES_AUTOHSCROLL},
       {"ComboBox", static_cast<int>(IDC_CHAT_TARGET), "", 2, 66, 0, 80,
        child | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS},
       {"Button", static_cast<int>(IDC_CHAT_SEND), "发送", 198, 66, 0, 12, child | WS_TABSTOP | BS_DEFPUSHBUTTON},
       {"Button", static_cast<int>(IDC_CHAT_COLOUR), "", 1, 66, 23, 12, child | WS_TABSTOP | BS_OWNERDRAW}}});
}

CDlgChat::CDlgChat(CWnd* parent) : CDlgChat(parent, g_CommandManager, g_MemberTable) {}

CDlgChat::CDlgChat(CWnd* parent, CCommandManager& commands, CMemberTable& members)
    : CNamedDialog(IDD_CHAT, "CDlgChat", parent), m_commands(commands), m_members(members) {
  RegisterChatResources();
  m_bmpBottomBar.Load("Skins\\DlgChatBottomBar.bmp", kBarSlice1, kBarSlice2, TRUE);
}

CDlgChat::~CDlgChat() {
  if (m_hWnd) DestroyWindow();
}

BOOL CDlgChat::Create() { return CDialog::Create(IDD_CHAT, m_pParentWnd); }

void CDlgChat::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, IDC_CHAT_TARGET, m_cmbTarget);
  DDX_Control(dx, IDC_CHAT_HISTORY, m_editHistory);
  DDX_Control(dx, IDC_CHAT_INPUT, m_editInput);
  DDX_Control(dx, IDC_CHAT_COLOUR, m_colourPicker);
}

BOOL CDlgChat::OnInitDialog() {
  CNamedDialog::OnInitDialog();
  m_editHistory.SetBackgroundColor(FALSE, kChatHistoryBackground);
  ModifyStyle(0, WS_CLIPCHILDREN);
  m_cmbTarget.SendMessage(CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), kTargetFieldHeight);
  m_cmbTarget.SendMessage(CB_SETITEMHEIGHT, 0, kTargetItemHeight);
  m_btnSend.SubclassDlgItem(IDC_CHAT_SEND, this);
  SetDefID(IDC_CHAT_SEND);
  FillTargetList();
  m_colourPicker.SetArrowBitmap(IDB_COMBO_ARROW);
  m_colourPicker.SetDefaultText("");
  m_colourPicker.SetCustomText(LoadStringResource(IDS_CHAT_MORE_COLOURS));
  m_colourPicker.SetColor(g_Settings.ChatTextColor);
  m_editInput.SetLimitText(kChatInputLimit);
  Relayout();
  return TRUE;
}

void CDlgChat::FillTargetList() {
  m_cmbTarget.ResetContent();
  m_targetIds.clear();
  const DWORD own = m_commands.GetLoginInfo().ownUserId;
  for (int i = 0, n = m_members.GetCount(); i < n; ++i) {
    MemberInfo m;
    if (!m_members.GetAt(i, &m) || m.userId == own) continue;
    AddTarget(m.name, m.userId);
  }
  m_cmbTarget.InsertString(0, LoadStringResource(IDS_CHAT_EVERYBODY));
  m_cmbTarget.SetItemData(0, 0);
  m_targetIds.insert(m_targetIds.begin(), 0);
  m_cmbTarget.SetCurSel(0);
}

void CDlgChat::AddTarget(const std::string& name, DWORD userId) {
  const int index = m_cmbTarget.AddString(name.c_str());
  if (index < 0) return;
  m_cmbTarget.SetItemData(index, userId);
  m_targetIds.insert(m_targetIds.begin() + std::min<size_t>(static_cast<size_t>(index), m_targetIds.size()), userId);
}

int CDlgChat::FindTarget(DWORD userId) const {
  if (static_cast<size_t>(m_cmbTarget.GetCount()) == m_targetIds.size()) {
    // The entries' ids as the list holds them, without a message per entry.
    for (size_t i = m_targetIds.size(); i-- > 1;)
      if (m_targetIds[i] == userId) return static_cast<int>(i);
    return -1;
  }
  for (int i = m_cmbTarget.GetCount() - 1; i >= 1; --i)
    if (static_cast<DWORD>(m_cmbTarget.GetItemData(i)) == userId) return i;
  return -1;
}

void CDlgChat::AddUser(DWORD userId) {
  std::string name;
  if (!m_cmbTarget.m_hWnd || !m_members.GetName(userId, name)) return;
  AddTarget(name, userId);
}

void CDlgChat::RemoveUser(DWORD userId) {
  if (userId == 0 || !m_cmbTarget.m_hWnd) return;  // the entry for everybody stays
  const int i = FindTarget(userId);
  if (i < 1) return;
  if (m_cmbTarget.GetCurSel() == i) m_cmbTarget.SetCurSel(0);
  m_cmbTarget.DeleteString(i);
  if (static_cast<size_t>(i) < m_targetIds.size()) m_targetIds.erase(m_targetIds.begin() + i);
}

void CDlgChat::OnSend() {
  if (!m_editInput.m_hWnd) return;
  const std::string text = m_editInput.GetWindowText().GetString();
  if (text.empty()) {
    m_editInput.SetFocus();
    return;
  }
  const int sel = m_cmbTarget.m_hWnd ? m_cmbTarget.GetCurSel() : -1;
  if (sel < 0) return;
  const DWORD to = static_cast<DWORD>(m_cmbTarget.GetItemData(sel));
  const COLORREF colour = m_colourPicker.GetColor(TRUE);
  m_commands.SendChat(to, colour, text);
  AddMessageLines(LoadStringResource(IDS_CHAT_YOU).GetString(), text, colour);
  m_editInput.SetWindowText("");
  m_editInput.SetFocus();
}

void CDlgChat::OnChatMessage(DWORD toId, DWORD fromId, COLORREF colour, const char* text, int length) {
  std::string sender, addressee;
  if (!m_members.GetName(fromId, sender)) return;
  if (toId != 0 && !m_members.GetName(toId, addressee)) return;
  // A copy of the text up to its length (and its first NUL): the caller's buffer is never written.
  std::string copy;
  if (text && length > 0) {
    const void* nul = std::memchr(text, '\0', static_cast<size_t>(length));
    copy.assign(text, nul ? static_cast<const char*>(nul) - text : static_cast<size_t>(length));
  }
  AddMessageLines(sender, copy, colour);
}

void CDlgChat::AddSystemMessage(const char* text, COLORREF colour) {
  // Shown in the colour given, darkened where it would not read on the history's light blue (the
  // dispatcher's pure red reads at about 2.4:1); the recording keeps the colour given.
  HoldHistory();
  AddHistoryLine(std::string("【系统消息】") + (text ? text : "") + "\r\n",
                 ReadableOn(colour, kChatHistoryBackground, kHistoryLineContrast), colour);
  if (m_editHistory.m_hWnd && m_editHistory.GetTextLengthEx() > kChatHistoryLimit) ShowHistory();
}

void CDlgChat::AddMessageLines(const std::string& sender, const std::string& text, COLORREF colour) {
  // The header shows in the header colour, darkened until it reads on the history's light blue
  // (as given it reads at 1.4:1); it is recorded in the message's colour.
  HoldHistory();
  AddHistoryLine(sender + "说:", ChatHeaderShownColour(), colour);
  AddHistoryLine(" " + text + "\r\n", colour, colour);
  if (m_editHistory.m_hWnd && m_editHistory.GetTextLengthEx() > kChatHistoryLimit) ShowHistory();
}

void CDlgChat::HoldHistory() {
  if (m_bHistoryHeld || !m_editHistory.m_hWnd || !m_hWnd) return;
  m_bHistoryHeld = true;
  m_editHistory.SendMessage(WM_SETREDRAW, FALSE);
  PostMessage(kShowHistoryMessage);
}

void CDlgChat::ShowHistory() {
  if (!m_bHistoryHeld) return;
  m_bHistoryHeld = false;
  if (!m_editHistory.m_hWnd) return;
  m_editHistory.SendMessage(WM_SETREDRAW, TRUE);
  // Dropped once the new lines are laid out: the history then lays out again only what moved up.
  DropOldestLines();
  m_editHistory.LineScroll(1);
}

void CDlgChat::DropOldestLines() {
  const long length = m_editHistory.GetTextLengthEx();
  if (length <= kChatHistoryLimit) return;
  // The first line kept is the one that starts at or after the first character to keep; the
  // newest line (the one that holds the last line break) stays however long it is.
  const long keepFrom = length - kChatHistoryKept;
  const int line = static_cast<int>(m_editHistory.LineFromChar(keepFrom));
  long cut = m_editHistory.LineIndex(line);
  if (cut < keepFrom) cut = m_editHistory.LineIndex(line + 1);
  const long newest = m_editHistory.LineIndex(static_cast<int>(m_editHistory.LineFromChar(length - 1)));
  if (cut < 0 || cut > newest) cut = newest;
  if (cut <= 0) return;
  m_editHistory.SetSel(0, cut);
  m_editHistory.ReplaceSel("");
  m_editHistory.SetSel(0, -1);
  long start = 0, end = 0;
  m_editHistory.GetSel(start, end);
  m_editHistory.SetSel(end, end);
}

void CDlgChat::AddHistoryLine(const std::string& line, COLORREF shown, COLORREF recorded) {
  if (g_bRecording.load()) MTR_WriteChatData(RecordableLine(line).c_str(), recorded);
  if (!m_editHistory.m_hWnd) return;
  // The caret to the end, the line inserted as plain text, then selected and coloured.
  long start = 0, end = 0;
  m_editHistory.SetSel(0, -1);
  m_editHistory.GetSel(start, end);
  m_editHistory.SetSel(end, end);
  m_editHistory.ReplaceSel(line.c_str());
  long after = end;
  m_editHistory.GetSel(start, after);
  m_editHistory.SetSel(end, after);
  CHARFORMAT cf;
  cf.dwMask = CFM_COLOR | CFM_BOLD | CFM_UNDERLINE;
  cf.dwEffects = 0;  // not bold, not underlined, no automatic colour
  cf.crTextColor = shown;
  m_editHistory.SetSelectionCharFormat(cf);
  m_editHistory.HideSelection(TRUE);
}

BOOL CDlgChat::PreTranslateMessage(MSG* msg) {
  // Esc would end the dialog: the pane swallows it.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) return TRUE;
  if (msg->message == WM_CHAR && msg->wParam == 0x1B) return TRUE;
  return CNamedDialog::PreTranslateMessage(msg);
}

BOOL CDlgChat::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(static_cast<DWORD>(wParam));
  const UINT code = HIWORD(static_cast<DWORD>(wParam));
  if (id == IDC_CHAT_SEND && code == BN_CLICKED) {
    OnSend();
    return TRUE;
  }
  if (id == IDC_CHAT_INPUT && code == EN_CHANGE) {
    FilterInput();
    return TRUE;
  }
  return CNamedDialog::OnCommand(wParam, lParam);
}

LRESULT CDlgChat::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PICKER_SELENDOK && static_cast<UINT>(lParam) == IDC_CHAT_COLOUR) {
    CSettingsEdit edit(g_Settings);
    g_Settings.ChatTextColor = static_cast<COLORREF>(wParam);
  }
  if (message == kShowHistoryMessage) {
    ShowHistory();
    return 0;
  }
  return CNamedDialog::WindowProc(message, wParam, lParam);
}

void CDlgChat::FilterInput() {
  if (m_bFiltering || !m_editInput.m_hWnd) return;
  const std::string text = m_editInput.GetWindowText().GetString();
  std::string cp936;
  if (Utf8ToCp936(text, cp936)) return;
  int caret = 0, selEnd = 0;
  m_editInput.GetSel(caret, selEnd);
  std::string kept;
  int units = 0, removedBeforeCaret = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t n = CodePointLength(text, i);
    const std::string piece = text.substr(i, n);
    const int u = Utf16Units(n);
    if (Utf8ToCp936(piece, cp936)) kept += piece;
    else if (units < selEnd) removedBeforeCaret += u;
    units += u;
    i += n;
  }
  m_bFiltering = true;
  m_editInput.SetWindowText(kept.c_str());
  const int at = selEnd - removedBeforeCaret;
  m_editInput.SetSel(at, at);
  m_bFiltering = false;
}

void CDlgChat::OnSize(UINT type, int cx, int cy) {
  CNamedDialog::OnSize(type, cx, cy);
  Relayout();
}

void CDlgChat::Relayout() {
  if (!m_editHistory.m_hWnd || !m_editInput.m_hWnd || !m_cmbTarget.m_hWnd || !m_btnSend.m_hWnd ||
      !m_colourPicker.m_hWnd)
    return;
  CRect rc;
  GetClientRect(&rc);
  m_editHistory.MoveWindow(rc.left, rc.top, rc.Width(), rc.Height() - m_bmpBottomBar.GetHeight());
  CRect combo;
  m_cmbTarget.GetWindowRect(&combo);
  const int h = combo.Height();
  const int y = rc.bottom - kRowBottomGap - h;
  m_colourPicker.MoveWindow(rc.left + kPickerX, y, kPickerWidth, h);
  m_editInput.MoveWindow(rc.left + kInputX, y, rc.right - kInputRightGap - (rc.left + kInputX), h);
  // The target list and the send button stay without width: the addressee changes from the
  // keyboard and Enter sends.
  m_cmbTarget.MoveWindow(rc.left + kTargetX, y, 0, h);
  m_btnSend.MoveWindow(rc.right - kSendRightGap, y, 0, h);
  m_btnSend.ShowWindow(SW_SHOW);
}

BOOL CDlgChat::OnEraseBkgnd(CDC* dc) {
  CRect rc;
  GetClientRect(&rc);
  dc->FillSolidRect(&rc, SKIN_COLOR_DIALOG);
  const int h = m_bmpBottomBar.GetHeight();
  if (!m_bmpBottomBar.IsEmpty()) m_bmpBottomBar.Draw(dc, rc.left, rc.bottom - h, rc.Width(), h);
  return TRUE;
}
