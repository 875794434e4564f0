// A converted document as the file server's web side serves it to the document page pane: two
// pages under /doc/report/, the first tall with a link to the second at its top.
#pragma once
#include <string>

#include "fake_fileserver.h"

namespace fakefs {

// Adds the document's pages under /doc/report/.
void AddFakeDocument(CFakeFileServer& server);
// The document's address as the shared list holds it: on another host ("10.1.1.1"), which a
// terminal replaces with its own server's.
std::string FakeDocumentListUrl(const std::string& page = "index.htm");
// The same page on the fake server: "http://127.0.0.1:<port>/doc/report/<page>".
std::string FakeDocumentUrl(CFakeFileServer& server, const std::string& page = "index.htm");

}  // namespace fakefs
