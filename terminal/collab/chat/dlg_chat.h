// The chat pane: a child dialog of the left panel in which the members of the meeting exchange
// short text messages. It keeps a read-only history of what was sent and received (each message a
// header "<name>说:" and the text in the sender's colour), an input line, a colour picker for the
// own messages and a target list ("所有人" or one member). Messages go out through the command
// channel's chat command; every history line is written into the meeting recording while one runs.
// The server event dispatcher feeds it received messages, arrivals, departures and system notices.
// UI thread only.
#pragma once
#include <string>
#include <vector>

#include "colour_picker.h"
#include "flat_combo_box.h"
#include "skin_bitmap.h"
#include "skin_button.h"
#include "skin_dialog.h"
#include "skin_plain_controls.h"
#include "ui.h"

class CCommandManager;
class CMemberTable;

inline constexpr UINT IDD_CHAT = 156;
inline constexpr UINT IDC_CHAT_INPUT = 574;
inline constexpr UINT IDC_CHAT_SEND = 579;
inline constexpr UINT IDC_CHAT_HISTORY = 585;
inline constexpr UINT IDC_CHAT_TARGET = 1048;
inline constexpr UINT IDC_CHAT_COLOUR = 2009;

inline constexpr UINT IDS_CHAT_YOU = 61477;         // "你"
inline constexpr UINT IDS_CHAT_EVERYBODY = 61478;   // "所有人"
inline constexpr UINT IDS_CHAT_MORE_COLOURS = 61619;  // "选择更多颜色..."

// The colour of every message header (red 0xF1, green 0x88, blue 0x55); the history shows it
// darker in its hue (ChatHeaderShownColour).
inline constexpr COLORREF kChatHeaderColour = 0x5588F1;
inline constexpr COLORREF kChatHistoryBackground = 0xECC4A5;
// The longest message the input takes, in characters.
inline constexpr int kChatInputLimit = 1000;
// The history holds at most this many characters (a line break counts as one), the rich edit's
// default text limit: past it the oldest whole lines go, down to kChatHistoryKept, so that a
// member who chats without end costs the terminal a bounded history. A newest line longer than
// the limit by itself is kept whole.
inline constexpr long kChatHistoryLimit = 32767;
inline constexpr long kChatHistoryKept = kChatHistoryLimit - 4096;

// The header colour as the history shows it: kChatHeaderColour darkened until it reads on the
// history's light blue.
COLORREF ChatHeaderShownColour();

// Registers template 156 and the pane's strings (idempotent; the constructor calls it).
void RegisterChatResources();

class CDlgChat : public CNamedDialog {
 public:
  explicit CDlgChat(CWnd* parent);
  // A pane on a given command channel and member table (tests and tools; the terminal's pane uses
  // g_CommandManager and g_MemberTable).
  CDlgChat(CWnd* parent, CCommandManager& commands, CMemberTable& members);
  ~CDlgChat() override;

  // Creates the pane as a child of its parent (visible).
  BOOL Create();

  // A received chat command. The text (UTF-8, `length` bytes, not terminated) is copied out; it
  // ends at its first NUL. A sender, or an addressee other than everybody (0), who is not in the
  // member table shows nothing.
  void OnChatMessage(DWORD toId, DWORD fromId, COLORREF colour, const char* text, int length);
  // Adds the member to the target list; nothing when it is not in the member table.
  void AddUser(DWORD userId);
  // Removes the member's entry; when it is selected, "所有人" is selected first.
  void RemoveUser(DWORD userId);
  // One history line "【系统消息】<text>" in the colour (darkened until it reads at 5:1 on the
  // history's background; recorded in the colour given).
  void AddSystemMessage(const char* text, COLORREF colour);
  // Sends the input's text to the selected target (button 579, or Enter in the input).
  void OnSend();

  CCommonButton m_btnSend;
  CCJFlatComboBox m_cmbTarget;
  CRichEditCtrl m_editHistory;
  CSkinEdit m_editInput;
  CColourPickerXP m_colourPicker;
  CSkinBitmap m_bmpBottomBar;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  // A colour chosen in the picker becomes the terminal's "ChatTextColor", saved with the settings.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnSize(UINT type, int cx, int cy) override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  // The pane never ends: Enter presses the send button, Esc does nothing.
  void OnOK() override {}
  void OnCancel() override {}

 private:
  void FillTargetList();
  // Appends an entry to the target list.
  void AddTarget(const std::string& name, DWORD userId);
  // The target list's entry of a member (never the entry for everybody), -1 when none.
  int FindTarget(DWORD userId) const;
  // The two lines of one message: the header and the text.
  void AddMessageLines(const std::string& sender, const std::string& text, COLORREF colour);
  // Records the line (in `recorded`) while a recording runs, then appends it to the history in
  // `shown`.
  void AddHistoryLine(const std::string& line, COLORREF shown, COLORREF recorded);
  // Past kChatHistoryLimit characters, drops the oldest whole lines down to kChatHistoryKept and
  // puts the caret back at the end.
  void DropOldestLines();
  // The history's drawing is held from the first line added until the messages queued now are
  // handled (a message posted to the pane ends it) or the history is past its limit, so that
  // lines arriving together are laid out once; ShowHistory ends it, drops the oldest lines and
  // scrolls down one line.
  void HoldHistory();
  void ShowHistory();
  // Takes out of the input what code page 936 cannot hold, keeping the caret in place.
  void FilterInput();
  void Relayout();

  CCommandManager& m_commands;
  CMemberTable& m_members;
  bool m_bFiltering = false;
  bool m_bHistoryHeld = false;
  // The target list's item data in entry order (0 for everybody first).
  std::vector<DWORD> m_targetIds;
};
