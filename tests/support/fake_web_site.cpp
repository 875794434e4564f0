/*
 * Builds a small static web site on a fake file server out of HTML strings and one binary body.
 * AddFakeWebSite registers each page under a fixed path; the start page links to five of them, and
 * the two form targets are registered too, so a submit has a page to land on. FakeSiteUrl turns
 * such a path into an address on the server's HTTP port.
 */
#include "fake_web_site.h"

namespace fakefs {

namespace {
constexpr const char kHtml[] = "text/html; charset=utf-8";

// Title and body go into the markup unescaped, so callers pass finished HTML.
std::string Page(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
         "</title><style>body{font:16px sans-serif;margin:8px}</style></head><body>" + body + "</body></html>";
}
}  // namespace

void AddFakeWebSite(CFakeFileServer& server) {
  server.AddHttpFile("/site/index.html",
                     Page("Fake site", "<h1>Fake site</h1><ul>"
                                       "<li><a id=\"form\" href=\"/site/form.html\">a form</a></li>"
                                       "<li><a id=\"login\" href=\"/site/login.html\">sign in</a></li>"
                                       "<li><a id=\"tall\" href=\"/site/tall.html\">a tall page</a></li>"
                                       "<li><a id=\"popup\" href=\"/site/popup.html\">a pop-up</a></li>"
                                       "<li><a id=\"download\" href=\"/site/download.bin\">a download</a></li></ul>"),
                     kHtml);
  // A browser decodes the first value to "a b&c", so a click on the button posts
  // name=a+b%26c&n=42&go=1: a space and an ampersand that must survive the form encoding.
  server.AddHttpFile("/site/form.html",
                     Page("Form", "<form id=\"f\" method=\"post\" action=\"/site/posted\">"
                                  "<input name=\"name\" value=\"a b&amp;c\"><input name=\"n\" value=\"42\">"
                                  "<button id=\"send\" type=\"submit\" name=\"go\" value=\"1\">Send</button></form>"),
                     kHtml);
  server.AddHttpFile("/site/posted",
                     Page("Posted", "<p>Thank you.</p><a id=\"next\" href=\"/site/next.html\">next</a>"), kHtml);
  server.AddHttpFile("/site/next.html", Page("Next", "<p>The page after the form.</p>"), kHtml);
  // This button has no name, so only the user and pw fields are posted.
  server.AddHttpFile("/site/login.html",
                     Page("Sign in", "<form id=\"f\" method=\"post\" action=\"/site/session\">"
                                     "<input name=\"user\" value=\"u\"><input type=\"password\" name=\"pw\" value=\"secret\">"
                                     "<button id=\"send\" type=\"submit\">Sign in</button></form>"),
                     kHtml);
  server.AddHttpFile("/site/session", Page("Signed in", "<p>Welcome.</p>"), kHtml);
  server.AddHttpFile("/site/tall.html",
                     Page("Tall", "<div style=\"height:6000px;background:linear-gradient(#fff,#36c)\">top</div>"
                                  "<p>bottom</p>"),
                     kHtml);
  // Pinned to the page's corner despite the body margin, so a click at (150,100) hits it without a
  // look at the layout.
  server.AddHttpFile("/site/popup.html",
                     Page("Pop-up", "<button id=\"open\" style=\"position:absolute;left:0;top:0;width:300px;height:200px\""
                                    " onclick=\"window.open('/site/index.html')\">open a window</button>"),
                     kHtml);
  server.AddHttpFile("/site/download.bin", std::string(4096, 'D'));
}

// The path needs its leading slash, since nothing is put between it and the port.
std::string FakeSiteUrl(CFakeFileServer& server, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(server.HttpPort()) + path;
}

}  // namespace fakefs
