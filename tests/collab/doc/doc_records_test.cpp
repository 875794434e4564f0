// The document pane's records byte for byte, how a block of them is walked, how a received string
// is taken, and where a document's address loads from.
#include <gtest/gtest.h>

#include <string>

#include "doc_address.h"
#include "doc_records.h"

namespace {

const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string Hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

TEST(DocRecords, RecordsHaveTheirExactBytes) {
  EXPECT_EQ(Hex(BuildDocPageDataRecord(0xA1B2C3D4, "xyz")), "10000000d4c3b2a103000000" "78797a");
  EXPECT_EQ(Hex(BuildDocPageIdRecord(kDocClosePage, 0x11223344)), "1200000044332211");
  EXPECT_EQ(Hex(BuildDocPageIdRecord(kDocActivatePage, 0x01020304)), "1300000004030201");
  EXPECT_EQ(Hex(BuildDocCloseAllRecord()), "14");
  // Code, pad, page id, kind, pad, the caption's, URL's and path's lengths, then the three
  // strings back to back without a NUL.
  const std::string caption = "\xce\xc4\xb5\xb5";  // "文档" in CP936
  EXPECT_EQ(Hex(BuildDocOpenRecord(0x55667788, kDocKindServer, caption, "http://h/a", "/p")),
            "11000000" "88776655" "01" "00" "0400" "0a00" "0200" + Hex(caption) + Hex("http://h/a") + Hex("/p"));
  EXPECT_EQ(BuildDocOpenRecord(1, 2, "c", std::string(0x10000, 'u'), "p"), "");
}

TEST(DocRecords, BlockIsWalkedRecordByRecordAndStopsAtAPartialOrUnknownOne) {
  const std::string open = BuildDocOpenRecord(7, kDocKindLink, "cap", "http://x/", "path");
  const std::string data = BuildDocPageDataRecord(7, BuildPageScrollData({0, 30, 0, 0}));
  const std::string block = open + data + BuildDocPageIdRecord(kDocActivatePage, 7) + BuildDocCloseAllRecord();
  size_t at = 0;
  std::vector<uint8_t> codes;
  DocRecordView r;
  while (at < block.size() && ReadDocRecord(U(block) + at, block.size() - at, &r) == WebRecordStatus::Ok) {
    codes.push_back(r.code);
    if (r.code == kDocOpenDocument) {
      EXPECT_EQ(r.pageId, 7u);
      EXPECT_EQ(r.kind, kDocKindLink);
      EXPECT_EQ(r.caption, "cap");
      EXPECT_EQ(r.url, "http://x/");
      EXPECT_EQ(r.serverPath, "path");
      EXPECT_EQ(r.size, 16u + 3 + 9 + 4);
    }
    if (r.code == kDocPageData) {
      EXPECT_EQ(r.payloadSize, 20u);
    }
    at += r.size;
  }
  EXPECT_EQ(codes, (std::vector<uint8_t>{0x11, 0x10, 0x13, 0x14}));
  EXPECT_EQ(at, block.size());
  // Each record cut anywhere is partial; a code outside 0x10..0x14 is unknown.
  for (const std::string& whole : {open, data, BuildDocPageIdRecord(kDocClosePage, 1)}) {
    for (size_t n = 1; n < whole.size(); ++n) {
      SCOPED_TRACE(n);
      EXPECT_EQ(ReadDocRecord(U(whole), n, &r), WebRecordStatus::Partial);
    }
  }
  for (uint8_t code : {0x0F, 0x15, 0x20, 0x1F}) {
    const std::string bad = std::string(1, static_cast<char>(code)) + std::string(15, '\0');
    EXPECT_EQ(ReadDocRecord(U(bad), bad.size(), &r), WebRecordStatus::UnknownCode) << int(code);
  }
  // Page data takes the low 16 bits of n.
  std::string wide = BuildDocPageDataRecord(9, "ab");
  wide[10] = 1;  // n = 0x10002
  ASSERT_EQ(ReadDocRecord(U(wide), wide.size(), &r), WebRecordStatus::Ok);
  EXPECT_EQ(r.payloadSize, 2u);
}

TEST(DocRecords, ReceivedTextIsTakenAtOneTo259BytesAndDecodedLeniently) {
  EXPECT_EQ(DocRecordText(""), "");
  EXPECT_EQ(DocRecordText("a"), "a");
  EXPECT_EQ(DocRecordText(std::string(259, 'c')), std::string(259, 'c'));
  EXPECT_EQ(DocRecordText(std::string(260, 'c')), "");
  EXPECT_EQ(DocRecordText("\xce\xc4\xb5\xb5"), "文档");
  EXPECT_EQ(DocRecordText("ok\xff"), "ok?");
}

TEST(DocAddress, KindOneTakesTheOwnServerAsHostAndKindTwoOpensUnchanged) {
  const struct {
    uint8_t kind;
    const char* url;
    const char* host;
    const char* address;
  } cases[] = {
      {1, "http://10.1.1.1/a/b.htm", "127.0.0.1", "http://127.0.0.1/a/b.htm"},
      {1, "http://10.1.1.1/a/b.htm", "127.0.0.1:8080", "http://127.0.0.1:8080/a/b.htm"},
      {1, "http://10.1.1.1:81/a", "127.0.0.1", "http://127.0.0.1/a"},  // the port goes with the host
      {1, "https://x.example/doc/1.htm?p=/q", "127.0.0.1", "https://127.0.0.1/doc/1.htm?p=/q"},
      {1, "http://10.1.1.1/", "127.0.0.1", "http://127.0.0.1/"},
      {0, "http://10.1.1.1/a", "127.0.0.1", "http://127.0.0.1/a"},  // every kind but 2 is rewritten
      {1, "10.1.1.1/a/b.htm", "127.0.0.1", ""},                     // no "://"
      {1, "://10.1.1.1/a", "127.0.0.1", ""},                        // "://" at the start
      {1, "http://10.1.1.1", "127.0.0.1", ""},                      // no "/" after it
      {2, "http://10.1.1.1:81/a", "127.0.0.1", "http://10.1.1.1:81/a"},
      {2, "no scheme at all", "127.0.0.1", "no scheme at all"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(DocumentAddress(c.kind, c.url, c.host), c.address);
  }
}

}  // namespace
