/*
 * Takes the subtitle command from the permission check to the record on the channel.
 * OnSubtitleSettings runs check, dialog, own window and sending in that order, and a refusal or a
 * cancelled dialog ends it before anything is shown or sent. Dialog and sending come in as
 * functions; ModalDialog and OverChannel make the ones for real use. The dialog hands back just
 * the text, while colours and timing pass through the shared settings object.
 */
#include "subtitle_command.h"

#include "command_manager.h"
#include "dlg_title_set.h"
#include "login_info.h"
#include "member_table.h"
#include "terminal_config.h"
#include "text_cp936.h"

namespace {
constexpr BYTE kChairman = 1;
constexpr BYTE kChairedMode = 2;
constexpr BYTE kGranted = 2;
}  // namespace

bool MaySendSubtitle(const LoginInfo& login, const CMemberTable& members) {
  if (login.ownRole == kChairman) return true;
  BYTE dataControl = 0;
  return login.meetingMode == kChairedMode && members.GetDataControlState(login.ownUserId, &dataControl) &&
         dataControl == kGranted;
}

std::string SubtitleWireText(const std::string& utf8) {
  std::string cp936;
  if (!Utf8ToCp936(utf8, cp936)) return utf8;  // refused by the record's writer with a log line
  // One byte stays free for the NUL. The dialog accepts 200 bytes, so 100 two-byte characters
  // exceed the 199 here and go out as 99, while the own window shows all 100.
  const size_t room = RelaySubtitle::kTextField - 1;
  if (cp936.size() <= room) return utf8;
  cp936.resize(Cp936BoundedLength(cp936, room));
  return ToUtf8(cp936);
}

RelaySubtitle MakeRelaySubtitle(const TerminalSettings& settings, const std::string& text) {
  RelaySubtitle r;
  r.textColour = settings.TitleFontColor;
  r.backColour = settings.TitleBackColor;
  // The dialog's limits, 10000 passes and 3600 seconds, fit 16 bits.
  r.scrollRepeats = static_cast<int16_t>(settings.TitleRollCount);
  r.holdSeconds = static_cast<int16_t>(settings.TitleDelayTime);
  r.text = SubtitleWireText(text);
  return r;
}

CSubtitleCommand::CSubtitleCommand(const LoginInfo& login, const CMemberTable& members, TerminalSettings& settings,
                                   ISubtitleWindow& window, RunDialog dialog, SendRecord send)
    : m_login(login),
      m_members(members),
      m_settings(settings),
      m_window(window),
      m_dialog(std::move(dialog)),
      m_send(std::move(send)) {}

void CSubtitleCommand::OnSubtitleSettings() {
  if (!MaySendSubtitle(m_login, m_members)) return;
  std::string text;
  if (!m_dialog || !m_dialog(&text)) return;
  m_window.ShowSubtitle(text);
  if (m_send) m_send(MakeRelaySubtitle(m_settings, text));
}

CSubtitleCommand::RunDialog CSubtitleCommand::ModalDialog(CWnd* parent, TerminalSettings& settings) {
  // The settings are captured by reference and must outlive the returned function.
  return [parent, &settings](std::string* text) {
    CDlgTitleSet dialog(parent, &settings);
    if (dialog.DoModal() != IDOK) return false;
    *text = dialog.Text();
    return true;
  };
}

CSubtitleCommand::SendRecord CSubtitleCommand::OverChannel(CCommandManager& channel) {
  return [&channel](const RelaySubtitle& record) { return channel.SendSubtitle(record); };
}
