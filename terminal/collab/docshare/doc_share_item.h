// DocShareItem: what the document-share tree keeps with each of its nodes, and the limits of the
// texts the server's item record can hold.
#pragma once
#include <string>

#include "win32_types.h"

inline constexpr BYTE kShareListWeb = 0;
inline constexpr BYTE kShareListBoard = 1;
inline constexpr BYTE kShareNodeFolder = 1;
inline constexpr BYTE kShareNodeDocument = 2;
inline constexpr DWORD kShareTopLevel = 0xFFFFFFFF;
// Web-list kinds.
inline constexpr BYTE kShareKindStored = 1;  // a page on the file server (and every folder)
inline constexpr BYTE kShareKindLink = 2;    // a link to an outside page

struct DocShareItem {
  BYTE list = kShareListWeb;
  BYTE nodeType = kShareNodeFolder;
  DWORD itemId = kShareTopLevel;
  DWORD parentId = kShareTopLevel;
  BYTE kind = 0;
  WORD value1 = 0;
  DWORD value2 = 0;  // the item's second and third u16 values, widened
  DWORD value3 = 0;
  std::string name;
  std::string second;      // server path of a web document; server address list of a whiteboard one
  std::string url;         // third string of a web-list item
  std::string boardFolder; // third string of a whiteboard-list item (its server folder)

  bool IsFolder() const { return nodeType == kShareNodeFolder; }
  bool IsDocument() const { return nodeType == kShareNodeDocument; }
  bool IsRoot() const { return itemId == kShareTopLevel; }
};

// The server's item record gives the name and the second string one length byte each, NUL
// included: at most 254 CP936 bytes of text. False (and the reason) when the text does not fit
// or CP936 cannot hold it.
bool ShareTextFits(const std::string& utf8, std::string* reason = nullptr);
