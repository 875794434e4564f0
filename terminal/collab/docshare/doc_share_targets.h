// Where the document-share tree sends a document to be opened or a whiteboard document to be
// imported: the document page frame (`CWebShareFrame::OpenDocument`) and the whiteboard frame
// (`CWBFrame::OpenMcuFile`, `CWBFrame::PrintDocument`). The main frame connects the real frames;
// CDocShareTargetsTrace records the calls for tests and tools.
#pragma once
#include <string>
#include <vector>

#include "win32_types.h"

class IDocShareTargets {
 public:
  virtual ~IDocShareTargets() = default;
  // A web-list document: CWebShareFrame::OpenDocument (document id, URL, caption, server path, kind).
  virtual void OpenWebDocument(DWORD itemId, const std::string& url, const std::string& name,
                               const std::string& serverPath, BYTE kind) = 0;
  // A whiteboard-list document: CWBFrame::OpenMcuFile (item id, compressed flag, page count, page
  // size, title, server list, server folder).
  virtual BOOL OpenBoardDocument(DWORD itemId, BYTE compressed, WORD pageCount, DWORD width, DWORD height,
                                 const std::string& title, const std::string& serverList,
                                 const std::string& serverFolder) = 0;
  // "新建文档" on a whiteboard-list folder: CWBFrame::PrintDocument (category id).
  virtual BOOL PrintBoardDocument(DWORD folderId) = 0;
};

// Records each call as one line ("web.Open(5, url, name, path, 1)").
class CDocShareTargetsTrace : public IDocShareTargets {
 public:
  void OpenWebDocument(DWORD itemId, const std::string& url, const std::string& name, const std::string& serverPath,
                       BYTE kind) override;
  BOOL OpenBoardDocument(DWORD itemId, BYTE compressed, WORD pageCount, DWORD width, DWORD height,
                         const std::string& title, const std::string& serverList,
                         const std::string& serverFolder) override;
  BOOL PrintBoardDocument(DWORD folderId) override;

  std::vector<std::string> calls;
};
