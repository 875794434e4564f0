// What the server event dispatcher needs of the chat pane.
#pragma once
#include <string>

#include "win32_types.h"

class IChatPane {
 public:
  virtual ~IChatPane() = default;
  virtual void AddUser(DWORD userId) = 0;
  virtual void RemoveUser(DWORD userId) = 0;
  virtual void AddSystemMessage(const std::string& text, COLORREF colour) = 0;
  // A received chat message (to 0: everybody); the text is UTF-8.
  virtual void OnChatMessage(DWORD toId, DWORD fromId, COLORREF colour, const std::string& text) = 0;
};
