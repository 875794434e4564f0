// What the server event dispatcher needs of the document-share tree: editing on and off, and the
// server's results on the shared document lists, decoded and length-checked.
#pragma once
#include "server_messages.h"
#include "win32_types.h"

class IDocShareTree {
 public:
  virtual ~IDocShareTree() = default;
  virtual void EnableEdit(BOOL enable) = 0;
  virtual void Refresh() = 0;
  virtual void OnShareCreated(const ShareCreatedMsg& result) = 0;
  virtual void OnShareDeleted(const ShareDeletedMsg& result) = 0;
  virtual void OnShareRenamed(const ShareRenamedMsg& result) = 0;
  virtual void OnShareList(const ShareListMsg& result) = 0;
  virtual void OnShareMoved(const ShareMovedMsg& result) = 0;
};
