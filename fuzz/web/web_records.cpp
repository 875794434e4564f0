// Fuzz entry over the web pane's received records: blocks of WebPageRecords walked as the web
// frame walks them, each page-data payload read as a navigation or a scroll position, and a
// navigation's URL and headers put through the receiver's checks.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_entry.h"
#include "web_policy.h"
#include "web_records.h"

std::vector<std::string> FuzzSeeds() {
  PageNavigateData post;
  post.url = "http://127.0.0.1/site/posted";
  post.headers = "Content-Type: application/x-www-form-urlencoded\r\n";
  post.postData = "name=a+b&n=42";
  PageNavigateData link;
  link.url = "http://127.0.0.1/site/next.html";
  const uint32_t page = 0x12345600;
  return {
      BuildWebCloseAllRecord() + BuildWebPageIdRecord(kWebNewPage, page) + BuildWebPageIdRecord(kWebActivatePage, page) +
          BuildWebPageDataRecord(page, BuildPageNavigateData(post)),
      BuildWebPageDataRecord(page, BuildPageNavigateData(link)) +
          BuildWebPageDataRecord(page, BuildPageScrollData({0, 1500, 800, 6000})) + BuildWebPageIdRecord(kWebClosePage, page),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t at = 0;
  while (at < size) {
    WebRecordView record;
    if (ReadWebRecord(data + at, size - at, &record) != WebRecordStatus::Ok) break;
    if (record.code == kWebPageData) {
      PageNavigateData nav;
      PageScrollData scroll;
      if (ParsePageNavigateData(record.payload, record.payloadSize, &nav, nullptr)) {
        (void)IsReceivableUrl(nav.url);
        (void)ContentTypeOf(FilterReceivedHeaders(nav.headers));
      }
      (void)ParsePageScrollData(record.payload, record.payloadSize, &scroll, nullptr);
    }
    at += record.size;
  }
  return 0;
}
