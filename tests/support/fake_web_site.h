// The fake site of the web browsing panes, served by the fake file server's HTTP side: a start
// page, a form that posts (the server records its body and Content-Type), a sign-in form with a
// password field, a tall page, a page whose button opens a pop-up, and a download link.
#pragma once
#include <string>

#include "fake_fileserver.h"

namespace fakefs {

// Adds the pages under /site/.
void AddFakeWebSite(CFakeFileServer& server);
// "http://127.0.0.1:<port><path>".
std::string FakeSiteUrl(CFakeFileServer& server, const std::string& path);

}  // namespace fakefs
