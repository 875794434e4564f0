// The main window's command 33045 "字幕设置": allowed to the chairman and, in a chaired meeting,
// to the holder of data control; others get nothing. On the dialog's OK the text is shown in the
// own subtitle window and relayed to everybody as RELAY_SUBTITLE (216 bytes, SendSubtitle).
#pragma once
#include <functional>
#include <string>

#include "command_requests.h"  // RelaySubtitle
#include "subtitle_sink.h"
#include "win32_types.h"

class CCommandManager;
class CMemberTable;
class CWnd;
struct LoginInfo;
struct TerminalSettings;

inline constexpr UINT ID_SUBTITLE_SETTINGS = 33045;

// The own user may set a subtitle: own role 1, or a chaired meeting and own data control granted.
bool MaySendSubtitle(const LoginInfo& login, const CMemberTable& members);

// The text as the relayed record carries it: at most 199 CP936 bytes, cut at a character
// boundary, so that its NUL fits the 200-byte field.
std::string SubtitleWireText(const std::string& utf8);

// The record for the current subtitle settings and a text.
RelaySubtitle MakeRelaySubtitle(const TerminalSettings& settings, const std::string& text);

class CSubtitleCommand {
 public:
  // Runs the subtitle dialog modally; true on OK with the text.
  using RunDialog = std::function<bool(std::string* text)>;
  // Sends the record to everybody.
  using SendRecord = std::function<BOOL(const RelaySubtitle& record)>;

  CSubtitleCommand(const LoginInfo& login, const CMemberTable& members, TerminalSettings& settings,
                   ISubtitleWindow& window, RunDialog dialog, SendRecord send);

  // Command 33045.
  void OnSubtitleSettings();

  // CDlgTitleSet over parent, on settings.
  static RunDialog ModalDialog(CWnd* parent, TerminalSettings& settings);
  // CCommandManager::SendSubtitle on a channel.
  static SendRecord OverChannel(CCommandManager& channel);

 private:
  const LoginInfo& m_login;
  const CMemberTable& m_members;
  TerminalSettings& m_settings;
  ISubtitleWindow& m_window;
  RunDialog m_dialog;
  SendRecord m_send;
};
