// Fuzz entry over the document pane's received records: blocks of DocPageRecords walked as the
// document frame walks them; each page-data payload read as a navigation or a scroll position,
// each open-document record's strings taken as the frame takes them, and the addresses put
// through the kind-1 rewrite and the receiver's checks.
#include <cstdint>
#include <string>
#include <vector>

#include "doc_address.h"
#include "doc_records.h"
#include "fuzz_entry.h"
#include "web_policy.h"

std::vector<std::string> FuzzSeeds() {
  PageNavigateData post;
  post.url = "http://10.1.1.1/doc/report/posted";
  post.headers = "Content-Type: application/x-www-form-urlencoded\r\n";
  post.postData = "name=a+b&n=42";
  PageNavigateData link;
  link.url = "http://10.1.1.1/doc/report/page2.htm";
  const uint32_t page = 0x12345600;
  return {
      BuildDocCloseAllRecord() +
          BuildDocOpenRecord(page, kDocKindServer, "\xbc\xbe\xb6\xc8\xb1\xa8\xb8\xe6", "http://10.1.1.1/doc/report/index.htm",
                             "/doc/report") +
          BuildDocPageIdRecord(kDocActivatePage, page) + BuildDocPageDataRecord(page, BuildPageNavigateData(post)),
      BuildDocOpenRecord(page + 1, kDocKindLink, "link", "http://example.org/", "") +
          BuildDocPageDataRecord(page + 1, BuildPageNavigateData(link)) +
          BuildDocPageDataRecord(page + 1, BuildPageScrollData({0, 1500, 800, 6000})) +
          BuildDocPageIdRecord(kDocClosePage, page + 1),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t at = 0;
  uint8_t kind = kDocKindServer;
  while (at < size) {
    DocRecordView record;
    if (ReadDocRecord(data + at, size - at, &record) != WebRecordStatus::Ok) break;
    if (record.code == kDocOpenDocument) {
      kind = record.kind;
      (void)DocRecordText(record.caption);
      (void)DocRecordText(record.serverPath);
      (void)IsReceivableUrl(DocumentAddress(kind, DocRecordText(record.url), "127.0.0.1:8080"));
    } else if (record.code == kDocPageData) {
      PageNavigateData nav;
      PageScrollData scroll;
      if (ParsePageNavigateData(record.payload, record.payloadSize, &nav, nullptr)) {
        (void)IsReceivableUrl(DocumentAddress(kind, nav.url, "127.0.0.1"));
        (void)ContentTypeOf(FilterReceivedHeaders(nav.headers));
      }
      (void)ParsePageScrollData(record.payload, record.payloadSize, &scroll, nullptr);
    }
    at += record.size;
  }
  return 0;
}
