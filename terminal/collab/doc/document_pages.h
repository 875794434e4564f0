// What the document-share tree needs of the document page pane: opening a web-list document.
#pragma once
#include "win32_types.h"

class IDocumentPages {
 public:
  virtual ~IDocumentPages() = default;
  // Opens the document (its list item id, address, caption, server path and kind: 1 stored on the
  // file server, 2 a link) as the shared page, or activates its page when it is open already.
  // Texts are UTF-8; a null one opens nothing.
  virtual void OpenDocument(DWORD documentId, const char* url, const char* caption, const char* serverPath,
                            BYTE kind) = 0;
};
