/*
 * Turns each request to open or print a document into one line of text appended to `calls`, so the
 * lines stand in call order and a caller can compare them without a real frame.
 */
#include "doc_share_targets.h"

#include <string>

void CDocShareTargetsTrace::OpenWebDocument(DWORD itemId, const std::string& url, const std::string& name,
                                            const std::string& serverPath, BYTE kind) {
  calls.push_back("web.Open(" + std::to_string(itemId) + ", " + url + ", " + name + ", " + serverPath + ", " +
                  std::to_string(kind) + ")");
}

BOOL CDocShareTargetsTrace::OpenBoardDocument(DWORD itemId, BYTE compressed, WORD pageCount, DWORD width,
                                              DWORD height, const std::string& title, const std::string& serverList,
                                              const std::string& serverFolder) {
  // Width and height share one field: 12 pages of 1024 by 768 read "12, 1024x768". The BYTE flag
  // prints as a number.
  calls.push_back("board.Open(" + std::to_string(itemId) + ", " + std::to_string(compressed) + ", " +
                  std::to_string(pageCount) + ", " + std::to_string(width) + "x" + std::to_string(height) + ", " +
                  title + ", " + serverList + ", " + serverFolder + ")");
  return TRUE;
}

BOOL CDocShareTargetsTrace::PrintBoardDocument(DWORD folderId) {
  calls.push_back("board.Print(" + std::to_string(folderId) + ")");
  return TRUE;
}
