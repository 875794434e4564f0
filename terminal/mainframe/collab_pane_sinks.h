// The landed panes the frame hosts, seen through the server event dispatcher's interfaces: the
// chat pane, the web browsing frame and the screen-broadcast pane, and the knock questions.
#pragma once
#include "chat_sink.h"
#include "knock_sink.h"
#include "page_frame_sink.h"
#include "screen_broadcast_sink.h"

class CDlgChat;
class CWebFrame;
class CDlgScreenBroadcast;
class CCommandManager;
class CWnd;

class CChatPaneSink final : public IChatPane {
 public:
  explicit CChatPaneSink(CDlgChat& chat) : m_chat(chat) {}
  void AddUser(DWORD userId) override;
  void RemoveUser(DWORD userId) override;
  void AddSystemMessage(const std::string& text, COLORREF colour) override;
  void OnChatMessage(DWORD toId, DWORD fromId, COLORREF colour, const std::string& text) override;

 private:
  CDlgChat& m_chat;
};

class CWebFrameSink final : public ISharedPageFrame {
 public:
  explicit CWebFrameSink(CWebFrame& frame) : m_frame(frame) {}
  size_t OnReceiveRecords(std::span<const BYTE> records) override;
  void EnableControl(BOOL enable) override;

 private:
  CWebFrame& m_frame;
};

class CScreenBroadcastSink final : public IScreenBroadcast {
 public:
  explicit CScreenBroadcastSink(CDlgScreenBroadcast& pane) : m_pane(pane) {}
  void StartReceive() override;
  void StopReceive() override;
  BOOL IsBroadcasting() override;
  void StopBroadcast() override;

 private:
  CDlgScreenBroadcast& m_pane;
};

// A knock opens the chairman's question (CDlgKnock: one per request id).
class CKnockQuestions final : public IKnockHandler {
 public:
  CKnockQuestions(CCommandManager& commands, CWnd* parent) : m_commands(commands), m_parent(parent) {}
  void OnKnock(const KnockMsg& knock) override;

 private:
  CCommandManager& m_commands;
  CWnd* m_parent;
};
