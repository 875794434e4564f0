// CDlgKnock (template 562, "用户敲门"): the chairman's modeless question when somebody asks to
// enter the locked room. "同意" and "不同意" send the 12-byte knock answer {u16 0x081E, u16 0,
// u32 request id, u32 1 or 0} once and close; closing it otherwise sends nothing. The dialog
// deletes itself when its window is gone. At most one dialog per request id and kMaxOpen at once.
#pragma once
#include <array>
#include <string>

#include "server_messages.h"
#include "skin_button.h"
#include "skin_dialog.h"

class CCommandManager;

class CDlgKnock : public CSkinDialog {
 public:
  static constexpr size_t kMaxOpen = 8;

  static constexpr size_t kMessageSize = 32;  // the knock message kept as received

  // Opens the question for a decoded knock message (request id, name read from at most 24 bytes):
  // created modeless and shown. Null (nothing shown) when that request id already has its dialog
  // open or kMaxOpen are open.
  static CDlgKnock* Open(const KnockMsg& knock, CCommandManager& commands, CWnd* parent = nullptr);
  // The same for the received message bytes (decoded by the session's decoder; null when they are
  // not a knock message).
  static CDlgKnock* Open(const BYTE* message, size_t length, CWnd* parent = nullptr);
  static CDlgKnock* Open(const BYTE* message, size_t length, CCommandManager& commands, CWnd* parent = nullptr);
  // Dialogs open now.
  static size_t OpenCount();

  CDlgKnock(CCommandManager& commands, CWnd* parent = nullptr);
  ~CDlgKnock() override;

  DWORD GetRequestId() const { return m_requestId; }
  const std::string& GetUserName() const { return m_userName; }

  CStatic m_text;
  CCommonButton m_admitButton;
  CCommonButton m_refuseButton;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnClose() override;
  void PostNcDestroy() override;

 private:
  void Answer(bool admit);

  CCommandManager& m_commands;
  std::array<BYTE, kMessageSize> m_message{};  // as received, zero-padded
  DWORD m_requestId = 0;
  std::string m_userName;  // UTF-8
  bool m_answered = false;
};
