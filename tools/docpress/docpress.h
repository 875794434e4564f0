// docpress: turns a shared document into a web page the file server can host, for the terminal's
// document-share list. `docpress .EXT SOURCE PAGE BLOCK`:
//   .EXT    the document's extension with its dot; it alone chooses the conversion
//   SOURCE  the document
//   PAGE    the web page to write ("<PAGE less its extension>.files" holds its parts)
//   BLOCK   the terminal's 4-byte result block (created by the terminal; never created here)
// The parts folder is emptied first and only files named here are written into it: office
// documents become "page<n>.jpg" (through LibreOffice and a PDF), a .txt becomes <pre> text, a
// picture is copied as "image.<ext>", a media file as "media.<ext>". Every link in the page is
// relative to the page's folder. The block gets u32 1 only after every file is complete.
#pragma once

#include <cstdint>
#include <string>

enum DocPressExit : int {
  kDocPressConverted = 0,
  kDocPressFailed = 1,   // the block stays 0
  kDocPressUsage = 2,
  kDocPressNoBlock = 3,  // nothing written
};

enum class DocKind { Office, Text, Picture, Media, Unsupported };

// The kind of a document by its extension (with or without the dot, any letter case).
DocKind ClassifyDocument(const std::string& extension);

// The parts folder of a page: the page's path less its extension, plus ".files".
std::string PartsFolderOf(const std::string& pagePath);

// A path component as it may stand in a relative link (RFC 3986 unreserved bytes kept, the rest
// percent-encoded).
std::string EncodeLinkComponent(const std::string& name);

// Text made safe inside HTML.
std::string EscapeHtml(const std::string& text);

// A text file's bytes as UTF-8: kept when they are valid UTF-8 (a byte-order mark dropped), else
// read as GBK; bytes GBK cannot read become '?'.
std::string TextAsUtf8(const std::string& bytes);

struct DocPressOptions {
  std::string converter = "soffice";  // LibreOffice, found on PATH
  uint32_t convertTimeoutMs = 240000;
  int maxPages = 500;
};

// The whole program; messages go to standard error. Returns a DocPressExit.
int RunDocPress(int argc, char** argv, const DocPressOptions& options);
