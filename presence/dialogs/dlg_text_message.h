// CDlgTextMessage (template 134): the text conversation with one user; modeless, a window of its
// own in the task bar, one per partner. Its drawn title is "文字消息 - <name>", or "发送信息"
// when it has no partner record. It keeps its own copy of the partner (user id, and the name when
// the partner is known), so a refresh of the groups never leaves it pointing at a freed record.
//
// "发送" or Ctrl+Enter anywhere in the dialog sends the input (Enter alone starts a line in it);
// the text must convert to CP936 (else the box says why and nothing is sent). The history shows
// "你说：" in red and the text in blue; a received text shows "<name>说：" in red and the text in
// blue. Closing ("关闭", 1011 or Esc) empties the history and asks the owner to remove the
// conversation; the object deletes itself after its window is destroyed.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "presence_client.h"
#include "presence_dialog.h"

inline constexpr const char* kTextEmptyMessage = "不能发送空的文字信息";
inline constexpr const char* kTextYouSaid = "你说：";
inline constexpr const char* kTextSaidSuffix = "说：";
inline constexpr COLORREF kHistoryHeaderColour = 0x0000FF;  // red
inline constexpr COLORREF kHistoryTextColour = 0xFF0000;    // blue

// Who keeps the conversations (the main window): closing one asks it to remove it, which
// destroys the window (the object then deletes itself).
class ITextMessageOwner {
 public:
  virtual ~ITextMessageOwner() = default;
  virtual void RemoveConversation(uint32_t userId) = 0;
};

struct TextPartner {
  uint32_t userId = 0;
  std::optional<std::string> name;  // empty without a partner record
};

class CDlgTextMessage : public CPresenceDialog {
 public:
  // Creates and shows one; null when the window cannot be made. Owner may be null (the window is
  // then destroyed by its own close).
  static CDlgTextMessage* Open(CPresenceClient& client, TextPartner partner, ITextMessageOwner* owner,
                               CWnd* parentWnd = nullptr);

  // A received text from the partner.
  void AddMessage(const std::string& text);
  // Sends the input (the "发送" button and Ctrl+Enter).
  void Send();
  const TextPartner& GetPartner() const { return m_partner; }

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  BOOL PreTranslateMessage(MSG* msg) override;

  CRichEditCtrl m_editHistory;
  CRichEditCtrl m_editInput;

 protected:
  CDlgTextMessage(CPresenceClient& client, TextPartner partner, ITextMessageOwner* owner, CWnd* parent);
  void PostNcDestroy() override;

 private:
  void Append(const std::string& text, COLORREF colour);

  CPresenceClient& m_client;
  TextPartner m_partner;
  ITextMessageOwner* m_owner;  // not owned; may be null
};
