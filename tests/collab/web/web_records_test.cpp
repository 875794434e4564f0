// The web pane's records and payloads byte for byte, and what a receiver lets through.
#include <gtest/gtest.h>

#include <string>

#include "web_policy.h"
#include "web_records.h"

namespace {

const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Iterates as unsigned char, because a plain char above 0x7f may be negative and would index
// outside the digits. The byte 0xA1 becomes "a1".
std::string Hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

TEST(WebRecords, RecordsHaveTheirExactBytes) {
  // The code takes one byte and three zero bytes follow, so the id starts at offset 4. It is
  // little-endian: 0x11223344 is written as 44 33 22 11.
  EXPECT_EQ(Hex(BuildWebPageIdRecord(kWebNewPage, 0x11223344)), "2100000044332211");
  EXPECT_EQ(Hex(BuildWebPageIdRecord(kWebClosePage, 0x11223344)), "2200000044332211");
  EXPECT_EQ(Hex(BuildWebPageIdRecord(kWebActivatePage, 0x01020304)), "2300000004030201");
  // Close-all names no page and is a single byte without padding, so a reader must not expect 8
  // bytes for every page record.
  EXPECT_EQ(Hex(BuildWebCloseAllRecord()), "24");
  // A data record has a 12-byte header, code, id and payload length, here 3. The payload follows
  // without a terminator or padding.
  EXPECT_EQ(Hex(BuildWebPageDataRecord(0xA1B2C3D4, "xyz")), "20000000d4c3b2a103000000" "78797a");
}

TEST(WebRecords, PayloadsHaveTheirExactBytes) {
  PageNavigateData nav;
  nav.flags = 0x40;
  nav.url = "http://a/";
  nav.frame = "f";
  nav.headers = "H";
  nav.postData = "p=1";
  // kind, pad, flags, total 14, lengths 9/1/1/3, pad, then the fields back to back.
  EXPECT_EQ(Hex(BuildPageNavigateData(nav)),
            "01000000" "40000000" "0e00" "0900" "0100" "0100" "0300" "0000" + Hex("http://a/fHp=1"));
  // Four signed 32-bit values follow the kind: -2 is written as fe ff ff ff, and 0x300 as 00 03 00
  // 00.
  EXPECT_EQ(Hex(BuildPageScrollData({1, -2, 0x300, 0x40000})),
            "02000000" "01000000" "feffffff" "00030000" "00000400");
}

TEST(WebRecords, NavigationRoundTripsAndOversizedOneIsNotBuilt) {
  PageNavigateData nav;
  nav.url = "http://127.0.0.1:8080/form";
  nav.headers = "Content-Type: application/x-www-form-urlencoded\r\n";
  nav.postData = std::string(1000, 'q');
  const std::string bytes = BuildPageNavigateData(nav);
  PageNavigateData back;
  std::string error;
  ASSERT_TRUE(ParsePageNavigateData(U(bytes), bytes.size(), &back, &error)) << error;
  EXPECT_EQ(back.url, nav.url);
  EXPECT_EQ(back.headers, nav.headers);
  EXPECT_EQ(back.postData, nav.postData);
  // The lengths in the payload are 16-bit, so 70000 cannot be written. The builder returns an
  // empty string instead of a shortened body, and callers have to take that as failure.
  nav.postData = std::string(70000, 'q');
  EXPECT_EQ(BuildPageNavigateData(nav), "");
}

// Record stream: two records applied, a trailing partial one stops the reader before it.
TEST(WebRecords, ReaderWalksBackToBackRecordsAndStopsAtAPartialOne) {
  // The block is 8 bytes, then 12 + 4 = 16, then 5 of the 8 bytes of an activate record.
  const std::string block = BuildWebPageIdRecord(kWebNewPage, 7) + BuildWebPageDataRecord(7, "abcd") +
                            BuildWebPageIdRecord(kWebActivatePage, 7).substr(0, 5);
  size_t at = 0;
  std::vector<uint8_t> codes;
  WebRecordView r;
  // The reader keeps no position. The caller moves on by the size of each record and hands over
  // what remains, so the loop ends exactly at the start of the first record that cannot be read.
  while (ReadWebRecord(U(block) + at, block.size() - at, &r) == WebRecordStatus::Ok) {
    codes.push_back(r.code);
    at += r.size;
  }
  EXPECT_EQ(codes, (std::vector<uint8_t>{kWebNewPage, kWebPageData}));
  EXPECT_EQ(at, 8u + 16u);
  EXPECT_EQ(ReadWebRecord(U(block) + at, block.size() - at, &r), WebRecordStatus::Partial);
}

TEST(WebRecords, PageDataTakesOnlyTheLow16BitsOfItsLength) {
  std::string record = BuildWebPageDataRecord(9, "xy");
  // The length field starts at offset 8. With these bytes it reads 0x66550002 as a whole, but only
  // 0x0002 counts, which gives 2 bytes of payload and a record of 12 + 2 = 14.
  record[10] = 0x55;  // the high half of n
  record[11] = 0x66;
  WebRecordView r;
  ASSERT_EQ(ReadWebRecord(U(record), record.size(), &r), WebRecordStatus::Ok);
  EXPECT_EQ(r.payloadSize, 2u);
  EXPECT_EQ(r.size, 14u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.payload), 2), "xy");
}

// An unknown code is reported even when it is the only byte, while a known code with too few bytes
// is partial. The 16-byte data record announces 5 bytes of payload and so needs 17. The literals
// carry explicit lengths because they contain zero bytes.
TEST(WebRecords, UnknownCodeAndShortRecordsStop) {
  const struct {
    std::string bytes;
    WebRecordStatus status;
  } cases[] = {
      {std::string("\x25\0\0\0\1\0\0\0", 8), WebRecordStatus::UnknownCode},
      {std::string("\x10", 1), WebRecordStatus::UnknownCode},
      {std::string("\x21\0\0\0\1\0\0", 7), WebRecordStatus::Partial},
      {std::string("\x20\0\0\0\1\0\0\0\5\0\0", 11), WebRecordStatus::Partial},
      {std::string("\x20\0\0\0\1\0\0\0\5\0\0\0abcd", 16), WebRecordStatus::Partial},
      {std::string("\x24", 1), WebRecordStatus::Ok},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex(c.bytes));
    WebRecordView r;
    EXPECT_EQ(ReadWebRecord(U(c.bytes), c.bytes.size(), &r), c.status);
  }
}

// A navigation payload is taken only when its size is total + 20 and URL, frame and headers are
// each below 260 bytes.
TEST(WebRecords, NavigationPayloadChecks) {
  // Builds a payload whose fields need not agree, since the real size is given apart from the
  // total and the lengths. Only the first byte of the kind is set; padding and flags keep the
  // filler 'a', so the accepted cases also show that those bytes do not matter.
  auto make = [](uint16_t total, uint16_t url, uint16_t frame, uint16_t headers, uint16_t post, size_t size) {
    std::string p(size, 'a');
    p[0] = 1;
    auto put = [&](size_t at, uint16_t v) {
      p[at] = static_cast<char>(v & 0xFF);
      p[at + 1] = static_cast<char>(v >> 8);
    };
    put(8, total);
    put(10, url);
    put(12, frame);
    put(14, headers);
    put(16, post);
    return p;
  };
  // In the well-formed case 4 + 2 + 1 + 3 = 10 and the size is 10 + 20 = 30. A size that matches
  // the total is not enough: with total 4 and size 24, a post length of 200 would read far past
  // the end. The body alone may be longer than 259 bytes.
  const struct {
    const char* name;
    std::string payload;
    bool accepted;
  } cases[] = {
      {"well formed", make(10, 4, 2, 1, 3, 30), true},
      {"size below total + 20", make(10, 4, 2, 1, 3, 29), false},
      {"size above total + 20", make(10, 4, 2, 1, 3, 31), false},
      {"URL of 259", make(259, 259, 0, 0, 0, 279), true},
      {"URL of 260", make(260, 260, 0, 0, 0, 280), false},
      {"URL of 300", make(300, 300, 0, 0, 0, 320), false},
      {"frame of 260", make(260, 0, 260, 0, 0, 280), false},
      {"headers of 260", make(260, 0, 0, 260, 0, 280), false},
      {"large post", make(5000, 1, 0, 0, 4999, 5020), true},
      {"lengths beyond the total", make(4, 4, 0, 0, 200, 24), false},
      {"header only", std::string("\x01", 1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageNavigateData out;
    std::string error;
    EXPECT_EQ(ParsePageNavigateData(U(c.payload), c.payload.size(), &out, &error), c.accepted);
    if (!c.accepted) {
      // A refusal has to come with a reason.
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(WebRecords, ScrollPayloadOnlyAtTwentyBytes) {
  const std::string good = BuildPageScrollData({10, 2000, 800, 5000});
  PageScrollData out;
  ASSERT_TRUE(ParsePageScrollData(U(good), good.size(), &out, nullptr));
  EXPECT_EQ(out.left, 10);
  EXPECT_EQ(out.top, 2000);
  // One byte less and one byte more are both refused, so the size is compared for equality and not
  // as a minimum.
  for (size_t size : {19u, 21u}) {
    std::string bad = good;
    bad.resize(size);
    EXPECT_FALSE(ParsePageScrollData(U(bad), bad.size(), &out, nullptr)) << size;
  }
}

// The scheme is matched without regard to case. Of the about pages only about:blank is followed,
// and a space inside the URL or a single slash after the scheme is enough to refuse it.
TEST(WebPolicy, ReceiversFollowOnlyWebUrls) {
  const struct {
    const char* url;
    bool followed;
  } cases[] = {
      {"http://127.0.0.1/a", true},   {"HTTPS://example.test/", true}, {"about:blank", true},
      {"file:///etc/passwd", false},  {"javascript:alert(1)", false},  {"data:text/html,hi", false},
      {"about:config", false},        {"ftp://x/", false},             {"http:/x", false},
      {"http://a/b c", false},        {"", false},                     {"view-source:http://a/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsReceivableUrl(c.url), c.followed) << c.url;
}

// The first content type wins, and its name is written in one fixed spelling. A bare line feed
// inside the value drops the header altogether, because it would bring a second header line along.
TEST(WebPolicy, OnlyOneCleanContentTypeHeaderIsKept) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"Content-Type: application/x-www-form-urlencoded\r\n", "Content-Type: application/x-www-form-urlencoded\r\n"},
      {"Referer: http://evil/\r\ncontent-type: text/plain\r\nContent-Type: a/b\r\n", "Content-Type: text/plain\r\n"},
      {"Cookie: x=1\r\n", ""},
      {"Content-Type: a/b\nX-Injected: 1\r\n", ""},
      {"Content-Type:\r\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FilterReceivedHeaders(c.in), c.out) << c.in;
  EXPECT_EQ(ContentTypeOf("Content-Type: text/plain\r\n"), "text/plain");
}

TEST(WebPolicy, AddressTextBecomesAUrl) {
  EXPECT_EQ(AddressToUrl("  www.example.test/x "), "http://www.example.test/x");
  EXPECT_EQ(AddressToUrl("127.0.0.1:8080/a"), "http://127.0.0.1:8080/a");
  EXPECT_EQ(AddressToUrl("https://a/"), "https://a/");
  EXPECT_EQ(UrlScheme(AddressToUrl("FILE:///etc/passwd")), "file");
  EXPECT_EQ(AddressToUrl("   "), "");
}

}  // namespace
