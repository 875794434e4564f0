/*
 * Builds two small linked HTML pages and registers them with a fake file server, whose web side
 * then serves them by path. The two URL functions name these pages on different hosts: a fixed
 * address, and the loopback port the server listens on.
 */
#include "fake_doc_site.h"

namespace fakefs {

namespace {
constexpr const char kHtml[] = "text/html; charset=utf-8";

std::string Page(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
         "</title><style>body{font:16px sans-serif;margin:8px}</style></head><body>" + body + "</body></html>";
}
}  // namespace

void AddFakeDocument(CFakeFileServer& server) {
  server.AddHttpFile("/doc/report/index.htm",
                     Page("Report", "<h1>Quarterly report</h1><a id=\"next\" href=\"page2.htm\" style=\"display:block;"
                                    "width:300px;height:60px\">page 2</a>"
                                    "<div style=\"height:5000px;background:linear-gradient(#fff,#c63)\">slide 1</div>"
                                    "<p>end of slide 1</p>"),
                     kHtml);
  server.AddHttpFile("/doc/report/page2.htm",
                     Page("Report, page 2", "<h1>Page 2</h1>"
                                            "<div style=\"height:5000px;background:linear-gradient(#fff,#3c6)\">slide 2"
                                            "</div><p>end of slide 2</p>"),
                     kHtml);
}

std::string FakeDocumentListUrl(const std::string& page) { return "http://10.1.1.1/doc/report/" + page; }

// HttpPort() is 0 until the server has been started, so Start has to come before this call. The
// pages themselves can be added before or after.
std::string FakeDocumentUrl(CFakeFileServer& server, const std::string& page) {
  return "http://127.0.0.1:" + std::to_string(server.HttpPort()) + "/doc/report/" + page;
}

}  // namespace fakefs
